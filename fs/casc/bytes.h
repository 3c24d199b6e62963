#pragma once
// Bounded little helpers for the binary structures of a CASC storage.
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"

namespace ostrel::fs::casc {

using Key16 = std::array<u8, 16>;

// A cursor that never reads past its span: a read beyond the end marks the
// cursor failed and yields zeros, so a run of reads is checked once.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const u8> data) : data_(data) {}

  bool ok() const { return ok_; }
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

  // The next n bytes, or an empty span (and failure) when fewer remain.
  std::span<const u8> take(u64 n) {
    if (!ok_ || n > data_.size() - pos_) {
      ok_ = false;
      return {};
    }
    auto s = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }
  bool skip(u64 n) { return take(n).size() == n && ok_; }

  u8 u8_() {
    auto s = take(1);
    return s.empty() ? 0 : s[0];
  }
  u64 be(unsigned n) {
    auto s = take(n);
    u64 v = 0;
    for (u8 b : s) v = (v << 8) | b;
    return v;
  }
  u64 le(unsigned n) {
    auto s = take(n);
    u64 v = 0;
    for (std::size_t i = s.size(); i-- > 0;) v = (v << 8) | s[i];
    return v;
  }
  u32 u32le() { return static_cast<u32>(le(4)); }
  u32 u32be() { return static_cast<u32>(be(4)); }
  Key16 key16() {
    Key16 k{};
    auto s = take(16);
    if (!s.empty()) std::memcpy(k.data(), s.data(), 16);
    return k;
  }

 private:
  std::span<const u8> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

inline std::span<const u8> as_u8(std::span<const std::byte> s) {
  return {reinterpret_cast<const u8*>(s.data()), s.size()};
}

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool is_hex(std::string_view text) {
  for (char c : text)
    if (hex_digit(c) < 0) return false;
  return !text.empty();
}

// Exactly 32 hexadecimal digits.
inline std::optional<Key16> parse_key16(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  Key16 k{};
  for (std::size_t i = 0; i < 16; ++i) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    k[i] = static_cast<u8>(hi * 16 + lo);
  }
  return k;
}

std::string to_hex(std::span<const u8> bytes);

}  // namespace ostrel::fs::casc
