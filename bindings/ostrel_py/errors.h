#pragma once
// How a failed core result becomes a Python exception. Bindings throw
// ostrel::result_error; the module's translator raises the ostrel exception
// class of its code (ostrel.FileNotFound, ...) with `code` and
// `native_error` set on the instance.
#include <nanobind/nanobind.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel {

class result_error : public std::runtime_error {
 public:
  explicit result_error(Error&& error);
  explicit result_error(const Error& error) : result_error(Error(error)) {}

  ErrorCode code;
  std::string message;
  u32 native_error;
};

}  // namespace ostrel

namespace ostrel_py {

namespace nb = nanobind;

// None on success; throws result_error otherwise.
nb::object raise_if_error(const ostrel::Expected<>& result);

// A new bytes object on success; throws result_error otherwise.
nb::bytes bytes_or_raise(const ostrel::Expected<std::vector<std::byte>>& result);

// A new bytes object holding what `write` appended to a buffer the process
// keeps between calls (one for all threads, up to a bound), so that only the
// bytes object is newly allocated; throws result_error when the write fails.
using ScratchWrite = ostrel::Expected<> (*)(const void* entity, std::vector<std::byte>& out);
nb::bytes bytes_from_scratch(ScratchWrite write, const void* entity);
// The same write, kept nowhere: throws result_error when it fails.
void check_from_scratch(ScratchWrite write, const void* entity);

// The value on success (moved out); throws result_error otherwise.
template <class T>
T value_or_raise(ostrel::Expected<T>&& result) {
  if (!result) throw ostrel::result_error(std::move(result.error()));
  return std::move(*result);
}

// Throws result_error for a bare Error.
[[noreturn]] void raise_error(ostrel::Error error);

// Creates ostrel.Error and one subclass per ErrorCode on `module`, then puts
// the result translator at the head of the runtime's translator list.
void register_error_types(nb::module_ module);

}  // namespace ostrel_py
