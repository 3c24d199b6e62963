#pragma once
// Byte input. Every bound parameter of type std::span<const std::byte> takes
// any buffer (read where it lies, through a view held until the call returns,
// which keeps the buffer from being resized meanwhile) or a binary file-like
// (its read() called once with no argument, the result copied once, whole;
// the copy lives only for the call). Failure to get bytes never raises here:
// the overload just does not match.
//
// Include this header in every file that binds such a parameter.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <span>
#include <vector>

namespace quorlin {

// Copies the whole of a simple (C-contiguous) buffer view of `obj` into
// `out`. False, with the Python error of the refused view pending, when
// `obj` offers no such view.
bool copy_buffer(PyObject* obj, std::vector<std::byte>& out);

// A simple (C-contiguous) buffer view of `obj` in `view`, to be released by
// the caller; false with no Python error pending when `obj` offers none.
bool view_buffer(PyObject* obj, Py_buffer& view) noexcept;

// Fills `out` and returns true, or returns false (no match) with no Python
// error pending. Exceptions from read() that are not Exception subclasses
// (KeyboardInterrupt, SystemExit) are left pending and reported as a match
// failure by the runtime's error check.
bool load_bytes_argument(PyObject* source, std::vector<std::byte>& out) noexcept;

// The same inside one call's dispatch: what read() returned (or raised) is
// kept in the call's cleanup list, so a stream is read once however many
// overloads or passes look at it.
bool load_bytes_argument(PyObject* source, std::vector<std::byte>& out, nanobind::detail::cleanup_list* cleanup) noexcept;

}  // namespace quorlin

namespace nanobind::detail {

// A KeyboardInterrupt (or any BaseException that is not an Exception) raised
// by read() is kept and re-raised when the bound call takes the argument, so
// it is never swallowed by overload resolution.
template <>
struct type_caster<std::span<const std::byte>> {
  using Value = std::span<const std::byte>;
  static constexpr auto Name = const_name("bytes");
  template <typename T_> using Cast = Value;
  template <typename T_> static constexpr bool can_cast() { return true; }

  std::vector<std::byte> storage;
  Py_buffer view{};
  bool viewing = false;
  Value value;
  PyObject* interrupt = nullptr;

  type_caster() = default;
  type_caster(const type_caster&) = delete;
  type_caster& operator=(const type_caster&) = delete;
  ~type_caster() {
    if (viewing) PyBuffer_Release(&view);
    Py_XDECREF(interrupt);
  }

  bool from_python(handle src, uint8_t, cleanup_list* cleanup) noexcept {
    if (viewing) {
      PyBuffer_Release(&view);
      viewing = false;
    }
    // No Python code runs while the call parses, so the bytes of a buffer
    // need no private copy.
    if (quorlin::view_buffer(src.ptr(), view)) {
      viewing = true;
      value = Value(static_cast<const std::byte*>(view.buf), static_cast<std::size_t>(view.len));
      return true;
    }
    if (PyErr_Occurred()) {
      interrupt = PyErr_GetRaisedException();
      return true;
    }
    if (!quorlin::load_bytes_argument(src.ptr(), storage, cleanup)) {
      if (!PyErr_Occurred()) return false;
      interrupt = PyErr_GetRaisedException();
      return true;
    }
    value = Value(storage.data(), storage.size());
    return true;
  }

  explicit operator Value() {
    if (interrupt) {
      PyErr_SetRaisedException(interrupt);
      interrupt = nullptr;
      throw python_error();
    }
    return value;
  }

  static handle from_cpp(Value v, rv_policy, cleanup_list*) noexcept {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()), static_cast<Py_ssize_t>(v.size()));
  }
};

// Serialised images come back as Python bytes.
template <>
struct type_caster<std::vector<std::byte>> {
  NB_TYPE_CASTER(std::vector<std::byte>, const_name("bytes"))

  bool from_python(handle src, uint8_t, cleanup_list*) noexcept { return quorlin::load_bytes_argument(src.ptr(), value); }

  static handle from_cpp(const std::vector<std::byte>& v, rv_policy, cleanup_list*) noexcept {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()), static_cast<Py_ssize_t>(v.size()));
  }
};

}  // namespace nanobind::detail
