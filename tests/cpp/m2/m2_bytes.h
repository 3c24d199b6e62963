#pragma once
// Test-side M2 image builder, independent of the writer: a zero-filled
// header, slots patched in by offset, payloads appended at the next multiple
// of 16, and the per-sequence tables of tracks.
#include <cstring>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/m2/anim_buffers.h"
#include "support/bytes.h"

namespace ostrel::m2_test {

using Buffer = std::vector<std::byte>;

struct Image {
  Buffer data;

  Image() = default;
  explicit Image(std::size_t header) : data(header) {}

  std::size_t size() const { return data.size(); }
  operator std::span<const std::byte>() const { return data; }

  template <class T>
  Image& put(std::size_t at, T v) {
    if (data.size() < at + sizeof(T)) data.resize(at + sizeof(T));
    std::memcpy(data.data() + at, &v, sizeof(T));
    return *this;
  }
  Image& u8(std::size_t at, std::uint8_t v) { return put(at, v); }
  Image& u16(std::size_t at, std::uint16_t v) { return put(at, v); }
  Image& u32(std::size_t at, std::uint32_t v) { return put(at, v); }
  Image& f32(std::size_t at, float v) { return put(at, v); }
  Image& slot(std::size_t at, std::uint32_t count, std::uint32_t offset) {
    put(at, count);
    return put(at + 4, offset);
  }

  // Appends at the next multiple of 16; returns the offset.
  std::uint32_t add(const void* p, std::size_t n) {
    const std::size_t at = (data.size() + 15) & ~std::size_t(15);
    data.resize(at);
    auto b = static_cast<const std::byte*>(p);
    data.insert(data.end(), b, b + n);
    return static_cast<std::uint32_t>(at);
  }
  std::uint32_t add(const test::Bytes& b) { return add(b.data.data(), b.size()); }
  template <class T>
  std::uint32_t add_values(std::initializer_list<T> v) {
    return add(v.begin(), v.size() * sizeof(T));
  }
  std::uint32_t add_text(std::string_view s) { return add(s.data(), s.size()); }
  std::uint32_t zeros(std::size_t n) {
    const Buffer z(n);
    return add(z.data(), n);
  }
  // A slot at `at` over the values appended now (count of elements).
  template <class T>
  Image& array(std::size_t at, std::initializer_list<T> v) {
    const std::uint32_t off = v.size() ? add_values(v) : 0;
    return slot(at, static_cast<std::uint32_t>(v.size()), off);
  }
  // A string slot counting the NUL.
  Image& text(std::size_t at, std::string_view s) {
    std::string z(s);
    z.push_back('\0');
    return slot(at, static_cast<std::uint32_t>(z.size()), add_text(z));
  }
  // A per-sequence table: entries {count, offset}, offsets into whatever
  // buffer the entry's sequence reads from.
  std::uint32_t table(std::initializer_list<formats::m2::M2ArrayRef> entries) {
    Buffer t;
    for (const auto& e : entries) {
      const std::uint32_t v[2] = {e.count, e.offset};
      const auto* b = reinterpret_cast<const std::byte*>(v);
      t.insert(t.end(), b, b + 8);
    }
    return add(t.data(), t.size());
  }
};

// Records a per-sequence read context's calls.
struct CountingContext {
  std::vector<std::size_t> calls;
  std::map<std::size_t, std::span<const std::byte>> views;  // others: empty
  formats::m2::OffsetReadContext context() {
    return {[this](std::size_t i) -> std::span<const std::byte> {
      calls.push_back(i);
      auto it = views.find(i);
      return it == views.end() ? std::span<const std::byte>{} : it->second;
    }};
  }
};

// The routing of a model read: the image beyond the list, nothing for an
// alias, the sequence's buffer when no bit of 0x130 keeps it in the image.
template <class S>
formats::m2::OffsetReadContext model_read_context(const std::vector<S>& sequences, std::span<const std::byte> image,
                                                  const std::map<formats::m2::SequenceKey, Buffer>& buffers) {
  return {[&sequences, image, &buffers](std::size_t i) -> std::span<const std::byte> {
    if (i >= sequences.size()) return image;
    const S& s = sequences[i];
    if (s.flags & 0x40) return {};
    if ((s.flags & 0x130) == 0) {
      auto it = buffers.find({s.id, s.variation_index});
      return it == buffers.end() ? std::span<const std::byte>{} : std::span<const std::byte>(it->second);
    }
    return image;
  }};
}

inline Buffer slice(std::span<const std::byte> b, std::size_t n) { return Buffer(b.begin(), b.begin() + n); }

}  // namespace ostrel::m2_test
