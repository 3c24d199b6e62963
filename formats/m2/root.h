/*
 * Defines the root block for the client eras and the table that drives its reading and writing. A
 * RootParts value names the record eras that a root combines, RootLayout turns it into types, and
 * M2Root takes its element types and default format version from there. Member groups found in
 * some eras come in as base classes, and the table puts them back at their file positions. The
 * flags word is read before the one optional list, since it decides whether that list is there.
 */
#pragma once
// The MD20 root of every layout era: a 324-byte header before 3.3.5, 304
// bytes from 3.3.5 on, 8 bytes more when global flag 0x8 adds the texture
// combiner combos. The eras differ only in the element records of the
// table below and in three data groups.
#include "formats/m2/m2_eras.h"
#include "formats/m2/root_records.h"
#include "formats/m2/skin.h"

namespace ostrel::formats::m2::root {

// Bits of global_flags, which is kept as a plain u32 so that bits without a name here survive a
// read and a write.
enum class GlobalFlags : u32 {
  TiltX = 0x1,
  TiltY = 0x2,
  UseTextureCombinerCombos = 0x8,
  LoadPhysData = 0x20,
  Unk0x80 = 0x80,
  CameraRelated = 0x100,
  NewParticleRecord = 0x200,
  TextureTransformsUseBoneSequences = 0x800,
  ChunkedAnimFiles = 0x2000,
};

// Stored low byte first, the value gives 4D 44 32 30 in the file, the letters in reading order.
inline constexpr u32 md20_magic = 0x3032444D;  // "MD20"

// What one root era is made of: the layout era of each element record that
// changes between roots, and the format version a new root of the era writes.
struct RootParts {
  // These are record eras, not the root's own: the 2.4.3 root holds 1.12.1 sequences and cameras.
  // The struct is a template argument, so its members have to stay public and of simple constant
  // types.
  ClientVersion sequence;
  ClientVersion bone;
  ClientVersion skin_profile;
  ClientVersion camera;
  ClientVersion particle;
  u32 format_version = 0;
};

template <RootParts P>
struct RootLayout {
  // Era shared by colours, texture weights and transforms, attachments, events, lights and
  // ribbons. Derived from the bone era, it can't be set apart from that of the bones.
  static constexpr ClientVersion records = track_era<P.bone>;
  using sequence = record::detail::M2Sequence<P.sequence>;
  using bone = record::detail::M2CompBone<P.bone>;
  using skin_profile = skin::detail::M2SkinProfile<P.skin_profile>;
  using camera = record::detail::M2Camera<P.camera>;
  using particle = record::detail::M2Particle<P.particle>;
  static constexpr u32 format_version = P.format_version;
};

// Declared without a body, so a root for an era with no specialisation below fails to compile.
template <ClientVersion E>
struct RootEra;

// Profiles exist only before 3.3.5; later eras name the 2.4.3 one unused.
template <>
struct RootEra<versions::vanilla>
    : RootLayout<RootParts{.sequence = versions::vanilla, .bone = versions::vanilla, .skin_profile = versions::vanilla,
                           .camera = versions::vanilla, .particle = versions::vanilla, .format_version = 256}> {};
template <>
struct RootEra<versions::tbc>
    : RootLayout<RootParts{.sequence = versions::vanilla, .bone = versions::tbc, .skin_profile = versions::tbc,
                           .camera = versions::vanilla, .particle = versions::tbc, .format_version = 263}> {};
template <>
struct RootEra<versions::wotlk>
    : RootLayout<RootParts{.sequence = versions::wotlk, .bone = versions::wotlk, .skin_profile = versions::tbc,
                           .camera = versions::wotlk, .particle = versions::wotlk, .format_version = 264}> {};
template <>
struct RootEra<versions::cata>
    : RootLayout<RootParts{.sequence = versions::wotlk, .bone = versions::wotlk, .skin_profile = versions::tbc,
                           .camera = versions::cata, .particle = versions::cata, .format_version = 272}> {};
// Writes 272 like the 4.3.4 root although its sequences differ, so the number alone doesn't tell
// the two apart.
template <>
struct RootEra<versions::wod>
    : RootLayout<RootParts{.sequence = versions::wod, .bone = versions::wotlk, .skin_profile = versions::tbc,
                           .camera = versions::cata, .particle = versions::cata, .format_version = 272}> {};
// Holds the same records as the root before it; the written version is what differs.
template <>
struct RootEra<versions::legion>
    : RootLayout<RootParts{.sequence = versions::wod, .bone = versions::wotlk, .skin_profile = versions::tbc,
                           .camera = versions::cata, .particle = versions::cata, .format_version = 274}> {};

// The root era that serves a client release.
constexpr ClientVersion root_era(ClientVersion c) { return m2::root_eras.era_of(c); }

// The empty family base of every root.
struct M2RootBase {
  // Needed by the defaulted comparison of M2Root, which compares its bases too and would be
  // deleted if one had no operator.
  friend constexpr bool operator==(const M2RootBase&, const M2RootBase&) { return true; }
};

namespace detail {

// Before 3.3.5 only.
template <ClientVersion E>
struct DataPreWotlk {
  std::vector<record::M2SequenceFallback> playable_animation_lookup;
  std::vector<typename RootEra<E>::skin_profile> skin_profiles;
  std::vector<record::detail::M2TextureFlipbook<versions::vanilla>> texture_flipbooks;
  friend bool operator==(const DataPreWotlk&, const DataPreWotlk&) = default;
};

// From 3.3.5 on: the views live in .skin files.
struct DataWotlk {
  // A bare count of 4 bytes in the place where older roots have the 8-byte slot of skin_profiles.
  u32 num_skin_profiles = 0;
  friend bool operator==(const DataWotlk&, const DataWotlk&) = default;
};

// From 2.4.3 on; stored only under UseTextureCombinerCombos.
struct DataTbc {
  // Without the flag the list is neither written nor measured, so filling it means setting the
  // flag as well.
  std::vector<u16> texture_combiner_combos;
  friend bool operator==(const DataTbc&, const DataTbc&) = default;
};

}  // namespace detail

template <ClientVersion E>
struct M2Root : M2OffsetBlock<M2Root<E>>,
                std::conditional_t<(E < versions::wotlk), detail::DataPreWotlk<E>, absent<detail::DataPreWotlk<E>>>,
                std::conditional_t<(versions::wotlk <= E), detail::DataWotlk, absent<detail::DataWotlk>>,
                std::conditional_t<(versions::tbc <= E), detail::DataTbc, absent<detail::DataTbc>>,
                M2RootBase {
  using era = RootEra<E>;
  static constexpr ClientVersion era_version = E;
  static constexpr ClientVersion record_era = era::records;

  u32 magic = md20_magic;
  u32 format_version = era::format_version;
  std::string name;
  u32 global_flags = 0;
  std::vector<record::M2Loop> global_loops;
  std::vector<typename era::sequence> sequences;
  std::vector<i16> sequence_lookups;
  std::vector<typename era::bone> bones;
  std::vector<i16> key_bone_lookup;
  std::vector<record::M2Vertex> vertices;
  std::vector<record::detail::M2Color<record_era>> colors;
  std::vector<record::M2Texture> textures;
  std::vector<record::detail::M2TextureWeight<record_era>> texture_weights;
  std::vector<record::detail::M2TextureTransform<record_era>> texture_transforms;
  std::vector<i16> replacable_texture_lookup;
  std::vector<record::M2Material> materials;
  std::vector<u16> bone_lookup_table;
  std::vector<u16> texture_lookup_table;
  std::vector<i16> texture_mapping_lookup_table;
  std::vector<u16> transparency_lookup_table;
  std::vector<i16> texture_transforms_lookup_table;
  common::CAaBox bounding_box;
  f32 bounding_sphere_radius = 0;
  common::CAaBox collision_box;
  f32 collision_sphere_radius = 0;
  std::vector<u16> collision_triangles;
  std::vector<common::C3Vector> collision_vertices;
  std::vector<common::C3Vector> collision_normals;
  std::vector<record::detail::M2Attachment<record_era>> attachments;
  std::vector<u16> attachment_lookup_table;
  std::vector<record::detail::M2Event<record_era>> events;
  std::vector<record::detail::M2Light<record_era>> lights;
  std::vector<typename era::camera> cameras;
  std::vector<u16> camera_lookup_table;
  std::vector<record::detail::M2Ribbon<record_era>> ribbon_emitters;
  std::vector<typename era::particle> particle_emitters;

  friend bool operator==(const M2Root&, const M2Root&) = default;
};

// Presence test for the combiner list: flags of 0x28 give 0x28 & 0x8 = 0x8, so it is present; 0x20
// gives 0 and it is skipped.
template <ClientVersion E>
constexpr bool uses_combiner_combos(const M2Root<E>& root) {
  return (root.global_flags & static_cast<u32>(GlobalFlags::UseTextureCombinerCombos)) != 0;
}

}  // namespace ostrel::formats::m2::root

namespace ostrel::formats::m2 {

// The mixin members stand at their file positions.
template <ClientVersion E>
struct MemberTable<root::M2Root<E>> {
  using R = root::M2Root<E>;
  // True for 1.12.1 and 2.4.3. It accounts for the 20 bytes between the headers: two 8-byte slots,
  // playable_animation_lookup and texture_flipbooks, go away, and skin_profiles gives way to a
  // 4-byte count, so 324 becomes 304.
  static constexpr bool pre_wotlk = E < versions::wotlk;
  // Row order is file order, whatever the order of declaration. Of skin_profiles and
  // num_skin_profiles exactly one is switched on. The rows of the groups are spelled out with
  // field<R> because a pointer to a base's member doesn't name R by itself.
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(magic), OSTREL_M2_F(format_version), OSTREL_M2_F(name), OSTREL_M2_F(global_flags),
      OSTREL_M2_F(global_loops), OSTREL_M2_F(sequences), OSTREL_M2_F(sequence_lookups),
      OSTREL_M2_ROW_IF(pre_wotlk,
                        field<R>("playable_animation_lookup", &root::detail::DataPreWotlk<E>::playable_animation_lookup)),
      OSTREL_M2_F(bones), OSTREL_M2_F(key_bone_lookup), OSTREL_M2_F(vertices),
      OSTREL_M2_ROW_IF(pre_wotlk, field<R>("skin_profiles", &root::detail::DataPreWotlk<E>::skin_profiles)),
      OSTREL_M2_ROW_IF(!pre_wotlk, field<R>("num_skin_profiles", &root::detail::DataWotlk::num_skin_profiles)),
      OSTREL_M2_F(colors), OSTREL_M2_F(textures), OSTREL_M2_F(texture_weights),
      OSTREL_M2_ROW_IF(pre_wotlk, field<R>("texture_flipbooks", &root::detail::DataPreWotlk<E>::texture_flipbooks)),
      OSTREL_M2_F(texture_transforms), OSTREL_M2_F(replacable_texture_lookup), OSTREL_M2_F(materials),
      OSTREL_M2_F(bone_lookup_table), OSTREL_M2_F(texture_lookup_table), OSTREL_M2_F(texture_mapping_lookup_table),
      OSTREL_M2_F(transparency_lookup_table), OSTREL_M2_F(texture_transforms_lookup_table),
      OSTREL_M2_F(bounding_box), OSTREL_M2_F(bounding_sphere_radius), OSTREL_M2_F(collision_box),
      OSTREL_M2_F(collision_sphere_radius), OSTREL_M2_F(collision_triangles), OSTREL_M2_F(collision_vertices),
      OSTREL_M2_F(collision_normals), OSTREL_M2_F(attachments), OSTREL_M2_F(attachment_lookup_table),
      OSTREL_M2_F(events), OSTREL_M2_F(lights), OSTREL_M2_F(cameras), OSTREL_M2_F(camera_lookup_table),
      OSTREL_M2_F(ribbon_emitters), OSTREL_M2_F(particle_emitters),
      // Read only when the flags just read ask for it; never in 1.12.1.
      OSTREL_M2_ROW_IF(versions::tbc <= E,
                        field<R>("texture_combiner_combos", &root::detail::DataTbc::texture_combiner_combos)
                            .when(&root::uses_combiner_combos<E>)));
};

// The header layouts are asserted where the roots' walks are instantiated
// (roots_vanilla_tbc.cpp, roots_wotlk_plus.cpp).

}  // namespace ostrel::formats::m2

// Applies X to each root. A new era needs a RootEra specialisation and a line here, or it gets no
// extern declaration.
#define OSTREL_M2_ROOTS(X)                    \
  X(root::M2Root<versions::vanilla>)          \
  X(root::M2Root<versions::tbc>)              \
  X(root::M2Root<versions::wotlk>)            \
  X(root::M2Root<versions::cata>)             \
  X(root::M2Root<versions::wod>)              \
  X(root::M2Root<versions::legion>)

namespace ostrel::formats::m2::detail {
// Keeps includers from generating the walks again in their own object files.
OSTREL_M2_ROOTS(OSTREL_M2_EXTERN_OWNER)
}  // namespace ostrel::formats::m2::detail
