#include "bindings/ostrel_py/entity_io.h"

namespace ostrel_py {
namespace {

[[noreturn]] void not_bytes() {
  PyErr_Clear();
  throw nb::type_error("expected bytes, a bytes-like object, or a binary file-like");
}

}  // namespace

HeldBytes::HeldBytes(PyObject* source) {
  if (quorlin::view_buffer(source, view_)) {
    viewing_ = true;
    return;
  }
  if (PyErr_Occurred()) throw nb::python_error();
  nb::object read = nb::steal(PyObject_GetAttrString(source, "read"));
  if (!read.is_valid()) not_bytes();
  nb::object result = nb::steal(PyObject_CallNoArgs(read.ptr()));
  if (!result.is_valid()) throw nb::python_error();
  // The view holds its own reference to read()'s result.
  if (!quorlin::view_buffer(result.ptr(), view_)) {
    if (PyErr_Occurred()) throw nb::python_error();
    not_bytes();
  }
  viewing_ = true;
}

}  // namespace ostrel_py
