/*
 * Assembles test input by appending values to a growing byte vector. Builder makes payloads,
 * chunk() wraps a payload in its id and size, and cat() joins the results, while Header fills in a
 * fixed block by offset. Builder and Header convert to Bytes implicitly, so they can be passed
 * straight to chunk() or cat(). get() and id_at() go the other way and read values back out of
 * finished bytes.
 */
#pragma once
// Little-endian byte builders for ADT fixtures, written from the file layout
// alone; they never call the writer under test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adt_test {

using Bytes = std::vector<std::byte>;

struct Builder {
  Bytes b;

  Builder& raw(std::span<const std::byte> v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // Copies the value's own memory, so the order of the bytes is the host's, and the layout is
  // little-endian on a little-endian host. The width comes from T, which is why the named wrappers
  // fix it.
  template <class T>
  Builder& put(T v) {
    std::byte tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));
    b.insert(b.end(), tmp, tmp + sizeof(T));
    return *this;
  }
  Builder& u8(std::uint8_t v) { return put(v); }
  Builder& u16(std::uint16_t v) { return put(v); }
  Builder& u32(std::uint32_t v) { return put(v); }
  Builder& i32(std::int32_t v) { return put(v); }
  Builder& u64(std::uint64_t v) { return put(v); }
  Builder& f32(float v) { return put(v); }
  Builder& zeros(std::size_t n) {
    b.resize(b.size() + n, std::byte{0});
    return *this;
  }
  Builder& fill(std::size_t n, std::uint8_t v) {
    b.resize(b.size() + n, std::byte{v});
    return *this;
  }
  // Appends no terminator; a caller that needs a zero-ended string adds u8(0) after it.
  Builder& text(std::string_view s) {
    for (char c : s) b.push_back(static_cast<std::byte>(c));
    return *this;
  }
  std::size_t size() const { return b.size(); }
  operator Bytes() const { return b; }  // NOLINT
};

// Takes ints so that values such as 0x85 need no cast; each keeps its low eight bits.
inline Bytes bytes_of(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::byte>(x));
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A chunk as stored: the id's letters reversed, the size, the payload.
inline Bytes chunk(std::string_view id, const Bytes& payload, std::int64_t declared = -1) {
  // A negative `declared` writes the true payload size. Any other value is written as given, so a
  // test can declare 0 or 0xFFFFFFFF over a payload of another length; the 64-bit parameter leaves
  // room for both and for the -1 default.
  Builder c;
  for (int i = 3; i >= 0; --i) c.b.push_back(static_cast<std::byte>(id[i]));
  c.u32(declared < 0 ? static_cast<std::uint32_t>(payload.size()) : static_cast<std::uint32_t>(declared));
  c.raw(payload);
  return c;
}

// Does no bounds check: at + sizeof(T) must not exceed b.size(). The memcpy lets `at` be
// unaligned.
template <class T>
T get(const Bytes& b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

// Undoes the reversal made by chunk(), so stored "TVCM" reads as "MCVT".
inline std::string id_at(const Bytes& b, std::size_t at) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(b[at + 3 - i]);
  return s;
}

// The 128-byte MCNK header, fields set by their offsets.
struct Header {
  Bytes b = Bytes(128);
  // The offset counts from the start of the header, not of the chunk around it, and must be at
  // most 124 for four bytes to fit.
  Header& set(std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return *this;
  }
  Header& flags(std::uint32_t v) { return set(0, v); }
  Header& index(std::uint32_t x, std::uint32_t y) { return set(4, x).set(8, y); }
  Header& layer_count(std::uint32_t v) { return set(12, v); }
  Header& doodad_refs(std::uint32_t v) { return set(16, v); }
  Header& alpha_size(std::uint32_t v) { return set(40, v); }
  Header& area(std::uint32_t v) { return set(52, v); }
  Header& liquid_size(std::uint32_t v) { return set(100, v); }
  operator Bytes() const { return b; }  // NOLINT
};

// One MCLY entry.
inline Bytes layer(std::uint32_t texture, std::uint32_t flags, std::uint32_t mcal_offset, std::int32_t effect = -1) {
  return Builder().u32(texture).u32(flags).u32(mcal_offset).i32(effect);
}

}  // namespace adt_test
