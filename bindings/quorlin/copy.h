#pragma once
// The copy protocol of bound value classes: __copy__ and __deepcopy__(memo)
// both run copy_instance<T>, which copies into type(self).__new__(type(self))
// (so Python subclasses copy into themselves), then carries the instance
// __dict__ and the copyreg slot values over (deep-copied through memo for
// __deepcopy__; memo[id(self)] is set before anything is copied).
#include <nanobind/nanobind.h>

#include <new>

namespace quorlin {

namespace nb = nanobind;

namespace detail {
// Steps after the native copy: __dict__ and slots.
void copy_python_state(nb::handle self, nb::handle result, nb::handle memo);
}  // namespace detail

template <class T>
nb::object copy_instance(nb::handle self, nb::handle memo) {
  nb::handle cls = self.type();
  nb::object result = cls.attr("__new__")(cls);
  // A Python subclass may override __new__; only a fresh, unconstructed
  // instance of the class has storage to copy into.
  if (!nb::inst_check(result) || !PyObject_TypeCheck(result.ptr(), reinterpret_cast<PyTypeObject*>(cls.ptr())) ||
      nb::inst_ready(result))
    throw nb::type_error("__new__ did not return a new, uninitialised instance of the class");
  if (memo.is_valid()) {
    nb::object key = nb::steal(PyLong_FromVoidPtr(self.ptr()));
    if (!key.is_valid() || PyObject_SetItem(memo.ptr(), key.ptr(), result.ptr()) != 0) throw nb::python_error();
  }
  T* source = nullptr;
  if (!nb::try_cast<T*>(self, source, false) || !source) {
    if (PyErr_Occurred()) throw nb::python_error();
    throw nb::cast_error();
  }
  new (nb::inst_ptr<T>(result)) T(*source);
  nb::inst_mark_ready(result);
  detail::copy_python_state(self, result, memo);
  return result;
}

// __copy__ and __deepcopy__(memo), no docstrings.
template <class T, class Class>
void def_copy_methods(Class& cls) {
  cls.def("__copy__", [](nb::handle self) { return copy_instance<T>(self, nb::handle()); });
  cls.def("__deepcopy__", [](nb::handle self, nb::handle memo) { return copy_instance<T>(self, memo); },
          nb::arg("memo"));
}

// __init__() with the value-initialised default, then the copy methods.
template <class T, class Class>
void def_copy_protocol(Class& cls) {
  cls.def(nb::init<>());
  def_copy_methods<T>(cls);
}

}  // namespace quorlin
