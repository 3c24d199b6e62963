#pragma once
// bind_vector_extras<T>(scope, "VectorT"): the list-like container class of
// std::vector<T> with reserve/resize, new() for non-number elements and the
// export hook of its element. Registering the same vector type twice reuses
// the first class.
//
// Memory safety: class elements come out (v[i], iteration, new()) as live
// references that keep the vector object alive and pin the vector; while a
// pin exists, operations that would move, shift or destroy its storage raise
// BufferError. Iterators walk by index. Both export paths (__array__ and
// __array_interface__) pin likewise while what they handed out lives.
//
// Never include nanobind/stl/vector.h or bind_vector.h in the bindings: the
// vector types are bound classes, not list conversions.
#include <nanobind/nanobind.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "bindings/quorlin/array_export.h"
#include "bindings/quorlin/containers_common.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/pins.h"

namespace quorlin {

template <class T>
concept EqualityComparable = !vector_without_equality<T>::value && requires(const T& a, const T& b) {
  { a == b } -> std::convertible_to<bool>;
};

namespace detail {

// Call policy of the methods that return a live element reference: pins the
// vector (args[0], or the vector an iterator walks) while the result lives.
template <class V, bool FromIterator = false>
struct pin_result {
  static void precall(PyObject**, std::size_t, nb::detail::cleanup_list*) {}
  static void postcall(PyObject** args, std::size_t, PyObject* result) {
    if (!result || result == Py_None) return;
    nb::handle self = args[0];
    if constexpr (FromIterator) self = nb::inst_ptr<IndexIterator<V>>(self)->container;
    pin_while_alive(result, nb::inst_ptr<V>(self));
  }
};

// Element access: a value for numbers and strings, a live reference
// (reference_internal, pinned) for class elements.
template <class V, class F>
void def_element_method(nb::class_<V>& cls, const char* name, F&& f, const char* doc = nullptr) {
  using T = typename V::value_type;
  if constexpr (is_value_element<T>) {
    if (doc)
      cls.def(name, std::forward<F>(f), doc);
    else
      cls.def(name, std::forward<F>(f));
  } else {
    if (doc)
      cls.def(name, std::forward<F>(f), nb::rv_policy::reference_internal, nb::call_policy<pin_result<V>>(), doc);
    else
      cls.def(name, std::forward<F>(f), nb::rv_policy::reference_internal, nb::call_policy<pin_result<V>>());
  }
}

// Growth to `count` elements would reallocate.
template <class T>
void check_growth(const std::vector<T>& v, std::size_t count) {
  if (count > v.capacity()) ensure_container_unpinned(&v);
}

template <class T>
void assign_element(std::vector<T>& v, std::size_t i, const T& value) {
  // Assigning a value that holds heap storage destroys what references
  // reached through the old element may still point into.
  if constexpr (!std::is_trivially_copyable_v<T>) ensure_unpinned(v[i]);
  v[i] = value;
}

struct SliceRange {
  Py_ssize_t start, step, count;
};

inline SliceRange slice_range(nb::handle slice, std::size_t size) {
  Py_ssize_t start, stop, step;
  if (PySlice_Unpack(slice.ptr(), &start, &stop, &step) != 0) throw nb::python_error();
  Py_ssize_t count = PySlice_AdjustIndices(static_cast<Py_ssize_t>(size), &start, &stop, step);
  return {start, step, count};
}

template <class T>
std::vector<T> vector_from_iterable(nb::handle iterable) {
  std::vector<T> out;
  for_each_item(iterable, [&](nb::handle item) { out.push_back(convert_item<T>(item)); });
  return out;
}

}  // namespace detail

inline constexpr const char* reserve_doc =
    "Pre-allocate capacity for at least n elements (no-op if capacity already exceeds n). Prevents reallocation "
    "\u2014 and reference invalidation \u2014 across a following run of append()/new().";
inline constexpr const char* resize_doc =
    "Resize to exactly n elements, value-initializing any new tail elements. Shrinking or reallocating invalidates "
    "references.";
inline constexpr const char* new_doc =
    "Default-construct a new element in place at the end and return a live reference to it.";

template <class T>
nb::object bind_vector_extras(nb::handle scope, const char* name) {
  using V = std::vector<T>;
  require_name(name);
  if (nb::handle existing = nb::type<V>(); existing.is_valid()) {
    nb::setattr(scope, name, existing);
    return nb::borrow(existing);
  }

  nb::class_<V> cls(scope, name);
  cls.def(nb::init<>(), "Default constructor");
  cls.def(nb::init<const V&>(), "Copy constructor");
  cls.def(
      "__init__", [](V* self, nb::handle iterable) { new (self) V(detail::vector_from_iterable<T>(iterable)); },
      nb::arg("arg"), "Construct from an iterable object");
  register_iterable_conversion(typeid(V));

  cls.def("__len__", on_self([](const V& v) { return v.size(); }));
  cls.def("__bool__", on_self([](const V& v) { return !v.empty(); }), "Check whether the vector is nonempty");
  cls.def("__repr__", [](nb::handle self) {
    V& v = checked_cast<V>(self);
    std::string out = nb::cast<std::string>(self.type().attr("__module__")) + "." +
                      nb::cast<std::string>(self.type().attr("__qualname__")) + "([";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      out += nb::cast<std::string>(nb::repr(nb::cast(v[i], nb::rv_policy::copy)));
    }
    return out + "])";
  });

  using Element = std::conditional_t<is_value_element<T>, T, T&>;
  nb::class_<IndexIterator<V>> iter_cls(cls, "Iterator");
  iter_cls.def("__iter__", [](nb::handle self) { return nb::borrow(self); });
  auto next = [](IndexIterator<V>& it) -> Element {
    V& v = checked_cast<V>(it.container);
    if (it.index >= v.size()) throw nb::stop_iteration();
    return v[it.index++];
  };
  if constexpr (is_value_element<T>)
    iter_cls.def("__next__", next);
  else
    iter_cls.def("__next__", next, nb::rv_policy::reference_internal,
                 nb::call_policy<detail::pin_result<V, true>>());
  cls.def("__iter__", [](nb::handle self) { return IndexIterator<V>{nb::borrow(self), 0}; });

  detail::def_element_method(cls, "__getitem__", on_self([](V& v, std::int64_t index) -> Element {
    return v[normalize_index(index, v.size(), "list index out of range")];
  }));
  cls.def("__getitem__", on_self([](const V& v, nb::slice slice) {
    auto r = detail::slice_range(slice, v.size());
    V out;
    out.reserve(static_cast<std::size_t>(r.count));
    for (Py_ssize_t i = 0, j = r.start; i < r.count; ++i, j += r.step) out.push_back(v[static_cast<std::size_t>(j)]);
    return out;
  }));
  cls.def("__setitem__", on_self([](V& v, std::int64_t index, const T& value) {
    detail::assign_element(v, normalize_index(index, v.size(), "list index out of range"), value);
  }));
  cls.def("__setitem__", on_self([](V& v, nb::slice slice, const V& value) {
    auto r = detail::slice_range(slice, v.size());
    if (static_cast<std::size_t>(r.count) != value.size())
      throw nb::index_error("The left and right hand side of the slice assignment have mismatched sizes!");
    V copy = value;  // value may alias v
    for (Py_ssize_t i = 0, j = r.start; i < r.count; ++i, j += r.step)
      detail::assign_element(v, static_cast<std::size_t>(j), copy[static_cast<std::size_t>(i)]);
  }));
  cls.def("__delitem__", on_self([](V& v, std::int64_t index) {
    std::size_t i = normalize_index(index, v.size(), "list index out of range");
    ensure_container_unpinned(&v);
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
  }));
  cls.def("__delitem__", on_self([](V& v, nb::slice slice) {
    auto r = detail::slice_range(slice, v.size());
    if (r.count == 0) return;
    ensure_container_unpinned(&v);
    std::vector<bool> drop(v.size(), false);
    for (Py_ssize_t i = 0, j = r.start; i < r.count; ++i, j += r.step) drop[static_cast<std::size_t>(j)] = true;
    V kept;
    kept.reserve(v.size() - static_cast<std::size_t>(r.count));
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!drop[i]) kept.push_back(std::move(v[i]));
    v = std::move(kept);
  }));
  cls.def(
      "clear",
      on_self([](V& v) {
        if (v.empty()) return;
        ensure_container_unpinned(&v);
        v.clear();
      }),
      "Remove all items from list.");
  cls.def(
      "append",
      on_self([](V& v, const T& value) {
        detail::check_growth(v, v.size() + 1);
        v.push_back(value);
      }),
      nb::arg("arg"), "Append `arg` to the end of the list.");
  cls.def(
      "insert",
      on_self([](V& v, std::int64_t index, const T& value) {
        auto n = static_cast<std::int64_t>(v.size());
        if (index < 0) index += n;
        if (index < 0 || index > n) throw nb::index_error("list index out of range");
        if (index != n) ensure_container_unpinned(&v);
        detail::check_growth(v, v.size() + 1);
        T copy = value;  // value may alias an element of v
        v.insert(v.begin() + index, std::move(copy));
      }),
      nb::arg("arg0"), nb::arg("arg1"), "Insert object `arg1` before index `arg0`.");
  cls.def(
      "pop",
      on_self([](V& v, std::int64_t index) {
        std::size_t i = normalize_index(index, v.size(), "pop index out of range");
        ensure_container_unpinned(&v);
        T out = std::move(v[i]);
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        return out;
      }),
      nb::arg("index") = -1, "Remove and return item at `index` (default last).");
  cls.def(
      "extend",
      on_self([](V& v, const V& src) {
        V copy = src;  // src may be v itself
        detail::check_growth(v, v.size() + copy.size());
        v.insert(v.end(), copy.begin(), copy.end());
      }),
      nb::arg("arg"), "Extend `self` by appending elements from `arg`.");

  if constexpr (EqualityComparable<T>) {
    cls.def(
        "__eq__",
        on_self([](const V& v, nb::handle other) {
          if (nb::isinstance<V>(other)) return v == checked_cast<V>(other);
          PyObject* it = PyObject_GetIter(other.ptr());
          if (!it) {
            PyErr_Clear();
            return false;
          }
          Py_DECREF(it);
          try {
            return v == detail::vector_from_iterable<T>(other);
          } catch (const nb::python_error&) {
            return false;
          } catch (const std::bad_cast&) {
            return false;
          }
        }),
        nb::sig("def __eq__(self, arg: object, /) -> bool"));
    cls.def(
        "__ne__", [](nb::handle self, nb::handle other) { return !nb::cast<bool>(self.attr("__eq__")(other)); },
        nb::sig("def __ne__(self, arg: object, /) -> bool"));
    cls.def("__contains__",
            on_self([](const V& v, const T& x) { return std::find(v.begin(), v.end(), x) != v.end(); }));
    cls.def("__contains__", on_self([](const V&, nb::handle) { return false; }));
    cls.def(
        "count",
        on_self([](const V& v, const T& x) { return static_cast<std::size_t>(std::count(v.begin(), v.end(), x)); }),
        nb::arg("arg"), "Return number of occurrences of `arg`.");
    cls.def(
        "remove",
        on_self([](V& v, const T& x) {
          auto it = std::find(v.begin(), v.end(), x);
          if (it == v.end()) throw nb::value_error("list.remove(x): x not in list");
          ensure_container_unpinned(&v);
          v.erase(it);
        }),
        nb::arg("arg"), "Remove first occurrence of `arg`.");
  }

  cls.def(
      "reserve",
      on_self([](V& v, std::uint64_t n) {
        if (n > v.max_size()) throw std::length_error("vector::reserve");
        if (n <= v.capacity()) return;
        ensure_container_unpinned(&v);
        v.reserve(static_cast<std::size_t>(n));
      }),
      nb::arg("n"), reserve_doc);
  cls.def(
      "resize",
      on_self([](V& v, std::uint64_t n) {
        if (n > v.max_size()) throw std::length_error("vector::resize");
        if (n == v.size()) return;
        if (n < v.size() || n > v.capacity()) ensure_container_unpinned(&v);
        v.resize(static_cast<std::size_t>(n));
      }),
      nb::arg("n"), resize_doc);

  if constexpr (std::is_same_v<T, std::string>) {
    cls.def(
        "new",
        on_self([](V& v) {
          detail::check_growth(v, v.size() + 1);
          v.emplace_back();
          return std::string();
        }),
        new_doc);
  } else if constexpr (!std::is_arithmetic_v<T>) {
    detail::def_element_method(
        cls, "new",
        on_self([](V& v) -> T& {
          detail::check_growth(v, v.size() + 1);
          return v.emplace_back();
        }),
        new_doc);
  }

  if constexpr (ExportedNumber<T>) {
    cls.def(
        "__array__",
        [](nb::handle self, nb::handle dtype, nb::handle copy) {
          V& v = checked_cast<V>(self);
          return export_numbers<T>(v.data(), v.size(), self, &v, wants_copy(copy));
        },
        nb::arg("dtype") = nb::none(), nb::arg("copy") = nb::none());
  } else if constexpr (FlatRecord<T>) {
    cls.def_prop_ro(
        "__array_interface__",
        [](nb::handle self) { return pinned_array_interface<T>(checked_cast<V>(self), self); },
        nb::name("__array_interface__"));
  }
  if constexpr (ExportedNumber<T> || FlatRecord<T>) {
    cls.def_prop_ro("__array_struct__",
                    [](nb::handle self) { return vector_array_struct<T>(checked_cast<V>(self), self); },
                    nb::name("__array_struct__"));
  }
  return cls;
}

}  // namespace quorlin
