#pragma once
// Hand-built BLP2 files for the tests: a header laid out field by field and
// payloads placed wherever a case wants them.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace ostrel::test {

struct BlpFile {
  std::uint32_t magic = 0x32504C42;
  std::uint32_t version = 1;
  std::uint8_t encoding = 2, alpha = 8, format = 7, mip_byte = 1;
  std::uint32_t width = 4, height = 4;
  std::uint32_t offsets[16] = {};
  std::uint32_t sizes[16] = {};
  std::uint8_t palette[1024] = {};
  std::vector<std::byte> body;  // bytes from offset 1172 on

  // Appends a payload at the current end and records it as level `i`.
  BlpFile& level(int i, std::vector<std::byte> payload) {
    offsets[i] = static_cast<std::uint32_t>(1172 + body.size());
    sizes[i] = static_cast<std::uint32_t>(payload.size());
    body.insert(body.end(), payload.begin(), payload.end());
    return *this;
  }
  BlpFile& filler(std::size_t n, std::uint8_t v) {
    body.insert(body.end(), n, std::byte{v});
    return *this;
  }
  std::vector<std::byte> bytes() const {
    std::vector<std::byte> out(1172);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    put32(0, magic);
    put32(4, version);
    out[8] = std::byte{encoding};
    out[9] = std::byte{alpha};
    out[10] = std::byte{format};
    out[11] = std::byte{mip_byte};
    put32(12, width);
    put32(16, height);
    for (int i = 0; i < 16; ++i) put32(20 + 4 * i, offsets[i]), put32(84 + 4 * i, sizes[i]);
    std::memcpy(out.data() + 148, palette, 1024);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
};

inline std::vector<std::byte> bytes_of(std::initializer_list<int> v) {
  std::vector<std::byte> out;
  for (int b : v) out.push_back(std::byte(static_cast<std::uint8_t>(b)));
  return out;
}

inline std::vector<std::byte> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::byte> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::byte(static_cast<std::uint8_t>(seed + i * 7));
  return out;
}

}  // namespace ostrel::test
