#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/error.h"
#include "formats/blp/blp_types.h"

namespace ostrel::formats::blp::detail {

// BC1/BC2/BC3/BC5 payloads of one level. Decoding is our own; encoding hands
// opaque colour blocks, interpolated alpha and BC5 to stb_dxt.
struct DxtCodec {
  PixelFormat format = PixelFormat::Dxt1;
  // Set when the texture declares no alpha: Dxt1 then never emits
  // punch-through texels.
  bool opaque = false;

  using PixelBlock = std::array<u8, 64>;

  static void decode_explicit_alpha(const std::byte* block, u8* pixels);
  static void decode_interpolated_alpha(const std::byte* block, u8* values);
  static PixelBlock extract_block(std::span<const u8> rgba, u32 width, u32 height, u32 column, u32 row);
  static void encode_punch_through_block(const u8* pixels, std::byte* out);

  // Takes the processor path that cpu_path() selects; every path gives the
  // same pixels.
  Expected<std::vector<u8>> decode(std::span<const std::byte> payload, u32 width, u32 height) const;
  Expected<std::vector<std::byte>> encode(std::span<const u8> rgba, u32 width, u32 height) const;

  static constexpr std::size_t block_size(PixelFormat f) { return f == PixelFormat::Dxt1 ? 8 : 16; }
};

}  // namespace ostrel::formats::blp::detail
