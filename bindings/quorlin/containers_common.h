#pragma once
// Pieces shared by the Array and Vector container classes.
//
// The container methods are written once, over type-erased storage (see
// container_methods.h); what they need to know of an element type is an
// ElementOps record, made at compile time per type. The records of the
// number and string elements live in containers_common.cpp; a class element
// gets class_element<T>::ops, whose functions are the only code instantiated
// per element type besides the container's own typed operations.
#include <nanobind/nanobind.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "bindings/quorlin/flat_layout.h"
#include "bindings/quorlin/string.h"

namespace quorlin {

namespace nb = nanobind;

// Elements that cross as Python values rather than live references.
template <class T>
inline constexpr bool is_value_element = std::is_arithmetic_v<T> || std::is_same_v<T, std::string>;

// Calls f(item) for each item of a Python iterable; errors of iter() and of
// the iterator itself propagate.
template <class F>
void for_each_item(nb::handle iterable, F&& f) {
  nb::object it = nb::steal(PyObject_GetIter(iterable.ptr()));
  if (!it.is_valid()) throw nb::python_error();
  while (true) {
    nb::object item = nb::steal(PyIter_Next(it.ptr()));
    if (!item.is_valid()) {
      if (PyErr_Occurred()) throw nb::python_error();
      return;
    }
    f(item);
  }
}

// Element types whose Vector class offers no equality methods although the
// type itself compares; specialise to std::true_type where the element's
// binding traits live (visible wherever its Vector class is registered).
template <class T>
struct vector_without_equality : std::false_type {};

template <class T>
concept EqualityComparable = !vector_without_equality<T>::value && requires(const T& a, const T& b) {
  { a == b } -> std::convertible_to<bool>;
};

// Registers "any iterable converts to this class" for implicit conversion.
void register_iterable_conversion(const std::type_info& target);

// Index normalisation; IndexError `message` outside -size..size-1.
NB_INLINE std::size_t normalize_index(std::int64_t index, std::size_t size, const char* message) {
  auto n = static_cast<std::int64_t>(size);
  if (index < 0) index += n;
  if (index < 0 || index >= n) throw nb::index_error(message);
  return static_cast<std::size_t>(index);
}

// The state of a container's iterator: it walks by index and re-checks the
// length at every step, so a container that shrinks ends the iteration
// instead of reading freed storage.
struct IndexIterator {
  nb::object container;
  std::size_t index = 0;
};
// Names the iterator class of one container type: each container has an
// Iterator class of its own, all holding an IndexIterator.
template <class Container>
struct IndexIteratorOf {};

// What the binding runtime needs to create the class of a C++ type: the
// fields that nb::class_ would fill in.
struct TypeRecord {
  const std::type_info* type;
  std::uint32_t size_align;
  std::uint32_t flags;
  void (*copy)(void*, const void*);
  void (*move)(void*, void*) noexcept;
  void (*destruct)(void*);
};

// `copy`, when given, copy-constructs in place of T's own copy constructor.
template <class T, void (*copy)(void*, const void*) = nullptr>
constexpr TypeRecord type_record() {
  namespace d = nb::detail;
  TypeRecord r{&typeid(T), d::type_size_align(sizeof(T), alignof(T)), 0, nullptr, nullptr, nullptr};
  if constexpr (d::is_copy_constructible_v<T>) {
    r.flags |= static_cast<std::uint32_t>(d::type_flags::is_copy_constructible);
    if constexpr (!std::is_trivially_copy_constructible_v<T>) {
      r.flags |= static_cast<std::uint32_t>(d::type_flags::has_copy);
      if constexpr (copy != nullptr)
        r.copy = copy;
      else
        r.copy = d::wrap_copy<T>;
    }
  }
  if constexpr (std::is_move_constructible_v<T>) {
    r.flags |= static_cast<std::uint32_t>(d::type_flags::is_move_constructible);
    if constexpr (!std::is_trivially_move_constructible_v<T>) {
      r.flags |= static_cast<std::uint32_t>(d::type_flags::has_move);
      r.move = d::wrap_move<T>;
    }
  }
  if constexpr (std::is_destructible_v<T>) {
    r.flags |= static_cast<std::uint32_t>(d::type_flags::is_destructible);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      r.flags |= static_cast<std::uint32_t>(d::type_flags::has_destruct);
      r.destruct = d::wrap_destruct<T>;
    }
  }
  return r;
}

template <class Container>
constexpr TypeRecord iterator_record() {
  TypeRecord r = type_record<IndexIterator>();
  r.type = &typeid(IndexIteratorOf<Container>);
  return r;
}

// The typed operations on one element type that the container code uses.
struct ElementOps {
  // The bound class of a class element; null for numbers and strings.
  const std::type_info* type;
  std::size_t size;
  // Numbers and strings: the name in signatures ("int", "float", "str"),
  // conversion from Python into `out` (constructing it) the way an argument
  // converts, its destruction (null when trivial), and conversion of an
  // element to a new Python value (null with an error set on failure).
  const char* value_name;
  bool (*load)(PyObject* src, std::uint32_t flags, nb::detail::cleanup_list* cleanup, void* out) noexcept;
  void (*destroy)(void* value) noexcept;
  PyObject* (*to_python)(const void* element) noexcept;
  // Copy- and move-assignment of one element from another, and move
  // construction into uninitialised storage.
  void (*assign)(void* dst, const void* src);
  void (*move_assign)(void* dst, void* src);
  void (*move_construct)(void* dst, void* src);
  // Element equality; null where the container classes offer none.
  bool (*equal)(const void* a, const void* b);
  // Whether replacing an element can free storage that references reached
  // through it point into.
  bool owns_storage;
  // The export layout: the field table of a flat record, or the typestr of
  // an exported number (null for anything else).
  const FieldLayout* fields;
  std::size_t field_count;
  const char* number_typestr;
  // Numbers exported by __array__: a one-dimensional NumPy array over
  // data[0..count) owned by `owner` (pinning `container` when not null), or
  // over a copy; and that array's name in signatures.
  PyObject* (*export_numbers)(void* data, std::size_t count, PyObject* owner, const void* container, bool copy,
                              nb::detail::cleanup_list* cleanup);
  const char* array_name;
};

// Value elements loaded into an ElementOps::load `out` buffer fit this.
inline constexpr std::size_t value_storage_size = sizeof(std::string);

extern const ElementOps float_element, int32_element, uint32_element, int16_element, uint16_element, int8_element,
    uint8_element, string_element;

template <class T>
struct class_element {
  static void assign(void* dst, const void* src) { *static_cast<T*>(dst) = *static_cast<const T*>(src); }
  static void move_assign(void* dst, void* src) { *static_cast<T*>(dst) = std::move(*static_cast<T*>(src)); }
  static void move_construct(void* dst, void* src) { new (dst) T(std::move(*static_cast<T*>(src))); }
  static bool equal(const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); }

  static constexpr ElementOps make() {
    ElementOps e{&typeid(T), sizeof(T), nullptr,        nullptr, nullptr, nullptr, &assign, &move_assign, &move_construct,
                 nullptr,    !std::is_trivially_copyable_v<T>, nullptr, 0,       nullptr, nullptr, nullptr};
    if constexpr (EqualityComparable<T>) e.equal = &equal;
    if constexpr (FlatRecord<T>) {
      e.fields = flat_record_layout<T>::fields;
      e.field_count = std::size(flat_record_layout<T>::fields);
    }
    return e;
  }
  static constexpr ElementOps ops = make();
};

template <class T>
constexpr const ElementOps& element_ops() {
  if constexpr (std::is_same_v<T, float>)
    return float_element;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return int32_element;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return uint32_element;
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return int16_element;
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return uint16_element;
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return int8_element;
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return uint8_element;
  else if constexpr (std::is_same_v<T, std::string>)
    return string_element;
  else {
    static_assert(!is_value_element<T>, "no container element record for this number type");
    return class_element<T>::ops;
  }
}

}  // namespace quorlin
