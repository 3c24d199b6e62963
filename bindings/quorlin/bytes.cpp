#include "bindings/quorlin/bytes.h"

#include <cstring>

namespace quorlin {
namespace {

bool copy_buffer(PyObject* obj, std::vector<std::byte>& out) {
  Py_buffer view;
  if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) != 0) return false;
  out.resize(static_cast<std::size_t>(view.len));
  if (view.len > 0) std::memcpy(out.data(), view.buf, static_cast<std::size_t>(view.len));
  PyBuffer_Release(&view);
  return true;
}

// Clears an ordinary exception; leaves KeyboardInterrupt and friends pending.
bool clear_if_ordinary() {
  if (PyErr_ExceptionMatches(PyExc_Exception)) {
    PyErr_Clear();
    return true;
  }
  return false;
}

}  // namespace

bool load_bytes_argument(PyObject* source, std::vector<std::byte>& out) noexcept {
  if (copy_buffer(source, out)) return true;
  if (!clear_if_ordinary()) return false;

  PyObject* read = PyObject_GetAttrString(source, "read");
  if (!read) {
    clear_if_ordinary();
    return false;
  }
  PyObject* result = PyObject_CallNoArgs(read);
  Py_DECREF(read);
  if (!result) {
    clear_if_ordinary();
    return false;
  }
  bool ok = copy_buffer(result, out);
  Py_DECREF(result);
  if (!ok) clear_if_ordinary();
  return ok;
}

}  // namespace quorlin
