/*
 * Defines the records of a skin profile and the .skin image that wraps one, each from a field list
 * that yields both the struct members and the MemberTable rows. A profile refers to its sections
 * and batches through vectors, and a Skin is a magic followed by one profile. The era parameter
 * picks the section layout and decides whether shadow batches are stored. The fixed-size records
 * are checked for size and offsets here, the others where their walks are instantiated.
 */
#pragma once
// Skin profiles (level-of-detail views): embedded in the 1.12.1 and 2.4.3
// roots as 44-byte records, a .skin file of their own from 3.3.5 on.
#include <array>

#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::skin {

using common::C3Vector;

// The two one-byte fields come first so that the eleven u16 fields after them fall on even offsets
// without a gap: 2 + 11 * 2 = 24 bytes.
#define OSTREL_M2_BATCH_FIELDS(M)                  \
  M##_FIELD(flags, 0, u8)                          \
  M##_FIELD(priority_plane, 0, i8)                 \
  M##_FIELD(shader_id, 0, u16)                     \
  M##_FIELD(skin_section_index, 0, u16)            \
  M##_FIELD(geoset_index, 0, u16)                  \
  M##_FIELD(color_index, 0, u16)                   \
  M##_FIELD(material_index, 0, u16)                \
  M##_FIELD(material_layer, 0, u16)                \
  M##_FIELD(texture_count, 0, u16)                 \
  M##_FIELD(texture_combo_index, 0, u16)           \
  M##_FIELD(texture_coord_combo_index, 0, u16)     \
  M##_FIELD(texture_weight_combo_index, 0, u16)    \
  M##_FIELD(texture_transform_combo_index, 0, u16)
struct M2Batch {
  OSTREL_M2_BATCH_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Batch&, const M2Batch&) = default;
};

// Same pattern as the batch: 2 + 5 * 2 = 12 bytes with no gap.
#define OSTREL_M2_SHADOW_BATCH_FIELDS(M) \
  M##_FIELD(flags, 0, u8)                \
  M##_FIELD(flags2, 0, u8)               \
  M##_FIELD(unknown1, 0, u16)            \
  M##_FIELD(submesh_id, 0, u16)          \
  M##_FIELD(texture_id, 0, u16)          \
  M##_FIELD(color_id, 0, u16)            \
  M##_FIELD(transparency_id, 0, u16)
struct M2ShadowBatch {
  OSTREL_M2_SHADOW_BATCH_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2ShadowBatch&, const M2ShadowBatch&) = default;
};

// The empty family base of the .skin images.
struct SkinBase {
  // Skin's defaulted comparison also compares its bases, so even an empty base needs an
  // operator==; it can only answer true.
  friend constexpr bool operator==(const SkinBase&, const SkinBase&) { return true; }
};

namespace detail {

// The era conditions name E, so both the struct and the MemberTable that expand this list must
// call their template parameter E. Ten u16 fields and a vector make 20 + 12 = 32 bytes in vanilla;
// the two later fields add 12 + 4 for 48.
#define OSTREL_M2_SKIN_SECTION_FIELDS(M)                                  \
  M##_FIELD(skin_section_id, 0, u16)                                      \
  M##_FIELD(level, 0, u16)                                                \
  M##_FIELD(vertex_start, 0, u16)                                         \
  M##_FIELD(vertex_count, 0, u16)                                         \
  M##_FIELD(index_start, 0, u16)                                          \
  M##_FIELD(index_count, 0, u16)                                          \
  M##_FIELD(bone_count, 0, u16)                                           \
  M##_FIELD(bone_combo_index, 0, u16)                                     \
  M##_FIELD(bone_influences, 0, u16)                                      \
  M##_FIELD(center_bone_index, 0, u16)                                    \
  M##_FIELD(center_position, , C3Vector)                                  \
  M##_ERA_FIELD((E != versions::vanilla), sort_center_position, C3Vector) \
  M##_ERA_FIELD((E != versions::vanilla), sort_radius, f32)
template <ClientVersion E>
struct M2SkinSection {
  OSTREL_M2_SKIN_SECTION_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2SkinSection&, const M2SkinSection&) = default;
};

// Every layout holds all seven members; shadow batches are stored only in
// the 4.3.4 layout.
#define OSTREL_M2_SKIN_PROFILE_FIELDS(M)                                                                         \
  M##_FIELD(vertices, , std::vector<u16>)                                                                        \
  M##_FIELD(indices, , std::vector<u16>)                                                                         \
  M##_FIELD(bones, , std::vector<std::array<u8, 4>>)                                                             \
  M##_FIELD(submeshes, , std::vector<M2SkinSection<E == versions::vanilla ? versions::vanilla : versions::tbc>>) \
  M##_FIELD(batches, , std::vector<M2Batch>)                                                                     \
  M##_FIELD(bone_count_max, 0, u32)                                                                              \
  M##_STORED_WHEN(R::stores_shadow_batches, shadow_batches, , std::vector<M2ShadowBatch>)
// The section layout has just two forms, vanilla and tbc, so the cata profile holds tbc sections
// as well. That keeps one section type for every era after the first.
template <ClientVersion E>
struct M2SkinProfile {
  // The field list reaches this flag as R::stores_shadow_batches, through the alias R in the
  // MemberTable. Of the profiles used here, only the cata one sets it.
  static constexpr bool stores_shadow_batches = versions::cata <= E;
  // shadow_batches is a member in every era and is compared in every era, even where it is not
  // stored.
  OSTREL_M2_SKIN_PROFILE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2SkinProfile&, const M2SkinProfile&) = default;
};

// A .skin file: 48-byte header in 3.3.5, 56 bytes (with the shadow batch
// slot) from 4.3.4 on. The magic is kept as read.
#define OSTREL_M2_SKIN_FIELDS(M)     \
  M##_FIELD(magic, skin_magic, u32)  \
  M##_FIELD(profile, , profile_type)
// Any era but wotlk gets the cata profile, so later releases share one image layout. The header
// sizes follow from the profile: 4 for the magic + 44 = 48 in 3.3.5, and 8 more for the shadow
// batch slot = 56.
template <ClientVersion E>
struct Skin : M2OffsetBlock<Skin<E>>, SkinBase {
  using profile_type = M2SkinProfile<E == versions::wotlk ? versions::tbc : versions::cata>;
  // Stored low byte first, the value gives 53 4B 49 4E, the letters in reading order. It is only
  // the default of the magic member.
  static constexpr u32 skin_magic = 0x4E494B53;  // "SKIN"
  // The list names skin_magic and profile_type, so both have to be declared above this line.
  OSTREL_M2_SKIN_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const Skin&, const Skin&) = default;
};

}  // namespace detail

// The size alone would not notice two u16 fields changing places, so each field after the first
// also has its offset checked. A failing check means the field list no longer matches the stored
// bytes.
OSTREL_M2_PLAIN(M2Batch, 24);
OSTREL_M2_AT(M2Batch, priority_plane, 1);
OSTREL_M2_AT(M2Batch, shader_id, 2);
OSTREL_M2_AT(M2Batch, skin_section_index, 4);
OSTREL_M2_AT(M2Batch, geoset_index, 6);
OSTREL_M2_AT(M2Batch, color_index, 8);
OSTREL_M2_AT(M2Batch, material_index, 10);
OSTREL_M2_AT(M2Batch, material_layer, 12);
OSTREL_M2_AT(M2Batch, texture_count, 14);
OSTREL_M2_AT(M2Batch, texture_combo_index, 16);
OSTREL_M2_AT(M2Batch, texture_coord_combo_index, 18);
OSTREL_M2_AT(M2Batch, texture_weight_combo_index, 20);
OSTREL_M2_AT(M2Batch, texture_transform_combo_index, 22);
// flags has no offset row, as the first member always sits at 0.
OSTREL_M2_PLAIN(M2ShadowBatch, 12);
OSTREL_M2_AT(M2ShadowBatch, flags2, 1);
OSTREL_M2_AT(M2ShadowBatch, unknown1, 2);
OSTREL_M2_AT(M2ShadowBatch, submesh_id, 4);
OSTREL_M2_AT(M2ShadowBatch, texture_id, 6);
OSTREL_M2_AT(M2ShadowBatch, color_id, 8);
OSTREL_M2_AT(M2ShadowBatch, transparency_id, 10);

using SectionVanilla = detail::M2SkinSection<versions::vanilla>;
using SectionTbc = detail::M2SkinSection<versions::tbc>;
// center_position starts at 20, a multiple of 4, so its floats need no padding and the sizes are
// the plain sums of the fields.
OSTREL_M2_PLAIN(SectionVanilla, 32);
OSTREL_M2_PLAIN(SectionTbc, 48);
// The first 32 bytes are the same in both layouts.
#define OSTREL_M2_SECTION_PREFIX(T)            \
  OSTREL_M2_AT(T, level, 2);                   \
  OSTREL_M2_AT(T, vertex_start, 4);            \
  OSTREL_M2_AT(T, vertex_count, 6);            \
  OSTREL_M2_AT(T, index_start, 8);             \
  OSTREL_M2_AT(T, index_count, 10);            \
  OSTREL_M2_AT(T, bone_count, 12);             \
  OSTREL_M2_AT(T, bone_combo_index, 14);       \
  OSTREL_M2_AT(T, bone_influences, 16);        \
  OSTREL_M2_AT(T, center_bone_index, 18);      \
  OSTREL_M2_AT(T, center_position, 20)
// Checking both types against one set of offsets is what keeps the tbc section an extension of the
// vanilla one: a field inserted before center_position fails here.
OSTREL_M2_SECTION_PREFIX(SectionVanilla);
OSTREL_M2_SECTION_PREFIX(SectionTbc);
#undef OSTREL_M2_SECTION_PREFIX
// The added fields follow directly: 20 + 12 = 32 for the vector, 32 + 12 = 44 for the radius, and
// 44 + 4 gives the full 48.
OSTREL_M2_AT(SectionTbc, sort_center_position, 32);
OSTREL_M2_AT(SectionTbc, sort_radius, 44);

}  // namespace ostrel::formats::m2::skin

namespace ostrel::formats::m2 {

template <>
struct MemberTable<skin::M2Batch> {
  using R = skin::M2Batch;
  // Set for records made only of fixed-size values. The tables of the profile and of Skin leave it
  // out, because they hold vectors whose elements lie elsewhere.
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_BATCH_FIELDS);
};

template <>
struct MemberTable<skin::M2ShadowBatch> {
  using R = skin::M2ShadowBatch;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SHADOW_BATCH_FIELDS);
};

template <ClientVersion E>
struct MemberTable<skin::detail::M2SkinSection<E>> {
  using R = skin::detail::M2SkinSection<E>;
  // Holds for both eras, since the fields that vanilla lacks are fixed-size too.
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKIN_SECTION_FIELDS);
};

template <ClientVersion E>
struct MemberTable<skin::detail::M2SkinProfile<E>> {
  using R = skin::detail::M2SkinProfile<E>;
  // R and E must both be in scope under these names: the rows use R for the shadow batch condition
  // and E for the section type.
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKIN_PROFILE_FIELDS);
};

template <ClientVersion E>
struct MemberTable<skin::detail::Skin<E>> {
  using R = skin::detail::Skin<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKIN_FIELDS);
};

// The layouts of the member-wise tables above are asserted where their
// walks are instantiated (roots_vanilla_tbc.cpp, skins_skeleton_payloads.cpp).

}  // namespace ostrel::formats::m2

namespace ostrel::formats::m2::detail {
// There is no wotlk profile among these because Skin<versions::wotlk> uses the tbc one. An era
// that brings a new profile type needs its line here and a matching instantiation in a source
// file.
OSTREL_M2_EXTERN_RECORD(skin::detail::M2SkinProfile<versions::vanilla>)
OSTREL_M2_EXTERN_RECORD(skin::detail::M2SkinProfile<versions::tbc>)
OSTREL_M2_EXTERN_RECORD(skin::detail::M2SkinProfile<versions::cata>)
OSTREL_M2_EXTERN_OWNER(skin::detail::Skin<versions::wotlk>)
OSTREL_M2_EXTERN_OWNER(skin::detail::Skin<versions::cata>)
}  // namespace ostrel::formats::m2::detail
