#include "bindings/quorlin/bytes.h"

#include <cstring>

namespace quorlin {

bool copy_buffer(PyObject* obj, std::vector<std::byte>& out) {
  Py_buffer view;
  if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) != 0) return false;
  // One pass: assign copies without zero-filling the storage first.
  const auto* first = static_cast<const std::byte*>(view.buf);
  out.assign(first, first + view.len);
  PyBuffer_Release(&view);
  return true;
}

bool view_buffer(PyObject* obj, Py_buffer& view) noexcept {
  if (!PyObject_CheckBuffer(obj)) return false;
  if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) == 0) return true;
  // A refused view (a non-contiguous one, say) is no match; an interrupt
  // stays pending for the caller.
  if (PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
  return false;
}

namespace {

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
  return load_bytes_argument(source, out, nullptr);
}

namespace {

// Marks the cleanup-list entries that cache a read() outcome:
// (marker, source, result or None for "no match" or the raised interrupt).
PyObject* read_marker() {
  static PyObject* marker = PyCapsule_New(reinterpret_cast<void*>(&read_marker), "quorlin.read_cache", nullptr);
  return marker;
}

PyObject* cached_outcome(PyObject* source, nanobind::detail::cleanup_list* cleanup) {
  if (!cleanup) return nullptr;
  for (std::size_t i = 1; i < cleanup->size(); ++i) {
    PyObject* entry = (*cleanup)[i];
    if (PyTuple_Check(entry) && PyTuple_Size(entry) == 3 && PyTuple_GetItem(entry, 0) == read_marker() &&
        PyTuple_GetItem(entry, 1) == source)
      return PyTuple_GetItem(entry, 2);
  }
  return nullptr;
}

void cache_outcome(PyObject* source, PyObject* outcome, nanobind::detail::cleanup_list* cleanup) {
  if (!cleanup || !read_marker()) return;
  PyObject* entry = PyTuple_Pack(3, read_marker(), source, outcome ? outcome : Py_None);
  if (entry)
    cleanup->append(entry);
  else
    PyErr_Clear();
}

bool from_outcome(PyObject* outcome, std::vector<std::byte>& out) {
  if (outcome == Py_None) return false;
  if (PyExceptionInstance_Check(outcome)) {
    PyErr_SetRaisedException(Py_NewRef(outcome));
    return false;
  }
  return copy_buffer(outcome, out);
}

}  // namespace

bool load_bytes_argument(PyObject* source, std::vector<std::byte>& out,
                         nanobind::detail::cleanup_list* cleanup) noexcept {
  if (copy_buffer(source, out)) return true;
  if (!clear_if_ordinary()) return false;
  if (PyObject* outcome = cached_outcome(source, cleanup)) return from_outcome(outcome, out);

  PyObject* read = PyObject_GetAttrString(source, "read");
  if (!read) {
    clear_if_ordinary();
    return false;
  }
  PyObject* result = PyObject_CallNoArgs(read);
  Py_DECREF(read);
  if (!result) {
    if (!clear_if_ordinary()) {
      // Keep the interrupt for every later look, and leave it pending.
      PyObject* exc = PyErr_GetRaisedException();
      cache_outcome(source, exc, cleanup);
      PyErr_SetRaisedException(exc);
      return false;
    }
    cache_outcome(source, nullptr, cleanup);
    return false;
  }
  bool ok = copy_buffer(result, out);
  if (!ok) clear_if_ordinary();
  cache_outcome(source, ok ? result : nullptr, cleanup);
  Py_DECREF(result);
  return ok;
}

}  // namespace quorlin
