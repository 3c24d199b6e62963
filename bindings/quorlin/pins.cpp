#include "bindings/quorlin/pins.h"

#include <cstdint>
#include <map>

namespace quorlin {
namespace {

// Touched only under the interpreter lock.
std::map<const void*, std::size_t>& pins() {
  static std::map<const void*, std::size_t> table;
  return table;
}

void release_pin(void* container) noexcept { unpin(container); }

}  // namespace

void pin(const void* container) noexcept { ++pins()[container]; }

void unpin(const void* container) noexcept {
  auto& t = pins();
  auto it = t.find(container);
  if (it == t.end()) return;
  if (--it->second == 0) t.erase(it);
}

bool is_pinned(const void* container) noexcept { return pins().contains(container); }

bool pinned_within(const void* first, std::size_t size) noexcept {
  auto& t = pins();
  auto lo = reinterpret_cast<std::uintptr_t>(first);
  auto it = t.lower_bound(first);
  return it != t.end() && reinterpret_cast<std::uintptr_t>(it->first) - lo < size;
}

void ensure_unpinned(const void* first, std::size_t size) {
  if (pinned_within(first, size))
    throw nb::buffer_error("cannot replace or resize storage while element references or exports of it exist");
}

void ensure_container_unpinned(const void* container) {
  if (is_pinned(container))
    throw nb::buffer_error("cannot move or shrink the vector's storage while element references or exports of it exist");
}

void pin_while_alive(nb::handle holder, const void* container) {
  pin(container);
  try {
    nb::keep_alive_cb(holder, const_cast<void*>(container), release_pin);
  } catch (...) {
    unpin(container);
    throw;
  }
}

}  // namespace quorlin
