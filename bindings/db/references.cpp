#include "bindings/db/references.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>

namespace ostrel_py::db {
namespace {

using ostrel::db::EncryptedSection;
using Sections = std::vector<EncryptedSection>;

// What every access reads comes first.
struct Entry {
  Place place;
  // Record positions: the count of moves (below) when no move had yet
  // reached the position; the moves after it are looked up when it is used.
  std::uint64_t moves = 0;
  // A record position whose record moved or went away; the storage may be
  // the same, so the address alone cannot tell.
  bool stale = false;
  bool view = false;
  bool shared_token = false;  // taken while every token was: not given back
  std::uint32_t token = 0;
  void* address = nullptr;  // the element when it was handed out
  PyObject* owner = nullptr;  // strong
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

// A change of a table's records is logged with its vector, not marked on
// what was handed out from it, so that neither a hand-out nor a change
// visits other references: a change costs the same however many live. Each
// change while entries live counts one move; an entry keeps the count at
// which it was last known unmoved, so while nothing moved since, using it
// needs no look-up.
std::uint64_t moves_made = 0;

// One change: its count and the first index it moved. A vector's log keeps
// both increasing: a change from the same or a lower index makes the later
// changes logged before it redundant, as it reaches every entry they reach.
// The lowest index moved after a count is then that of the first change
// after it, and a log holds at most one change more than its vector has
// records.
struct Move {
  std::uint64_t count;
  std::uint64_t first;
};
using MoveLog = std::vector<Move>;
using MoveLogs = tsl::robin_map<const void*, MoveLog, AddressHash>;
MoveLogs& move_logs() {
  static MoveLogs logs;
  return logs;
}
std::uint64_t logged_moves = 0;  // in all logs
// The logs of vectors without entries, those of dead tables among them, go
// when the moves logged reach this (sweep_logs), and all go when the last
// entry does. A table made where a dead one was finds its log, but its own
// entries are newer than every change in it.
constexpr std::uint64_t min_sweep = 1024;
std::uint64_t sweep_at = min_sweep;

// The first logged change after `count`, or none.
const Move* first_after(const MoveLog& log, std::uint64_t count) {
  auto it = std::upper_bound(log.begin(), log.end(), count,
                             [](std::uint64_t c, const Move& m) { return c < m.count; });
  return it == log.end() ? nullptr : &*it;
}

// Out of line: the test in front of it is on every access.
[[gnu::noinline]] bool moved_since(Entry& e) {
  if (auto it = move_logs().find(e.place.container); it != move_logs().end()) {
    const Move* next = first_after(it->second, e.moves);
    if (next && next->first <= e.place.index) {
      e.stale = true;
      return true;
    }
  }
  e.moves = moves_made;
  return false;
}

// Whether a change reached the record position of `e` since it was handed
// out.
[[gnu::always_inline]] inline bool moved(Entry& e) {
  return e.stale || (e.moves != moves_made && moved_since(e));
}

void drop_logs() {
  if (move_logs().bucket_count() > 64) MoveLogs().swap(move_logs());  // frees what a burst of tables grew
  else move_logs().clear();
  logged_moves = 0;
  sweep_at = min_sweep;
}

// Keeps of each log only the changes after the oldest count of its vector's
// entries that are not stale yet: none, when no such entry lives. It walks
// the registry, so it runs only once the logs hold as many moves as the
// registry has buckets and twice what the last sweep kept.
void sweep_logs() {
  try {
    tsl::robin_map<const void*, std::uint64_t, AddressHash> oldest;
    for (const auto& [object, e] : registry()) {
      if (e.place.kind != Place::Kind::record || e.stale) continue;
      auto [it, added] = oldest.try_emplace(e.place.container, e.moves);
      if (!added && e.moves < it->second) it.value() = e.moves;
    }
    MoveLogs kept;
    std::uint64_t moves = 0;
    for (const auto& [records, log] : move_logs()) {
      auto o = oldest.find(records);
      const Move* from = o == oldest.end() ? nullptr : first_after(log, o->second);
      if (!from) continue;
      kept.emplace(records, MoveLog(from, log.data() + log.size()));
      moves += static_cast<std::uint64_t>(log.data() + log.size() - from);
    }
    move_logs().swap(kept);
    logged_moves = moves;
  } catch (const std::bad_alloc&) {
    // Kept whole; tried again once they have doubled.
  }
  sweep_at = std::max({min_sweep, 2 * logged_moves, static_cast<std::uint64_t>(registry().bucket_count())});
}

tsl::robin_map<const void*, PyObject*, AddressHash>& views() {
  static tsl::robin_map<const void*, PyObject*, AddressHash> table;
  return table;
}
std::unordered_map<const void*, Generation>& generations() {
  static std::unordered_map<const void*, Generation> table;
  return table;
}

// The addresses the runtime knows handed-out objects at: bytes of this
// module's own storage, which no allocation can return. Nothing reads or
// writes them. The token an object gives back when it dies is the next one
// taken, so that hand-outs that each die before the next meet the runtime's
// instance map at one place, however large it grew while many lived. Only
// while every token is taken do two live objects share one, in turn, which
// the runtime allows for objects it does not own.
constexpr std::size_t token_count = std::size_t{1} << 20;
std::byte tokens[token_count];
std::uint32_t free_tokens[token_count];  // given back, the last on top
std::size_t free_count = 0;
std::size_t tokens_taken = 0;  // tokens[0, tokens_taken) were taken once
std::size_t next_shared = 0;

void take_token(Entry& e) {
  if (free_count != 0) {
    e.token = free_tokens[--free_count];
  } else if (tokens_taken != token_count) {
    e.token = static_cast<std::uint32_t>(tokens_taken++);
  } else {
    e.token = static_cast<std::uint32_t>(next_shared++ & (token_count - 1));
    e.shared_token = true;
  }
}

void give_back(const Entry& e) {
  if (!e.shared_token) free_tokens[free_count++] = e.token;
}

void released(void* payload) noexcept {
  auto& r = registry();
  auto it = r.find(static_cast<PyObject*>(payload));
  if (it == r.end()) return;
  Entry e = it->second;
  r.erase(it);
  give_back(e);  // the runtime forgot the object before it called here
  if (e.view) {
    auto v = views().find(e.address);
    if (v != views().end() && v->second == payload) views().erase(v);
  }
  if (e.place.kind == Place::Kind::record && --record_entries == 0 && logged_moves != 0) drop_logs();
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

bool same_origin(Entry& e, const Place& place, PyObject* owner) {
  if (e.place.kind != place.kind) return false;
  if (place.kind == Place::Kind::owned) return e.owner == owner;
  if (place.kind == Place::Kind::record && moved(e)) return false;
  return e.place.container == place.container && e.place.index == place.index && e.place.member == place.member &&
         e.place.generation == place.generation;
}

nb::object enter(nb::handle cls, void* address, const Place& place, nb::handle owner, bool view) {
  Entry e{place, moves_made, false, view};
  take_token(e);
  nb::object object;
  try {
    object = nb::inst_reference(cls, &tokens[e.token]);
  } catch (...) {
    give_back(e);
    throw;
  }
  e.address = address;
  e.owner = owner.inc_ref().ptr();
  registry().emplace(object.ptr(), e);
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
        same_origin(e.value(), place, owner.ptr()))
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

void* element_of(PyObject* object) {
  auto& r = registry();
  auto it = r.find(object);
  if (it == r.end()) return nb::inst_ptr<void>(object);
  Entry& e = it.value();
  const Place& p = e.place;
  if (p.kind == Place::Kind::owned) return e.address;
  if (p.kind == Place::Kind::record) {
    // The address is checked too, though every change that moves records
    // is logged: a move that was not would otherwise be read through.
    if (!moved(e) && p.index < p.ops->size(p.container)) {
      char* element = static_cast<char*>(p.ops->at(const_cast<void*>(p.container), p.index)) + p.member;
      if (element == e.address) return element;
    }
    raise_reference_error(
        "stale record reference: the table's records were reallocated, removed or replaced after it was taken; "
        "index table.records again");
  }
  auto* sections = static_cast<Sections*>(const_cast<void*>(p.container));
  if (p.generation == generation_of(sections) && p.index < sections->size() && &(*sections)[p.index] == e.address)
    return &(*sections)[p.index];
  raise_reference_error(
      "stale encrypted-section reference: the table was read again after it was taken; read encrypted_sections "
      "again");
}

void records_moved(const void* records, std::uint64_t first) {
  if (record_entries == 0) return;
  try {
    MoveLog& log = move_logs()[records];
    while (!log.empty() && log.back().first >= first) {
      log.pop_back();
      --logged_moves;
    }
    log.push_back({moves_made + 1, first});
  } catch (const std::bad_alloc&) {
    // No room to log it: what it reaches is marked now, also what the
    // changes it replaced reached.
    for (auto it = registry().begin(); it != registry().end(); ++it) {
      const Place& p = it->second.place;
      if (p.kind == Place::Kind::record && p.container == records && p.index >= first) it.value().stale = true;
    }
    return;
  }
  ++moves_made;
  if (++logged_moves >= sweep_at) sweep_logs();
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
