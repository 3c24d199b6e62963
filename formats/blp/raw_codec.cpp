/*
 * Reorders uncompressed four-byte pixels between the file's blue-first order and red-first RGBA,
 * and halves RGBA images for smaller mip levels. Decoding picks one swap routine, runs it band by
 * band through a stack buffer and appends each band to the output. Encoding checks the input size
 * first, then moves single bytes. The downscaler shares no state with either.
 */
#include "formats/blp/raw_codec.h"

#include <algorithm>
#include <cstring>

#include "core/cpu_paths.h"
#include "core/format.h"
#include "formats/blp/blp_types.h"

namespace ostrel::formats::blp::detail {

namespace {

// b, g, r, a in the file: swap the first and third byte of each pixel.
#define OSTREL_BGRA_SWAP_LOOP                                                   \
  for (u64 i = 0; i < count; ++i) {                                             \
    u32 v;                                                                      \
    std::memcpy(&v, in + 4 * i, 4);                                             \
    px[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);      \
  }

// Green and alpha stay in place under 0xFF00FF00 while the outer two colours trade places: on a
// little-endian host, bytes 10 20 30 FF load as 0xFF302010 and become 0xFF102030.
void swap_red_blue(const std::byte* in, u32* px, u64 count) { OSTREL_BGRA_SWAP_LOOP }

#if OSTREL_CPU_AVX2
// The same loop, vectorised 8 pixels wide on processors that have AVX2.
[[gnu::target("avx2")]] void swap_red_blue_avx2(const std::byte* in, u32* px, u64 count) { OSTREL_BGRA_SWAP_LOOP }
#endif
#undef OSTREL_BGRA_SWAP_LOOP

using Swap = void (*)(const std::byte*, u32*, u64);

Swap pick_swap() {
#if OSTREL_CPU_AVX2
  if (cpu_path() == CpuPath::avx2) return &swap_red_blue_avx2;
#endif
  return &swap_red_blue;
}

}  // namespace

Expected<std::vector<u8>> RawCodec::decode(std::span<const std::byte> payload, u32 width, u32 height) const {
  auto out = RgbaOutput::make(width, height);
  if (!out) return std::unexpected(std::move(out.error()));
  // Whole pixels only; the rest of the level stays transparent black.
  const u64 pixels = std::min<u64>(out->size(), payload.size() / 4 * 4) / 4;
  const Swap swap = pick_swap();
  constexpr u64 band = 512;  // 2 KB: stays in the first-level cache
  u32 px[band];
  // The last band may be short: 1200 pixels go out as 512, 512 and 176.
  for (u64 start = 0; start < pixels; start += band) {
    const u64 count = std::min(band, pixels - start);
    swap(payload.data() + 4 * start, px, count);
    out->append_words(px, count);
  }
  return std::move(*out).finish();
}

Expected<std::vector<std::byte>> RawCodec::encode(std::span<const u8> rgba, u32 width, u32 height) const {
  if (auto ok = check_rgba_input(rgba.size(), width, height); !ok) return std::unexpected(std::move(ok.error()));
  // Widening before the first multiplication keeps the product from wrapping in 32 bits.
  const u64 bytes = u64(width) * height * 4;
  std::vector<std::byte> out(bytes);
  for (u64 i = 0; i < bytes; i += 4) {
    out[i] = std::byte(rgba[i + 2]);
    out[i + 1] = std::byte(rgba[i + 1]);
    out[i + 2] = std::byte(rgba[i]);
    out[i + 3] = std::byte(rgba[i + 3]);
  }
  return out;
}

std::vector<u8> MipmapScaler::downscale(std::span<const u8> rgba, u32 width, u32 height) const {
  // Halving rounds down but stops at 1, so a 5x1 image becomes 2x1 and its fifth column is not
  // sampled.
  const u32 ow = std::max<u32>(1, width >> 1), oh = std::max<u32>(1, height >> 1);
  std::vector<u8> out(u64(ow) * oh * 4);
  u8* dst = out.data();
  for (u32 y = 0; y < oh; ++y) {
    // The clamp matters when a side is 1: both samples then come from row 0, so the filter
    // averages along the other axis alone.
    const u64 y0 = std::min<u64>(2ull * y, height - 1), y1 = std::min<u64>(2ull * y + 1, height - 1);
    const u8* row0 = rgba.data() + y0 * width * 4;
    const u8* row1 = rgba.data() + y1 * width * 4;
    for (u32 x = 0; x < ow; ++x, dst += 4) {
      const u64 x0 = std::min<u64>(2ull * x, width - 1) * 4, x1 = std::min<u64>(2ull * x + 1, width - 1) * 4;
      // Adding 2 before the shift rounds to nearest, halves upward: 0, 0, 1, 1 gives 1.
      for (int c = 0; c < 4; ++c)
        dst[c] = u8((unsigned(row0[x0 + c]) + row0[x1 + c] + row1[x0 + c] + row1[x1 + c] + 2) >> 2);
    }
  }
  return out;
}

}  // namespace ostrel::formats::blp::detail
