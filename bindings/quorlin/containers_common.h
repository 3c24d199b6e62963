#pragma once
// Pieces shared by the Array and Vector container classes.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "bindings/quorlin/string.h"

namespace quorlin {

namespace nb = nanobind;

// Elements that cross as Python values rather than live references.
template <class T>
inline constexpr bool is_value_element = std::is_arithmetic_v<T> || std::is_same_v<T, std::string>;

// Converts one item to T the way an argument would be (implicit conversions
// on); a failure is the runtime's conversion error, "std::bad_cast".
template <class T>
T convert_item(nb::handle item) {
  T out{};
  if (!nb::try_cast<T>(item, out, true)) {
    if (PyErr_Occurred()) throw nb::python_error();
    throw std::bad_cast();
  }
  return out;
}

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

// Registers "any iterable converts to this class" for implicit conversion.
void register_iterable_conversion(const std::type_info& target);

// Index normalisation; IndexError `message` outside -size..size-1.
std::size_t normalize_index(std::int64_t index, std::size_t size, const char* message);

// The iterator class of a container: walks by index and re-checks the
// length at every step, so a container that shrinks ends the iteration
// instead of reading freed storage.
template <class Container>
struct IndexIterator {
  nb::object container;
  std::size_t index = 0;
};

}  // namespace quorlin
