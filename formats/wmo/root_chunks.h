#pragma once
// Records of the WMO root file's chunks. Each record's in-memory layout is its
// on-disk layout, so arrays decode and encode as single block copies and the
// bytes no field interprets come back unchanged.
#include <array>
#include <string>

#include "core/common_records.h"

namespace ostrel::formats::wmo::root::chunks {

using common::C2Vector;
using common::C3Vector;
using common::C4Plane;
using common::C4Quaternion;
using common::CAaBox;
using common::CArgb;
using common::CImVector;

enum class HeaderFlags : u16 {
  do_not_attenuate_vertices = 0x1,
  use_unified_render_path = 0x2,
  use_liquid_type_dbc_id = 0x4,
  do_not_fix_vertex_color_alpha = 0x8,
  lod = 0x10,
  default_max_lod = 0x20,
};

enum class MaterialFlags : u32 {
  unlit = 0x1,
  unfogged = 0x2,
  two_sided = 0x4,
  ext_light = 0x8,
  sidn = 0x10,
  window = 0x20,
  clamp_s = 0x40,
  clamp_t = 0x80,
};

enum class DoodadFlags : u32 {
  name_mask = 0xFFFFFF,
  accept_proj_tex = 0x1000000,
  interior_lighting = 0x2000000,
};

enum class LightType : u8 {
  Omni = 0,
  Spot = 1,
  Direct = 2,
  Ambient = 3,
};

// MOHD. n_groups, n_portals and n_doodad_sets are restamped from the record
// counts on every write; the other counts are kept as read.
struct SMOHeader {
  u32 n_textures = 0;
  u32 n_groups = 0;
  u32 n_portals = 0;
  u32 n_lights = 0;
  u32 n_doodad_names = 0;
  u32 n_doodad_defs = 0;
  u32 n_doodad_sets = 0;
  CArgb ambient_color;
  u32 wmo_id = 0;
  CAaBox bounding_box;
  u16 flags = 0;
  u16 num_lod = 0;
};

// MOMT. Texture fields are MOTX offsets before the FileDataID era, FileDataIDs after.
struct SMOMaterial {
  u32 flags = 0;
  u32 shader = 0;
  u32 blend_mode = 0;
  u32 texture_1 = 0;
  CImVector sidn_color;
  CImVector frame_sidn_color;
  u32 texture_2 = 0;
  CImVector diff_color;
  u32 ground_type = 0;
  u32 texture_3 = 0;
  u32 color_2 = 0;
  u32 flags_2 = 0;
  std::array<u32, 4> run_time_data{};
};

// MOUV, one per material.
struct UVAnimation {
  std::array<C2Vector, 2> translation_speed{};
};

// MOGI.
struct SMOGroupInfo {
  u32 flags = 0;
  CAaBox bounding_box;
  i32 name_offset = -1;
};

// MGI2, one per MOGI record.
struct GroupInfo2 {
  u32 flags2 = 0;
  u32 lod_index = 0;
};

// MOPT.
struct SMOPortal {
  u16 start_vertex = 0;
  u16 count = 0;
  C4Plane plane;
};

// MOPR.
struct SMOPortalRef {
  u16 portal_index = 0;
  u16 group_index = 0;
  i16 side = 0;
  u16 filler = 0;
};

// MOPE.
struct PortalExtra {
  u32 portal_index = 0;
  u32 unknown_1 = 0;
  u32 unknown_2 = 0;
  u32 unknown_3 = 0;
};

// MOVB.
struct SMOVisibleBlock {
  u16 first_vertex = 0;
  u16 count = 0;
};

// MOLT.
struct SMOLight {
  u8 type = 0;
  u8 use_atten = 0;
  std::array<u8, 2> reserved{};
  CImVector color;
  C3Vector position;
  f32 intensity = 0;
  C4Quaternion rotation;
  f32 atten_start = 0;
  f32 atten_end = 0;
};

// MOLV.
struct LightExtension {
  struct Gradient {
    C3Vector direction;
    f32 value = 0;
  };
  std::array<Gradient, 6> gradients{};
  std::array<u8, 3> reserved{};
  u8 light_index = 0;
};

// MNLD.
struct NewLight {
  i32 type = 0;
  i32 light_index = 0;
  i32 flags = 0;
  i32 doodad_set = 0;
  CImVector inner_color;
  C3Vector position;
  C3Vector rotation;
  f32 atten_start = 0;
  f32 atten_end = 0;
  f32 intensity = 0;
  CImVector outer_color;
  f32 blend_start = 0;
  f32 blend_end = 0;
  std::array<u8, 4> reserved_1{};
  f32 flicker_intensity = 0;
  f32 flicker_speed = 0;
  i32 flicker_mode = 0;
  C3Vector unknown_1;
  std::array<u8, 4> reserved_2{};
  u32 light_cookie_fdid = 0;
  std::array<u8, 20> reserved_3{};
  f32 falloff = 0;
  f32 inner_angle = 0;
  f32 outer_angle = 0;
  u16 scale_half = 0;
  u16 intensity_multiplier_half = 0;
  std::array<u8, 44> reserved_4{};
};

// MODS.
struct SMODoodadSet {
  std::array<char, 20> name_bytes{};
  u32 start_index = 0;
  u32 count = 0;
  std::array<u8, 4> reserved{};

  // Up to the first zero byte, or all 20 bytes when there is none.
  std::string name() const {
    std::size_t n = 0;
    while (n < name_bytes.size() && name_bytes[n] != 0) ++n;
    return std::string(name_bytes.data(), n);
  }
};

// MODD.
struct SMODoodadDef {
  u32 name_and_flags = 0;
  C3Vector position;
  C4Quaternion orientation;
  f32 scale = 1.0f;
  CImVector color;

  u32 name_index() const { return name_and_flags & 0xFFFFFFu; }
};

// MFOG.
struct SMOFog {
  struct Fog {
    f32 end = 0;
    f32 start_scalar = 0;
    CImVector color;
  };
  u32 flags = 0;
  C3Vector position;
  f32 smaller_radius = 0;
  f32 larger_radius = 0;
  Fog fog;
  Fog under_water_fog;
};

// MFED, one per MFOG record.
struct FogExtra {
  u16 doodad_set_id = 0;
  std::array<u8, 14> reserved{};
};

// MAVG and MAVD.
struct AmbientVolume {
  C3Vector position;
  f32 start = 0;
  f32 end = 0;
  CImVector color_1;
  CImVector color_2;
  CImVector color_3;
  u32 flags = 0;
  u16 doodad_set_id = 0;
  std::array<u8, 10> reserved{};
};

// MBVD.
struct AmbientBoxVolume {
  std::array<C4Plane, 6> planes{};
  f32 end = 0;
  CImVector color_1;
  CImVector color_2;
  CImVector color_3;
  u32 flags = 0;
  u16 doodad_set_id = 0;
  std::array<u8, 10> reserved{};
};

static_assert(sizeof(SMOHeader) == 64 && sizeof(SMOMaterial) == 64 && sizeof(UVAnimation) == 16);
static_assert(sizeof(SMOGroupInfo) == 32 && sizeof(GroupInfo2) == 8 && sizeof(SMOPortal) == 20);
static_assert(sizeof(SMOPortalRef) == 8 && sizeof(PortalExtra) == 16 && sizeof(SMOVisibleBlock) == 4);
static_assert(sizeof(SMOLight) == 48 && sizeof(LightExtension) == 100 && sizeof(NewLight) == 184);
static_assert(sizeof(SMODoodadSet) == 32 && sizeof(SMODoodadDef) == 40 && sizeof(SMOFog) == 48);
static_assert(sizeof(FogExtra) == 16 && sizeof(AmbientVolume) == 48 && sizeof(AmbientBoxVolume) == 128);

}  // namespace ostrel::formats::wmo::root::chunks
