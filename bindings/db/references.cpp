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
  std::uint32_t slot = 0;  // a record position's place in its vector's list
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
void set_slot(PyObject* key, std::uint32_t slot) {
  if (auto e = registry().find(key); e != registry().end()) e.value().slot = slot;
}

// The live, not yet stale entries at the record positions of one vector,
// with their indices. A reference is mostly released after the ones taken
// after it (indexing, iterating), so the oldest leave from the front, the
// newest from the back, neither moving any other; one from the middle is
// replaced by the last. Slots count on from the first ever added, wrapping.
struct Held {
  PyObject* key;
  std::uint64_t index;
};
struct Positions {
  std::vector<Held> held;  // the live ones are [front, size)
  std::size_t front = 0;
  std::uint32_t base = 0;  // the slot of held[0]

  bool empty() const { return front == held.size(); }
  std::size_t position(std::uint32_t slot) const { return static_cast<std::uint32_t>(slot - base); }
  std::uint32_t add(PyObject* key, std::uint64_t index) {
    held.push_back({key, index});
    return static_cast<std::uint32_t>(base + held.size() - 1);
  }
  // Whether another entry came to position i.
  bool take_out(std::size_t i) {
    if (i + 1 == held.size()) {
      held.pop_back();
    } else if (i == front) {
      ++front;
    } else {
      held[i] = held.back();
      held.pop_back();
      set_slot(held[i].key, static_cast<std::uint32_t>(base + i));
      return true;
    }
    if (empty()) {
      base = static_cast<std::uint32_t>(base + held.size());
      held.clear();
      front = 0;
    }
    return false;
  }
  // Frees the front once it is most of the list.
  void compact() {
    if (front < 32 || front * 2 < held.size()) return;
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(front));
    base = static_cast<std::uint32_t>(base + front);
    front = 0;
  }
};

// The lists by record vector: a change of one table's records visits only
// what was handed out from that table, and nothing while there is none. The
// last vector's list stays at hand even while empty, and a list dropped
// keeps its storage for the next vector.
class RecordPositions {
 public:
  std::uint32_t add(const void* records, PyObject* key, std::uint64_t index) {
    if (records != last_) {
      drop_if_empty(last_);
      auto [it, inserted] = lists_.try_emplace(records);
      if (inserted) it.value() = std::move(spare_);
      last_ = records;
      last_list_ = &it.value();  // lists_ changes only here and in drop_if_empty, which resets it
    }
    return last_list_->add(key, index);
  }
  void remove(const void* records, std::uint32_t slot) {
    Positions* list = find(records);
    if (!list) return;
    const std::size_t i = list->position(slot);
    if (i < list->front || i >= list->held.size()) return;
    list->take_out(i);
    list->compact();
    if (records != last_) drop_if_empty(records);
  }
  // The list of `records`; null or empty when nothing is held there.
  Positions* find(const void* records) {
    if (records == last_) return last_list_;
    auto it = lists_.find(records);
    return it == lists_.end() ? nullptr : &it.value();
  }
  void drop_if_empty(const void* records) {
    auto it = lists_.find(records);
    if (it == lists_.end() || !it->second.empty()) return;
    spare_ = std::move(it.value());
    spare_.held.clear();
    spare_.front = 0;
    lists_.erase(it);
    last_ = nullptr;
  }

 private:
  tsl::robin_map<const void*, Positions, AddressHash> lists_;
  Positions spare_;
  const void* last_ = nullptr;
  Positions* last_list_ = nullptr;
};
RecordPositions& positions() {
  static RecordPositions table;
  return table;
}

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
  if (e.place.kind == Place::Kind::record && !e.stale) positions().remove(e.place.container, e.slot);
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
  const std::uint32_t slot =
      place.kind == Place::Kind::record ? positions().add(place.container, object.ptr(), place.index) : 0;
  registry().emplace(object.ptr(), Entry{place, owner.inc_ref().ptr(), address, view, false, slot});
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
  Positions* list = positions().find(records);
  if (!list || list->empty()) return;
  // A stale entry stays stale, so it leaves the vector's list: a loop of
  // erases visits each reference once, not once per erase.
  for (std::size_t i = list->front; i < list->held.size();) {
    const Held h = list->held[i];
    if (h.index < first) {
      ++i;
      continue;
    }
    if (auto e = registry().find(h.key); e != registry().end()) e.value().stale = true;
    if (!list->take_out(i)) ++i;
  }
  list->compact();
  positions().drop_if_empty(records);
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
