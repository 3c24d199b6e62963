#include "bindings/ostrel_py/errors.h"

#include <array>
#include <mutex>
#include <utility>

namespace ostrel {

namespace {
std::string what_text(const Error& e) {
  std::string s(error_code_spelling(e.code));
  s += ": ";
  s += e.message;
  return s;
}
}  // namespace

result_error::result_error(Error&& error)
    : std::runtime_error(what_text(error)),
      code(error.code),
      message(std::move(error.message)),
      native_error(error.native_error) {}

}  // namespace ostrel

namespace ostrel_py {
namespace {

using ostrel::ErrorCode;
using ostrel::u32;

constexpr std::size_t base_slot = ostrel::error_code_count;  // slot 26 holds ostrel.Error

// Written once during the import, read by the translator afterwards.
std::array<PyObject*, ostrel::error_code_count + 1> exception_classes{};

PyObject* extra_base(u32 code) {
  switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::FileNotFound: return PyExc_FileNotFoundError;
    case ErrorCode::ListfileIoError:
    case ErrorCode::IoError: return PyExc_OSError;
    case ErrorCode::NotImplemented: return PyExc_NotImplementedError;
    default: return nullptr;
  }
}

void register_exceptions(nb::module_ module) {
  PyObject* base = PyErr_NewExceptionWithDoc(
      "ostrel.Error",
      "Base of every ostrel exception. Instances carry `code` (the ErrorCode spelling) and `native_error` (the raw "
      "StormLib/CascLib/OS error, 0 if not applicable).",
      PyExc_Exception, nullptr);
  if (!base) throw nb::python_error();
  exception_classes[base_slot] = base;
  module.attr("Error") = nb::borrow(base);

  for (u32 code = 0; code < ostrel::error_code_count; ++code) {
    std::string spelling(ostrel::error_code_spelling(static_cast<ErrorCode>(code)));
    std::string name = "ostrel." + spelling;
    std::string doc = "ostrel failure category " + spelling + ".";
    PyObject* extra = extra_base(code);
    nb::object bases = extra ? nb::object(nb::make_tuple(nb::handle(base), nb::handle(extra)))
                             : nb::object(nb::make_tuple(nb::handle(base)));
    PyObject* cls = PyErr_NewExceptionWithDoc(name.c_str(), doc.c_str(), bases.ptr(), nullptr);
    if (!cls) throw nb::python_error();
    exception_classes[code] = cls;
    module.attr(spelling.c_str()) = nb::borrow(cls);
  }
}

void translate_result_error(const std::exception_ptr& p, void*) {
  try {
    std::rethrow_exception(p);
  } catch (const ostrel::result_error& e) {
    u32 code = static_cast<u32>(e.code);
    PyObject* cls = code < ostrel::error_code_count ? exception_classes[code] : exception_classes[base_slot];
    if (!cls) cls = PyExc_RuntimeError;  // not initialised; cannot happen after import
    // Messages may embed file bytes; never let decoding be the error raised.
    PyObject* msg = PyUnicode_DecodeUTF8(e.message.data(), static_cast<Py_ssize_t>(e.message.size()), "backslashreplace");
    if (!msg) return;
    PyObject* inst = PyObject_CallFunctionObjArgs(cls, msg, nullptr);
    Py_DECREF(msg);
    if (!inst) return;
    std::string_view spelling = ostrel::error_code_spelling(e.code);
    PyObject* code_text = PyUnicode_FromStringAndSize(spelling.data(), static_cast<Py_ssize_t>(spelling.size()));
    PyObject* native = PyLong_FromUnsignedLong(e.native_error);
    if (!code_text || !native || PyObject_SetAttrString(inst, "code", code_text) != 0 ||
        PyObject_SetAttrString(inst, "native_error", native) != 0) {
      Py_XDECREF(code_text);
      Py_XDECREF(native);
      Py_DECREF(inst);
      return;
    }
    Py_DECREF(code_text);
    Py_DECREF(native);
    PyErr_SetObject(cls, inst);
    Py_DECREF(inst);
  }
}

}  // namespace

nb::object raise_if_error(const ostrel::Expected<>& result) {
  if (!result) throw ostrel::result_error(result.error());
  return nb::none();
}

nb::bytes bytes_or_raise(const ostrel::Expected<std::vector<std::byte>>& result) {
  if (!result) throw ostrel::result_error(result.error());
  return nb::bytes(reinterpret_cast<const char*>(result->data()), result->size());
}

namespace {
// One buffer for the whole process rather than one per thread: a thread's
// buffer would stay with it, and the freed memory with the allocator's arena
// of that thread, after the write that grew it. Writes run under the GIL, so
// a second writer finds it taken only if one gives the GIL up; it then writes
// into a buffer of its own.
std::mutex scratch_mutex;
std::vector<std::byte> scratch;
}  // namespace

namespace {
// Runs `write` into the kept buffer (or a buffer of its own when another
// writer holds that one) and hands what it wrote to `use`.
template <class Use>
auto on_scratch(ScratchWrite write, const void* entity, Use&& use) {
  // Kept only up to this size, so that one huge write does not hold its
  // memory for the life of the process.
  constexpr std::size_t kept = std::size_t{32} << 20;
  std::unique_lock lock(scratch_mutex, std::try_to_lock);
  std::vector<std::byte> own;
  std::vector<std::byte>& out = lock.owns_lock() ? scratch : own;
  out.clear();
  struct Trim {
    std::vector<std::byte>& out;
    ~Trim() {
      if (out.capacity() > kept) std::vector<std::byte>().swap(out);
    }
  } trim{out};
  if (auto written = write(entity, out); !written) throw ostrel::result_error(written.error());
  return use(std::as_const(out));
}
}  // namespace

nb::bytes bytes_from_scratch(ScratchWrite write, const void* entity) {
  return on_scratch(write, entity, [](const std::vector<std::byte>& out) {
    return nb::bytes(reinterpret_cast<const char*>(out.data()), out.size());
  });
}

void check_from_scratch(ScratchWrite write, const void* entity) {
  on_scratch(write, entity, [](const std::vector<std::byte>&) {});
}

void raise_error(ostrel::Error error) { throw ostrel::result_error(std::move(error)); }

void register_error_types(nb::module_ module) {
  register_exceptions(module);
  nb::register_exception_translator(translate_result_error);
}

}  // namespace ostrel_py
