/*
 * Turns Python byte sources into a held buffer view and attaches the read, write and validation
 * methods to entity classes. The `def_*` functions know nothing of the entity's type: each
 * captures a plain function pointer in a lambda, and that thunk recovers the typed object from
 * `self` when Python calls the method. Errors leave as C++ exceptions for nanobind to translate.
 */
#include "bindings/ostrel_py/entity_io.h"

#include "fs/file_system.h"

namespace ostrel_py {
namespace {

// Clears whatever is pending first, such as the AttributeError of a missing `read`, so that the
// TypeError replaces it.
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
  // A failed view with no Python error set means the source is simply no buffer, and `read` is
  // tried next; an error that is set propagates instead.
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
  // Set only once a view is held, because the destructor releases `view_` whenever this flag is
  // true.
  viewing_ = true;
}

namespace entity_io {

void def_read_method(const char* name, nb::handle cls, const char* summary, const char* arg_text, ReadThunk read) {
  const quorlin::ArgDoc args[] = {{"data", arg_text}};
  std::string doc = quorlin::compose_docstring({summary, args, 1, nullptr});
  nb::cpp_function_def([read](nb::handle self, std::span<const std::byte> data) { read(self, data); },
                       nb::scope(cls), nb::name(name), nb::is_method(), nb::arg("data"), doc.c_str());
}

void def_write_method(nb::handle cls, const char* summary, WriteThunk write) {
  std::string doc = quorlin::compose_docstring({summary, nullptr, 0, write_returns});
  nb::cpp_function_def([write](nb::handle self) { return write(self); }, nb::scope(cls), nb::name("write"),
                       nb::is_method(), doc.c_str());
}

void def_validate_methods(nb::handle cls, const char* summary, const char* returns, ValidateThunk validate,
                          EnsureValidThunk ensure_valid) {
  std::string doc = quorlin::compose_docstring({summary, nullptr, 0, returns});
  nb::cpp_function_def([validate](nb::handle self) { return validate(self); }, nb::scope(cls), nb::name("validate"),
                       nb::is_method(), doc.c_str());
  // Reusing `doc` relies on nanobind having copied the previous text when it created `validate`.
  doc = quorlin::compose_docstring({ensure_valid_summary, nullptr, 0, ensure_valid_returns});
  nb::cpp_function_def([ensure_valid](nb::handle self) { ensure_valid(self); }, nb::scope(cls),
                       nb::name("ensure_valid"), nb::is_method(), doc.c_str());
}

// The lambda keeps `context` as a bare pointer and hands it to the thunk on every call, so what it
// points to must outlive the method.
void def_fs_read_method(nb::handle cls, const char* signature, const char* doc, FsReadThunk read,
                        const void* context) {
  nb::cpp_function_def(
      [read, context](nb::handle self, ostrel::fs::FileSystem& source, const ostrel::FileKey& key) {
        read(context, self, source, key);
      },
      nb::scope(cls), nb::name("read"), nb::is_method(), nb::arg("source"), nb::arg("key"), nb::sig(signature), doc);
}

void def_fs_write_method(nb::handle cls, const char* signature, const char* doc, FsWriteThunk write,
                         const void* context) {
  nb::cpp_function_def(
      [write, context](nb::handle self, ostrel::fs::FileSystem& dest, const ostrel::FileKey& key) {
        write(context, self, dest, key);
      },
      nb::scope(cls), nb::name("write"), nb::is_method(), nb::arg("dest"), nb::arg("key"), nb::sig(signature), doc);
}

}  // namespace entity_io

}  // namespace ostrel_py
