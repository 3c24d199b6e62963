// formats.m2.skin: batches, shadow batches, skin sections, the three profile
// layouts and the two .skin file classes with their family class.
#include "bindings/m2/m2_record_binder.h"
#include "bindings/m2/m2_texts.h"

namespace ostrel_py::m2 {
namespace {

namespace skin = m2f::skin;

// The combo fields are positions in a lookup table, not direct indices of the things they lead to.
// With texture_combo_index 5 and texture_count 2, the batch uses lookup entries 5 and 6, and these
// in turn name the textures.
constexpr FieldDoc batch_docs[] = {
    {"flags", "0x10 static texture, 0x40 transparency quirk, ..."},
    {"priority_plane", "Draw-order priority plane."},
    {"shader_id", "Pre-Cata: 0 on disk, computed at runtime."},
    {"skin_section_index", "The submesh this batch renders."},
    {"geoset_index", "BfA+: renamed flags2 (0x2 projected, 0x8 EDGF)."},
    {"color_index", "Into the model colors, -1 if none."},
    {"material_index", "Into the model materials."},
    {"material_layer", "Capped at 7."},
    {"texture_count", "1..4 consecutive lookup entries."},
    {"texture_combo_index", "Into the texture lookup."},
    {"texture_coord_combo_index", "Into the texture-mapping lookup."},
    {"texture_weight_combo_index", "Into the transparency lookup."},
    {"texture_transform_combo_index", "Into the UV-animation lookup."},
};
// Unlike the combo fields of a render batch, texture_id and transparency_id have the lookup step
// behind them; sending them through the lookup tables again would select the wrong entry.
constexpr FieldDoc shadow_batch_docs[] = {
    {"flags", "If auto-generated: the source render batch's flags."},
    {"flags2", "If auto-generated: bits derived from the material's flags and blend mode."},
    {"unknown1", "Unknown."},
    {"submesh_id", "The submesh shadowed."},
    {"texture_id", "Already looked up."},
    {"color_id", "Into the model colors."},
    {"transparency_id", "Already looked up."},
};
// A worked case for level: with level 1 and index_start 10 the first triangle index is (1 << 16) +
// 10 = 65546. Code that reads index_start alone would land 65536 entries too early. sort_radius is
// measured from sort_center_position, not from center_position.
constexpr FieldDoc section_docs[] = {
    {"skin_section_id", "Mesh part (geoset) id."},
    {"level",
     "Extends the 16-bit index_start by (level << 16) \u2014 index lists outgrow 64k first; vertex_start stays "
     "plain (verified on level=1 client files)."},
    {"vertex_start", "First local vertex."},
    {"vertex_count", "Local vertex count."},
    {"index_start", "First triangle index."},
    {"index_count", "Triangle index count."},
    {"bone_count", "Bone-lookup entries used."},
    {"bone_combo_index", "First bone-lookup entry."},
    {"bone_influences", "Highest bones-per-vertex in the submesh."},
    {"center_bone_index", m2_texts::center_bone_index},
    {"center_position", "Average vertex position."},
    {"sort_center_position", "Center of the submesh bounding box."},
    {"sort_radius", "Distance of the farthest vertex from it."},
};
// Triangles reach the model's vertices in two steps. If indices[0] is 2 and vertices[2] is 40, the
// first corner is global vertex 40, so reordering vertices means rewriting indices too. The one
// table is shared by the profile layouts of all eras bound below.
constexpr FieldDoc profile_docs[] = {
    {"vertices", "Local -> global vertex lookup."},
    {"indices", "Triangle list into the local vertices."},
    {"bones", "Per-vertex 4-bone indices."},
    {"submeshes", "The submeshes (skin sections)."},
    {"batches", "The render batches (texture units)."},
    {"bone_count_max", "Max bones per draw call (21/53/64/256)."},
    {"shadow_batches", "Shadow batches (Cata+)."},
};
constexpr FieldDoc skin_docs[] = {{"profile", "The LOD view's tables (local lookups, submeshes, batches)."}};
// Kept as read and written back, without a property.
constexpr const char* skin_hidden[] = {"magic"};

}  // namespace

// The two batch records have a single layout, while the section, the profile and the skin vary by
// era. The skin's face leaves its third argument empty in order to reach the fourth, which takes
// the hidden names.
OSTREL_M2_FACE(skin::M2Batch, batch_docs)
OSTREL_M2_FACE(skin::M2ShadowBatch, shadow_batch_docs)
OSTREL_M2_ERA_FACE(skin::detail::M2SkinSection, section_docs)
OSTREL_M2_ERA_FACE(skin::detail::M2SkinProfile, profile_docs)
OSTREL_M2_ERA_FACE(skin::detail::Skin, skin_docs, {}, skin_hidden)

}  // namespace ostrel_py::m2

// Each template is bound once per layout, named by an era tag, so the lists differ in length: two
// sections, three profiles and two skins. A new layout needs its own line here, but no new table
// as long as its field names are already documented above.
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::skin::M2Batch)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::skin::M2ShadowBatch)
OSTREL_M2_BIND_FAMILY(ostrel::formats::m2::skin::SkinBase)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::skin::detail::M2SkinSection<ostrel::versions::vanilla>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::skin::detail::M2SkinSection<ostrel::versions::tbc>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::skin::detail::M2SkinProfile<ostrel::versions::vanilla>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::skin::detail::M2SkinProfile<ostrel::versions::tbc>)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::skin::detail::M2SkinProfile<ostrel::versions::cata>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::skin::detail::Skin<ostrel::versions::wotlk>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::skin::detail::Skin<ostrel::versions::cata>)
