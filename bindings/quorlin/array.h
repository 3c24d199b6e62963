#pragma once
// bind_array(scope, "ArrayTxN", array_ops_of<T, N>::ops): the fixed-length
// container class of std::array<T, N>. Zero-filled, copy or length-N
// iterable constructors, len/bool/iter/getitem/setitem with negative
// indexes, implicit conversion from any iterable, and the export hook of its
// element (__array__ for numbers, __array_interface__ for flat records).
//
// Record elements come out as live references that keep the array alive;
// an array's storage never moves while its object lives, so no pins.
//
// The methods are written once (array.cpp) over the operations below.
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <new>

#include "bindings/quorlin/containers_common.h"

namespace quorlin {

// The typed operations on one std::array<T, N>, over untyped pointers.
struct ArrayOps {
  TypeRecord array;
  TypeRecord iterator;
  const ElementOps* element;
  std::size_t length;
  void (*init)(void* a);  // every element value-initialised, in place
  void (*copy)(void* a, const void* src);  // copy-constructs in place
  void* (*data)(void* a);
};

template <class T, std::size_t N>
struct array_ops_of {
  using A = std::array<T, N>;
  // The generic code sizes an array by its elements.
  static_assert(sizeof(A) == N * sizeof(T) && alignof(A) <= alignof(std::max_align_t));
  static void init(void* a) { new (a) A{}; }
  static void copy(void* a, const void* src) { new (a) A(*static_cast<const A*>(src)); }
  static void* data(void* a) { return static_cast<A*>(a)->data(); }

  static constexpr ArrayOps ops{type_record<A>(), iterator_record<A>(), &element_ops<T>(), N, &init, &copy, &data};
};

// The class of the array `ops` describes (array_ops_of<T, N>::ops),
// registered as `name` in `scope`.
nb::object bind_array(nb::handle scope, const char* name, const ArrayOps& ops);

}  // namespace quorlin
