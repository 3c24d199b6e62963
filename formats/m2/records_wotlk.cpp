// The walks of the records of the roots from 3.3.5 on, and the file
// layouts their member tables must give (here, where the tables are
// instantiated anyway, rather than beside the types in every includer).
#include "formats/m2/offset_walk.h"
#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::detail {
// The 3.3.5 bone record is also the one in the later roots, so a change to its table reaches those
// as well.
OSTREL_M2_WOTLK_RECORDS(OSTREL_M2_INSTANTIATE_RECORD)
}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2::root::record::detail {

using Bone = M2CompBone<versions::wotlk>;
using Color = M2Color<versions::wotlk>;
using TextureWeight = M2TextureWeight<versions::wotlk>;
using TextureTransform = M2TextureTransform<versions::wotlk>;
using Attachment = M2Attachment<versions::wotlk>;
using Event = M2Event<versions::wotlk>;
using Light = M2Light<versions::wotlk>;
using CameraWotlk = M2Camera<versions::wotlk>;
using CameraCata = M2Camera<versions::cata>;
using Ribbon = M2Ribbon<versions::wotlk>;
using ParticleWotlk = M2Particle<versions::wotlk>;
using ParticleCata = M2Particle<versions::cata>;

// M2Texture has no era parameter, so one check covers all roots. The filename slot takes the last
// 8 bytes.
OSTREL_M2_LAYOUT(M2Texture, 16, {"type", 0}, {"flags", 4}, {"filename", 8});
// T is the key type and affects the payload alone: an FBlock is two 8-byte list slots, so it takes
// 16 bytes in the record whichever T it is given.
#define OSTREL_M2_FBLOCK_LAYOUT(T) OSTREL_M2_LAYOUT(FBlock<T>, 16, {"timestamps", 0}, {"keys", 8});
// The particle layouts below rely on this size: color_track at 0x104 and alpha_track at 0x114 are
// 16 apart.
OSTREL_M2_FBLOCK_LAYOUT(common::C3Vector)
OSTREL_M2_FBLOCK_LAYOUT(common::fixed16)
OSTREL_M2_FBLOCK_LAYOUT(common::C2Vector)
OSTREL_M2_FBLOCK_LAYOUT(u16)
#undef OSTREL_M2_FBLOCK_LAYOUT
OSTREL_M2_LAYOUT(Bone, 88, {"key_bone_id", 0}, {"flags", 4}, {"parent_bone", 8}, {"submesh_id", 10},
                 {"bone_name_crc", 12}, {"translation", 16}, {"rotation", 36}, {"scale", 56}, {"pivot", 76});
// Tracks are 20 bytes here against 28 in the records before 3.3.5, so alpha starts at 0x14 and the
// size is 40, not 56.
OSTREL_M2_LAYOUT(Color, 40, {"color", 0x00}, {"alpha", 0x14});
OSTREL_M2_LAYOUT(TextureWeight, 20, {"weight", 0x00});
// Three 20-byte tracks make 60, where the older ones made 84.
OSTREL_M2_LAYOUT(TextureTransform, 60, {"translation", 0x00}, {"rotation", 0x14}, {"scaling", 0x28});
// animate_attached is the one track, from 20 to 40; the members before it keep the offsets of the
// older record.
OSTREL_M2_LAYOUT(Attachment, 40, {"id", 0}, {"bone", 4}, {"unknown", 6}, {"position", 8}, {"animate_attached", 20});
// enabled takes 12 bytes, 24 to 36, again 8 fewer than a full track.
OSTREL_M2_LAYOUT(Event, 36, {"identifier", 0}, {"data", 4}, {"bone", 8}, {"position", 12}, {"enabled", 24});
// The seven tracks shrink by 8 bytes each, which takes the size from 212 to 156.
OSTREL_M2_LAYOUT(Light, 156, {"type", 0x00}, {"bone", 0x02}, {"position", 0x04}, {"ambient_color", 0x10},
                 {"ambient_intensity", 0x24}, {"diffuse_color", 0x38}, {"diffuse_intensity", 0x4C},
                 {"attenuation_start", 0x60}, {"attenuation_end", 0x74}, {"visibility", 0x88});
// 16 bytes of plain members, three 20-byte tracks and two 12-byte base points: 16 + 60 + 24 = 100.
OSTREL_M2_LAYOUT(CameraWotlk, 100, {"type", 0}, {"fov", 4}, {"far_clip", 8}, {"near_clip", 12}, {"positions", 16},
                 {"position_base", 36}, {"target_position", 48}, {"target_position_base", 68}, {"roll", 80});
// fov leaves its 4 bytes near the front, which moves far_clip and what follows down by 4, and
// returns as a 20-byte track at the end: 100 - 4 + 20 = 116. The walk therefore needs a separate
// table for this era.
OSTREL_M2_LAYOUT(CameraCata, 116, {"type", 0}, {"far_clip", 4}, {"near_clip", 8}, {"positions", 12},
                 {"position_base", 32}, {"target_position", 44}, {"target_position_base", 64}, {"roll", 76},
                 {"fov", 96});
// Six tracks lose 8 bytes each and 4 bytes are added after visibility: 220 - 48 + 4 = 176. The
// added part is split 2, 1 and 1 from 0xAC.
OSTREL_M2_LAYOUT(Ribbon, 176, {"ribbon_id", 0x00}, {"bone_index", 0x04}, {"position", 0x08}, {"texture_indices", 0x14},
                 {"material_indices", 0x1C}, {"color", 0x24}, {"alpha", 0x38}, {"height_above", 0x4C},
                 {"height_below", 0x60}, {"edges_per_second", 0x74}, {"edge_lifetime", 0x78}, {"gravity", 0x7C},
                 {"texture_rows", 0x80}, {"texture_cols", 0x82}, {"tex_slot", 0x84}, {"visibility", 0x98},
                 {"priority_plane", 0xAC}, {"ribbon_color_index", 0xAE},
                 {"texture_transform_lookup_index", 0xAF});

// lifespan and emission_rate are each followed by a 4-byte variation: lifespan fills 0x098 to
// 0x0AC and emission_rate starts at 0x0B0. The three FBlocks from 0x104 are 16 bytes apart. From
// priority_plane to enabled_in the offsets equal those of ParticleCata below, which ends with two
// more 8-byte members: 476 + 16 = 492.
OSTREL_M2_LAYOUT(ParticleWotlk, 476, {"particle_id", 0x000}, {"flags", 0x004}, {"position", 0x008}, {"bone_id", 0x014},
                 {"texture_id", 0x016}, {"geometry_model_filename", 0x018}, {"recursion_model_filename", 0x020},
                 {"blending_type", 0x028}, {"emitter_type", 0x029}, {"particle_color_index", 0x02A},
                 {"particle_type", 0x02C}, {"head_or_tail", 0x02D}, {"priority_plane", 0x02E}, {"rows", 0x030},
                 {"columns", 0x032}, {"emission_speed", 0x034}, {"speed_variation", 0x048}, {"vertical_range", 0x05C},
                 {"horizontal_range", 0x070}, {"gravity", 0x084}, {"lifespan", 0x098}, {"lifespan_variation", 0x0AC},
                 {"emission_rate", 0x0B0}, {"emission_rate_variation", 0x0C4}, {"emission_area_width", 0x0C8},
                 {"emission_area_length", 0x0DC}, {"z_source", 0x0F0}, {"color_track", 0x104},
                 {"alpha_track", 0x114}, {"scale_track", 0x124}, {"scale_vary", 0x134}, {"head_uv_anim", 0x13C},
                 {"tail_uv_anim", 0x14C}, {"tail_length", 0x15C}, {"twinkle_speed", 0x160},
                 {"twinkle_percent", 0x164}, {"twinkle_scale", 0x168}, {"inherit_velocity_scale", 0x170},
                 {"drag", 0x174}, {"base_spin", 0x178}, {"base_spin_variation", 0x17C}, {"spin_speed", 0x180},
                 {"spin_speed_variation", 0x184}, {"tumble", 0x188}, {"wind_vector", 0x1A0}, {"wind_time", 0x1AC},
                 {"follow_speed1", 0x1B0}, {"follow_scale1", 0x1B4}, {"follow_speed2", 0x1B8},
                 {"follow_scale2", 0x1BC}, {"spline_points", 0x1C0}, {"enabled_in", 0x1C8});
// 4.3.4 reads the two bytes at 0x2C as one member and appends two.
OSTREL_M2_LAYOUT(ParticleCata, 492, {"particle_id", 0x000}, {"flags", 0x004}, {"position", 0x008}, {"bone_id", 0x014},
                 {"texture_id", 0x016}, {"geometry_model_filename", 0x018}, {"recursion_model_filename", 0x020},
                 {"blending_type", 0x028}, {"emitter_type", 0x029}, {"particle_color_index", 0x02A},
                 {"multi_tex_scale", 0x02C}, {"priority_plane", 0x02E}, {"rows", 0x030}, {"columns", 0x032},
                 {"emission_speed", 0x034}, {"speed_variation", 0x048}, {"vertical_range", 0x05C},
                 {"horizontal_range", 0x070}, {"gravity", 0x084}, {"lifespan", 0x098}, {"lifespan_variation", 0x0AC},
                 {"emission_rate", 0x0B0}, {"emission_rate_variation", 0x0C4}, {"emission_area_width", 0x0C8},
                 {"emission_area_length", 0x0DC}, {"z_source", 0x0F0}, {"color_track", 0x104},
                 {"alpha_track", 0x114}, {"scale_track", 0x124}, {"scale_vary", 0x134}, {"head_uv_anim", 0x13C},
                 {"tail_uv_anim", 0x14C}, {"tail_length", 0x15C}, {"twinkle_speed", 0x160},
                 {"twinkle_percent", 0x164}, {"twinkle_scale", 0x168}, {"inherit_velocity_scale", 0x170},
                 {"drag", 0x174}, {"base_spin", 0x178}, {"base_spin_variation", 0x17C}, {"spin_speed", 0x180},
                 {"spin_speed_variation", 0x184}, {"tumble", 0x188}, {"wind_vector", 0x1A0}, {"wind_time", 0x1AC},
                 {"follow_speed1", 0x1B0}, {"follow_scale1", 0x1B4}, {"follow_speed2", 0x1B8},
                 {"follow_scale2", 0x1BC}, {"spline_points", 0x1C0}, {"enabled_in", 0x1C8},
                 {"multi_tex_scroll_mid", 0x1DC}, {"multi_tex_scroll_range", 0x1E4});

}  // namespace ostrel::formats::m2::root::record::detail
