/*
 * Registers the classes of a module in two passes and turns native fields into documented property
 * rows. FieldRows::add drops hidden names, fetches the docstring through field_doc and records the
 * field's offset from probe_ together with a rank. finish() then orders the collected rows by rank
 * and hands them to keep_rows. Probe holds raw, aligned storage with one constructed object in it.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>

#include "bindings/m2/m2_record_binder.h"

namespace ostrel_py::m2 {

void register_two_phase(nb::module_ module, std::span<const ClassEntry> entries, void (*submodules)(nb::module_)) {
  for (const ClassEntry& e : entries) e.create(module, e.name, e.doc);
  if (submodules) submodules(module);
  for (const ClassEntry& e : entries)
    if (e.fill) e.fill(module, e.name);
}

const char* field_doc(const Face& face, const char* name, const char* cls) {
  // Overrides are searched first, so an era's own text wins over the shared one.
  for (auto docs : {face.overrides, face.docs})
    for (const FieldDoc& d : docs)
      if (std::strcmp(d.name, name) == 0) return d.doc;
  throw std::logic_error(std::string("no docstring for ") + (cls ? cls : "?") + "." + name);
}

bool is_hidden(const Face& face, const char* name) {
  for (const char* h : face.hidden)
    if (std::strcmp(h, name) == 0) return true;
  return false;
}

Probe::Probe(std::size_t size, std::size_t align, void (*construct)(void*), void (*destroy)(void*) noexcept)
    : storage_(::operator new(size, std::align_val_t{align})), align_(align), destroy_(destroy) {
  try {
    // If this throws, the destructor will not run, so the storage is freed here.
    construct(storage_);
  } catch (...) {
    ::operator delete(storage_, std::align_val_t{align_});
    throw;
  }
}

Probe::~Probe() {
  destroy_(storage_);
  ::operator delete(storage_, std::align_val_t{align_});
}

void FieldRows::add(const char* name, const void* member, const quorlin::RowType& type) {
  if (is_hidden(face_, name)) return;
  auto offset = static_cast<std::uint32_t>(static_cast<const char*>(member) - probe_);
  rows_.push_back(quorlin::offset_row(name, field_doc(face_, name, cls_), offset, type));
  // Fields outside every mixin rank last. With mixins at bytes 0-7 and 8-11, offset 8 gets rank 1
  // and offset 20 gets rank 2.
  int rank = static_cast<int>(mixins_.size());
  for (std::size_t i = 0; i < mixins_.size(); ++i) {
    const MixinSpan& m = mixins_[i];
    if (m.size != 0 && offset >= m.first && offset < m.first + m.size) {
      rank = static_cast<int>(i);
      break;
    }
  }
  ranks_.push_back(rank);
}

std::span<const quorlin::Member> FieldRows::finish() {
  std::vector<std::size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stability keeps fields of equal rank in the order they were added.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks_[a] < ranks_[b]; });
  std::vector<quorlin::Member> sorted;
  sorted.reserve(rows_.size());
  for (std::size_t i : order) sorted.push_back(rows_[i]);
  return quorlin::keep_rows(std::move(sorted));
}

}  // namespace ostrel_py::m2
