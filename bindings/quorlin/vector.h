#pragma once
// bind_vector_extras(scope, "VectorT", vector_ops_of<T>::ops): the list-like
// container class of std::vector<T> with reserve/resize, new() for
// non-number elements and the export hook of its element. Registering the
// same vector type twice reuses the first class.
//
// Memory safety: class elements come out (v[i], iteration, new()) as live
// references that keep the vector object alive and pin the vector; while a
// pin exists, operations that would move, shift or destroy its storage raise
// BufferError. Iterators walk by index. Both export paths (__array__ and
// __array_interface__) pin likewise while what they handed out lives.
//
// The methods themselves are written once (vector.cpp) over the typed
// operations below, so that a vector type instantiates only these small
// functions and its element's (containers_common.h).
//
// Never include nanobind/stl/vector.h or bind_vector.h in the bindings: the
// vector types are bound classes, not list conversions.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <new>
#include <vector>

#include "bindings/quorlin/containers_common.h"

namespace quorlin {

// The typed operations on one std::vector<T>, over untyped pointers to the
// vector. Every other change of a vector is made of these and of its
// element's operations (vector.cpp); they are the only std::vector members
// instantiated per element type besides its destructor.
struct VectorOps {
  TypeRecord vector;
  TypeRecord iterator;
  const ElementOps* element;
  void (*construct)(void* v);  // an empty vector in place
  std::size_t (*size)(const void* v);
  std::size_t (*capacity)(const void* v);
  std::size_t (*max_size)(const void* v);
  void* (*data)(void* v);
  void (*reserve)(void* v, std::size_t n);
  void (*resize)(void* v, std::size_t n);
  // Appends a copy of *value (which may be one of v's own elements), grown
  // as std::vector grows.
  void (*push_back)(void* v, const void* value);
};

// Storage for a vector made inside the generic code.
struct alignas(std::vector<int>) VectorStorage {
  unsigned char bytes[sizeof(std::vector<int>)];
};

// A copy made by the generic code: the same elements and, as the copy
// constructor gives, a capacity of exactly their count.
void copy_vector(const VectorOps& ops, void* dst, const void* src);

template <class T>
struct vector_ops_of {
  using V = std::vector<T>;
  static_assert(sizeof(V) == sizeof(VectorStorage) && alignof(V) == alignof(VectorStorage));
  static V& at(void* v) { return *static_cast<V*>(v); }
  static const V& at(const void* v) { return *static_cast<const V*>(v); }

  static void construct(void* v) { new (v) V(); }
  static std::size_t size(const void* v) { return at(v).size(); }
  static std::size_t capacity(const void* v) { return at(v).capacity(); }
  static std::size_t max_size(const void* v) { return at(v).max_size(); }
  static void* data(void* v) { return at(v).data(); }
  static void reserve(void* v, std::size_t n) { at(v).reserve(n); }
  static void resize(void* v, std::size_t n) { at(v).resize(n); }
  static void push_back(void* v, const void* value) { at(v).push_back(*static_cast<const T*>(value)); }
  static void copy(void* dst, const void* src) { copy_vector(ops, dst, src); }

  static constexpr VectorOps ops{type_record<V, &copy>(), iterator_record<V>(), &element_ops<T>(), &construct, &size,
                                 &capacity, &max_size, &data, &reserve, &resize, &push_back};
};

inline constexpr const char* reserve_doc =
    "Pre-allocate capacity for at least n elements (no-op if capacity already exceeds n). Prevents reallocation "
    "\u2014 and reference invalidation \u2014 across a following run of append()/new().";
inline constexpr const char* resize_doc =
    "Resize to exactly n elements, value-initializing any new tail elements. Shrinking or reallocating invalidates "
    "references.";
inline constexpr const char* new_doc =
    "Default-construct a new element in place at the end and return a live reference to it.";

// The class of the vector `ops` describes (vector_ops_of<T>::ops),
// registered as `name` in `scope`, or the class made earlier for the same
// vector type.
nb::object bind_vector_extras(nb::handle scope, const char* name, const VectorOps& ops);

}  // namespace quorlin
