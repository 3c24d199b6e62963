#pragma once
// The two header enumerations and the pixel-side value types shared by the
// texture entity and its codecs.
#include <algorithm>
#include <bit>
#include <vector>

#include "core/error.h"
#include "core/format.h"
#include "core/types.h"

namespace ostrel::formats::blp {

enum class ColorEncoding : u8 {
  Jpeg = 0,
  Palettized = 1,
  Dxt = 2,
  Bgra = 3,
  BgraAlt = 4,
};

enum class PixelFormat : u8 {
  Dxt1 = 0,
  Dxt3 = 1,
  Argb8888 = 2,
  Argb1555 = 3,
  Argb4444 = 4,
  Rgb565 = 5,
  A8 = 6,
  Dxt5 = 7,
  Unspecified = 8,
  Argb2565 = 9,
  Bc5 = 11,
};

constexpr bool is_block_format(PixelFormat f) {
  return f == PixelFormat::Dxt1 || f == PixelFormat::Dxt3 || f == PixelFormat::Dxt5 || f == PixelFormat::Bc5;
}

// The block format a DXT texture uses when its preferred format names none.
constexpr PixelFormat block_format_for_alpha(u8 alpha_depth) {
  if (alpha_depth <= 1) return PixelFormat::Dxt1;
  if (alpha_depth == 4) return PixelFormat::Dxt3;
  return PixelFormat::Dxt5;
}

// RGBA8, row-major from the top-left, rows without gaps.
struct Image {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> pixels;

  friend bool operator==(const Image&, const Image&) = default;
};

struct EncodeSettings {
  ColorEncoding encoding = ColorEncoding::Dxt;
  PixelFormat format = PixelFormat::Unspecified;
  u8 alpha_depth = 8;
  bool mipmaps = true;

  friend bool operator==(const EncodeSettings&, const EncodeSettings&) = default;
};

namespace detail {

// Decoded buffers and files stay below 4 GiB; the 32-bit layout cannot
// address more and a header must not make us allocate more.
inline constexpr u64 max_buffer_bytes = 0xFFFFFFFFull;

// width x height x 4 when that stays within max_buffer_bytes.
constexpr bool rgba_bytes(u32 width, u32 height, u64& out) {
  unsigned __int128 n = static_cast<unsigned __int128>(width) * height * 4;
  if (n > max_buffer_bytes) return false;
  out = static_cast<u64>(n);
  return true;
}

// The RGBA8 output of a decoder, filled in order: each decoded run of bytes is
// appended once (the buffer is reserved at its final size, never zero-filled
// and then overwritten), and finish() makes the pixels no payload byte
// reached transparent black.
class RgbaOutput {
 public:
  static Expected<RgbaOutput> make(u32 width, u32 height) {
    u64 bytes = 0;
    if (!rgba_bytes(width, height, bytes))
      return fail(ErrorCode::InvalidEntityState,
                  fmt::format("a {}x{} level would decode past the 4 GiB limit", width, height));
    RgbaOutput out;
    out.bytes_ = bytes;
    out.pixels_.reserve(bytes);
    return out;
  }
  u64 size() const { return bytes_; }
  // Appends n bytes, never past the level's size.
  void append(const void* data, u64 n) {
    n = std::min<u64>(n, bytes_ - pixels_.size());
    auto p = static_cast<const u8*>(data);
    pixels_.insert(pixels_.end(), p, p + n);
  }
  // Appends n pixels held as words with red in the low byte.
  void append_words(const u32* words, u64 n) {
    if constexpr (std::endian::native == std::endian::little) {
      append(words, 4 * n);
    } else {
      for (u64 i = 0; i < n; ++i) {
        const u8 px[4] = {u8(words[i]), u8(words[i] >> 8), u8(words[i] >> 16), u8(words[i] >> 24)};
        append(px, 4);
      }
    }
  }
  std::vector<u8> finish() && {
    pixels_.resize(bytes_);
    return std::move(pixels_);
  }

 private:
  std::vector<u8> pixels_;
  u64 bytes_ = 0;
};

// Encoders read width x height pixels; a shorter buffer is refused rather
// than read past.
inline Expected<> check_rgba_input(std::size_t size, u32 width, u32 height) {
  u64 needed = 0;
  if (!rgba_bytes(width, height, needed) || size < needed)
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("pixel buffer holds {} bytes; {}x{} RGBA needs {}", size, width, height,
                            static_cast<unsigned __int128>(width) * height * 4));
  return {};
}

}  // namespace detail

}  // namespace ostrel::formats::blp
