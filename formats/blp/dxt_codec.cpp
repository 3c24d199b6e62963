#include "formats/blp/dxt_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/format.h"

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace ostrel::formats::blp::detail {

namespace {

struct Rgb {
  int r, g, b;
};

Rgb expand565(u16 c) {
  int r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

u16 load_u16(const std::byte* p) { return static_cast<u16>(u16(p[0]) | (u16(p[1]) << 8)); }

Error not_block_format(std::string_view what, PixelFormat f) {
  return make_error(ErrorCode::NotSupported,
                    fmt::format("BLP DXT {}: pixel format {} is not a block format", what, static_cast<int>(f)));
}

u64 tiles(u32 n) { return (u64(n) + 3) / 4; }

}  // namespace

void DxtCodec::decode_color_block(const std::byte* block, u8* pixels, bool allow_three_color) {
  u16 c0 = load_u16(block), c1 = load_u16(block + 2);
  Rgb a = expand565(c0), b = expand565(c1);
  u32 table[4];
  auto set = [&](int k, int r, int g, int bl, int al) {
    table[k] = u32(r) | (u32(g) << 8) | (u32(bl) << 16) | (u32(al) << 24);
  };
  set(0, a.r, a.g, a.b, 255);
  set(1, b.r, b.g, b.b, 255);
  if (allow_three_color && c0 <= c1) {
    set(2, (a.r + b.r) >> 1, (a.g + b.g) >> 1, (a.b + b.b) >> 1, 255);
    set(3, 0, 0, 0, 0);
  } else {
    set(2, (2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255);
    set(3, (a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255);
  }
  u32 indices = load_u16(block + 4) | (u32(load_u16(block + 6)) << 16);
  u32 row[16];
  for (int i = 0; i < 16; ++i, indices >>= 2) row[i] = table[indices & 3];
  // Pixel bytes are r, g, b, a in memory: the table holds them little-endian.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(pixels, row, 64);
  } else {
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 4; ++c) pixels[4 * i + c] = u8(row[i] >> (8 * c));
  }
}

void DxtCodec::decode_explicit_alpha(const std::byte* block, u8* pixels) {
  for (int j = 0; j < 8; ++j) {
    unsigned v = static_cast<unsigned>(block[j]);
    pixels[4 * (2 * j) + 3] = u8((v & 0xF) * 17);
    pixels[4 * (2 * j + 1) + 3] = u8((v >> 4) * 17);
  }
}

void DxtCodec::decode_interpolated_alpha(const std::byte* block, u8* values) {
  int a0 = static_cast<int>(block[0]), a1 = static_cast<int>(block[1]);
  u8 table[8];
  table[0] = u8(a0);
  table[1] = u8(a1);
  if (a0 > a1) {
    for (int k = 2; k < 8; ++k) table[k] = u8(((8 - k) * a0 + (k - 1) * a1) / 7);
  } else {
    for (int k = 2; k < 6; ++k) table[k] = u8(((6 - k) * a0 + (k - 1) * a1) / 5);
    table[6] = 0;
    table[7] = 255;
  }
  u64 bits = 0;
  for (int i = 0; i < 6; ++i) bits |= u64(static_cast<u8>(block[2 + i])) << (8 * i);
  for (int i = 0; i < 16; ++i) values[i] = table[(bits >> (3 * i)) & 7];
}

DxtCodec::PixelBlock DxtCodec::extract_block(std::span<const u8> rgba, u32 width, u32 height, u32 column, u32 row) {
  PixelBlock out{};
  for (u32 y = 0; y < 4; ++y) {
    u64 sy = std::min<u64>(u64(row) * 4 + y, u64(height) - 1);
    for (u32 x = 0; x < 4; ++x) {
      u64 sx = std::min<u64>(u64(column) * 4 + x, u64(width) - 1);
      std::memcpy(out.data() + 4 * (4 * y + x), rgba.data() + 4 * (sy * width + sx), 4);
    }
  }
  return out;
}

void DxtCodec::encode_punch_through_block(const u8* pixels, std::byte* out) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  bool any = false;
  for (int i = 0; i < 16; ++i) {
    const u8* p = pixels + 4 * i;
    if (p[3] < 128) continue;
    any = true;
    for (int c = 0; c < 3; ++c) lo[c] = std::min<int>(lo[c], p[c]), hi[c] = std::max<int>(hi[c], p[c]);
  }
  if (!any) {
    const u8 empty[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(out, empty, 8);
    return;
  }
  auto pack = [](const int* c) { return static_cast<u16>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)); };
  u16 c0 = pack(lo), c1 = pack(hi);
  Rgb e0 = expand565(c0), e1 = expand565(c1);
  Rgb m{(e0.r + e1.r) >> 1, (e0.g + e1.g) >> 1, (e0.b + e1.b) >> 1};
  const Rgb ends[3] = {e0, e1, m};
  u8 rows[4] = {0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    const u8* p = pixels + 4 * i;
    unsigned index = 3;
    if (p[3] >= 128) {
      int best = -1;
      for (unsigned k = 0; k < 3; ++k) {
        int dr = ends[k].r - p[0], dg = ends[k].g - p[1], db = ends[k].b - p[2];
        int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) best = d, index = k;
      }
    }
    rows[i / 4] = u8(rows[i / 4] | (index << (2 * (i % 4))));
  }
  out[0] = std::byte(c0 & 0xFF);
  out[1] = std::byte(c0 >> 8);
  out[2] = std::byte(c1 & 0xFF);
  out[3] = std::byte(c1 >> 8);
  for (int y = 0; y < 4; ++y) out[4 + y] = std::byte(rows[y]);
}

Expected<std::vector<u8>> DxtCodec::decode(std::span<const std::byte> payload, u32 width, u32 height) const {
  auto buffer = zeroed_rgba(width, height);
  if (!buffer) return buffer;
  std::vector<u8>& out = *buffer;
  const u64 bs = block_size(format);
  const u64 cols = tiles(width), rows = tiles(height);
  const u64 stride = u64(width) * 4;
  u64 at = 0;
  alignas(16) u8 px[64];
  u8 values[16];
  for (u64 ty = 0; ty < rows; ++ty) {
    for (u64 tx = 0; tx < cols; ++tx, at += bs) {
      if (at + bs > payload.size()) return buffer;
      const std::byte* block = payload.data() + at;
      switch (format) {
        case PixelFormat::Dxt1:
          decode_color_block(block, px, true);
          break;
        case PixelFormat::Dxt3:
          decode_color_block(block + 8, px, false);
          decode_explicit_alpha(block, px);
          break;
        case PixelFormat::Dxt5:
          decode_color_block(block + 8, px, false);
          decode_interpolated_alpha(block, values);
          for (int i = 0; i < 16; ++i) px[4 * i + 3] = values[i];
          break;
        case PixelFormat::Bc5:
          decode_interpolated_alpha(block, values);
          for (int i = 0; i < 16; ++i) px[4 * i] = values[i], px[4 * i + 2] = 0, px[4 * i + 3] = 255;
          decode_interpolated_alpha(block + 8, values);
          for (int i = 0; i < 16; ++i) px[4 * i + 1] = values[i];
          break;
        default:
          return std::unexpected(not_block_format("decode", format));
      }
      const u64 x0 = tx * 4, y0 = ty * 4;
      u8* dst = out.data() + y0 * stride + x0 * 4;
      if (x0 + 4 <= width && y0 + 4 <= height) {
        for (int y = 0; y < 4; ++y) std::memcpy(dst + y * stride, px + 16 * y, 16);
      } else {
        const u64 w = std::min<u64>(4, width - x0), h = std::min<u64>(4, height - y0);
        for (u64 y = 0; y < h; ++y) std::memcpy(dst + y * stride, px + 16 * y, w * 4);
      }
    }
  }
  return buffer;
}

Expected<std::vector<std::byte>> DxtCodec::encode(std::span<const u8> rgba, u32 width, u32 height) const {
  if (auto ok = check_rgba_input(rgba.size(), width, height); !ok) return std::unexpected(std::move(ok.error()));
  const u64 bs = block_size(format);
  const u64 cols = tiles(width), rows = tiles(height);
  std::vector<std::byte> out(cols * rows * bs);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  for (u64 ty = 0; ty < rows; ++ty) {
    for (u64 tx = 0; tx < cols; ++tx, dst += bs) {
      PixelBlock px = extract_block(rgba, width, height, u32(tx), u32(ty));
      switch (format) {
        case PixelFormat::Dxt1: {
          bool all_opaque = opaque;
          if (!all_opaque) {
            all_opaque = true;
            for (int i = 0; i < 16; ++i) all_opaque = all_opaque && px[4 * i + 3] >= 128;
          }
          if (all_opaque)
            stb_compress_dxt_block(dst, px.data(), 0, STB_DXT_HIGHQUAL);
          else
            encode_punch_through_block(px.data(), reinterpret_cast<std::byte*>(dst));
          break;
        }
        case PixelFormat::Dxt3:
          for (int j = 0; j < 8; ++j) {
            unsigned lo = (px[4 * (2 * j) + 3] + 8u) / 17u, hi = (px[4 * (2 * j + 1) + 3] + 8u) / 17u;
            dst[j] = static_cast<unsigned char>(lo | (hi << 4));
          }
          stb_compress_dxt_block(dst + 8, px.data(), 0, STB_DXT_HIGHQUAL);
          break;
        case PixelFormat::Dxt5:
          // stb derives the colour half from a copy with opaque alpha.
          stb_compress_dxt_block(dst, px.data(), 1, STB_DXT_HIGHQUAL);
          break;
        case PixelFormat::Bc5: {
          unsigned char rg[32];
          for (int i = 0; i < 16; ++i) rg[2 * i] = px[4 * i], rg[2 * i + 1] = px[4 * i + 1];
          stb_compress_bc5_block(dst, rg);
          break;
        }
        default:
          return std::unexpected(not_block_format("encode", format));
      }
    }
  }
  return out;
}

}  // namespace ostrel::formats::blp::detail
