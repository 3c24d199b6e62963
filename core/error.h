/*
 * Gives functions that can fail one result type: Expected<T> carries either the value or an Error
 * with a code, a message and a native error number. fail builds the failing result through
 * make_error, and wrap_error puts context before a message as an error passes up.
 */
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "core/types.h"

namespace ostrel {

enum class ErrorCode : u32 {
  StorageOpenFailed = 0,
  ArchiveOpenFailed = 1,
  StorageNotOpen = 2,
  FileNotFound = 3,
  PathNotResolvable = 4,
  FdidNotResolvable = 5,
  ListfileParseError = 6,
  ListfileIoError = 7,
  FdidSpaceExhausted = 8,
  DuplicatePath = 9,
  InvalidPath = 10,
  IoError = 11,
  EncryptedContent = 12,
  NotSupported = 13,
  NotImplemented = 14,
  BackendError = 15,
  ChunkTruncated = 16,
  ChunkSizeMismatch = 17,
  ChunkMissing = 18,
  OffsetOutOfBounds = 19,
  InvalidEntityState = 20,
  FormatVersionMismatch = 21,
  UnsupportedClientVersion = 22,
  TableTruncated = 23,
  TableMagicUnknown = 24,
  SchemaMismatch = 25,
};

// One past the last code, 25 + 1; it bounds the lookup in error_code_spelling, so it has to grow
// together with the enum and the name table.
inline constexpr u32 error_code_count = 26;

struct Error {
  ErrorCode code = ErrorCode::IoError;
  std::string message;
  u32 native_error = 0;

  // The message takes part, so an error and its wrapped copy differ even though their codes match.
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T = void>
using Expected = std::expected<T, Error>;

inline Error make_error(ErrorCode code, std::string message, u32 native_error = 0) {
  return Error{code, std::move(message), native_error};
}

// Every write through a filesystem takes a client-relative key: InvalidPath
// for a key built from an absolute path.
Expected<> check_write_key(const FileKey& key);

// Context in front of an inner error; code and native error are kept.
inline Error wrap_error(std::string_view context, const Error& inner) {
  // The 2 is for ": ". The result is a plain Error, so returning it as an Expected takes
  // std::unexpected around it.
  std::string msg;
  msg.reserve(context.size() + 2 + inner.message.size());
  msg.append(context).append(": ").append(inner.message);
  return Error{inner.code, std::move(msg), inner.native_error};
}

inline std::unexpected<Error> fail(ErrorCode code, std::string message, u32 native_error = 0) {
  return std::unexpected(make_error(code, std::move(message), native_error));
}

std::string_view error_code_spelling(ErrorCode code);

}  // namespace ostrel
