#include "formats/adt/alpha_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::formats::adt {

namespace cd = ostrel::formats::detail;

namespace {

constexpr std::size_t side = 64;

// Byte b of a packed map as its two texels, low nibble first.
constexpr auto nibble_pairs = [] {
  std::array<u16, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<u16>(((b & 0x0F) * 17) | (((b >> 4) * 17) << 8));
  return t;
}();

void fix_last_column_and_row(std::vector<u8>& t) {
  for (std::size_t y = 0; y < side; ++y) t[y * side + 63] = t[y * side + 62];
  std::memcpy(t.data() + 63 * side, t.data() + 62 * side, side);
}

void decode_rle(const u8* in, std::size_t size, std::vector<u8>& out) {
  std::size_t i = 0;
  while (i < size && out.size() < alpha_map_texels) {
    u8 c = in[i++];
    std::size_t n = c & 0x7F;
    if (c & 0x80) {
      if (i == size) break;
      u8 v = in[i++];
      n = std::min(n, alpha_map_texels - out.size());
      out.insert(out.end(), n, v);
    } else {
      n = std::min({n, size - i, alpha_map_texels - out.size()});
      out.insert(out.end(), in + i, in + i + n);
      i += n;
    }
  }
  out.resize(alpha_map_texels, 0);
}

// Bit i: texel i equals texel i + 1 (i < 63).
u64 equal_neighbours(const u8* row) {
#if defined(__SSE2__)
  u64 eq = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * k));
    // The last block must not read past the row (nor past the map).
    const __m128i b = k < 3 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * k + 1))
                            : _mm_srli_si128(a, 1);
    eq |= static_cast<u64>(static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * k);
  }
  return eq & ~(u64{1} << 63);
#else
  u64 eq = 0;
  for (std::size_t i = 0; i < 63; ++i) eq |= static_cast<u64>(row[i] == row[i + 1]) << i;
  return eq;
#endif
}

// Codes one row into `o` (at most 65 bytes) and returns the byte count.
// Runs of three or more equal texels become fills; everything between them
// goes into copy runs. Texel 63 never opens a run of its own.
std::size_t encode_rle_row(const u8* row, u8* o) {
  const u64 eq = equal_neighbours(row);
  const u64 triple = eq & (eq >> 1);  // bit i: a run of at least three starts at i
  std::size_t w = 0;
  auto put_copy = [&](std::size_t s, std::size_t end) {
    o[w++] = static_cast<u8>(end - s);
    std::memcpy(o + w, row + s, end - s);
    w += end - s;
  };
  std::size_t x = 0;
  std::ptrdiff_t pending = -1;
  while (x < 63) {
    if (triple >> x & 1) {
      const std::size_t r = 1 + static_cast<std::size_t>(std::countr_zero(~(eq >> x)));
      if (pending >= 0) {
        put_copy(static_cast<std::size_t>(pending), x);
        pending = -1;
      }
      o[w++] = static_cast<u8>(0x80 | r);
      o[w++] = row[x];
      x += r;
    } else {
      if (pending < 0) pending = static_cast<std::ptrdiff_t>(x);
      // No run can open before the next triple: take the texels up to it.
      const u64 ahead = x + 1 < 64 ? triple >> (x + 1) : 0;
      x = ahead ? std::min<std::size_t>(x + 1 + std::countr_zero(ahead), 63) : 63;
    }
  }
  if (x == 63) {
    if (pending < 0) pending = 63;
    put_copy(static_cast<std::size_t>(pending), side);
  }
  return w;
}

}  // namespace

std::vector<u8> decompress_alpha_map(AlphaFormat format, const std::byte* data, std::size_t size, bool compressed,
                                     bool fix) {
  const u8* in = reinterpret_cast<const u8*>(data);
  std::vector<u8> out;
  if (compressed) {
    out.reserve(alpha_map_texels);
    decode_rle(in, size, out);
  } else if (format == AlphaFormat::highres_8bit) {
    if (size >= alpha_map_texels) {
      out.assign(in, in + alpha_map_texels);
    } else {
      out.assign(alpha_map_texels, 0);
      if (size) std::memcpy(out.data(), in, size);
    }
  } else {
    out.assign(alpha_map_texels, 0);
    const std::size_t n = std::min(size, alpha_map_texels / 2);
    u8* o = out.data();
    std::size_t j = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: each nibble n becomes n * 17 = n << 4 | n.
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    for (; j + 16 <= n; j += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
      const __m128i lo = _mm_and_si128(b, low_nibbles);
      const __m128i hi = _mm_and_si128(_mm_srli_epi16(b, 4), low_nibbles);
      const __m128i lo17 = _mm_or_si128(lo, _mm_slli_epi16(lo, 4));
      const __m128i hi17 = _mm_or_si128(hi, _mm_slli_epi16(hi, 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * j), _mm_unpacklo_epi8(lo17, hi17));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * j + 16), _mm_unpackhi_epi8(lo17, hi17));
    }
#endif
    for (; j < n; ++j) std::memcpy(o + 2 * j, &nibble_pairs[in[j]], 2);
  }
  if (fix) fix_last_column_and_row(out);
  return out;
}

void compress_alpha_map(AlphaFormat format, const u8* texels, std::size_t count, bool compressed,
                        std::vector<std::byte>& out) {
  // A map of another size than 4096 is coded as if padded with zero texels.
  const u8* map = texels;
  std::vector<u8> padded;
  if (count != alpha_map_texels) {
    padded.assign(alpha_map_texels, 0);
    if (std::size_t n = std::min(count, alpha_map_texels)) std::memcpy(padded.data(), texels, n);
    map = padded.data();
  }
  if (compressed) {
    // A row codes to at most 65 bytes.
    u8 coded[side * 65];
    std::size_t w = 0;
    for (std::size_t y = 0; y < side; ++y) w += encode_rle_row(map + y * side, coded + w);
    cd::append_bytes(out, coded, w);
  } else if (format == AlphaFormat::highres_8bit) {
    cd::append_bytes(out, map, alpha_map_texels);
  } else {
    u8 packed[alpha_map_texels / 2];
    for (std::size_t j = 0; j < alpha_map_texels / 2; ++j)
      packed[j] = static_cast<u8>((map[2 * j + 1] & 0xF0) | (map[2 * j] >> 4));
    cd::append_bytes(out, packed, sizeof packed);
  }
}

}  // namespace ostrel::formats::adt
