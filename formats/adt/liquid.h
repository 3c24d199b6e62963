#pragma once
// The two liquid models of a tile: MH2O (one entry per terrain cell, from
// WotLK on) and the legacy per-chunk MCLQ.
#include <span>
#include <vector>

#include "core/chunk.h"
#include "core/common_records.h"
#include "formats/adt/adt_records.h"

namespace ostrel::formats::adt {

struct LiquidInstance {
  u16 liquid_type = 0;
  u16 liquid_object_or_lvf = 0;
  chunks::LiquidVertexFormat vertex_format = chunks::LiquidVertexFormat::height_depth;
  f32 min_height = 0;
  f32 max_height = 0;
  u8 x_offset = 0;
  u8 y_offset = 0;
  u8 width = 8;
  u8 height = 8;
  std::vector<u8> exists_bitmap;
  std::vector<f32> heightmap;
  std::vector<u8> depthmap;
  std::vector<chunks::UVMapEntry> uvmap;

  std::size_t vertex_count() const { return (std::size_t(width) + 1) * (std::size_t(height) + 1); }
  friend bool operator==(const LiquidInstance&, const LiquidInstance&) = default;
};

struct MapChunkLiquid {
  u64 fishable = 0;
  u64 deep = 0;
  bool has_attributes = false;
  std::vector<LiquidInstance> instances;

  bool empty() const { return instances.empty(); }
  friend bool operator==(const MapChunkLiquid&, const MapChunkLiquid&) = default;
};

struct MH2OData {
  static constexpr std::size_t cell_count = 256;

  std::vector<MapChunkLiquid> cells;

  // No cell has an instance (cells with attributes only count as empty).
  bool empty() const;
  // Something the writer would put into the chunk: an instance or an
  // attributes block in any of the first 256 cells.
  bool has_content() const;
  // An upper bound of what write() appends.
  std::size_t payload_size() const;

  Expected<> read(std::span<const std::byte> payload);
  Expected<> write(std::vector<std::byte>& out) const;

  friend bool operator==(const MH2OData&, const MH2OData&) = default;
};

struct MCLQData {
  static constexpr std::size_t vertex_count = 81;
  static constexpr std::size_t tile_count = 64;
  static constexpr std::size_t fixed_size = 724;   // up to and including the flow count
  static constexpr std::size_t written_size = 804;

  common::CRange height_range;
  std::vector<chunks::SLVert> vertices;
  std::vector<u8> tiles;
  std::vector<chunks::SWFlowv> flows;

  bool empty() const { return vertices.empty(); }

  // Decodes an MCLQ payload; one shorter than the fixed part is skipped and
  // leaves the value as it was.
  void read(std::span<const std::byte> payload);
  Expected<> write(std::vector<std::byte>& out) const;

  friend bool operator==(const MCLQData&, const MCLQData&) = default;
};

}  // namespace ostrel::formats::adt
