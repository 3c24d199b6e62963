/*
 * Turns chunk ids into readable letters and builds errors that name a chunk by them, following the
 * byte order of the file.
 */
#include "core/chunk.h"

namespace ostrel::formats::detail {

namespace {
std::string letters(u8 a, u8 b, u8 c, u8 d) {
  const char raw[4] = {char(a), char(b), char(c), char(d)};
  return escape_bytes(std::string_view(raw, 4));
}
}  // namespace

std::string fourcc_text(u32 id) { return letters(u8(id >> 24), u8(id >> 16), u8(id >> 8), u8(id)); }

std::string fourcc_letters(u32 id, FourCCEndian endian) {
  if (endian == FourCCEndian::Reversed) return fourcc_text(id);
  // A Forward id holds its first letter in the low byte: "ABCD" is 0x44434241, and reading 0x41
  // first gives ABCD again.
  return letters(u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24));
}

Error chunk_error(ErrorCode code, u32 id, std::size_t offset, std::string_view what, FourCCEndian endian) {
  return make_error(code, fmt::format("chunk {} at offset {:#x}: {}", fourcc_letters(id, endian), offset, what));
}

Error oversized_chunk_error(u32 id, std::size_t payload, FourCCEndian endian) {
  return entity_state_error(
      fmt::format("chunk {}: payload of {} bytes does not fit a chunk", fourcc_letters(id, endian), payload));
}

}  // namespace ostrel::formats::detail
