#include "formats/blp/raw_codec.h"

#include <algorithm>

#include "core/format.h"
#include "formats/blp/blp_types.h"

namespace ostrel::formats::blp::detail {

Expected<std::vector<u8>> RawCodec::decode(std::span<const std::byte> payload, u32 width, u32 height) const {
  auto buffer = zeroed_rgba(width, height);
  if (!buffer) return buffer;
  std::vector<u8>& out = *buffer;
  const u64 whole = std::min<u64>(out.size(), payload.size() / 4 * 4);
  const auto* src = reinterpret_cast<const u8*>(payload.data());
  u8* dst = out.data();
  for (u64 i = 0; i < whole; i += 4) {
    dst[i] = src[i + 2];
    dst[i + 1] = src[i + 1];
    dst[i + 2] = src[i];
    dst[i + 3] = src[i + 3];
  }
  return buffer;
}

Expected<std::vector<std::byte>> RawCodec::encode(std::span<const u8> rgba, u32 width, u32 height) const {
  if (auto ok = check_rgba_input(rgba.size(), width, height); !ok) return std::unexpected(std::move(ok.error()));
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
  const u32 ow = std::max<u32>(1, width >> 1), oh = std::max<u32>(1, height >> 1);
  std::vector<u8> out(u64(ow) * oh * 4);
  u8* dst = out.data();
  for (u32 y = 0; y < oh; ++y) {
    const u64 y0 = std::min<u64>(2ull * y, height - 1), y1 = std::min<u64>(2ull * y + 1, height - 1);
    const u8* row0 = rgba.data() + y0 * width * 4;
    const u8* row1 = rgba.data() + y1 * width * 4;
    for (u32 x = 0; x < ow; ++x, dst += 4) {
      const u64 x0 = std::min<u64>(2ull * x, width - 1) * 4, x1 = std::min<u64>(2ull * x + 1, width - 1) * 4;
      for (int c = 0; c < 4; ++c)
        dst[c] = u8((unsigned(row0[x0 + c]) + row0[x1 + c] + row1[x0 + c] + row1[x1 + c] + 2) >> 2);
    }
  }
  return out;
}

}  // namespace ostrel::formats::blp::detail
