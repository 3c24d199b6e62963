// The walks of the roots from 3.3.5 on, and the header layout their member
// tables must give: one for every era.
#include "formats/m2/offset_walk.h"
#include "formats/m2/root.h"

namespace ostrel::formats::m2::detail {
// Only roots are instantiated here and no profile records: these headers hold just
// num_skin_profiles, the profiles themselves being .skin files.
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::wotlk>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::cata>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::wod>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::legion>)
}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2::root {

using RootWotlk = M2Root<versions::wotlk>;
using RootCata = M2Root<versions::cata>;
using RootWod = M2Root<versions::wod>;
using RootLegion = M2Root<versions::legion>;

// Against the 324 bytes of the 2.4.3 header, playable_animation_lookup and texture_flipbooks are
// gone (8 bytes each) and the 8-byte skin_profiles slot has become a 4-byte count: 324 - 8 - 8 - 4
// = 304. So bones sits 8 bytes lower than there, colors 12 and texture_transforms 20.
#define OSTREL_M2_ROOT_LAYOUT(T)                                                                                    \
  OSTREL_M2_LAYOUT(T, 304, {"magic", 0x000}, {"format_version", 0x004}, {"name", 0x008}, {"global_flags", 0x010},   \
                   {"global_loops", 0x014}, {"sequences", 0x01C}, {"sequence_lookups", 0x024}, {"bones", 0x02C},    \
                   {"key_bone_lookup", 0x034}, {"vertices", 0x03C}, {"num_skin_profiles", 0x044},                   \
                   {"colors", 0x048}, {"textures", 0x050}, {"texture_weights", 0x058},                              \
                   {"texture_transforms", 0x060}, {"replacable_texture_lookup", 0x068}, {"materials", 0x070},       \
                   {"bone_lookup_table", 0x078}, {"texture_lookup_table", 0x080},                                   \
                   {"texture_mapping_lookup_table", 0x088}, {"transparency_lookup_table", 0x090},                   \
                   {"texture_transforms_lookup_table", 0x098}, {"bounding_box", 0x0A0},                             \
                   {"bounding_sphere_radius", 0x0B8}, {"collision_box", 0x0BC}, {"collision_sphere_radius", 0x0D4}, \
                   {"collision_triangles", 0x0D8}, {"collision_vertices", 0x0E0}, {"collision_normals", 0x0E8},     \
                   {"attachments", 0x0F0}, {"attachment_lookup_table", 0x0F8}, {"events", 0x100},                   \
                   {"lights", 0x108}, {"cameras", 0x110}, {"camera_lookup_table", 0x118},                           \
                   {"ribbon_emitters", 0x120}, {"particle_emitters", 0x128}, {"texture_combiner_combos", 0x130})
// The last row, at 0x130 = 304, starts where the given size ends: texture_combiner_combos has its
// place checked but is not counted in the header.
OSTREL_M2_ROOT_LAYOUT(RootWotlk);
// The rows are shared but each era is checked on its own, so a member table that shifts a slot in
// one era only fails for that era.
OSTREL_M2_ROOT_LAYOUT(RootCata);
OSTREL_M2_ROOT_LAYOUT(RootWod);
OSTREL_M2_ROOT_LAYOUT(RootLegion);
#undef OSTREL_M2_ROOT_LAYOUT

}  // namespace ostrel::formats::m2::root
