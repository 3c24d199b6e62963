/*
 * Brings client paths to one spelling, refuses writes to absolute ones, and makes raw bytes and
 * error codes printable. What normalize_path returns is what is_normalized_path accepts, so a
 * change to the rules of one has to be made in both. The functions work on the text alone and
 * never consult the file system.
 */
#include "core/error.h"
#include "core/format.h"
#include "core/types.h"

namespace ostrel {

std::string escape_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Read as unsigned so that a byte such as 0xE9 compares as 233 and prints as \xe9, not as a
  // negative number.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

std::string normalize_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/' || c == '\\') {
      // Drops leading separators and collapses runs, so a single pop after the loop clears the
      // end: "/A//b/" becomes "a\b".
      if (out.empty() || out.back() == '\\') continue;
      out.push_back('\\');
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 0x20));
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool is_normalized_path(std::string_view text) {
  if (!text.empty() && (text.front() == '\\' || text.back() == '\\')) return false;
  char previous = 0;
  for (char c : text) {
    if (c == '/' || (c >= 'A' && c <= 'Z') || (c == '\\' && previous == '\\')) return false;
    previous = c;
  }
  return true;
}

bool is_absolute_path(std::string_view text) {
  const bool rooted = !text.empty() && (text.front() == '/' || text.front() == '\\');
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  return rooted || drive;
}

Expected<> check_write_key(const FileKey& key) {
  // A key without a path passes. key.absolute catches a path whose text no longer shows it:
  // "data\x" with the flag set is refused and reported as "\data\x".
  if (!key.path || !(key.absolute || is_absolute_path(*key.path))) return {};
  // The canonical path lost its leading separator; a drive letter stays.
  const std::string shown = is_absolute_path(*key.path) ? *key.path : "\\" + *key.path;
  return fail(ErrorCode::InvalidPath, fmt::format("path '{}' is absolute", escape_bytes(shown)));
}

std::string to_native_relative(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string_view error_code_spelling(ErrorCode code) {
  // Indexed by the numeric code, so the names must stay in ErrorCode order, one for each value
  // below error_code_count.
  static constexpr std::string_view names[] = {
      "StorageOpenFailed", "ArchiveOpenFailed", "StorageNotOpen", "FileNotFound", "PathNotResolvable",
      "FdidNotResolvable", "ListfileParseError", "ListfileIoError", "FdidSpaceExhausted", "DuplicatePath",
      "InvalidPath", "IoError", "EncryptedContent", "NotSupported", "NotImplemented",
      "BackendError", "ChunkTruncated", "ChunkSizeMismatch", "ChunkMissing", "OffsetOutOfBounds",
      "InvalidEntityState", "FormatVersionMismatch", "UnsupportedClientVersion", "TableTruncated",
      "TableMagicUnknown", "SchemaMismatch",
  };
  auto i = static_cast<u32>(code);
  return i < error_code_count ? names[i] : std::string_view("<unknown>");
}

}  // namespace ostrel
