#pragma once
// The std::string caster of every binding, in place of nanobind's own.
//
// Client paths (and the other names files hold) are bytes, not text. A string
// goes to Python decoded as UTF-8 with surrogateescape, the way os.fsdecode
// decodes file names, and comes back encoded the same way, so any name a
// listing returns can be passed back and names the same bytes.
//
// The build force-includes this header into every binding file, so a file
// that also includes nanobind/stl/string.h fails to compile instead of
// mixing two casters of one type.
#include <nanobind/nanobind.h>

#include <string>

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <>
struct type_caster<std::string> {
  NB_TYPE_CASTER(std::string, const_name("str"))

  bool from_python(handle src, uint32_t, cleanup_list*) noexcept {
    if (!PyUnicode_Check(src.ptr())) return false;
    Py_ssize_t size;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(src.ptr(), &size)) {
      value.assign(utf8, static_cast<std::size_t>(size));
      return true;
    }
    // Lone surrogates: the escaped bytes of a name that was not UTF-8.
    PyErr_Clear();
    PyObject* encoded = PyUnicode_AsEncodedString(src.ptr(), "utf-8", "surrogateescape");
    if (!encoded) {
      PyErr_Clear();
      return false;
    }
    char* bytes;
    bool ok = PyBytes_AsStringAndSize(encoded, &bytes, &size) == 0;
    if (ok) value.assign(bytes, static_cast<std::size_t>(size));
    Py_DECREF(encoded);
    if (!ok) PyErr_Clear();
    return ok;
  }

  static handle from_cpp(const std::string& value, rv_policy, cleanup_list*) noexcept {
    return PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "surrogateescape");
  }
};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
