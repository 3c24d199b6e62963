#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/common_records.h"
#include "core/error.h"

namespace ostrel::formats::blp::detail {

using Palette = std::array<common::CImVector, 256>;

// Palettized levels: an index plane followed by an alpha plane of
// alpha_depth bits per pixel; the palette comes from a median cut.
struct PaletteCodec {
  u8 alpha_depth = 8;

  u8 unpack_alpha(std::span<const std::byte> plane, u64 pixel) const;
  void pack_alpha(u8 alpha, std::span<std::byte> plane, u64 pixel) const;
  static u8 nearest_index(const Palette& palette, u8 r, u8 g, u8 b);

  Expected<std::vector<u8>> decode(std::span<const std::byte> payload, const Palette& palette, u32 width,
                                   u32 height) const;
  Expected<std::vector<std::byte>> encode(std::span<const u8> rgba, const Palette& palette, u32 width,
                                          u32 height) const;
  Palette build_palette(std::span<const u8> rgba) const;

  // Bytes of the alpha plane for n pixels (rounded up to whole bytes).
  static constexpr u64 plane_bytes(u64 pixels, u8 depth) { return (pixels * depth + 7) / 8; }
};

}  // namespace ostrel::formats::blp::detail
