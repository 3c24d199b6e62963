#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "core/error.h"

namespace ostrel::formats::blp::detail {

// Uncompressed levels: b, g, r, a per pixel.
struct RawCodec {
  // Takes the processor path that cpu_path() selects.
  Expected<std::vector<u8>> decode(std::span<const std::byte> payload, u32 width, u32 height) const;
  Expected<std::vector<std::byte>> encode(std::span<const u8> rgba, u32 width, u32 height) const;
};

// 2x2 box filter that derives each mip level from the one before.
struct MipmapScaler {
  std::vector<u8> downscale(std::span<const u8> rgba, u32 width, u32 height) const;
};

}  // namespace ostrel::formats::blp::detail
