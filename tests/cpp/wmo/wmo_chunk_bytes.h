#pragma once
// Byte helpers for the WMO chunk tests: patterned payloads and a tiny chunk
// walker over written bytes, both independent of the code under test.
#include <cstring>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace ostrel::test::wmo {

// n bytes counting up from seed (never all zero, so they survive as data).
inline Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b;
  for (std::size_t i = 0; i < n; ++i) b.u8(static_cast<std::uint8_t>(seed + i * 7));
  return b;
}

struct SeenChunk {
  std::string id;  // reading order
  std::size_t offset = 0;
  std::uint32_t size = 0;
};

// Walks reversed-id chunks from `start` while whole chunks remain.
inline std::vector<SeenChunk> walk_chunks(std::span<const std::byte> data, std::size_t start = 0) {
  std::vector<SeenChunk> out;
  std::size_t pos = start;
  while (data.size() - pos >= 8) {
    std::string id(4, ' ');
    for (int i = 0; i < 4; ++i) id[static_cast<std::size_t>(3 - i)] = static_cast<char>(data[pos + i]);
    std::uint32_t size;
    std::memcpy(&size, data.data() + pos + 4, 4);
    if (size > data.size() - pos - 8) break;
    out.push_back(SeenChunk{id, pos, size});
    pos += 8 + size;
  }
  return out;
}

inline std::vector<std::string> chunk_ids(std::span<const std::byte> data, std::size_t start = 0) {
  std::vector<std::string> ids;
  for (const auto& c : walk_chunks(data, start)) ids.push_back(c.id);
  return ids;
}

inline std::vector<std::string> split_ids(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) ids.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return ids;
}

inline std::vector<std::byte> as_vector(const Bytes& b) { return b.data; }

}  // namespace ostrel::test::wmo
