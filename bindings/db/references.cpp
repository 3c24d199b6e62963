#include "bindings/db/references.h"

#include <tsl/robin_map.h>

#include <cstdint>
#include <unordered_map>

namespace ostrel_py::db {
namespace {

using ostrel::db::EncryptedSection;
using Sections = std::vector<EncryptedSection>;

struct Entry {
  Place place;
  PyObject* owner = nullptr;  // strong
  const void* address = nullptr;
  bool view = false;
  // A record position whose record moved or went away; the storage may be
  // the same, so the address alone cannot tell.
  bool stale = false;
};

struct Generation {
  std::uint64_t value = 0;
  std::uint64_t live = 0;  // elements handed out from the list and still alive
};

// Addresses of Python objects share their low bits; mixing them keeps the
// open-addressing table's probes short.
struct AddressHash {
  std::size_t operator()(const void* p) const noexcept {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(p);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }
};

// Touched only under the interpreter lock. Every record handed out enters
// and leaves the registry, so it is an open-addressing table.
tsl::robin_map<PyObject*, Entry, AddressHash>& registry() {
  static tsl::robin_map<PyObject*, Entry, AddressHash> table;
  return table;
}
// Live entries at record positions: while there are none, a change of a
// table's records has nothing to mark.
std::uint64_t record_entries = 0;

tsl::robin_map<const void*, PyObject*, AddressHash>& views() {
  static tsl::robin_map<const void*, PyObject*, AddressHash> table;
  return table;
}
std::unordered_map<const void*, Generation>& generations() {
  static std::unordered_map<const void*, Generation> table;
  return table;
}

void released(void* payload) noexcept {
  auto& r = registry();
  auto it = r.find(static_cast<PyObject*>(payload));
  if (it == r.end()) return;
  Entry e = it->second;
  r.erase(it);
  if (e.view) {
    auto v = views().find(e.address);
    if (v != views().end() && v->second == payload) views().erase(v);
  }
  if (e.place.kind == Place::Kind::record) --record_entries;
  if (e.place.kind == Place::Kind::section) {
    auto g = generations().find(e.place.container);
    if (g != generations().end() && --g->second.live == 0) generations().erase(g);
  }
  Py_DECREF(e.owner);  // last: it may free the table
}

[[noreturn]] void raise_reference_error(const char* text) {
  PyErr_SetString(PyExc_ReferenceError, text);
  throw nb::python_error();
}

bool same_origin(const Entry& e, const Place& place, PyObject* owner) {
  if (e.place.kind != place.kind || e.stale) return false;
  if (place.kind == Place::Kind::owned) return e.owner == owner;
  return e.place.container == place.container && e.place.index == place.index && e.place.member == place.member &&
         e.place.generation == place.generation;
}

nb::object enter(nb::handle cls, void* address, const Place& place, nb::handle owner, bool view) {
  nb::object object = nb::inst_reference(cls, address);
  registry().emplace(object.ptr(), Entry{place, owner.inc_ref().ptr(), address, view});
  if (place.kind == Place::Kind::record) ++record_entries;
  if (place.kind == Place::Kind::section) ++generations()[place.container].live;
  nb::keep_alive_cb(object, object.ptr(), released);
  return object;
}

}  // namespace

nb::object hand_out(nb::handle cls, void* address, const Place& place, nb::handle owner) {
  return enter(cls, address, place, owner, false);
}

nb::object view_of(nb::handle cls, void* address, const Place& place, nb::handle owner) {
  auto& v = views();
  if (auto it = v.find(address); it != v.end()) {
    auto e = registry().find(it->second);
    if (e != registry().end() && Py_TYPE(it->second) == reinterpret_cast<PyTypeObject*>(cls.ptr()) &&
        same_origin(e->second, place, owner.ptr()))
      return nb::borrow(it->second);
  }
  nb::object object = enter(cls, address, place, owner, true);
  v[address] = object.ptr();
  return object;
}

std::optional<Place> place_of(PyObject* object) {
  auto& r = registry();
  auto it = r.find(object);
  if (it == r.end() || it->second.place.kind == Place::Kind::owned) return std::nullopt;
  return it->second.place;
}

void check_place(PyObject* object, const void* address) {
  auto& r = registry();
  auto it = r.find(object);
  if (it == r.end() || it->second.place.kind == Place::Kind::owned) return;
  const Place* p = &it->second.place;
  if (p->kind == Place::Kind::record) {
    if (!it->second.stale && p->index < p->ops->size(p->container) &&
        static_cast<const char*>(p->ops->at_const(p->container, p->index)) + p->member == address)
      return;
    raise_reference_error(
        "stale record reference: the table's records were reallocated, removed or replaced after it was taken; "
        "index table.records again");
  }
  const auto* sections = static_cast<const Sections*>(p->container);
  if (p->generation == generation_of(sections) && p->index < sections->size() &&
      &(*sections)[p->index] == address)
    return;
  raise_reference_error(
      "stale encrypted-section reference: the table was read again after it was taken; read encrypted_sections "
      "again");
}

void records_moved(const void* records, std::uint64_t first) {
  if (record_entries == 0) return;
  for (auto it = registry().begin(); it != registry().end(); ++it) {
    const Place& p = it->second.place;
    if (p.kind == Place::Kind::record && p.container == records && p.index >= first) it.value().stale = true;
  }
}

void bump_generation(const Sections* sections) {
  auto& g = generations();
  if (auto it = g.find(sections); it != g.end()) ++it->second.value;
}

std::uint64_t generation_of(const Sections* sections) {
  auto& g = generations();
  auto it = g.find(sections);
  return it == g.end() ? 0 : it->second.value;
}

}  // namespace ostrel_py::db
