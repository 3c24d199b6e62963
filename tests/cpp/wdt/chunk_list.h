#pragma once
// Reads back the chunk headers of written bytes, independently of the
// readers under test, so tests can state the layout they expect.
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace ostrel::test {

struct ChunkHeader {
  std::string id;  // letters in reading order
  std::size_t offset = 0;
  std::uint32_t size = 0;
};

inline std::vector<ChunkHeader> list_reversed_chunks(std::span<const std::byte> data) {
  std::vector<ChunkHeader> out;
  std::size_t p = 0;
  while (data.size() - p >= 8) {
    std::string id(4, ' ');
    for (int i = 0; i < 4; ++i) id[static_cast<std::size_t>(i)] = static_cast<char>(data[p + 3 - static_cast<std::size_t>(i)]);
    std::uint32_t size;
    std::memcpy(&size, data.data() + p + 4, 4);
    out.push_back({id, p, size});
    if (size > data.size() - p - 8) break;
    p += 8 + size;
  }
  return out;
}

inline std::vector<std::string> chunk_ids(std::span<const std::byte> data) {
  std::vector<std::string> ids;
  for (const auto& c : list_reversed_chunks(data)) ids.push_back(c.id);
  return ids;
}

}  // namespace ostrel::test
