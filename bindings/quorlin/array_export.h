#pragma once
// Array export of container storage to NumPy, without copies.
//
// Containers of numbers get __array__(dtype=None, copy=None): a 1-D array
// over the storage, owned by the container object (copy=True copies).
// Containers of flat records (flat_layout.h) get the read-only property
// __array_interface__ (version 3, structured "|V<size>" type).
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "bindings/quorlin/flat_layout.h"
#include "bindings/quorlin/pins.h"

namespace quorlin {

namespace nb = nanobind;

// A small buffer-protocol object over [data, data + bytes) that keeps `owner`
// alive and pins `container` for as long as it lives. Exports of a Vector
// hand it out as their storage, so a NumPy array made from either export path
// holds the pin through its base chain.
nb::object pinned_buffer(void* data, std::size_t bytes, nb::handle owner, const void* container);

// The array-interface dict of `count` records. `data` is the address of the
// first record, or (with `pinning` set) a pinned_buffer over the records.
nb::dict array_interface_dict(std::size_t count, std::size_t record_size, std::span<const FieldLayout> fields,
                              const void* data, nb::handle pinning = {});

// A 1-D NumPy array over data[0..count). `owner` keeps the storage alive;
// with `pin_container` the container is also pinned while the array lives.
// `copy` true: the array owns a copy instead.
template <class T>
nb::ndarray<nb::numpy, T, nb::ndim<1>, nb::c_contig> export_numbers(T* data, std::size_t count, nb::handle owner,
                                                                    const void* pin_container, bool copy) {
  using Array = nb::ndarray<nb::numpy, T, nb::ndim<1>, nb::c_contig>;
  if (copy) {
    T* buffer = new T[count ? count : 1];
    if (count) std::memcpy(buffer, data, count * sizeof(T));
    nb::capsule holder(buffer, [](void* p) noexcept { delete[] static_cast<T*>(p); });
    return Array(buffer, {count}, holder);
  }
  if (!pin_container) return Array(data, {count}, owner);
  return Array(data, {count}, pinned_buffer(data, count * sizeof(T), owner, pin_container));
}

// Whether `copy` asks for a copy (True); None and False share the storage.
bool wants_copy(nb::handle copy);

// NumPy's array-struct protocol, which NumPy consults before the
// array-interface dict: a capsule whose description carries a ready
// numpy.dtype, so that numpy.asarray(container) costs no parsing of a field
// list or type string. The capsule pins `container` and keeps `owner` alive
// until NumPy releases it together with the array made from it (every NumPy
// for Python 3.12+ keeps it as part of the array's base). Raises
// AttributeError when NumPy cannot be imported, so that a probe falls back
// to the other hooks.
nb::object array_struct(void* data, std::size_t count, std::size_t item_size, char kind, nb::handle dtype,
                        nb::handle owner, const void* container);

// The numpy.dtype of a flat record or a number, made on first use and kept.
nb::handle record_dtype(std::span<const FieldLayout> fields);
nb::handle number_dtype(const char* typestr);

}  // namespace quorlin
