#include "formats/adt/alpha_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/cpu_paths.h"
#if OSTREL_CPU_AVX2
#include <immintrin.h>
#endif

namespace ostrel::formats::adt {

namespace {

constexpr std::size_t side = 64;
// Room past the 4096th texel for the wide stores of a run that ends there.
constexpr std::size_t slack = 128;
// A row codes to at most 65 bytes, and a copy run is stored 64 bytes at once.
constexpr std::size_t max_rle_bytes = side * (side + 1) + side;

void fix_last_column_and_row(u8* t) {
  for (std::size_t y = 0; y < side; ++y) t[y * side + 63] = t[y * side + 62];
  std::memcpy(t + 63 * side, t + 62 * side, side);
}

// Decodes into `o`, which has `slack` bytes of room past the map: runs are
// stored sixteen bytes at a time, and what a run stores past its end is
// overwritten by the next run or by the zero tail.
void decode_rle(const u8* in, std::size_t size, u8* o) {
  u8* w = o;
  u8* const end = o + alpha_map_texels;
  std::size_t i = 0;
  while (i < size && w < end) {
    const u8 c = in[i++];
    std::size_t n = c & 0x7F;
    if (c & 0x80) {
      if (i == size) break;
      u8 v[16];
      std::memset(v, in[i++], 16);
      for (std::size_t k = 0; k < n; k += 16) std::memcpy(w + k, v, 16);
    } else {
      n = std::min(n, size - i);
      if (size - i >= 128) {
        for (std::size_t k = 0; k < n; k += 16) std::memcpy(w + k, in + i + k, 16);
      } else {
        std::memcpy(w, in + i, n);
      }
      i += n;
    }
    w += n;
  }
  if (w < end) std::memset(w, 0, static_cast<std::size_t>(end - w));
}

// Two texels per byte, low nibble first; a nibble n stands for n * 17, the
// byte with n in both halves.
[[gnu::always_inline]] inline void decode_4bit_loop(const u8* __restrict in, u8* __restrict o) {
  for (std::size_t j = 0; j < alpha_map_texels / 2; ++j) {
    const u8 b = in[j];
    o[2 * j] = static_cast<u8>((b << 4) | (b & 0x0F));
    o[2 * j + 1] = static_cast<u8>((b & 0xF0) | (b >> 4));
  }
}

// The even texel's high nibble goes low, the odd texel's high.
[[gnu::always_inline]] inline void encode_4bit_loop(const u8* __restrict map, u8* __restrict o) {
  for (std::size_t j = 0; j < alpha_map_texels / 2; ++j)
    o[j] = static_cast<u8>((map[2 * j + 1] & 0xF0) | (map[2 * j] >> 4));
}

// The plain loops are compiled once more for processors with AVX2.
#if OSTREL_CPU_AVX2
[[gnu::target("avx2")]] void decode_4bit_avx2(const u8* __restrict in, u8* __restrict o) { decode_4bit_loop(in, o); }
[[gnu::target("avx2")]] void encode_4bit_avx2(const u8* __restrict map, u8* __restrict o) {
  encode_4bit_loop(map, o);
}
#endif

void decode_4bit(const u8* __restrict in, u8* __restrict o) {
#if OSTREL_CPU_AVX2
  if (cpu_path() == CpuPath::avx2) return decode_4bit_avx2(in, o);
#endif
  decode_4bit_loop(in, o);
}

void encode_4bit(const u8* __restrict map, u8* __restrict o) {
#if OSTREL_CPU_AVX2
  if (cpu_path() == CpuPath::avx2) return encode_4bit_avx2(map, o);
#endif
  encode_4bit_loop(map, o);
}

// Bit 8r + c of `x` to bit 8c + r: the transpose of its 8 x 8 bits.
constexpr u64 transpose_bits(u64 x) {
  u64 t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AA;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCC;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0;
  return x ^ t ^ (t << 28);
}
static_assert(transpose_bits(u64{1} << (8 * 2 + 5)) == u64{1} << (8 * 5 + 2));

// Texel i of a row marks its compare with bit i / 8.
constexpr auto word_bit = [] {
  std::array<u8, side> w{};
  for (std::size_t i = 0; i < side; ++i) w[i] = static_cast<u8>(1u << (i / 8));
  return w;
}();

// Bit i: texel i equals texel i + 1 (i < 63). Reads 65 bytes from `row`.
// Byte compares the compiler can vectorize for any processor: compare i
// sets bit i / 8 of byte i % 8 of one word, and the transpose moves it to
// bit i.
inline u64 equal_neighbours(const u8* row) {
  u8 marks[side];
  for (std::size_t i = 0; i < side; ++i)
    marks[i] = static_cast<u8>(-static_cast<u8>(row[i] == row[i + 1]) & word_bit[i]);
  u64 m = 0;
  for (std::size_t k = 0; k < side; k += 8) {
    u64 w;
    std::memcpy(&w, marks + k, 8);
    m |= w;
  }
  if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
  return transpose_bits(m) & ~(u64{1} << 63);
}

#if OSTREL_CPU_AVX2
// Two compares of the row against itself shifted by a texel; reads 65 bytes
// from `row`.
[[gnu::target("avx2")]] inline u64 equal_neighbours_avx2(const u8* row) {
  u64 eq = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k + 1));
    eq |= static_cast<u64>(static_cast<u32>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)))) << (32 * k);
  }
  return eq & ~(u64{1} << 63);
}
#endif

// Codes one row into `o` and returns the byte count. `row` may be read up to
// 128 bytes from its start, `o` written up to 64 bytes past the count. Runs
// of three or more equal texels become fills; everything between them goes
// into copy runs. Texel 63 never opens a run of its own.
inline std::size_t encode_rle_row(const u8* row, u64 eq, u8* o) {
  const u64 triple = eq & (eq >> 1);  // bit i: a run of at least three starts at i
  u8* w = o;
  auto put_copy = [&](std::size_t s, std::size_t end) {
    *w++ = static_cast<u8>(end - s);
    std::memcpy(w, row + s, 64);
    w += end - s;
  };
  std::size_t x = 0;
  std::size_t pending = side;  // no copy run open
  while (x < 63) {
    if (triple >> x & 1) {
      const std::size_t r = 1 + static_cast<std::size_t>(std::countr_zero(~(eq >> x)));
      if (pending != side) {
        put_copy(pending, x);
        pending = side;
      }
      w[0] = static_cast<u8>(0x80 | r);
      w[1] = row[x];
      w += 2;
      x += r;
    } else {
      if (pending == side) pending = x;
      // No run can open before the next triple: take the texels up to it.
      const u64 ahead = triple >> (x + 1);
      x = ahead ? std::min<std::size_t>(x + 1 + std::countr_zero(ahead), 63) : 63;
    }
  }
  if (x == 63) put_copy(pending == side ? 63 : pending, side);
  return static_cast<std::size_t>(w - o);
}

// The 63 rows of the map, then the padded copy of its last one.
std::size_t encode_rle_portable(const u8* map, const u8* last, u8* o) {
  std::size_t w = 0;
  for (std::size_t y = 0; y + 1 < side; ++y) w += encode_rle_row(map + y * side, equal_neighbours(map + y * side), o + w);
  return w + encode_rle_row(last, equal_neighbours(last), o + w);
}

#if OSTREL_CPU_AVX2
[[gnu::target("avx2")]] std::size_t encode_rle_avx2(const u8* map, const u8* last, u8* o) {
  auto eq = equal_neighbours_avx2;
  std::size_t w = 0;
  for (std::size_t y = 0; y + 1 < side; ++y) w += encode_rle_row(map + y * side, eq(map + y * side), o + w);
  return w + encode_rle_row(last, eq(last), o + w);
}
#endif

std::size_t encode_rle(const u8* map, u8* o) {
  // A row is read up to 128 bytes from its start; the last one from a padded
  // copy, so that nothing past the map is touched.
  u8 last[2 * side] = {};
  std::memcpy(last, map + (side - 1) * side, side);
#if OSTREL_CPU_AVX2
  if (cpu_path() == CpuPath::avx2) return encode_rle_avx2(map, last, o);
#endif
  return encode_rle_portable(map, last, o);
}

// Grows `out` by n bytes and returns where they start.
u8* grow(std::vector<std::byte>& out, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + n);
  return reinterpret_cast<u8*>(out.data() + at);
}

}  // namespace

std::vector<u8> decompress_alpha_map(AlphaFormat format, const std::byte* data, std::size_t size, bool compressed,
                                     bool fix) {
  const u8* in = reinterpret_cast<const u8*>(data);
  std::vector<u8> out;
  if (!compressed && format == AlphaFormat::highres_8bit && size >= alpha_map_texels) {
    out.assign(in, in + alpha_map_texels);
  } else if (!compressed && format != AlphaFormat::highres_8bit && size >= alpha_map_texels / 2) {
    out.resize(alpha_map_texels);
    decode_4bit(in, out.data());
  } else {
    // Short inputs and run-length maps decode on the stack and are copied
    // once into the map's own storage.
    alignas(16) u8 t[alpha_map_texels + slack];
    if (compressed) {
      decode_rle(in, size, t);
    } else if (format == AlphaFormat::highres_8bit) {
      if (size) std::memcpy(t, in, size);
      std::memset(t + size, 0, alpha_map_texels - size);
    } else {
      u8 packed[alpha_map_texels / 2] = {};
      if (size) std::memcpy(packed, in, size);
      decode_4bit(packed, t);
    }
    out.assign(t, t + alpha_map_texels);
  }
  if (fix) fix_last_column_and_row(out.data());
  return out;
}

void compress_alpha_map(AlphaFormat format, const u8* texels, std::size_t count, bool compressed,
                        std::vector<std::byte>& out) {
  // Every form codes 4096 texels: a shorter map as if padded with zeros.
  const u8* map = texels;
  alignas(16) u8 padded[alpha_map_texels];
  if (count < alpha_map_texels) {
    if (count) std::memcpy(padded, texels, count);
    std::memset(padded + count, 0, alpha_map_texels - count);
    map = padded;
  }
  if (compressed) {
    u8 coded[max_rle_bytes];
    formats::detail::append_bytes(out, coded, encode_rle(map, coded));
  } else if (format == AlphaFormat::highres_8bit) {
    formats::detail::append_bytes(out, map, alpha_map_texels);
  } else {
    encode_4bit(map, grow(out, alpha_map_texels / 2));
  }
}

}  // namespace ostrel::formats::adt
