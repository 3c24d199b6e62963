#include "bindings/ostrel_py/entity_io.h"

#include <cstring>

namespace ostrel_py {
namespace {

bool copy_simple_buffer(PyObject* obj, std::vector<std::byte>& out) {
  Py_buffer view;
  if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) != 0) return false;
  out.resize(static_cast<std::size_t>(view.len));
  if (view.len > 0) std::memcpy(out.data(), view.buf, static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  return true;
}

[[noreturn]] void not_bytes() {
  PyErr_Clear();
  throw nb::type_error("expected bytes, a bytes-like object, or a binary file-like");
}

}  // namespace

std::vector<std::byte> bytes_from_object(PyObject* source) {
  std::vector<std::byte> out;
  if (copy_simple_buffer(source, out)) return out;
  PyErr_Clear();
  nb::object read = nb::steal(PyObject_GetAttrString(source, "read"));
  if (!read.is_valid()) not_bytes();
  nb::object result = nb::steal(PyObject_CallNoArgs(read.ptr()));
  if (!result.is_valid()) throw nb::python_error();
  if (!copy_simple_buffer(result.ptr(), out)) not_bytes();
  return out;
}

}  // namespace ostrel_py
