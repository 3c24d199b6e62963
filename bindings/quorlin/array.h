#pragma once
// bind_array<T, N>(scope, "ArrayTxN"): the fixed-length container class of
// std::array<T, N>. Zero-filled, copy or length-N iterable constructors,
// len/bool/iter/getitem/setitem with negative indexes, implicit conversion
// from any iterable, and the export hook of its element (__array__ for
// numbers, __array_interface__ for flat records).
//
// Record elements come out as live references that keep the array alive;
// an array's storage never moves while its object lives, so no pins.
#include <nanobind/nanobind.h>

#include <array>
#include <cstdint>

#include "bindings/quorlin/array_export.h"
#include "bindings/quorlin/containers_common.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"

namespace quorlin {

template <class T, std::size_t N>
void init_array_from_iterable(std::array<T, N>* self, nb::handle iterable) {
  std::array<T, N> value{};
  std::size_t count = 0;
  for_each_item(iterable, [&](nb::handle item) {
    if (count == N) throw nb::value_error("expected a sequence of the array's fixed length");
    value[count++] = convert_item<T>(item);
  });
  if (count != N) throw nb::value_error("expected a sequence of the array's fixed length");
  new (self) std::array<T, N>(value);
}

template <class T, std::size_t N>
nb::class_<std::array<T, N>> bind_array(nb::handle scope, const char* name) {
  using A = std::array<T, N>;
  nb::class_<A> cls(scope, require_name(name));
  cls.def("__init__", [](A* self) { new (self) A{}; }, "Default constructor");
  cls.def(nb::init<const A&>(), "Copy constructor");
  cls.def("__len__", on_self([](const A&) { return N; }));
  cls.def("__bool__", on_self([](const A&) { return true; }));

  using Element = std::conditional_t<is_value_element<T>, T, T&>;
  nb::class_<IndexIterator<A>> iter_cls(cls, "Iterator");
  iter_cls.def("__iter__", [](nb::handle self) { return nb::borrow(self); });
  iter_cls.def(
      "__next__",
      [](IndexIterator<A>& it) -> Element {
        A& a = checked_cast<A>(it.container);
        if (it.index >= N) throw nb::stop_iteration();
        return a[it.index++];
      },
      nb::rv_policy::reference_internal);
  cls.def("__iter__", [](nb::handle self) {
    // Typed so that the signature names the element ("Iterator[int]").
    return nb::steal<nb::typed<nb::iterator, T>>(nb::cast(IndexIterator<A>{nb::borrow(self), 0}).release());
  });
  cls.def(
      "__getitem__",
      on_self([](A& a, std::int64_t index) -> Element {
        return a[normalize_index(index, N, "array index out of range")];
      }),
      nb::rv_policy::reference_internal);
  cls.def("__setitem__", on_self([](A& a, std::int64_t index, const T& value) {
    a[normalize_index(index, N, "array index out of range")] = value;
  }));
  cls.def(
      "__init__", [](A* self, nb::typed<nb::iterable, T> iterable) { init_array_from_iterable<T, N>(self, iterable); },
      nb::arg("iterable"), "Construct from a length-N iterable");
  register_iterable_conversion(typeid(A));

  if constexpr (ExportedNumber<T>) {
    cls.def(
        "__array__",
        [](nb::handle self, nb::handle dtype, nb::handle copy) {
          A& a = checked_cast<A>(self);
          return export_numbers<T>(a.data(), N, self, nullptr, wants_copy(copy));
        },
        nb::arg("dtype") = nb::none(), nb::arg("copy") = nb::none());
  } else if constexpr (FlatRecord<T>) {
    cls.def_prop_ro("__array_interface__",
                    [](nb::handle self) { return array_interface<T>(checked_cast<A>(self).data(), N); },
                    nb::name("__array_interface__"));
  }
  return cls;
}

}  // namespace quorlin
