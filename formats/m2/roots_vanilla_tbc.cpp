// The walks of the 1.12.1 and 2.4.3 roots and their embedded skin profiles,
// and the header layouts their member tables must give.
#include "formats/m2/offset_walk.h"
#include "formats/m2/root.h"

namespace ostrel::formats::m2::detail {
// skin.h declares both profile walks extern, so their definitions have to come from here. The tbc
// one serves more than the 2.4.3 root: Skin<versions::wotlk> picks the same record as its
// profile_type, so a change to it also reaches the .skin files of 3.3.5.
OSTREL_M2_INSTANTIATE_RECORD(skin::detail::M2SkinProfile<versions::vanilla>)
OSTREL_M2_INSTANTIATE_RECORD(skin::detail::M2SkinProfile<versions::tbc>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::vanilla>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::tbc>)
}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2::root {

using RootVanilla = M2Root<versions::vanilla>;
using RootTbc = M2Root<versions::tbc>;
using ProfileVanilla = skin::detail::M2SkinProfile<versions::vanilla>;
using ProfileTbc = skin::detail::M2SkinProfile<versions::tbc>;

// The two headers differ only in the combos slot that 2.4.3 adds under
// UseTextureCombinerCombos.
#define OSTREL_M2_ROOT_LAYOUT(T, ...)                                                                             \
  OSTREL_M2_LAYOUT(T, 324, {"magic", 0x000}, {"format_version", 0x004}, {"name", 0x008}, {"global_flags", 0x010}, \
                   {"global_loops", 0x014}, {"sequences", 0x01C}, {"sequence_lookups", 0x024},                    \
                   {"playable_animation_lookup", 0x02C}, {"bones", 0x034}, {"key_bone_lookup", 0x03C},            \
                   {"vertices", 0x044}, {"skin_profiles", 0x04C}, {"colors", 0x054}, {"textures", 0x05C},         \
                   {"texture_weights", 0x064}, {"texture_flipbooks", 0x06C}, {"texture_transforms", 0x074},       \
                   {"replacable_texture_lookup", 0x07C}, {"materials", 0x084}, {"bone_lookup_table", 0x08C},      \
                   {"texture_lookup_table", 0x094}, {"texture_mapping_lookup_table", 0x09C},                      \
                   {"transparency_lookup_table", 0x0A4}, {"texture_transforms_lookup_table", 0x0AC},              \
                   {"bounding_box", 0x0B4}, {"bounding_sphere_radius", 0x0CC}, {"collision_box", 0x0D0},          \
                   {"collision_sphere_radius", 0x0E8}, {"collision_triangles", 0x0EC},                            \
                   {"collision_vertices", 0x0F4}, {"collision_normals", 0x0FC}, {"attachments", 0x104},           \
                   {"attachment_lookup_table", 0x10C}, {"events", 0x114}, {"lights", 0x11C}, {"cameras", 0x124},  \
                   {"camera_lookup_table", 0x12C}, {"ribbon_emitters", 0x134},                                    \
                   {"particle_emitters", 0x13C} __VA_OPT__(, ) __VA_ARGS__)
// With no extra row, __VA_OPT__ drops the comma after particle_emitters. That slot starts at 0x13C
// and takes 8 bytes, so the last row ends at 0x144, which is the 324 given as the size.
OSTREL_M2_ROOT_LAYOUT(RootVanilla);
// The extra row puts the combos slot at 0x144 = 324, right behind the counted bytes. Both eras can
// therefore give the same size, and the slot moves no other member.
OSTREL_M2_ROOT_LAYOUT(RootTbc, {"texture_combiner_combos", 0x144});
#undef OSTREL_M2_ROOT_LAYOUT

// Five slots of 8 bytes and one u32 make 5 * 8 + 4 = 44. shadow_batches has no row because
// stores_shadow_batches is false for both eras.
#define OSTREL_M2_PROFILE_LAYOUT(T)                                                                           \
  OSTREL_M2_LAYOUT(T, 44, {"vertices", 0}, {"indices", 8}, {"bones", 16}, {"submeshes", 24}, {"batches", 32}, \
                   {"bone_count_max", 40})
OSTREL_M2_PROFILE_LAYOUT(ProfileVanilla);
// The submesh records differ, 32 bytes in vanilla and 48 in tbc, but they lie behind the slot at
// 24, so the same rows hold for both profiles.
OSTREL_M2_PROFILE_LAYOUT(ProfileTbc);
#undef OSTREL_M2_PROFILE_LAYOUT

}  // namespace ostrel::formats::m2::root
