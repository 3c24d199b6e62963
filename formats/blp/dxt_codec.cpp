#include "formats/blp/dxt_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/format.h"

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "core/cpu_paths.h"

#if OSTREL_CPU_AVX2
#include <immintrin.h>
#endif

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

namespace {

// The four colours of a colour block as RGBA words, red in the low byte, with
// `alpha` in the top byte (the three-colour mode's fourth entry is
// transparent black).
[[gnu::always_inline]] inline void block_colors(const std::byte* block, bool allow_three_color, u32 alpha,
                                                u32 (&table)[4]) {
  const u16 c0 = load_u16(block), c1 = load_u16(block + 2);
  const Rgb a = expand565(c0), b = expand565(c1);
  auto word = [alpha](int r, int g, int bl) { return u32(r) | (u32(g) << 8) | (u32(bl) << 16) | alpha; };
  table[0] = word(a.r, a.g, a.b);
  table[1] = word(b.r, b.g, b.b);
  if (allow_three_color && c0 <= c1) {
    table[2] = word((a.r + b.r) >> 1, (a.g + b.g) >> 1, (a.b + b.b) >> 1);
    table[3] = 0;
  } else {
    table[2] = word((2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3);
    table[3] = word((a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3);
  }
}

}  // namespace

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

namespace {

u32 load_u32(const std::byte* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// Pixel bytes are r, g, b, a in memory: a word holds them little-endian.
[[gnu::always_inline]] inline void put_word(u8* p, u32 v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    for (int c = 0; c < 4; ++c) p[c] = u8(v >> (8 * c));
  }
}

// Each block writes its 4x4 texels into four rows `stride` bytes apart, one
// word per texel straight into place (assembling vectors from looked-up words
// costs more than it saves). `texel(i)` gives texel i in row-major order.
template <class Texel>
[[gnu::always_inline]] inline void put_block(u8* dst, std::size_t stride, Texel&& texel) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) put_word(dst + y * stride + 4 * x, texel(4 * y + x));
}

template <PixelFormat F>
void decode_block(const std::byte* block, u8* dst, std::size_t stride) {
  if constexpr (F == PixelFormat::Dxt1) {
    u32 table[4];
    block_colors(block, true, 0xFF000000u, table);
    const u32 idx = load_u32(block + 4);
    put_block(dst, stride, [&](int i) { return table[(idx >> (2 * i)) & 3]; });
  } else if constexpr (F == PixelFormat::Dxt3 || F == PixelFormat::Dxt5) {
    u32 table[4];
    block_colors(block + 8, false, 0, table);
    const u32 idx = load_u32(block + 12);
    if constexpr (F == PixelFormat::Dxt3) {
      u64 nibbles;
      std::memcpy(&nibbles, block, 8);
      put_block(dst, stride, [&](int i) {
        return table[(idx >> (2 * i)) & 3] | (u32(((nibbles >> (4 * i)) & 0xF) * 17) << 24);
      });
    } else {
      u8 alpha[16];
      DxtCodec::decode_interpolated_alpha(block, alpha);
      put_block(dst, stride, [&](int i) { return table[(idx >> (2 * i)) & 3] | (u32(alpha[i]) << 24); });
    }
  } else {
    u8 red[16], green[16];
    DxtCodec::decode_interpolated_alpha(block, red);
    DxtCodec::decode_interpolated_alpha(block + 8, green);
    put_block(dst, stride, [&](int i) { return u32(red[i]) | (u32(green[i]) << 8) | 0xFF000000u; });
  }
}

// One band row of blocks: n blocks decoded side by side into `band`.
using BandDecoder = void (*)(const std::byte* blocks, u64 n, u8* band, std::size_t stride);

template <PixelFormat F>
void decode_band(const std::byte* blocks, u64 n, u8* band, std::size_t stride) {
  for (u64 tx = 0; tx < n; ++tx) decode_block<F>(blocks + tx * DxtCodec::block_size(F), band + tx * 16, stride);
}

#if OSTREL_CPU_AVX2
// The same blocks with 256-bit vectors, on processors that have them: a
// block's colour (and alpha) table sits in one register and its 16 indices
// pick from it with one permute per 8 texels.
namespace wide {

[[gnu::target("avx2")]] inline __m128i color_words(const std::byte* block, bool allow_three_color, u32 alpha) {
  const u16 c0 = load_u16(block), c1 = load_u16(block + 2);
  // 16-bit lanes r, g, b, - of c0 then of c1. Multiplying lifts each field
  // to the top of its lane, masking keeps it, and the high half of a second
  // product replicates its top bits into the low ones (x5 -> x5*8.25, x6 -> x6*4.0625).
  const __m128i c = _mm_setr_epi16(short(c0), short(c0), short(c0), 0, short(c1), short(c1), short(c1), 0);
  const __m128i lifted = _mm_mullo_epi16(c, _mm_setr_epi16(1, 32, 2048, 0, 1, 32, 2048, 0));
  const __m128i fields = _mm_and_si128(lifted, _mm_setr_epi16(short(0xF800), short(0xFC00), short(0xF800), 0,
                                                             short(0xF800), short(0xFC00), short(0xF800), 0));
  const __m128i e = _mm_mulhi_epu16(fields, _mm_setr_epi16(264, 260, 264, 0, 264, 260, 264, 0));
  const __m128i swapped = _mm_shuffle_epi32(e, _MM_SHUFFLE(1, 0, 3, 2));
  // (2 e0 + e1) / 3 and (2 e1 + e0) / 3: x * 43691 >> 17 is x / 3 for these sums.
  const __m128i four =
      _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(e, e), swapped), _mm_set1_epi16(short(43691))), 1);
  __m128i mixed = four;
  __m128i a = _mm_set1_epi32(int(alpha));
  // Both modes are computed and one is kept: which one a block uses is data,
  // and a branch on it would be mispredicted half the time.
  if (allow_three_color) {
    // (e0 + e1) / 2, then transparent black.
    const __m128i three = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(e, swapped), 1), _mm_setr_epi32(-1, -1, 0, 0));
    const __m128i pick = _mm_set1_epi32(c0 <= c1 ? -1 : 0);
    mixed = _mm_blendv_epi8(four, three, pick);
    a = _mm_andnot_si128(_mm_and_si128(pick, _mm_setr_epi32(0, 0, 0, -1)), a);
  }
  return _mm_or_si128(_mm_packus_epi16(e, mixed), a);
}

// Texels 0-7 and 8-15 of a 2-bit index set, picked from four words.
[[gnu::target("avx2")]] inline void pick4(__m128i words, u32 idx, __m256i& lo, __m256i& hi) {
  const __m256i table = _mm256_broadcastsi128_si256(words);
  const __m256i v = _mm256_set1_epi32(int(idx));
  const __m256i three = _mm256_set1_epi32(3);
  lo = _mm256_permutevar8x32_epi32(
      table, _mm256_and_si256(_mm256_srlv_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14)), three));
  hi = _mm256_permutevar8x32_epi32(
      table, _mm256_and_si256(_mm256_srlv_epi32(v, _mm256_setr_epi32(16, 18, 20, 22, 24, 26, 28, 30)), three));
}

// The eight values of an interpolated block (DXT5 alpha, BC5 channels) as
// 32-bit lanes, picked for texels 0-7 and 8-15.
[[gnu::target("avx2")]] inline void interpolated(const std::byte* block, __m256i& lo, __m256i& hi) {
  const int a0 = static_cast<int>(block[0]), a1 = static_cast<int>(block[1]);
  const __m128i A0 = _mm_set1_epi16(short(a0)), A1 = _mm_set1_epi16(short(a1));
  // ((8-k) a0 + (k-1) a1) / 7, where x * 9363 >> 16 is x / 7 for these sums;
  // or ((6-k) a0 + (k-1) a1) / 5 then 0 and 255, where x * 13108 >> 16 is x / 5.
  // Both are computed and the block's mode picks one, without a branch.
  const __m128i seventh = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(A0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                                        _mm_mullo_epi16(A1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
                                          _mm_set1_epi16(9363));
  const __m128i fifth =
      _mm_or_si128(_mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(A0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                                 _mm_mullo_epi16(A1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
                                   _mm_set1_epi16(13108)),
                   _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
  const __m128i values = _mm_blendv_epi8(fifth, seventh, _mm_set1_epi16(short(a0 > a1 ? -1 : 0)));
  const __m256i table = _mm256_cvtepu16_epi32(values);
  // The 48 index bits follow the two end points; one 8-byte load avoids a
  // 6-byte copy that the load after it would stall on.
  u64 bits;
  std::memcpy(&bits, block, 8);
  bits >>= 16;
  const __m256i shifts = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
  const __m256i seven = _mm256_set1_epi32(7);
  lo = _mm256_permutevar8x32_epi32(
      table, _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(bits & 0xFFFFFF)), shifts), seven));
  hi = _mm256_permutevar8x32_epi32(
      table, _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(bits >> 24)), shifts), seven));
}

// Rows 0 and 1 come from the texels 0-7, rows 2 and 3 from 8-15.
[[gnu::target("avx2")]] inline void put_rows(u8* dst, std::size_t stride, __m256i lo, __m256i hi) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + stride), _mm256_extracti128_si256(lo, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * stride), _mm256_castsi256_si128(hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * stride), _mm256_extracti128_si256(hi, 1));
}

template <PixelFormat F>
[[gnu::target("avx2")]] inline void decode_block(const std::byte* block, u8* dst, std::size_t stride) {
  __m256i lo, hi;
  if constexpr (F == PixelFormat::Dxt1) {
    pick4(color_words(block, true, 0xFF000000u), load_u32(block + 4), lo, hi);
  } else if constexpr (F == PixelFormat::Dxt3 || F == PixelFormat::Dxt5) {
    pick4(color_words(block + 8, false, 0), load_u32(block + 12), lo, hi);
    __m256i alo, ahi;
    if constexpr (F == PixelFormat::Dxt3) {
      // Explicit 4-bit alpha, each nibble times 17.
      const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
      const __m256i fifteen = _mm256_set1_epi32(15);
      alo = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(load_u32(block))), shifts), fifteen);
      ahi = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(load_u32(block + 4))), shifts), fifteen);
      alo = _mm256_add_epi32(_mm256_slli_epi32(alo, 4), alo);
      ahi = _mm256_add_epi32(_mm256_slli_epi32(ahi, 4), ahi);
    } else {
      interpolated(block, alo, ahi);
    }
    lo = _mm256_or_si256(lo, _mm256_slli_epi32(alo, 24));
    hi = _mm256_or_si256(hi, _mm256_slli_epi32(ahi, 24));
  } else {
    __m256i glo, ghi;
    interpolated(block, lo, hi);
    interpolated(block + 8, glo, ghi);
    const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
    lo = _mm256_or_si256(_mm256_or_si256(lo, _mm256_slli_epi32(glo, 8)), opaque);
    hi = _mm256_or_si256(_mm256_or_si256(hi, _mm256_slli_epi32(ghi, 8)), opaque);
  }
  put_rows(dst, stride, lo, hi);
}

template <PixelFormat F>
[[gnu::target("avx2")]] void decode_band(const std::byte* blocks, u64 n, u8* band, std::size_t stride) {
  for (u64 tx = 0; tx < n; ++tx) decode_block<F>(blocks + tx * DxtCodec::block_size(F), band + tx * 16, stride);
}

}  // namespace wide
#endif

template <PixelFormat F>
BandDecoder band_decoder(CpuPath path) {
#if OSTREL_CPU_AVX2
  if (path == CpuPath::avx2) return &wide::decode_band<F>;
#endif
  (void)path;
  return &decode_band<F>;
}

// Decodes one band of four pixel rows at a time into a buffer that stays in
// cache, then appends its rows to the output; blocks past the payload's end
// leave their pixels transparent black.
std::vector<u8> decode_blocks(std::span<const std::byte> payload, u32 width, u32 height, u64 bs, BandDecoder decode,
                              RgbaOutput out) {
  const u64 cols = tiles(width), rows = tiles(height);
  const u64 whole = payload.size() / bs;
  const std::size_t stride = static_cast<std::size_t>(cols) * 16;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::unique_ptr<u8[]> band(new u8[stride * 4]);
  for (u64 ty = 0; ty < rows && ty * cols < whole; ++ty) {
    const u64 n = std::min(cols, whole - ty * cols);
    decode(payload.data() + ty * cols * bs, n, band.get(), stride);
    if (n < cols)
      for (int y = 0; y < 4; ++y) std::memset(band.get() + y * stride + n * 16, 0, (cols - n) * 16);
    const u64 lines = std::min<u64>(4, height - ty * 4);
    if (row_bytes == stride) {
      out.append(band.get(), lines * stride);
    } else {
      for (u64 y = 0; y < lines; ++y) out.append(band.get() + y * stride, row_bytes);
    }
  }
  return std::move(out).finish();
}

}  // namespace

Expected<std::vector<u8>> DxtCodec::decode(std::span<const std::byte> payload, u32 width, u32 height) const {
  auto out = RgbaOutput::make(width, height);
  if (!out) return std::unexpected(std::move(out.error()));
  const CpuPath path = cpu_path();
  BandDecoder band = nullptr;
  switch (format) {
    case PixelFormat::Dxt1: band = band_decoder<PixelFormat::Dxt1>(path); break;
    case PixelFormat::Dxt3: band = band_decoder<PixelFormat::Dxt3>(path); break;
    case PixelFormat::Dxt5: band = band_decoder<PixelFormat::Dxt5>(path); break;
    case PixelFormat::Bc5: band = band_decoder<PixelFormat::Bc5>(path); break;
    default:
      // A level too short for one block decodes as transparent black whatever its format says.
      if (payload.size() < 16 || width == 0 || height == 0) return std::move(*out).finish();
      return std::unexpected(not_block_format("decode", format));
  }
  return decode_blocks(payload, width, height, block_size(format), band, std::move(*out));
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
