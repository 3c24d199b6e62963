/*
 * Gives each record its stored layout through member widths and order alone, without packing
 * directives. The static_asserts at the end pin every size and some key offsets, so a member that
 * is added or resized stops the build. Flag words stay plain u32 beside their enums, which keeps
 * bits that no enumerator names. SMChunk and SLVert each give some of their bytes a second
 * reading, through memcpy. Defaulted equality compares every member, reserved and padding ones
 * included.
 */
#pragma once
// Fixed-layout records of ADT tiles and terrain chunks, exactly as stored.
#include <array>
#include <cstddef>
#include <cstring>

#include "core/common_records.h"
#include "core/types.h"

namespace ostrel::formats::adt::chunks {

using common::C3Vector;
using common::CAaSphere;

enum class MapHeaderFlags : u32 {
  has_mfbo = 0x1,
  northrend = 0x2,
};

struct MHDRData {
  u32 flags = 0;
  u32 mcin_offset = 0;
  u32 mtex_offset = 0;
  u32 mmdx_offset = 0;
  u32 mmid_offset = 0;
  u32 mwmo_offset = 0;
  u32 mwid_offset = 0;
  u32 mddf_offset = 0;
  u32 modf_offset = 0;
  u32 mfbo_offset = 0;
  u32 mh2o_offset = 0;
  u32 mtxf_offset = 0;
  u8 mamp_value = 0;
  std::array<u8, 15> reserved{};
  friend bool operator==(const MHDRData&, const MHDRData&) = default;
};

struct MFBOPlanes {
  std::array<i16, 9> maximum{};
  std::array<i16, 9> minimum{};
  friend bool operator==(const MFBOPlanes&, const MFBOPlanes&) = default;
};

struct SMTextureFlags {
  u32 flags = 0;
  friend bool operator==(const SMTextureFlags&, const SMTextureFlags&) = default;
};

struct SMTextureParams {
  u32 flags = 0;
  f32 height_scale = 0.0f;
  f32 height_offset = 1.0f;
  u32 padding = 0;
  // Floats compare by value, so a record holding NaN is unequal even to itself, and 0.0 equals
  // -0.0 although their bytes differ.
  friend bool operator==(const SMTextureParams&, const SMTextureParams&) = default;
};

struct SMTextureColorGrading {
  u32 start_distance = 0;
  u32 _04 = 0;
  u32 color_grading_fdid = 0;
  u32 color_grading_ramp_fdid = 0;
  friend bool operator==(const SMTextureColorGrading&, const SMTextureColorGrading&) = default;
};

struct SMDoodadSetRange {
  u32 begin = 0;
  u32 end = 0;
  friend bool operator==(const SMDoodadSetRange&, const SMDoodadSetRange&) = default;
};

enum class MapChunkFlags : u32 {
  has_mcsh = 0x1,
  impassable = 0x2,
  lq_river = 0x4,
  lq_ocean = 0x8,
  lq_magma = 0x10,
  lq_slime = 0x20,
  has_mccv = 0x40,
  unknown_0x80 = 0x80,
  // read_tile sets this bit on every chunk after parsing, so a tile it has read carries the bit
  // whatever the files held.
  do_not_fix_alpha_map = 0x8000,
  high_res_holes = 0x10000,
};

struct SMChunk {
  u32 flags = 0;
  u32 index_x = 0;
  u32 index_y = 0;
  u32 layer_count = 0;
  u32 doodad_ref_count = 0;
  // This field and the next are offsets only while high_res_holes is clear; test the flag before
  // following either.
  u32 heights_offset = 0;
  u32 normals_offset = 0;
  u32 layers_offset = 0;
  u32 refs_offset = 0;
  u32 alpha_offset = 0;
  u32 alpha_size = 0;
  u32 shadow_offset = 0;
  u32 shadow_size = 0;
  u32 area_id = 0;
  u32 object_ref_count = 0;
  u16 holes_low_res = 0;
  u16 unknown_but_used = 0;
  std::array<u8, 16> predominant_texture{};
  std::array<u8, 8> no_effect_doodad{};
  u32 sound_emitters_offset = 0;
  u32 sound_emitter_count = 0;
  u32 liquid_offset = 0;
  u32 liquid_size = 0;
  C3Vector position;
  u32 vertex_colors_offset = 0;
  u32 vertex_lighting_offset = 0;
  u32 unused = 0;

  // With high_res_holes the two offsets at 20 hold the 64-bit hole mask.
  u64 holes_high_res() const {
    // The flag is not tested here: with it clear, the result is just the two offsets joined. The
    // copy goes through memcpy because byte 20 is not a multiple of 8, and a u64 member would be
    // padded to 24.
    u64 v;
    std::memcpy(&v, reinterpret_cast<const std::byte*>(this) + 20, 8);
    return v;
  }
  // Overwrites heights_offset and normals_offset and raises the flag in one step; nothing here
  // lowers the flag or brings the offsets back. On a little-endian machine, mask
  // 0x0000000100000002 leaves heights_offset at 2 and normals_offset at 1.
  void set_holes_high_res(u64 mask) {
    std::memcpy(reinterpret_cast<std::byte*>(this) + 20, &mask, 8);
    flags |= static_cast<u32>(MapChunkFlags::high_res_holes);
  }

  friend bool operator==(const SMChunk&, const SMChunk&) = default;
};

enum class LayerFlags : u32 {
  animation_enabled = 0x40,
  overbright = 0x80,
  use_alpha_map = 0x100,
  alpha_map_compressed = 0x200,
  use_cube_map_reflection = 0x400,
  unknown_0x800 = 0x800,
  unknown_0x1000 = 0x1000,
};

struct SMLayer {
  u32 texture_id = 0;
  u32 flags = 0;
  u32 mcal_offset = 0;
  i32 effect_id = -1;

  // The low six bits of flags are two 3-bit numbers, not switches, which is why LayerFlags starts
  // at 0x40. For flags 0x153, rotation is 3, speed is 0x2A & 7 = 2, and the remaining bits are
  // animation_enabled and use_alpha_map.
  u32 animation_rotation() const { return flags & 0x7; }
  u32 animation_speed() const { return (flags >> 3) & 0x7; }

  friend bool operator==(const SMLayer&, const SMLayer&) = default;
};

struct MCNREntry {
  std::array<signed char, 3> normal{};
  friend bool operator==(const MCNREntry&, const MCNREntry&) = default;
};

struct SMTerrainMaterial {
  std::array<u8, 4> material_id{};
  friend bool operator==(const SMTerrainMaterial&, const SMTerrainMaterial&) = default;
};

struct CWSoundEmitter {
  u32 entry_id = 0;
  C3Vector position;
  C3Vector size;
  friend bool operator==(const CWSoundEmitter&, const CWSoundEmitter&) = default;
};

struct CWSoundEmitterVanilla {
  u32 sound_point_id = 0;
  u32 sound_name_id = 0;
  C3Vector position;
  f32 min_distance = 0;
  f32 max_distance = 0;
  f32 cutoff_distance = 0;
  u16 start_time = 0;
  u16 end_time = 0;
  u16 mode = 0;
  // The two u8 counts at 38 and 39 fill one u16 slot, so the u16 members after them stay aligned
  // and the record ends at 52 without padding.
  u8 loop_count_min = 0;
  u8 loop_count_max = 0;
  u16 group_silence_min = 0;
  u16 group_silence_max = 0;
  u16 play_instances_min = 0;
  u16 play_instances_max = 0;
  u16 inter_sound_gap_min = 0;
  u16 inter_sound_gap_max = 0;
  friend bool operator==(const CWSoundEmitterVanilla&, const CWSoundEmitterVanilla&) = default;
};

enum class LiquidVertexFormat : u16 {
  height_depth = 0,
  height_uv = 1,
  depth_only = 2,
  height_uv_depth = 3,
};

struct UVMapEntry {
  u16 x = 0;
  u16 y = 0;
  friend bool operator==(const UVMapEntry&, const UVMapEntry&) = default;
};

struct SMVert {
  u16 s = 0;
  u16 t = 0;
  f32 height = 0;
  friend bool operator==(const SMVert&, const SMVert&) = default;
};

struct SLVert {
  u8 depth = 0;
  u8 flow0 = 0;
  u8 flow1 = 0;
  u8 filler = 0;
  f32 height = 0;

  // The magma and slime reading of the same eight bytes.
  SMVert as_magma() const {
    // s takes depth and flow0, t takes flow1 and filler, and height keeps its place. On a
    // little-endian machine, depth 0x34 and flow0 0x12 read as s = 0x1234.
    SMVert m;
    std::memcpy(static_cast<void*>(&m), static_cast<const void*>(this), sizeof(m));
    return m;
  }
  // Replaces all eight bytes, depth and flow included. The vertex does not record which reading
  // applies, so the caller has to know.
  void set_magma(const SMVert& m) { std::memcpy(static_cast<void*>(this), static_cast<const void*>(&m), sizeof(m)); }

  friend bool operator==(const SLVert&, const SLVert&) = default;
};

struct SWFlowv {
  CAaSphere sphere;
  C3Vector direction;
  f32 velocity = 0;
  f32 amplitude = 0;
  f32 frequency = 0;
  friend bool operator==(const SWFlowv&, const SWFlowv&) = default;
};

static_assert(sizeof(MHDRData) == 64 && offsetof(MHDRData, mamp_value) == 48);
static_assert(sizeof(MFBOPlanes) == 36 && offsetof(MFBOPlanes, minimum) == 18);
static_assert(sizeof(SMTextureFlags) == 4 && sizeof(SMTextureParams) == 16);
static_assert(sizeof(SMTextureColorGrading) == 16 && sizeof(SMDoodadSetRange) == 8);
static_assert(sizeof(SMChunk) == 128);
static_assert(offsetof(SMChunk, heights_offset) == 20 && offsetof(SMChunk, area_id) == 52);
static_assert(offsetof(SMChunk, holes_low_res) == 60 && offsetof(SMChunk, predominant_texture) == 64);
static_assert(offsetof(SMChunk, no_effect_doodad) == 80 && offsetof(SMChunk, sound_emitters_offset) == 88);
static_assert(offsetof(SMChunk, liquid_size) == 100 && offsetof(SMChunk, position) == 104);
static_assert(offsetof(SMChunk, vertex_colors_offset) == 116 && offsetof(SMChunk, unused) == 124);
static_assert(sizeof(SMLayer) == 16 && sizeof(MCNREntry) == 3 && sizeof(SMTerrainMaterial) == 4);
static_assert(sizeof(CWSoundEmitter) == 28 && sizeof(CWSoundEmitterVanilla) == 52);
static_assert(offsetof(CWSoundEmitterVanilla, start_time) == 32 && offsetof(CWSoundEmitterVanilla, loop_count_min) == 38);
static_assert(offsetof(CWSoundEmitterVanilla, inter_sound_gap_max) == 50);
static_assert(sizeof(UVMapEntry) == 4 && sizeof(SMVert) == 8 && sizeof(SLVert) == 8);
// This also guards a shared type: with C3Vector at 12 bytes, velocity lands at 28 only while
// CAaSphere takes 16.
static_assert(sizeof(SWFlowv) == 40 && offsetof(SWFlowv, velocity) == 28);

}  // namespace ostrel::formats::adt::chunks
