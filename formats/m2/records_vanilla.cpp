// The walks of the records of the 1.12.1 and 2.4.3 roots, and the file
// layouts their member tables must give (here, where the tables are
// instantiated anyway, rather than beside the types in every includer).
#include "formats/m2/offset_walk.h"
#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::detail {
// Generates the walk code for each record in the list; other sources see just extern declarations,
// so a record left out of the lists has no code to link against.
OSTREL_M2_VANILLA_RECORDS(OSTREL_M2_INSTANTIATE_RECORD)
}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2::root::record::detail {

using BoneVanilla = M2CompBone<versions::vanilla>;
using BoneTbc = M2CompBone<versions::tbc>;
using ColorVanilla = M2Color<versions::vanilla>;
using TextureWeightVanilla = M2TextureWeight<versions::vanilla>;
using TextureFlipbookVanilla = M2TextureFlipbook<versions::vanilla>;
using TextureTransformVanilla = M2TextureTransform<versions::vanilla>;
using AttachmentVanilla = M2Attachment<versions::vanilla>;
using EventVanilla = M2Event<versions::vanilla>;
using LightVanilla = M2Light<versions::vanilla>;
using CameraVanilla = M2Camera<versions::vanilla>;
using RibbonVanilla = M2Ribbon<versions::vanilla>;
using ParticleVanilla = M2Particle<versions::vanilla>;
using ParticleTbc = M2Particle<versions::tbc>;

// Pins the record at 108 bytes and each member at its offset. The gaps show the widths:
// translation at 0x0C and rotation at 0x28 are 28 bytes apart, the size of one animation track
// here, and pivot at 0x60 takes the last 12.
OSTREL_M2_LAYOUT(BoneVanilla, 108, {"key_bone_id", 0x00}, {"flags", 0x04}, {"parent_bone", 0x08}, {"submesh_id", 0x0A},
                 {"translation", 0x0C}, {"rotation", 0x28}, {"scale", 0x44}, {"pivot", 0x60});
// bone_name_crc adds 4 bytes at 0x0C, so the later members sit 4 higher than in BoneVanilla and
// the size goes from 108 to 112.
OSTREL_M2_LAYOUT(BoneTbc, 112, {"key_bone_id", 0x00}, {"flags", 0x04}, {"parent_bone", 0x08}, {"submesh_id", 0x0A},
                 {"bone_name_crc", 0x0C}, {"translation", 0x10}, {"rotation", 0x2C}, {"scale", 0x48},
                 {"pivot", 0x64});
// Two 28-byte tracks: alpha starts at 0x1C, which is 28, and ends at 56.
OSTREL_M2_LAYOUT(ColorVanilla, 56, {"color", 0x00}, {"alpha", 0x1C});
OSTREL_M2_LAYOUT(TextureWeightVanilla, 28, {"weight", 0x00});
OSTREL_M2_LAYOUT(TextureFlipbookVanilla, 28, {"frames", 0x00});
// Three tracks of 28 bytes make 84.
OSTREL_M2_LAYOUT(TextureTransformVanilla, 84, {"translation", 0x00}, {"rotation", 0x1C}, {"scaling", 0x38});
OSTREL_M2_LAYOUT(AttachmentVanilla, 48, {"id", 0x00}, {"bone", 0x04}, {"unknown", 0x06}, {"position", 0x08},
                 {"animate_attached", 0x14});
// enabled runs from 24 to 44, so it takes 20 bytes, 8 fewer than the other tracks.
OSTREL_M2_LAYOUT(EventVanilla, 44, {"identifier", 0x00}, {"data", 0x04}, {"bone", 0x08}, {"position", 0x0C},
                 {"enabled", 0x18});
// Seven 28-byte tracks follow the 16 bytes of plain members: 16 + 7 * 28 = 212.
OSTREL_M2_LAYOUT(LightVanilla, 212, {"type", 0x00}, {"bone", 0x02}, {"position", 0x04}, {"ambient_color", 0x10},
                 {"ambient_intensity", 0x2C}, {"diffuse_color", 0x48}, {"diffuse_intensity", 0x64},
                 {"attenuation_start", 0x80}, {"attenuation_end", 0x9C}, {"visibility", 0xB8});
// The two position tracks are each followed by a 12-byte base point: positions fills 16 to 44 and
// position_base 44 to 56. roll takes the last 28 bytes up to 124.
OSTREL_M2_LAYOUT(CameraVanilla, 124, {"type", 0x00}, {"fov", 0x04}, {"far_clip", 0x08}, {"near_clip", 0x0C},
                 {"positions", 0x10}, {"position_base", 0x2C}, {"target_position", 0x38},
                 {"target_position_base", 0x54}, {"roll", 0x60});
// The two index lists take an 8-byte slot each, 0x14 to 0x24; their elements lie outside the 220
// bytes.
OSTREL_M2_LAYOUT(RibbonVanilla, 220, {"ribbon_id", 0x00}, {"bone_index", 0x04}, {"position", 0x08},
                 {"texture_indices", 0x14}, {"material_indices", 0x1C}, {"color", 0x24}, {"alpha", 0x40},
                 {"height_above", 0x5C}, {"height_below", 0x78}, {"edges_per_second", 0x94},
                 {"edge_lifetime", 0x98}, {"gravity", 0x9C}, {"texture_rows", 0xA0}, {"texture_cols", 0xA2},
                 {"tex_slot", 0xA4}, {"visibility", 0xC0});

// 1.12.1 and 2.4.3 differ only in the bytes at 0x28 to 0x2B.
#define OSTREL_M2_PARTICLE_LAYOUT(T, ...)                                                                          \
  OSTREL_M2_LAYOUT(T, 504, {"particle_id", 0x000}, {"flags", 0x004}, {"position", 0x008}, {"bone_id", 0x014},      \
                   {"texture_id", 0x016}, {"geometry_model_filename", 0x018}, {"recursion_model_filename", 0x020}, \
                   {"blending_type", 0x028}, __VA_ARGS__, {"particle_type", 0x02C}, {"head_or_tail", 0x02D},       \
                   {"priority_plane", 0x02E}, {"rows", 0x030}, {"columns", 0x032}, {"emission_speed", 0x034},      \
                   {"speed_variation", 0x050}, {"vertical_range", 0x06C}, {"horizontal_range", 0x088},             \
                   {"gravity", 0x0A4}, {"lifespan", 0x0C0}, {"emission_rate", 0x0DC},                              \
                   {"emission_area_width", 0x0F8}, {"emission_area_length", 0x114}, {"z_source", 0x130},           \
                   {"mid_point", 0x14C}, {"color_values", 0x150}, {"scale_values", 0x15C},                         \
                   {"lifespan_uv_anim", 0x168}, {"decay_uv_anim", 0x16E}, {"tail_uv_anim", 0x174},                 \
                   {"tail_decay_uv_anim", 0x178}, {"tail_length", 0x17C}, {"twinkle_speed", 0x180},                \
                   {"twinkle_percent", 0x184}, {"twinkle_scale", 0x188}, {"inherit_velocity_scale", 0x190},        \
                   {"drag", 0x194}, {"spin", 0x198}, {"tumble", 0x19C}, {"wind_vector", 0x1B4},                    \
                   {"wind_time", 0x1C0}, {"follow_speed1", 0x1C4}, {"follow_scale1", 0x1C8},                       \
                   {"follow_speed2", 0x1CC}, {"follow_scale2", 0x1D0}, {"spline_points", 0x1D4},                   \
                   {"enabled_in", 0x1DC})
// The era's own rows land between blending_type and particle_type, where the table has them. Here
// blending_type and emitter_type are 2 bytes wide each, filling 0x28 to 0x2B.
OSTREL_M2_PARTICLE_LAYOUT(ParticleVanilla, {"emitter_type", 0x02A});
// The same 4 bytes are split 1, 1 and 2, so particle_type still starts at 0x2C and the size stays
// 504. A member wider by one byte would shift all rows after it.
OSTREL_M2_PARTICLE_LAYOUT(ParticleTbc, {"emitter_type", 0x029}, {"particle_color_index", 0x02A});
#undef OSTREL_M2_PARTICLE_LAYOUT

}  // namespace ostrel::formats::m2::root::record::detail
