#pragma once
// Result type and error codes of the local CASC reader. The codes are the
// Windows-style numbers that CASC tooling traditionally reports, so that the
// storage layer above can pass them on as an Error's native_error:
//
//   2     not found: no .build.info, no matching product row, a configuration,
//         index, encoding or root piece missing, a file unknown to the root or
//         known to it but not stored locally, a name the root has no hash for
//   8     not enough memory to hold a file's content
//   23    data error: a BLTE block whose bytes do not match the MD5 of its
//         frame table, or a one-block stream that does not hash to its
//         encoding key
//   11    bad format: a malformed .build.info, build configuration, index,
//         encoding table or root manifest
//   50    not supported: a BLTE block mode or cipher this reader does not know
//   87    invalid parameter: a malformed TACT key list (every line or nothing),
//         a buffer whose size does not match the file
//   1005  the content is encrypted with a TACT key the storage does not hold
//   1117  I/O error while reading a data archive or storage file
//   1392  corrupt data: an entry outside its archive, a BLTE stream that does
//         not decode to the size the encoding table promises
#include <expected>

#include "core/types.h"

namespace ostrel::fs::casc {

namespace native {
inline constexpr u32 not_found = 2;
inline constexpr u32 not_enough_memory = 8;
inline constexpr u32 bad_format = 11;
inline constexpr u32 checksum_mismatch = 23;
inline constexpr u32 not_supported = 50;
inline constexpr u32 invalid_parameter = 87;
inline constexpr u32 encrypted = 1005;
inline constexpr u32 io_error = 1117;
inline constexpr u32 corrupt = 1392;
}  // namespace native

template <class T = void>
using Result = std::expected<T, u32>;

inline std::unexpected<u32> failure(u32 code) { return std::unexpected(code); }

}  // namespace ostrel::fs::casc
