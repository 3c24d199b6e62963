#include "db/tables/record_vector.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "db/tables/record_ops.h"

namespace ostrel::db {

namespace {

void make_records(const RecordKind& k, std::byte* first, std::size_t n) {
  if (!k.construct) {
    if (n) std::memset(first, 0, n * k.size);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) k.construct(first + i * k.size);
}

// Last to first: a record's destructor walks its members downwards, so the
// whole walk is one descending stream the hardware prefetcher follows.
// Ascending records of descending members defeat it, which on a table larger
// than the caches doubled the time of freeing it.
void destroy_records(const RecordKind& k, std::byte* first, std::size_t n) noexcept {
  if (k.destroy)
    for (std::size_t i = n; i-- > 0;) k.destroy(first + i * k.size);
}

void copy_records(const RecordKind& k, std::byte* to, const std::byte* from, std::size_t n) {
  if (!k.copy) {
    if (n) std::memcpy(to, from, n * k.size);
    return;
  }
  std::size_t i = 0;
  try {
    for (; i < n; ++i) k.copy(to + i * k.size, from + i * k.size);
  } catch (...) {
    destroy_records(k, to, i);
    throw;
  }
}

// Ascending, so a record may move into the slot just below its own; the
// sources end destroyed.
void relocate_records(const RecordKind& k, std::byte* to, std::byte* from, std::size_t n) noexcept {
  if (!k.move) {
    if (n) std::memmove(to, from, n * k.size);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    k.move(to + i * k.size, from + i * k.size);
    k.destroy(from + i * k.size);
  }
}

// A store of 32 MiB or more, which the C library would map afresh for every
// allocation anyway (past its largest threshold for reusing freed heap), is
// mapped here. Storage that is about to be filled whole (a reservation for a
// read, an exact copy) is aligned to and advised for transparent huge pages:
// faulting it in 2 MiB at a time instead of 4 KiB takes most of the kernel's
// share of a large read away. Growth is not advised: a huge page in its
// spare capacity could hold memory no record uses. Smaller stores come from
// the heap, whose freed memory comes back warm.
constexpr std::size_t mapped_bytes = std::size_t{32} << 20;

#if defined(__linux__)
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t mapped_length(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

std::byte* map_storage(std::size_t bytes, bool filled) {
  const std::size_t length = mapped_length(bytes);
  void* p = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* raw = static_cast<std::byte*>(p);
  const std::size_t lead = (huge_page - reinterpret_cast<std::uintptr_t>(raw) % huge_page) % huge_page;
  if (lead) munmap(raw, lead);
  munmap(raw + lead + length, huge_page - lead);
  if (filled) madvise(raw + lead, length, MADV_HUGEPAGE);  // only advice: without it the store is the same
  return raw + lead;
}

void unmap_storage(std::byte* p, std::size_t bytes) noexcept { munmap(p, mapped_length(bytes)); }
#else
std::byte* map_storage(std::size_t bytes, bool) { return static_cast<std::byte*>(::operator new(bytes)); }
void unmap_storage(std::byte* p, std::size_t) noexcept { ::operator delete(p); }
#endif

// One rule for both directions: where storage for `n` records lives.
bool mapped(const RecordKind& k, std::size_t n) { return n * k.size >= mapped_bytes; }

// `filled`: the caller is about to make or move a record in every slot.
std::byte* allocate(const RecordKind& k, std::size_t n, bool filled) {
  if (!n) return nullptr;
  if (mapped(k, n)) return map_storage(n * k.size, filled);
  return static_cast<std::byte*>(::operator new(n * k.size));
}

// `n`: the capacity the storage was allocated for.
void deallocate(const RecordKind& k, std::byte* p, std::size_t n) noexcept {
  if (!p) return;
  if (mapped(k, n))
    unmap_storage(p, n * k.size);
  else
    ::operator delete(p);
}

}  // namespace

RecordStore::RecordStore(const RecordStore& other) : kind_(other.kind_) {
  data_ = allocate(*kind_, other.size_, true);
  try {
    copy_records(*kind_, data_, other.data_, other.size_);
  } catch (...) {
    deallocate(*kind_, data_, other.size_);
    data_ = nullptr;
    throw;
  }
  size_ = capacity_ = other.size_;
}

RecordStore::RecordStore(RecordStore&& other) noexcept
    : kind_(other.kind_), data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

RecordStore& RecordStore::operator=(const RecordStore& other) {
  if (this != &other) {
    RecordStore copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RecordStore& RecordStore::operator=(RecordStore&& other) noexcept {
  if (this != &other) {
    release();
    kind_ = other.kind_;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

RecordStore::~RecordStore() { release(); }

void RecordStore::release() noexcept {
  destroy_records(*kind_, data_, size_);
  deallocate(*kind_, data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

std::size_t RecordStore::max_size() const noexcept {
  return static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / kind_->size;
}

// As std::vector grows: by the size again, at least by what is asked.
std::size_t RecordStore::grown(std::size_t extra) const {
  if (max_size() - size_ < extra) throw std::length_error("vector::_M_default_append");
  const std::size_t n = size_ + std::max(size_, extra);
  return n < size_ || n > max_size() ? max_size() : n;
}

// Growth: the spare capacity stays unadvised.
void RecordStore::reallocate(std::size_t capacity) { adopt(allocate(*kind_, capacity, false), capacity); }

void RecordStore::adopt(std::byte* fresh, std::size_t capacity) noexcept {
  relocate_records(*kind_, fresh, data_, size_);
  deallocate(*kind_, data_, capacity_);
  data_ = fresh;
  capacity_ = capacity;
}

void RecordStore::reserve(std::size_t n) {
  if (n <= capacity_) return;
  if (n > max_size()) throw std::length_error("vector::reserve");
  adopt(allocate(*kind_, n, true), n);
}

void RecordStore::resize(std::size_t n) {
  if (n <= size_) {
    destroy_records(*kind_, at(n), size_ - n);
    size_ = n;
    return;
  }
  if (n > capacity_) reallocate(grown(n - size_));
  make_records(*kind_, at(size_), n - size_);
  size_ = n;
}

void RecordStore::clear() noexcept {
  destroy_records(*kind_, data_, size_);
  size_ = 0;
}

void RecordStore::shrink_to_fit() {
  if (capacity_ != size_) adopt(allocate(*kind_, size_, true), size_);
}

std::byte* RecordStore::append() {
  if (size_ == capacity_) reallocate(grown(1));
  std::byte* slot = at(size_);
  make_records(*kind_, slot, 1);
  ++size_;
  return slot;
}

void RecordStore::append_copy(const void* record) {
  const auto* source = static_cast<const std::byte*>(record);
  if (size_ < capacity_) {
    copy_records(*kind_, at(size_), source, 1);
  } else {
    // Copied into the new storage before the old records move: the source
    // may be one of them.
    const std::size_t capacity = grown(1);
    std::byte* fresh = allocate(*kind_, capacity, false);
    try {
      copy_records(*kind_, fresh + size_ * kind_->size, source, 1);
    } catch (...) {
      deallocate(*kind_, fresh, capacity);
      throw;
    }
    adopt(fresh, capacity);
  }
  ++size_;
}

void RecordStore::append_moved(void* record) {
  auto* source = static_cast<std::byte*>(record);
  if (size_ < capacity_) {
    relocate_records(*kind_, at(size_), source, 1);
  } else {
    // Moved into the new storage before the old records: the source may be
    // one of them.
    const std::size_t capacity = grown(1);
    std::byte* fresh = allocate(*kind_, capacity, false);
    relocate_records(*kind_, fresh + size_ * kind_->size, source, 1);
    make_records(*kind_, source, 1);
    adopt(fresh, capacity);
    ++size_;
    return;
  }
  // The move left no record behind: the source is made one again.
  make_records(*kind_, source, 1);
  ++size_;
}

void RecordStore::assign(std::size_t i, const void* record) {
  if (kind_->assign)
    kind_->assign(at(i), record);
  else
    std::memmove(at(i), record, kind_->size);
}

void RecordStore::erase(std::size_t i) noexcept {
  destroy_records(*kind_, at(i), 1);
  relocate_records(*kind_, at(i), at(i + 1), size_ - i - 1);
  --size_;
}

void RecordStore::pop_back() noexcept {
  destroy_records(*kind_, at(size_ - 1), 1);
  --size_;
}

// The erased operations of every layout.
namespace erased_records {
namespace {
RecordStore& store(void* p) { return *static_cast<RecordStore*>(p); }
const RecordStore& store(const void* p) { return *static_cast<const RecordStore*>(p); }
}  // namespace

void clear(void* p) { store(p).clear(); }
void reserve(void* p, u64 n) {
  if (n > store(p).max_size()) throw std::length_error("vector::reserve");
  store(p).reserve(static_cast<std::size_t>(n));
}
u64 add(void* p) {
  RecordStore& s = store(p);
  s.append();
  return s.size() - 1;
}
u64 size(const void* p) { return store(p).size(); }
void* at(void* p, u64 i) { return store(p).at(static_cast<std::size_t>(i)); }
const void* at_const(const void* p, u64 i) { return store(p).at(static_cast<std::size_t>(i)); }
void duplicate(void* p, u64 i) { store(p).append_copy(store(p).at(static_cast<std::size_t>(i))); }
void push_back(void* p, const void* record) { store(p).append_copy(record); }
void assign(void* p, u64 i, const void* record) { store(p).assign(static_cast<std::size_t>(i), record); }
void erase(void* p, u64 i) { store(p).erase(static_cast<std::size_t>(i)); }
}  // namespace erased_records

}  // namespace ostrel::db
