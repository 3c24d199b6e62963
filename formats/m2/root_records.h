#pragma once
// The records of an M2 root, in every layout from 1.12.1 to 7.3.5. The
// member-wise records are templates over their layout era; where layouts
// differ inside one template, the member is `era_member` (present or an
// empty stand-in) and the table row is OSTREL_M2_ROW_IF on the same condition.
#include <array>
#include <string>

#include "formats/m2/tracks.h"

namespace ostrel::formats::m2 {

// A member that only some layouts of a record have. Its stand-in is tagged
// with the line it is declared on (`__LINE__`), so the empty stand-ins of one
// record are distinct types and take no storage, with no number kept by hand.
template <bool Has, class T, int Line>
using era_member = std::conditional_t<Has, T, absent<std::integral_constant<int, Line>>>;

// A row that exists only when Keep holds; `make` is a lambda templated on
// the record so that the row of an absent layout is never formed.
template <bool Keep, class R, class F>
constexpr auto row_if(F make) {
  if constexpr (Keep)
    return make.template operator()<R>();
  else
    return NoRow{};
}

#define OSTREL_M2_ROW_IF(COND, ROW) \
  row_if<(COND), R>([]<class Record>() { using R = Record; return ROW; })

}  // namespace ostrel::formats::m2

namespace ostrel::formats::m2::root::record {

enum class SequenceFlags : u32 {
  SetsRuntimeBlend = 0x1,
  TiltIn = 0x2,
  TiltOut = 0x4,
  TiltFixed = 0x8,
  LoadedLowPriority = 0x10,
  DataInM2 = 0x20,
  Alias = 0x40,
  Blended = 0x80,
  StoredInModel = 0x100,
  SplitBlendTimes = 0x200,
  Legion0x800 = 0x800,
};

enum class MaterialFlags : u16 {
  Unlit = 0x1,
  Unfogged = 0x2,
  TwoSided = 0x4,
  DepthTest = 0x8,
  DepthWrite = 0x10,
  NoCustomAlpha = 0x800,
};

enum class BoneFlags : u32 {
  IgnoreParentTranslate = 0x1,
  IgnoreParentScale = 0x2,
  IgnoreParentRotation = 0x4,
  SphericalBillboard = 0x8,
  CylindricalBillboardLockX = 0x10,
  CylindricalBillboardLockY = 0x20,
  CylindricalBillboardLockZ = 0x40,
  Transformed = 0x200,
  KinematicBone = 0x400,
  HelmetAnimScaled = 0x1000,
  SequenceId = 0x2000,
};

// Sequence flags that keep a sequence's track data out of an .anim file on write.
inline constexpr u32 sequence_in_image_mask = 0x170;
inline constexpr u32 sequence_alias_flag = 0x40;

// ---------------------------------------------------------------------------
// Plain records: in-memory layout = file layout, lists of them are block copies.

struct M2Loop {
  u32 timestamp = 0;
  friend bool operator==(const M2Loop&, const M2Loop&) = default;
};

struct M2Bounds {
  CAaBox extent;
  f32 radius = 0;
  friend bool operator==(const M2Bounds&, const M2Bounds&) = default;
};

struct M2SequenceFallback {
  i16 fallback_animation_id = 0;
  i16 flags = 0;
  friend bool operator==(const M2SequenceFallback&, const M2SequenceFallback&) = default;
};

struct M2Vertex {
  C3Vector pos;
  std::array<u8, 4> bone_weights{};
  std::array<u8, 4> bone_indices{};
  C3Vector normal;
  std::array<C2Vector, 2> tex_coords{};
  friend bool operator==(const M2Vertex&, const M2Vertex&) = default;
};

struct M2Material {
  u16 flags = 0;
  u16 blending_mode = 0;
  friend bool operator==(const M2Material&, const M2Material&) = default;
};

struct M2Box {
  C3Vector minimum;
  C3Vector maximum;
  friend bool operator==(const M2Box&, const M2Box&) = default;
};

// The raw integers of a 6.9 fixed-point pair.
struct M2Vec2FP69 {
  u16 x = 0;
  u16 y = 0;
  friend bool operator==(const M2Vec2FP69&, const M2Vec2FP69&) = default;
};

namespace detail {

// The three layouts of a sequence, keyed by the first era of each: global
// start and end timestamps and one blend time (1.12.1), an own duration
// (3.3.5), then split blend-in and blend-out times (6.0.3).
template <ClientVersion E>
struct M2Sequence {
  static constexpr bool global_timeline = E < versions::wotlk;
  static constexpr bool split_blend = versions::wod <= E;

  u16 id = 0;
  u16 variation_index = 0;
  [[no_unique_address]] era_member<global_timeline, u32, __LINE__> start_timestamp{};
  [[no_unique_address]] era_member<global_timeline, u32, __LINE__> end_timestamp{};
  [[no_unique_address]] era_member<!global_timeline, u32, __LINE__> duration{};
  f32 movespeed = 0;
  u32 flags = 0;
  i16 frequency = 0;
  u16 padding = 0;
  M2Range replay;
  [[no_unique_address]] era_member<!split_blend, u32, __LINE__> blend_time{};
  [[no_unique_address]] era_member<split_blend, u16, __LINE__> blend_time_in{};
  [[no_unique_address]] era_member<split_blend, u16, __LINE__> blend_time_out{};
  M2Bounds bounds;
  i16 variation_next = -1;
  u16 alias_next = 0;

  bool is_alias() const { return (flags & sequence_alias_flag) != 0; }
  bool owns_anim_file() const
    requires(!global_timeline)
  {
    return (flags & sequence_in_image_mask) == 0;
  }
  friend bool operator==(const M2Sequence&, const M2Sequence&) = default;
};

}  // namespace detail

// ---------------------------------------------------------------------------
// Member-wise records

struct M2Texture {
  u32 type = 0;
  u32 flags = 0;
  std::string filename;
  friend bool operator==(const M2Texture&, const M2Texture&) = default;
};

// A particle's sequence-independent ramp.
template <class T>
struct FBlock {
  std::vector<u16> timestamps;
  std::vector<T> keys;
  friend bool operator==(const FBlock&, const FBlock&) = default;
};

namespace detail {

template <ClientVersion E>
struct M2CompBone {
  i32 key_bone_id = -1;
  u32 flags = 0;
  i16 parent_bone = -1;
  u16 submesh_id = 0;
  [[no_unique_address]] era_member<(versions::tbc <= E), u32, __LINE__> bone_name_crc{};
  M2Track<C3Vector, track_era<E>> translation;
  // Raw quaternions in 1.12.1, compressed from 2.4.3 on.
  M2Track<std::conditional_t<(versions::tbc <= E), M2CompQuat, C4Quaternion>, track_era<E>> rotation;
  M2Track<C3Vector, track_era<E>> scale;
  C3Vector pivot;
  friend bool operator==(const M2CompBone&, const M2CompBone&) = default;
};

template <ClientVersion E>
struct M2Color {
  M2Track<C3Vector, track_era<E>> color;
  M2Track<fixed16, track_era<E>> alpha;
  friend bool operator==(const M2Color&, const M2Color&) = default;
};

template <ClientVersion E>
struct M2TextureWeight {
  M2Track<fixed16, track_era<E>> weight;
  friend bool operator==(const M2TextureWeight&, const M2TextureWeight&) = default;
};

template <ClientVersion E>
struct M2TextureFlipbook {
  M2Track<u16, track_era<E>> frames;
  friend bool operator==(const M2TextureFlipbook&, const M2TextureFlipbook&) = default;
};

template <ClientVersion E>
struct M2TextureTransform {
  M2Track<C3Vector, track_era<E>> translation;
  M2Track<C4Quaternion, track_era<E>> rotation;
  M2Track<C3Vector, track_era<E>> scaling;
  friend bool operator==(const M2TextureTransform&, const M2TextureTransform&) = default;
};

template <ClientVersion E>
struct M2Attachment {
  u32 id = 0;
  u16 bone = 0;
  u16 unknown = 0;
  C3Vector position;
  M2Track<u8, track_era<E>> animate_attached;
  friend bool operator==(const M2Attachment&, const M2Attachment&) = default;
};

template <ClientVersion E>
struct M2Event {
  u32 identifier = 0;
  u32 data = 0;
  u32 bone = 0;
  C3Vector position;
  M2TrackBase<track_era<E>> enabled;
  friend bool operator==(const M2Event&, const M2Event&) = default;
};

template <ClientVersion E>
struct M2Light {
  u16 type = 1;
  i16 bone = -1;
  C3Vector position;
  M2Track<C3Vector, track_era<E>> ambient_color;
  M2Track<float, track_era<E>> ambient_intensity;
  M2Track<C3Vector, track_era<E>> diffuse_color;
  M2Track<float, track_era<E>> diffuse_intensity;
  M2Track<float, track_era<E>> attenuation_start;
  M2Track<float, track_era<E>> attenuation_end;
  M2Track<u8, track_era<E>> visibility;
  friend bool operator==(const M2Light&, const M2Light&) = default;
};

template <ClientVersion E>
struct M2Camera;

// A static field of view after `type`.
template <ClientVersion E>
  requires(E < versions::cata)
struct M2Camera<E> {
  u32 type = 0;
  f32 fov = 0;
  f32 far_clip = 0;
  f32 near_clip = 0;
  M2Track<M2SplineKey<C3Vector>, track_era<E>> positions;
  C3Vector position_base;
  M2Track<M2SplineKey<C3Vector>, track_era<E>> target_position;
  C3Vector target_position_base;
  M2Track<M2SplineKey<float>, track_era<E>> roll;
  friend bool operator==(const M2Camera&, const M2Camera&) = default;
};

// The field of view became a spline track at the record's end.
template <ClientVersion E>
  requires(versions::cata <= E)
struct M2Camera<E> {
  u32 type = 0;
  f32 far_clip = 0;
  f32 near_clip = 0;
  M2Track<M2SplineKey<C3Vector>, versions::wotlk> positions;
  C3Vector position_base;
  M2Track<M2SplineKey<C3Vector>, versions::wotlk> target_position;
  C3Vector target_position_base;
  M2Track<M2SplineKey<float>, versions::wotlk> roll;
  M2Track<M2SplineKey<float>, versions::wotlk> fov;
  friend bool operator==(const M2Camera&, const M2Camera&) = default;
};

// The tail (priority plane and the two indices) is stored from 3.3.5 on;
// older layouts keep it in memory at its defaults.
template <ClientVersion E>
struct M2Ribbon {
  u32 ribbon_id = 0xFFFFFFFF;
  u32 bone_index = 0;
  C3Vector position;
  std::vector<u16> texture_indices;
  std::vector<u16> material_indices;
  M2Track<C3Vector, track_era<E>> color;
  M2Track<fixed16, track_era<E>> alpha;
  M2Track<float, track_era<E>> height_above;
  M2Track<float, track_era<E>> height_below;
  f32 edges_per_second = 0;
  f32 edge_lifetime = 0;
  f32 gravity = 0;
  u16 texture_rows = 0;
  u16 texture_cols = 0;
  M2Track<u16, track_era<E>> tex_slot;
  M2Track<u8, track_era<E>> visibility;
  i16 priority_plane = 0;
  i8 ribbon_color_index = 0;
  i8 texture_transform_lookup_index = 0;
  friend bool operator==(const M2Ribbon&, const M2Ribbon&) = default;
};

template <ClientVersion E>
struct M2Particle;

// 504 bytes; static colour, scale and UV ramps. 1.12.1 stores blending and
// emitter type as u16, 2.4.3 as u8 beside the ParticleColor index.
template <ClientVersion E>
  requires(E < versions::wotlk)
struct M2Particle<E> {
  static constexpr bool tbc = versions::tbc <= E;
  u32 particle_id = 0xFFFFFFFF;
  u32 flags = 0;
  C3Vector position;
  u16 bone_id = 0;
  u16 texture_id = 0;
  std::string geometry_model_filename;
  std::string recursion_model_filename;
  std::conditional_t<tbc, u8, u16> blending_type = 0;
  std::conditional_t<tbc, u8, u16> emitter_type = 0;
  [[no_unique_address]] era_member<tbc, u16, __LINE__> particle_color_index{};
  u8 particle_type = 0;
  u8 head_or_tail = 0;
  i16 priority_plane = 0;
  u16 rows = 0;
  u16 columns = 0;
  M2Track<float, versions::vanilla> emission_speed;
  M2Track<float, versions::vanilla> speed_variation;
  M2Track<float, versions::vanilla> vertical_range;
  M2Track<float, versions::vanilla> horizontal_range;
  M2Track<float, versions::vanilla> gravity;
  M2Track<float, versions::vanilla> lifespan;
  M2Track<float, versions::vanilla> emission_rate;
  M2Track<float, versions::vanilla> emission_area_width;
  M2Track<float, versions::vanilla> emission_area_length;
  M2Track<float, versions::vanilla> z_source;
  f32 mid_point = 0;
  std::array<CImVector, 3> color_values{};
  std::array<f32, 3> scale_values{};
  std::array<u16, 3> lifespan_uv_anim{};
  std::array<u16, 3> decay_uv_anim{};
  std::array<i16, 2> tail_uv_anim{};
  std::array<i16, 2> tail_decay_uv_anim{};
  f32 tail_length = 0;
  f32 twinkle_speed = 0;
  f32 twinkle_percent = 0;
  CRange twinkle_scale;
  f32 inherit_velocity_scale = 0;
  f32 drag = 0;
  f32 spin = 0;
  M2Box tumble;
  C3Vector wind_vector;
  f32 wind_time = 0;
  f32 follow_speed1 = 0;
  f32 follow_scale1 = 0;
  f32 follow_speed2 = 0;
  f32 follow_scale2 = 0;
  std::vector<C3Vector> spline_points;
  M2Track<u8, versions::vanilla> enabled_in;
  friend bool operator==(const M2Particle&, const M2Particle&) = default;
};

// 476 bytes in 3.3.5; 4.3.4 reads the two bytes at 44 as multi-texture
// scales and appends the multi-texture scroll values (492 bytes).
template <ClientVersion E>
  requires(versions::wotlk <= E)
struct M2Particle<E> {
  static constexpr bool cata = versions::cata <= E;
  u32 particle_id = 0xFFFFFFFF;
  u32 flags = 0;
  C3Vector position;
  u16 bone_id = 0;
  u16 texture_id = 0;
  std::string geometry_model_filename;
  std::string recursion_model_filename;
  u8 blending_type = 0;
  u8 emitter_type = 0;
  u16 particle_color_index = 0;
  [[no_unique_address]] era_member<!cata, u8, __LINE__> particle_type{};
  [[no_unique_address]] era_member<!cata, u8, __LINE__> head_or_tail{};
  [[no_unique_address]] era_member<cata, std::array<i8, 2>, __LINE__> multi_tex_scale{};
  i16 priority_plane = 0;
  u16 rows = 0;
  u16 columns = 0;
  M2Track<float, versions::wotlk> emission_speed;
  M2Track<float, versions::wotlk> speed_variation;
  M2Track<float, versions::wotlk> vertical_range;
  M2Track<float, versions::wotlk> horizontal_range;
  M2Track<float, versions::wotlk> gravity;
  M2Track<float, versions::wotlk> lifespan;
  f32 lifespan_variation = 0;
  M2Track<float, versions::wotlk> emission_rate;
  f32 emission_rate_variation = 0;
  M2Track<float, versions::wotlk> emission_area_width;
  M2Track<float, versions::wotlk> emission_area_length;
  M2Track<float, versions::wotlk> z_source;
  FBlock<C3Vector> color_track;
  FBlock<fixed16> alpha_track;
  FBlock<C2Vector> scale_track;
  C2Vector scale_vary;
  FBlock<u16> head_uv_anim;
  FBlock<u16> tail_uv_anim;
  f32 tail_length = 0;
  f32 twinkle_speed = 0;
  f32 twinkle_percent = 0;
  CRange twinkle_scale;
  f32 inherit_velocity_scale = 0;
  f32 drag = 0;
  f32 base_spin = 0;
  f32 base_spin_variation = 0;
  f32 spin_speed = 0;
  f32 spin_speed_variation = 0;
  M2Box tumble;
  C3Vector wind_vector;
  f32 wind_time = 0;
  f32 follow_speed1 = 0;
  f32 follow_scale1 = 0;
  f32 follow_speed2 = 0;
  f32 follow_scale2 = 0;
  std::vector<C3Vector> spline_points;
  M2Track<u8, versions::wotlk> enabled_in;
  [[no_unique_address]] era_member<cata, std::array<M2Vec2FP69, 2>, __LINE__> multi_tex_scroll_mid{};
  [[no_unique_address]] era_member<cata, std::array<M2Vec2FP69, 2>, __LINE__> multi_tex_scroll_range{};
  friend bool operator==(const M2Particle&, const M2Particle&) = default;
};

}  // namespace detail

}  // namespace ostrel::formats::m2::root::record

// Compile-time layout of the plain records: size, every field offset, and
// byte-wise copyable.
#define OSTREL_M2_PLAIN(T, SIZE) \
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) == (SIZE), #T " is copied as its file layout")
#define OSTREL_M2_AT(T, FIELD, OFFSET) static_assert(offsetof(T, FIELD) == (OFFSET), #T "::" #FIELD)

namespace ostrel::formats::m2::root::record {

OSTREL_M2_PLAIN(M2Loop, 4);
OSTREL_M2_PLAIN(M2Bounds, 28);
OSTREL_M2_AT(M2Bounds, radius, 24);
OSTREL_M2_PLAIN(M2SequenceFallback, 4);
OSTREL_M2_AT(M2SequenceFallback, flags, 2);
OSTREL_M2_PLAIN(M2Vertex, 48);
OSTREL_M2_AT(M2Vertex, bone_weights, 12);
OSTREL_M2_AT(M2Vertex, bone_indices, 16);
OSTREL_M2_AT(M2Vertex, normal, 20);
OSTREL_M2_AT(M2Vertex, tex_coords, 32);
OSTREL_M2_PLAIN(M2Material, 4);
OSTREL_M2_AT(M2Material, blending_mode, 2);
OSTREL_M2_PLAIN(M2Box, 24);
OSTREL_M2_AT(M2Box, maximum, 12);
OSTREL_M2_PLAIN(M2Vec2FP69, 4);
OSTREL_M2_AT(M2Vec2FP69, y, 2);

using SequenceVanilla = detail::M2Sequence<versions::vanilla>;
OSTREL_M2_PLAIN(SequenceVanilla, 68);
OSTREL_M2_AT(SequenceVanilla, variation_index, 2);
OSTREL_M2_AT(SequenceVanilla, start_timestamp, 4);
OSTREL_M2_AT(SequenceVanilla, end_timestamp, 8);
OSTREL_M2_AT(SequenceVanilla, movespeed, 12);
OSTREL_M2_AT(SequenceVanilla, flags, 16);
OSTREL_M2_AT(SequenceVanilla, frequency, 20);
OSTREL_M2_AT(SequenceVanilla, padding, 22);
OSTREL_M2_AT(SequenceVanilla, replay, 24);
OSTREL_M2_AT(SequenceVanilla, blend_time, 32);
OSTREL_M2_AT(SequenceVanilla, bounds, 36);
OSTREL_M2_AT(SequenceVanilla, variation_next, 64);
OSTREL_M2_AT(SequenceVanilla, alias_next, 66);

using SequenceWotlk = detail::M2Sequence<versions::wotlk>;
OSTREL_M2_PLAIN(SequenceWotlk, 64);
OSTREL_M2_AT(SequenceWotlk, variation_index, 2);
OSTREL_M2_AT(SequenceWotlk, duration, 4);
OSTREL_M2_AT(SequenceWotlk, movespeed, 8);
OSTREL_M2_AT(SequenceWotlk, flags, 12);
OSTREL_M2_AT(SequenceWotlk, frequency, 16);
OSTREL_M2_AT(SequenceWotlk, padding, 18);
OSTREL_M2_AT(SequenceWotlk, replay, 20);
OSTREL_M2_AT(SequenceWotlk, blend_time, 28);
OSTREL_M2_AT(SequenceWotlk, bounds, 32);
OSTREL_M2_AT(SequenceWotlk, variation_next, 60);
OSTREL_M2_AT(SequenceWotlk, alias_next, 62);

using SequenceWod = detail::M2Sequence<versions::wod>;
OSTREL_M2_PLAIN(SequenceWod, 64);
OSTREL_M2_AT(SequenceWod, variation_index, 2);
OSTREL_M2_AT(SequenceWod, duration, 4);
OSTREL_M2_AT(SequenceWod, movespeed, 8);
OSTREL_M2_AT(SequenceWod, flags, 12);
OSTREL_M2_AT(SequenceWod, frequency, 16);
OSTREL_M2_AT(SequenceWod, padding, 18);
OSTREL_M2_AT(SequenceWod, replay, 20);
OSTREL_M2_AT(SequenceWod, blend_time_in, 28);
OSTREL_M2_AT(SequenceWod, blend_time_out, 30);
OSTREL_M2_AT(SequenceWod, bounds, 32);
OSTREL_M2_AT(SequenceWod, variation_next, 60);
OSTREL_M2_AT(SequenceWod, alias_next, 62);

}  // namespace ostrel::formats::m2::root::record

// ---------------------------------------------------------------------------
// Member tables

namespace ostrel::formats::m2 {

template <>
struct MemberTable<root::record::M2Loop> {
  using R = root::record::M2Loop;
  static constexpr bool plain = true;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(timestamp));
};

template <>
struct MemberTable<root::record::M2Bounds> {
  using R = root::record::M2Bounds;
  static constexpr bool plain = true;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(extent), OSTREL_M2_F(radius));
};

template <>
struct MemberTable<root::record::M2SequenceFallback> {
  using R = root::record::M2SequenceFallback;
  static constexpr bool plain = true;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(fallback_animation_id), OSTREL_M2_F(flags));
};

template <>
struct MemberTable<root::record::M2Vertex> {
  using R = root::record::M2Vertex;
  static constexpr bool plain = true;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(pos), OSTREL_M2_F(bone_weights),
                                                OSTREL_M2_F(bone_indices), OSTREL_M2_F(normal), OSTREL_M2_F(tex_coords));
};

template <>
struct MemberTable<root::record::M2Material> {
  using R = root::record::M2Material;
  static constexpr bool plain = true;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(flags), OSTREL_M2_F(blending_mode));
};

template <>
struct MemberTable<root::record::M2Box> {
  using R = root::record::M2Box;
  static constexpr bool plain = true;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(minimum), OSTREL_M2_F(maximum));
};

template <>
struct MemberTable<root::record::M2Vec2FP69> {
  using R = root::record::M2Vec2FP69;
  static constexpr bool plain = true;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(x), OSTREL_M2_F(y));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Sequence<E>> {
  using R = root::record::detail::M2Sequence<E>;
  static constexpr bool plain = true;
  static constexpr bool global = R::global_timeline, split = R::split_blend;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(id), OSTREL_M2_F(variation_index), OSTREL_M2_ROW_IF(global, OSTREL_M2_F(start_timestamp)),
      OSTREL_M2_ROW_IF(global, OSTREL_M2_F(end_timestamp)), OSTREL_M2_ROW_IF(!global, OSTREL_M2_F(duration)),
      OSTREL_M2_F(movespeed), OSTREL_M2_F(flags), OSTREL_M2_F(frequency), OSTREL_M2_F(padding), OSTREL_M2_F(replay),
      OSTREL_M2_ROW_IF(!split, OSTREL_M2_F(blend_time)), OSTREL_M2_ROW_IF(split, OSTREL_M2_F(blend_time_in)),
      OSTREL_M2_ROW_IF(split, OSTREL_M2_F(blend_time_out)), OSTREL_M2_F(bounds), OSTREL_M2_F(variation_next),
      OSTREL_M2_F(alias_next));
};

template <>
struct MemberTable<root::record::M2Texture> {
  using R = root::record::M2Texture;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(type), OSTREL_M2_F(flags), OSTREL_M2_F(filename));
};

template <class T>
struct MemberTable<root::record::FBlock<T>> {
  using R = root::record::FBlock<T>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(timestamps), OSTREL_M2_F(keys));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2CompBone<E>> {
  using R = root::record::detail::M2CompBone<E>;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(key_bone_id), OSTREL_M2_F(flags), OSTREL_M2_F(parent_bone), OSTREL_M2_F(submesh_id),
      OSTREL_M2_ROW_IF(versions::tbc <= E, OSTREL_M2_F(bone_name_crc)), OSTREL_M2_F(translation),
      OSTREL_M2_F(rotation), OSTREL_M2_F(scale), OSTREL_M2_F(pivot));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Color<E>> {
  using R = root::record::detail::M2Color<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(color), OSTREL_M2_F(alpha));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2TextureWeight<E>> {
  using R = root::record::detail::M2TextureWeight<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(weight));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2TextureFlipbook<E>> {
  using R = root::record::detail::M2TextureFlipbook<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(frames));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2TextureTransform<E>> {
  using R = root::record::detail::M2TextureTransform<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(translation), OSTREL_M2_F(rotation), OSTREL_M2_F(scaling));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Attachment<E>> {
  using R = root::record::detail::M2Attachment<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(id), OSTREL_M2_F(bone), OSTREL_M2_F(unknown),
                                                OSTREL_M2_F(position), OSTREL_M2_F(animate_attached));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Event<E>> {
  using R = root::record::detail::M2Event<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(identifier), OSTREL_M2_F(data), OSTREL_M2_F(bone),
                                                OSTREL_M2_F(position), OSTREL_M2_F(enabled));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Light<E>> {
  using R = root::record::detail::M2Light<E>;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(type), OSTREL_M2_F(bone), OSTREL_M2_F(position), OSTREL_M2_F(ambient_color),
      OSTREL_M2_F(ambient_intensity), OSTREL_M2_F(diffuse_color), OSTREL_M2_F(diffuse_intensity),
      OSTREL_M2_F(attenuation_start), OSTREL_M2_F(attenuation_end), OSTREL_M2_F(visibility));
};

template <ClientVersion E>
  requires(E < versions::cata)
struct MemberTable<root::record::detail::M2Camera<E>> {
  using R = root::record::detail::M2Camera<E>;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(type), OSTREL_M2_F(fov), OSTREL_M2_F(far_clip), OSTREL_M2_F(near_clip), OSTREL_M2_F(positions),
      OSTREL_M2_F(position_base), OSTREL_M2_F(target_position), OSTREL_M2_F(target_position_base), OSTREL_M2_F(roll));
};

template <ClientVersion E>
  requires(versions::cata <= E)
struct MemberTable<root::record::detail::M2Camera<E>> {
  using R = root::record::detail::M2Camera<E>;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(type), OSTREL_M2_F(far_clip), OSTREL_M2_F(near_clip), OSTREL_M2_F(positions),
      OSTREL_M2_F(position_base), OSTREL_M2_F(target_position), OSTREL_M2_F(target_position_base), OSTREL_M2_F(roll),
      OSTREL_M2_F(fov));
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Ribbon<E>> {
  using R = root::record::detail::M2Ribbon<E>;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(ribbon_id), OSTREL_M2_F(bone_index), OSTREL_M2_F(position), OSTREL_M2_F(texture_indices),
      OSTREL_M2_F(material_indices), OSTREL_M2_F(color), OSTREL_M2_F(alpha), OSTREL_M2_F(height_above),
      OSTREL_M2_F(height_below), OSTREL_M2_F(edges_per_second), OSTREL_M2_F(edge_lifetime), OSTREL_M2_F(gravity),
      OSTREL_M2_F(texture_rows), OSTREL_M2_F(texture_cols), OSTREL_M2_F(tex_slot), OSTREL_M2_F(visibility),
      OSTREL_M2_ROW_IF(versions::wotlk <= E, OSTREL_M2_F(priority_plane)),
      OSTREL_M2_ROW_IF(versions::wotlk <= E, OSTREL_M2_F(ribbon_color_index)),
      OSTREL_M2_ROW_IF(versions::wotlk <= E, OSTREL_M2_F(texture_transform_lookup_index)));
};

template <ClientVersion E>
  requires(E < versions::wotlk)
struct MemberTable<root::record::detail::M2Particle<E>> {
  using R = root::record::detail::M2Particle<E>;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(particle_id), OSTREL_M2_F(flags), OSTREL_M2_F(position), OSTREL_M2_F(bone_id),
      OSTREL_M2_F(texture_id), OSTREL_M2_F(geometry_model_filename), OSTREL_M2_F(recursion_model_filename),
      OSTREL_M2_F(blending_type), OSTREL_M2_F(emitter_type),
      OSTREL_M2_ROW_IF(R::tbc, OSTREL_M2_F(particle_color_index)), OSTREL_M2_F(particle_type),
      OSTREL_M2_F(head_or_tail), OSTREL_M2_F(priority_plane), OSTREL_M2_F(rows), OSTREL_M2_F(columns),
      OSTREL_M2_F(emission_speed), OSTREL_M2_F(speed_variation), OSTREL_M2_F(vertical_range),
      OSTREL_M2_F(horizontal_range), OSTREL_M2_F(gravity), OSTREL_M2_F(lifespan), OSTREL_M2_F(emission_rate),
      OSTREL_M2_F(emission_area_width), OSTREL_M2_F(emission_area_length), OSTREL_M2_F(z_source),
      OSTREL_M2_F(mid_point), OSTREL_M2_F(color_values), OSTREL_M2_F(scale_values), OSTREL_M2_F(lifespan_uv_anim),
      OSTREL_M2_F(decay_uv_anim), OSTREL_M2_F(tail_uv_anim), OSTREL_M2_F(tail_decay_uv_anim),
      OSTREL_M2_F(tail_length), OSTREL_M2_F(twinkle_speed), OSTREL_M2_F(twinkle_percent), OSTREL_M2_F(twinkle_scale),
      OSTREL_M2_F(inherit_velocity_scale), OSTREL_M2_F(drag), OSTREL_M2_F(spin), OSTREL_M2_F(tumble),
      OSTREL_M2_F(wind_vector), OSTREL_M2_F(wind_time), OSTREL_M2_F(follow_speed1), OSTREL_M2_F(follow_scale1),
      OSTREL_M2_F(follow_speed2), OSTREL_M2_F(follow_scale2), OSTREL_M2_F(spline_points), OSTREL_M2_F(enabled_in));
};

template <ClientVersion E>
  requires(versions::wotlk <= E)
struct MemberTable<root::record::detail::M2Particle<E>> {
  using R = root::record::detail::M2Particle<E>;
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(particle_id), OSTREL_M2_F(flags), OSTREL_M2_F(position), OSTREL_M2_F(bone_id),
      OSTREL_M2_F(texture_id), OSTREL_M2_F(geometry_model_filename), OSTREL_M2_F(recursion_model_filename),
      OSTREL_M2_F(blending_type), OSTREL_M2_F(emitter_type), OSTREL_M2_F(particle_color_index),
      OSTREL_M2_ROW_IF(!R::cata, OSTREL_M2_F(particle_type)),
      OSTREL_M2_ROW_IF(!R::cata, OSTREL_M2_F(head_or_tail)),
      OSTREL_M2_ROW_IF(R::cata, OSTREL_M2_F(multi_tex_scale)), OSTREL_M2_F(priority_plane),
      OSTREL_M2_F(rows), OSTREL_M2_F(columns), OSTREL_M2_F(emission_speed), OSTREL_M2_F(speed_variation),
      OSTREL_M2_F(vertical_range), OSTREL_M2_F(horizontal_range), OSTREL_M2_F(gravity), OSTREL_M2_F(lifespan),
      OSTREL_M2_F(lifespan_variation), OSTREL_M2_F(emission_rate), OSTREL_M2_F(emission_rate_variation),
      OSTREL_M2_F(emission_area_width), OSTREL_M2_F(emission_area_length), OSTREL_M2_F(z_source),
      OSTREL_M2_F(color_track), OSTREL_M2_F(alpha_track), OSTREL_M2_F(scale_track), OSTREL_M2_F(scale_vary),
      OSTREL_M2_F(head_uv_anim), OSTREL_M2_F(tail_uv_anim), OSTREL_M2_F(tail_length), OSTREL_M2_F(twinkle_speed),
      OSTREL_M2_F(twinkle_percent), OSTREL_M2_F(twinkle_scale), OSTREL_M2_F(inherit_velocity_scale),
      OSTREL_M2_F(drag), OSTREL_M2_F(base_spin), OSTREL_M2_F(base_spin_variation), OSTREL_M2_F(spin_speed),
      OSTREL_M2_F(spin_speed_variation), OSTREL_M2_F(tumble), OSTREL_M2_F(wind_vector), OSTREL_M2_F(wind_time),
      OSTREL_M2_F(follow_speed1), OSTREL_M2_F(follow_scale1), OSTREL_M2_F(follow_speed2), OSTREL_M2_F(follow_scale2),
      OSTREL_M2_F(spline_points), OSTREL_M2_F(enabled_in),
      OSTREL_M2_ROW_IF(R::cata, OSTREL_M2_F(multi_tex_scroll_mid)),
      OSTREL_M2_ROW_IF(R::cata, OSTREL_M2_F(multi_tex_scroll_range)));
};

// The file layouts and strides these tables must give are asserted where
// the records' walks are instantiated (records_vanilla.cpp, records_wotlk.cpp).

}  // namespace ostrel::formats::m2

// The member-wise records, as X(type): pre-3.3.5 layouts and those of 3.3.5 on.
#define OSTREL_M2_VANILLA_RECORDS(X)                                 \
  X(root::record::detail::M2CompBone<versions::vanilla>)             \
  X(root::record::detail::M2CompBone<versions::tbc>)                 \
  X(root::record::detail::M2Color<versions::vanilla>)                \
  X(root::record::detail::M2TextureWeight<versions::vanilla>)        \
  X(root::record::detail::M2TextureFlipbook<versions::vanilla>)      \
  X(root::record::detail::M2TextureTransform<versions::vanilla>)     \
  X(root::record::detail::M2Attachment<versions::vanilla>)           \
  X(root::record::detail::M2Event<versions::vanilla>)                \
  X(root::record::detail::M2Light<versions::vanilla>)                \
  X(root::record::detail::M2Camera<versions::vanilla>)               \
  X(root::record::detail::M2Ribbon<versions::vanilla>)               \
  X(root::record::detail::M2Particle<versions::vanilla>)             \
  X(root::record::detail::M2Particle<versions::tbc>)

#define OSTREL_M2_WOTLK_RECORDS(X)                               \
  X(root::record::M2Texture)                                     \
  X(root::record::FBlock<common::C3Vector>)                      \
  X(root::record::FBlock<common::fixed16>)                       \
  X(root::record::FBlock<common::C2Vector>)                      \
  X(root::record::FBlock<u16>)                                   \
  X(root::record::detail::M2CompBone<versions::wotlk>)           \
  X(root::record::detail::M2Color<versions::wotlk>)              \
  X(root::record::detail::M2TextureWeight<versions::wotlk>)      \
  X(root::record::detail::M2TextureTransform<versions::wotlk>)   \
  X(root::record::detail::M2Attachment<versions::wotlk>)         \
  X(root::record::detail::M2Event<versions::wotlk>)              \
  X(root::record::detail::M2Light<versions::wotlk>)              \
  X(root::record::detail::M2Camera<versions::wotlk>)             \
  X(root::record::detail::M2Camera<versions::cata>)              \
  X(root::record::detail::M2Ribbon<versions::wotlk>)             \
  X(root::record::detail::M2Particle<versions::wotlk>)           \
  X(root::record::detail::M2Particle<versions::cata>)

namespace ostrel::formats::m2::detail {
OSTREL_M2_VANILLA_RECORDS(OSTREL_M2_EXTERN_RECORD)
OSTREL_M2_WOTLK_RECORDS(OSTREL_M2_EXTERN_RECORD)
}  // namespace ostrel::formats::m2::detail
