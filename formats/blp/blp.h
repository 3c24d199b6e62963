#pragma once
// One BLP2 texture: header, palette, stored levels and the layout of the file
// it was read from, so that an unchanged texture writes back byte for byte.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/common_records.h"
#include "core/error.h"
#include "core/validation.h"
#include "formats/blp/blp_types.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::formats::blp {

// Bytes of the file last read that neither the header region nor a stored
// level covers.
struct LayoutGap {
  u32 offset = 0;
  std::vector<std::byte> bytes;

  friend bool operator==(const LayoutGap&, const LayoutGap&) = default;
};

struct BLP {
  static constexpr u32 magic = 0x32504C42;  // "BLP2"
  static constexpr std::size_t header_size = 148;
  static constexpr std::size_t header_region_size = 1172;
  static constexpr u32 max_levels = 16;

  u32 version = 1;
  ColorEncoding color_encoding = ColorEncoding::Dxt;
  u8 alpha_depth = 8;
  PixelFormat preferred_format = PixelFormat::Dxt5;
  u8 mip_flags = 1;
  u32 width = 0;
  u32 height = 0;
  std::array<common::CImVector, 256> palette{};
  std::vector<std::vector<std::byte>> mips;
  std::array<u32, 16> recorded_offsets{};
  std::array<u32, 16> recorded_sizes{};
  u32 recorded_file_size = 0;
  std::vector<LayoutGap> recorded_gaps;
  bool has_recorded_layout = false;

  Expected<> read(std::span<const std::byte> data);
  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  Expected<std::vector<std::byte>> write() const;
  Expected<> write(fs::FileSystem& fs, const FileKey& key) const;

  Expected<std::vector<std::byte>> mip(u32 level) const;
  Expected<> set_mip(u32 level, std::span<const std::byte> bytes);
  u32 mip_count() const { return static_cast<u32>(mips.size()); }
  u32 mip_width(u32 level) const { return level_dimension(width, level); }
  u32 mip_height(u32 level) const { return level_dimension(height, level); }

  ValidationReport validate() const;
  Expected<> ensure_valid() const;

  Expected<Image> decode(u32 level) const;
  Expected<Image> decode() const { return decode(0); }
  Expected<> encode(const Image& image, const EncodeSettings& settings);
  Expected<> encode(const Image& image) { return encode(image, EncodeSettings{}); }

  friend bool operator==(const BLP&, const BLP&) = default;

  // Shifts of 32 or more are undefined; such levels are 1 pixel wide.
  static constexpr u32 level_dimension(u32 size, u32 level) {
    u32 v = level < 32 ? size >> level : 0;
    return v == 0 ? 1 : v;
  }

 private:
  bool can_replay(std::span<const std::byte> header_region) const;
  void write_header(std::span<std::byte> out, const std::array<u32, 16>& offsets,
                    const std::array<u32, 16>& sizes) const;
};

}  // namespace ostrel::formats::blp
