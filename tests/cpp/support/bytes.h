#pragma once
// Byte builders for test fixtures: independent of every writer under test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel::test {

struct Bytes {
  std::vector<std::byte> data;

  Bytes& u8(std::uint8_t v) {
    data.push_back(std::byte{v});
    return *this;
  }
  Bytes& u16(std::uint16_t v) { return raw(&v, 2); }
  Bytes& u32(std::uint32_t v) { return raw(&v, 4); }
  Bytes& i32(std::int32_t v) { return raw(&v, 4); }
  Bytes& f32(float v) { return raw(&v, 4); }
  Bytes& text(std::string_view s) { return raw(s.data(), s.size()); }
  Bytes& zeros(std::size_t n) {
    data.insert(data.end(), n, std::byte{0});
    return *this;
  }
  Bytes& raw(const void* p, std::size_t n) {
    auto b = static_cast<const std::byte*>(p);
    data.insert(data.end(), b, b + n);
    return *this;
  }
  Bytes& bytes(std::span<const std::byte> b) {
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
  Bytes& bytes(std::initializer_list<std::uint8_t> b) {
    for (auto v : b) u8(v);
    return *this;
  }
  // A chunk whose id is written as the letters in reverse (WMO, ADT, WDT, WDL).
  Bytes& chunk_reversed(std::string_view letters, std::span<const std::byte> payload) {
    for (int i = 3; i >= 0; --i) u8(static_cast<std::uint8_t>(letters[static_cast<std::size_t>(i)]));
    u32(static_cast<std::uint32_t>(payload.size()));
    return bytes(payload);
  }
  Bytes& chunk_reversed(std::string_view letters, const Bytes& payload) { return chunk_reversed(letters, payload.data); }
  // A chunk whose id is written in reading order (MD21, skel, bone).
  Bytes& chunk_forward(std::string_view letters, std::span<const std::byte> payload) {
    text(letters.substr(0, 4));
    u32(static_cast<std::uint32_t>(payload.size()));
    return bytes(payload);
  }
  std::size_t size() const { return data.size(); }
  operator std::span<const std::byte>() const { return data; }
};

inline std::vector<std::byte> to_bytes(std::initializer_list<std::uint8_t> b) {
  std::vector<std::byte> out;
  for (auto v : b) out.push_back(std::byte{v});
  return out;
}

}  // namespace ostrel::test
