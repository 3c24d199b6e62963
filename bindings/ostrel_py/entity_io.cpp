#include "bindings/ostrel_py/entity_io.h"

namespace ostrel_py {
namespace {

using quorlin::copy_buffer;

[[noreturn]] void not_bytes() {
  PyErr_Clear();
  throw nb::type_error("expected bytes, a bytes-like object, or a binary file-like");
}

}  // namespace

std::vector<std::byte> bytes_from_object(PyObject* source) {
  std::vector<std::byte> out;
  if (copy_buffer(source, out)) return out;
  PyErr_Clear();
  nb::object read = nb::steal(PyObject_GetAttrString(source, "read"));
  if (!read.is_valid()) not_bytes();
  nb::object result = nb::steal(PyObject_CallNoArgs(read.ptr()));
  if (!result.is_valid()) throw nb::python_error();
  if (!copy_buffer(result.ptr(), out)) not_bytes();
  return out;
}

}  // namespace ostrel_py
