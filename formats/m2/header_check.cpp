/*
 * Rejects an MD20 image whose magic or version does not fit the requested era, and reports each
 * mismatch as a FormatVersionMismatch error.
 */
#include "formats/m2/header_check.h"

#include "core/format.h"
#include "formats/m2/root.h"

namespace ostrel::formats::m2 {

Expected<> check_md20_magic(u32 magic) {
  if (magic != root::md20_magic)
    return std::unexpected(make_version_mismatch_error(
        format("not an MD20 model (magic {:#010x}; a Legion+ chunked file starts with MD21 instead)", magic)));
  return {};
}

Expected<> check_md20_header(u32 magic, u32 version, Md20VersionWindow window) {
  // The magic goes first, because the version number means nothing in a file of another kind.
  if (auto r = check_md20_magic(magic); !r) return r;
  // Both ends are inclusive: with {265, 273}, version 273 passes and 274 fails.
  if (version < window.first || version > window.last)
    return std::unexpected(make_version_mismatch_error(
        format("MD20 version {} is outside the requested client's era [{}, {}]", version, window.first, window.last)));
  return {};
}

Error make_version_mismatch_error(std::string message) {
  return make_error(ErrorCode::FormatVersionMismatch, std::move(message));
}

}  // namespace ostrel::formats::m2
