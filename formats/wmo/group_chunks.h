#pragma once
// Records of the WMO group body's sub-chunks and its 68-byte header. Each
// record's in-memory layout is its on-disk layout.
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

#include "core/common_records.h"
#include "core/error.h"

namespace ostrel::formats::wmo::group::chunks {

using common::C2iVector;
using common::C2Vector;
using common::C3Vector;
using common::C4Plane;
using common::CAaBox;
using common::CArgb;
using common::CImVector;

enum class PolyFlags : u8 {
  transition = 0x1,
  no_cam_collide = 0x2,
  detail = 0x4,
  collision = 0x8,
  hint = 0x10,
  render = 0x20,
  cull_objects = 0x40,
  collide_hit = 0x80,
};

enum class GroupFlags : u32 {
  has_bsp = 0x1,
  has_light_map = 0x2,
  has_vertex_colors = 0x4,
  exterior = 0x8,
  exterior_lit = 0x40,
  unreachable = 0x80,
  show_exterior_sky = 0x100,
  has_lights = 0x200,
  lod = 0x400,
  has_doodads = 0x800,
  has_liquid = 0x1000,
  interior = 0x2000,
  query_mount_allowed = 0x8000,
  always_draw = 0x10000,
  has_triangle_strips = 0x20000,
  show_skybox = 0x40000,
  ocean = 0x80000,
  mount_allowed = 0x200000,
  has_two_mocv = 0x1000000,
  has_two_motv = 0x2000000,
  antiportal = 0x4000000,
  exterior_cull = 0x20000000,
  has_three_motv = 0x40000000,
};

enum class GroupFlags2 : u32 {
  can_cut_terrain = 0x1,
  is_split_group_parent = 0x40,
  is_split_group_child = 0x80,
  attachment_mesh = 0x100,
};

struct WMOGroupHeaderBase {};
struct WMOBatchBase {};

namespace detail {

// The MOGP header, in the layout up to 9.1 and the split-group layout after.
template <ClientVersion V>
struct SMOGroupHeader;

template <>
struct SMOGroupHeader<versions::vanilla> : WMOGroupHeaderBase {
  u32 group_name = 0;
  u32 descriptive_group_name = 0;
  u32 flags = 0;
  CAaBox bounding_box;
  u16 portal_start = 0;
  u16 portal_count = 0;
  u16 trans_batch_count = 0;
  u16 int_batch_count = 0;
  u16 ext_batch_count = 0;
  u16 batch_type_d = 0;
  std::array<u8, 4> fog_ids{};
  u32 group_liquid = 0;
  u32 unique_id = 0;
  u32 flags2 = 0;
  u32 unused = 0;
};

template <>
struct SMOGroupHeader<versions::shadowlands> : WMOGroupHeaderBase {
  u32 group_name = 0;
  u32 descriptive_group_name = 0;
  u32 flags = 0;
  CAaBox bounding_box;
  u16 portal_start = 0;
  u16 portal_count = 0;
  u16 trans_batch_count = 0;
  u16 int_batch_count = 0;
  u16 ext_batch_count = 0;
  u16 batch_type_d = 0;
  std::array<u8, 4> fog_ids{};
  u32 group_liquid = 0;
  u32 unique_id = 0;
  u32 flags2 = 0;
  i16 parent_or_first_child_split_group_index = -1;
  i16 next_split_child_group_index = -1;
};

// MOBA, with the culling box up to 6.x and the large material id from 7.x.
template <ClientVersion V>
struct SMOBatch;

template <>
struct SMOBatch<versions::vanilla> : WMOBatchBase {
  std::array<i16, 3> box_min{};
  std::array<i16, 3> box_max{};
  u32 start_index = 0;
  u16 count = 0;
  u16 min_index = 0;
  u16 max_index = 0;
  u8 flags = 0;
  u8 material_id = 0;
};

template <>
struct SMOBatch<versions::legion> : WMOBatchBase {
  std::array<u8, 10> reserved{};
  u16 material_id_large = 0;
  u32 start_index = 0;
  u16 count = 0;
  u16 min_index = 0;
  u16 max_index = 0;
  u8 flags = 0;
  u8 material_id = 0;
};

}  // namespace detail

// MOPY.
struct SMOPoly {
  u8 flags = 0;
  u8 material_id = 0;
};

// MPY2.
struct Poly2 {
  u16 flags = 0;
  u16 material_id = 0;
};

// MORB, one per MOBA batch.
struct RenderBatchOverride {
  u32 start_index = 0;
  u16 index_count = 0;
  u16 padding = 0;
};

// MOBS.
struct ShadowBatch {
  std::array<u8, 10> reserved_1{};
  u16 material_id_large = 0;
  i32 start = 0;
  i16 count = 0;
  std::array<u8, 4> reserved_2{};
  u8 flags = 0;
  u8 material_id = 0;
};

// MOBN.
struct CAaBspNode {
  u16 flags = 0;
  i16 neg_child = -1;
  i16 pos_child = -1;
  u16 n_faces = 0;
  u32 face_start = 0;
  f32 plane_dist = 0;
};

// MLSS, MLSP and MLSK.
struct LightSet {
  u32 offset = 0;
  u32 count = 0;
};

// MOLP.
struct PointLight {
  u32 unknown_1 = 0;
  CImVector color;
  C3Vector position;
  f32 intensity = 0;
  f32 atten_start = 0;
  f32 atten_end = 0;
  f32 unknown_2 = 0;
  u32 unknown_3 = 0;
  u32 unknown_4 = 0;
};

// MOP2.
struct PointLightAnim {
  u32 light_index = 0;
  CImVector color;
  C3Vector position;
  f32 atten_start = 0;
  f32 atten_end = 0;
  f32 intensity = 0;
  C3Vector rotation;
  f32 flicker_intensity = 0;
  f32 flicker_speed = 0;
  i32 flicker_mode = 0;
  std::array<u8, 16> reserved_1{};
  u32 light_texture_fdid = 0;
  std::array<u8, 20> reserved_2{};
};

static_assert(sizeof(detail::SMOGroupHeader<versions::vanilla>) == 68);
static_assert(sizeof(detail::SMOGroupHeader<versions::shadowlands>) == 68);
static_assert(sizeof(detail::SMOBatch<versions::vanilla>) == 24 && sizeof(detail::SMOBatch<versions::legion>) == 24);
static_assert(sizeof(SMOPoly) == 2 && sizeof(Poly2) == 4 && sizeof(RenderBatchOverride) == 8);
static_assert(sizeof(ShadowBatch) == 24 && sizeof(CAaBspNode) == 16 && sizeof(LightSet) == 8);
static_assert(sizeof(PointLight) == 44 && sizeof(PointLightAnim) == 96);

// The magma and slime reading of a liquid vertex.
struct SMOMVert {
  i16 s = 0;
  i16 t = 0;
  f32 height = 0;
};

// A liquid vertex in the water and ocean reading.
struct SMOLVert {
  u8 flow1 = 0;
  u8 flow2 = 0;
  u8 flow1_pct = 0;
  u8 filler = 0;
  f32 height = 0;

  SMOMVert as_magma() const {
    SMOMVert m;
    std::memcpy(static_cast<void*>(&m), this, sizeof m);
    return m;
  }
  void set_magma(const SMOMVert& magma) { std::memcpy(static_cast<void*>(this), &magma, sizeof magma); }
};

struct SMOLTile {
  u8 flags = 0;
};

static_assert(sizeof(SMOMVert) == 8 && sizeof(SMOLVert) == 8 && sizeof(SMOLTile) == 1);

// MLIQ: a grid of liquid vertices and tile flags. The dimensions are stored
// values of their own; nothing here ties them to the vectors.
struct MLIQData {
  static constexpr std::size_t header_size = 30;

  C2iVector verts_dim;
  C2iVector tiles_dim;
  C3Vector base_coords;
  u16 material_id = 0;
  std::vector<SMOLVert> vertices;
  std::vector<SMOLTile> tiles;
  // Bytes after the tiles, kept so that the chunk rewrites unchanged.
  std::vector<std::byte> trailing;

  Expected<> read(std::span<const std::byte> payload);
  Expected<> write(std::vector<std::byte>& out) const;
  // Only a liquid equal to the default is left out on write: a header alone
  // (dimensions, base, material, before any vertex or tile) is content too.
  // The floats are compared by their bits, so -0.0 counts as set.
  bool empty() const {
    return verts_dim == C2iVector{} && tiles_dim == C2iVector{} && std::bit_cast<u32>(base_coords.x) == 0 &&
           std::bit_cast<u32>(base_coords.y) == 0 && std::bit_cast<u32>(base_coords.z) == 0 && material_id == 0 &&
           vertices.empty() && tiles.empty() && trailing.empty();
  }
};

}  // namespace ostrel::formats::wmo::group::chunks
