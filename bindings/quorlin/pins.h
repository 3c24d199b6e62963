#pragma once
// Memory safety of live references. A live element reference (v[i], v.new(),
// iteration) or a tracked export (__array__ of a Vector) points into a
// vector's heap storage. While one exists, the vector is "pinned": an
// operation that would move or destroy that storage raises BufferError, as
// bytearray does. Pins are keyed by the address of the std::vector object
// itself; every derived object keeps its parent alive, so a pin on an outer
// vector also protects what was reached through its elements.
//
// Any binding that replaces a value which may hold vectors (read(data),
// assigning a member, resetting an entity) calls ensure_unpinned() over the
// footprint of that value first.
#include <nanobind/nanobind.h>

#include <cstddef>

namespace quorlin {

namespace nb = nanobind;

void pin(const void* container) noexcept;
void unpin(const void* container) noexcept;
bool is_pinned(const void* container) noexcept;
// Whether any pinned container lies in [first, first + size).
bool pinned_within(const void* first, std::size_t size) noexcept;

// Throws nb::buffer_error when pinned_within(first, size).
void ensure_unpinned(const void* first, std::size_t size);
template <class T>
void ensure_unpinned(const T& value) {
  ensure_unpinned(&value, sizeof(T));
}
// Throws nb::buffer_error when the container itself is pinned.
void ensure_container_unpinned(const void* container);

// Pins `container` until `holder` is released.
void pin_while_alive(nb::handle holder, const void* container);

// A live reference to *element (class-typed) that keeps `parent` alive and
// pins `container` for its lifetime.
template <class T>
nb::object element_reference(T* element, nb::handle parent, const void* container) {
  nb::object ref = nb::cast(element, nb::rv_policy::reference_internal, parent);
  pin_while_alive(ref, container);
  return ref;
}

}  // namespace quorlin
