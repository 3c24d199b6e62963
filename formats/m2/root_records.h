/*
 * Defines the in-memory records of an M2 root and, for each of them, the compile-time table of
 * members that reading and writing walk. A record's field list is a macro expanded twice: once
 * inside the struct to declare its members and once inside a MemberTable specialization to build
 * its rows, so the two cannot drift apart. Tables marked plain belong to structs that are byte
 * images of the file, pinned by size and offset assertions; the other records hold strings,
 * vectors or tracks and are handled member by member. Differences between eras are settled at
 * compile time from the parameter E. Structs come first, then their tables, then the lists of
 * record types that are expanded at the very end.
 */
#pragma once
// The records of an M2 root, in every layout from 1.12.1 to 7.3.5. The
// member-wise records are templates over their layout era; each lists its
// fields once (field_list.h), where layouts differ as era fields or fields
// stored only from some era on.
#include <array>
#include <string>

#include "formats/m2/field_list.h"
#include "formats/m2/tracks.h"

namespace ostrel::formats::m2::root::record {

// M2Sequence keeps its flags as a plain u32, so bits that have no name here, such as 0x400, stay
// in a record unchanged. Testing a record against one of these names needs a cast, because a
// scoped enum does not convert to its integer type by itself.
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

// The underlying type has the width of M2Material::flags. Bits 0x20 to 0x400 have no name here,
// but the record stores the whole u16 and keeps them.
enum class MaterialFlags : u16 {
  Unlit = 0x1,
  Unfogged = 0x2,
  TwoSided = 0x4,
  DepthTest = 0x8,
  DepthWrite = 0x10,
  NoCustomAlpha = 0x800,
};

// Each billboard mode has a bit of its own, so a test for any billboarding has to cover 0x8, 0x10,
// 0x20 and 0x40 together, which is mask 0x78.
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
// The same bit as SequenceFlags::Alias, and also part of the mask above: 0x170 is 0x100 + 0x40 +
// 0x20 + 0x10. An alias therefore never counts as owning an .anim file.
inline constexpr u32 sequence_alias_flag = 0x40;

// ---------------------------------------------------------------------------
// Plain records: in-memory layout = file layout, lists of them are block copies.

#define OSTREL_M2_LOOP_FIELDS(M) \
  M##_FIELD(timestamp, 0, u32)
struct M2Loop {
  // The argument is a name prefix. M##_FIELD pastes to OSTREL_M2_DECLARE_FIELD here and to a row
  // macro when the same list is expanded in the member table. An entry gives the member's name,
  // its initial value and its type, in that order.
  OSTREL_M2_LOOP_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Loop&, const M2Loop&) = default;
};

// An empty second argument is valid for the preprocessor and means that no explicit initial value
// is given. Class types such as CAaBox use it, while the scalars in these entries spell out their
// value.
#define OSTREL_M2_BOUNDS_FIELDS(M) \
  M##_FIELD(extent, , CAaBox)      \
  M##_FIELD(radius, 0, f32)
struct M2Bounds {
  OSTREL_M2_BOUNDS_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Bounds&, const M2Bounds&) = default;
};

// Both members are signed 16-bit values, flags included, so code that tests a high bit should mind
// the sign extension when the value is promoted to int.
#define OSTREL_M2_SEQUENCE_FALLBACK_FIELDS(M) \
  M##_FIELD(fallback_animation_id, 0, i16)    \
  M##_FIELD(flags, 0, i16)
struct M2SequenceFallback {
  OSTREL_M2_SEQUENCE_FALLBACK_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2SequenceFallback&, const M2SequenceFallback&) = default;
};

// The type stands last in an entry because it may contain commas: std::array<u8, 4> reaches the
// field macro as two arguments, which only a variadic tail can put back together. An initial value
// has no such room and must be free of top-level commas.
#define OSTREL_M2_VERTEX_FIELDS(M)                 \
  M##_FIELD(pos, , C3Vector)                       \
  M##_FIELD(bone_weights, , std::array<u8, 4>)     \
  M##_FIELD(bone_indices, , std::array<u8, 4>)     \
  M##_FIELD(normal, , C3Vector)                    \
  M##_FIELD(tex_coords, , std::array<C2Vector, 2>)
// The bytes add up without gaps: 12 + 4 + 4 + 12 + 16 = 48. The weights and the bone indices are
// parallel arrays, so entry i of one belongs to entry i of the other and both must be reordered
// together.
struct M2Vertex {
  OSTREL_M2_VERTEX_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Vertex&, const M2Vertex&) = default;
};

#define OSTREL_M2_MATERIAL_FIELDS(M) \
  M##_FIELD(flags, 0, u16)           \
  M##_FIELD(blending_mode, 0, u16)
struct M2Material {
  OSTREL_M2_MATERIAL_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Material&, const M2Material&) = default;
};

// Six floats in file order, the minimum corner first. M2Particle embeds this record as its tumble
// member.
#define OSTREL_M2_BOX_FIELDS(M)  \
  M##_FIELD(minimum, , C3Vector) \
  M##_FIELD(maximum, , C3Vector)
struct M2Box {
  OSTREL_M2_BOX_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Box&, const M2Box&) = default;
};

// The raw integers of a 6.9 fixed-point pair.
#define OSTREL_M2_VEC2FP69_FIELDS(M) \
  M##_FIELD(x, 0, u16)               \
  M##_FIELD(y, 0, u16)
// With nine fraction bits one step is 1/512, so a raw 768 stands for 1.5. Keeping the integers
// means a value read and written back goes through no floating-point rounding.
struct M2Vec2FP69 {
  OSTREL_M2_VEC2FP69_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Vec2FP69&, const M2Vec2FP69&) = default;
};

namespace detail {

// The three layouts of a sequence, keyed by the first era of each: global
// start and end timestamps and one blend time (1.12.1), an own duration
// (3.3.5), then split blend-in and blend-out times (6.0.3).
#define OSTREL_M2_SEQUENCE_FIELDS(M)                   \
  M##_FIELD(id, 0, u16)                                \
  M##_FIELD(variation_index, 0, u16)                   \
  M##_ERA_FIELD(global_timeline, start_timestamp, u32) \
  M##_ERA_FIELD(global_timeline, end_timestamp, u32)   \
  M##_ERA_FIELD(!global_timeline, duration, u32)       \
  M##_FIELD(movespeed, 0, f32)                         \
  M##_FIELD(flags, 0, u32)                             \
  M##_FIELD(frequency, 0, i16)                         \
  M##_FIELD(padding, 0, u16)                           \
  M##_FIELD(replay, , M2Range)                         \
  M##_ERA_FIELD(!split_blend, blend_time, u32)         \
  M##_ERA_FIELD(split_blend, blend_time_in, u16)       \
  M##_ERA_FIELD(split_blend, blend_time_out, u16)      \
  M##_FIELD(bounds, , M2Bounds)                        \
  M##_FIELD(variation_next, -1, i16)                   \
  M##_FIELD(alias_next, 0, u16)
// Members are declared in file order, because lists of sequences are copied as blocks. Moving an
// entry of the list moves bytes in the file image, not just the source text.
template <ClientVersion E>
struct M2Sequence {
  // True for 1.12.1 and 2.4.3, which share one layout. Both constants have to stand before the
  // field expansion, since the type of a member can only use names already declared in the class.
  static constexpr bool global_timeline = E < versions::wotlk;
  // Splitting the blend time does not change the size: two u16 values take the place of one u32.
  static constexpr bool split_blend = versions::wod <= E;

  // An era field whose condition is false takes no room in the struct; the sizes asserted further
  // down (68, 64 and 64 bytes) leave no space for it. Code shared between eras must check the
  // constants above before it uses such a field.
  OSTREL_M2_SEQUENCE_FIELDS(OSTREL_M2_DECLARE)

  bool is_alias() const { return (flags & sequence_alias_flag) != 0; }
  // Looks at the flags alone. Flags of 0x1 give true, as no bit of the mask is set; 0x21 gives
  // false because of 0x20. The constraint removes the method from the layouts with a global
  // timeline, so calling it there fails to compile instead of returning a meaningless answer.
  bool owns_anim_file() const
    requires(!global_timeline)
  {
    return (flags & sequence_in_image_mask) == 0;
  }
  // Compares by value, member by member, not byte by byte. A NaN in a float member makes a record
  // unequal even to itself, while 0.0 and -0.0 count as equal, so equality here is not proof of
  // identical file bytes.
  friend bool operator==(const M2Sequence&, const M2Sequence&) = default;
};

}  // namespace detail

// ---------------------------------------------------------------------------
// Member-wise records

#define OSTREL_M2_TEXTURE_FIELDS(M)  \
  M##_FIELD(type, 0, u32)            \
  M##_FIELD(flags, 0, u32)           \
  M##_FIELD(filename, , std::string)
// Holds a std::string, so unlike the records above it cannot be copied as a block and its table is
// not marked plain. It takes no era parameter because its fields are the same in every layout.
struct M2Texture {
  OSTREL_M2_TEXTURE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Texture&, const M2Texture&) = default;
};

// A particle's sequence-independent ramp.
#define OSTREL_M2_FBLOCK_FIELDS(M)          \
  M##_FIELD(timestamps, , std::vector<u16>) \
  M##_FIELD(keys, , std::vector<T>)
// The two vectors are parallel: the time at index i belongs to the key at index i, so code that
// adds or removes an entry must change both. There is no level per sequence as in a track, which
// is what makes the ramp independent of the running sequence.
template <class T>
struct FBlock {
  OSTREL_M2_FBLOCK_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const FBlock&, const FBlock&) = default;
};

namespace detail {

// The checksum is the one member that exists only in some eras. It moves all that follows: the
// fields before the first track take 4 + 4 + 2 + 2 = 12 bytes in 1.12.1 and 16 from 2.4.3 on.
#define OSTREL_M2_COMP_BONE_FIELDS(M)                                                                              \
  M##_FIELD(key_bone_id, -1, i32)                                                                                  \
  M##_FIELD(flags, 0, u32)                                                                                         \
  M##_FIELD(parent_bone, -1, i16)                                                                                  \
  M##_FIELD(submesh_id, 0, u16)                                                                                    \
  M##_ERA_FIELD((versions::tbc <= E), bone_name_crc, u32)                                                          \
  M##_FIELD(translation, , M2Track<C3Vector, track_era<E>>)                                                        \
  /* Raw quaternions in 1.12.1, compressed from 2.4.3 on. */                                                       \
  M##_FIELD(rotation, , M2Track<std::conditional_t<(versions::tbc <= E), M2CompQuat, C4Quaternion>, track_era<E>>) \
  M##_FIELD(scale, , M2Track<C3Vector, track_era<E>>)                                                              \
  M##_FIELD(pivot, , C3Vector)
// Both changes fall between 1.12.1 and 2.4.3, so those two eras need separate instantiations of
// this record even though both come before 3.3.5. The parent index is signed and starts at -1, so
// a fresh bone does not claim bone 0 as its parent.
template <ClientVersion E>
struct M2CompBone {
  OSTREL_M2_COMP_BONE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2CompBone&, const M2CompBone&) = default;
};

// Colour and alpha are separate tracks, each with its own keys. Code that edits one must not
// assume that the other has a key at the same index.
#define OSTREL_M2_COLOR_FIELDS(M)                     \
  M##_FIELD(color, , M2Track<C3Vector, track_era<E>>) \
  M##_FIELD(alpha, , M2Track<fixed16, track_era<E>>)
template <ClientVersion E>
struct M2Color {
  OSTREL_M2_COLOR_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Color&, const M2Color&) = default;
};

// A list of a single track still needs the era parameter, because the layout of the track itself
// depends on it through track_era.
#define OSTREL_M2_TEXTURE_WEIGHT_FIELDS(M)            \
  M##_FIELD(weight, , M2Track<fixed16, track_era<E>>)
template <ClientVersion E>
struct M2TextureWeight {
  OSTREL_M2_TEXTURE_WEIGHT_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2TextureWeight&, const M2TextureWeight&) = default;
};

// Frames are whole u16 values, not the fixed16 used for weights and alpha, so the two kinds of
// track are different types and cannot be exchanged.
#define OSTREL_M2_TEXTURE_FLIPBOOK_FIELDS(M)      \
  M##_FIELD(frames, , M2Track<u16, track_era<E>>)
template <ClientVersion E>
struct M2TextureFlipbook {
  OSTREL_M2_TEXTURE_FLIPBOOK_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2TextureFlipbook&, const M2TextureFlipbook&) = default;
};

// The rotation stays a full C4Quaternion in every era, unlike the bone rotation, which changes to
// M2CompQuat from 2.4.3 on. Code that handles both cannot share one key type.
#define OSTREL_M2_TEXTURE_TRANSFORM_FIELDS(M)                \
  M##_FIELD(translation, , M2Track<C3Vector, track_era<E>>)  \
  M##_FIELD(rotation, , M2Track<C4Quaternion, track_era<E>>) \
  M##_FIELD(scaling, , M2Track<C3Vector, track_era<E>>)
template <ClientVersion E>
struct M2TextureTransform {
  OSTREL_M2_TEXTURE_TRANSFORM_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2TextureTransform&, const M2TextureTransform&) = default;
};

// The bone index is a u16 here, next to a second u16 that is carried along as it was read. The
// pair fills four bytes, so the position starts at offset 8 of the record.
#define OSTREL_M2_ATTACHMENT_FIELDS(M)                     \
  M##_FIELD(id, 0, u32)                                    \
  M##_FIELD(bone, 0, u16)                                  \
  M##_FIELD(unknown, 0, u16)                               \
  M##_FIELD(position, , C3Vector)                          \
  M##_FIELD(animate_attached, , M2Track<u8, track_era<E>>)
template <ClientVersion E>
struct M2Attachment {
  OSTREL_M2_ATTACHMENT_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Attachment&, const M2Attachment&) = default;
};

// The track is an M2TrackBase, which takes no value type: an event is keyed in time but has no
// value per key. The bone index is a full u32 here, while attachments and particles use u16 and
// bones and lights use i16.
#define OSTREL_M2_EVENT_FIELDS(M)                 \
  M##_FIELD(identifier, 0, u32)                   \
  M##_FIELD(data, 0, u32)                         \
  M##_FIELD(bone, 0, u32)                         \
  M##_FIELD(position, , C3Vector)                 \
  M##_FIELD(enabled, , M2TrackBase<track_era<E>>)
template <ClientVersion E>
struct M2Event {
  OSTREL_M2_EVENT_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Event&, const M2Event&) = default;
};

// A default light is not all zeros: the type starts at 1 and the bone at -1, which needs the
// signed type. Clearing a record bytewise would lose both values, quite apart from damaging its
// tracks.
#define OSTREL_M2_LIGHT_FIELDS(M)                              \
  M##_FIELD(type, 1, u16)                                      \
  M##_FIELD(bone, -1, i16)                                     \
  M##_FIELD(position, , C3Vector)                              \
  M##_FIELD(ambient_color, , M2Track<C3Vector, track_era<E>>)  \
  M##_FIELD(ambient_intensity, , M2Track<float, track_era<E>>) \
  M##_FIELD(diffuse_color, , M2Track<C3Vector, track_era<E>>)  \
  M##_FIELD(diffuse_intensity, , M2Track<float, track_era<E>>) \
  M##_FIELD(attenuation_start, , M2Track<float, track_era<E>>) \
  M##_FIELD(attenuation_end, , M2Track<float, track_era<E>>)   \
  M##_FIELD(visibility, , M2Track<u8, track_era<E>>)
template <ClientVersion E>
struct M2Light {
  OSTREL_M2_LIGHT_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Light&, const M2Light&) = default;
};

// Before 4.3.4 the field of view is a static float after `type`; from
// 4.3.4 on it is a spline track at the record's end.
#define OSTREL_M2_CAMERA_FIELDS(M)                                           \
  M##_FIELD(type, 0, u32)                                                    \
  M##_PLACED_WHEN(!spline_fov, fov)                                          \
  M##_FIELD(far_clip, 0, f32)                                                \
  M##_FIELD(near_clip, 0, f32)                                               \
  M##_FIELD(positions, , M2Track<M2SplineKey<C3Vector>, track_era<E>>)       \
  M##_FIELD(position_base, , C3Vector)                                       \
  M##_FIELD(target_position, , M2Track<M2SplineKey<C3Vector>, track_era<E>>) \
  M##_FIELD(target_position_base, , C3Vector)                                \
  M##_FIELD(roll, , M2Track<M2SplineKey<float>, track_era<E>>)               \
  M##_STORED_WHEN(spline_fov, fov, , fov_type)
template <ClientVersion E>
struct M2Camera {
  // Has to come before fov_type and the field expansion, which both depend on it. The table of
  // this record repeats the constant under the same name.
  static constexpr bool spline_fov = versions::cata <= E;
  using fov_type = std::conditional_t<spline_fov, M2Track<M2SplineKey<float>, track_era<E>>, f32>;
  // The list names fov twice, but a struct can declare it only once. The entry with the type and
  // initial value does that, and the placed entry only gives the position for the older layouts.
  // In memory fov is thus the last member in every era, whereas in files before 4.3.4 it follows
  // type, leaving 16 bytes ahead of the first track instead of 12.
  OSTREL_M2_CAMERA_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Camera&, const M2Camera&) = default;
};

// The tail (priority plane and the two indices) is stored from 3.3.5 on;
// older layouts keep it in memory at its defaults.
#define OSTREL_M2_RIBBON_FIELDS(M)                                             \
  M##_FIELD(ribbon_id, 0xFFFFFFFF, u32)                                        \
  M##_FIELD(bone_index, 0, u32)                                                \
  M##_FIELD(position, , C3Vector)                                              \
  M##_FIELD(texture_indices, , std::vector<u16>)                               \
  M##_FIELD(material_indices, , std::vector<u16>)                              \
  M##_FIELD(color, , M2Track<C3Vector, track_era<E>>)                          \
  M##_FIELD(alpha, , M2Track<fixed16, track_era<E>>)                           \
  M##_FIELD(height_above, , M2Track<float, track_era<E>>)                      \
  M##_FIELD(height_below, , M2Track<float, track_era<E>>)                      \
  M##_FIELD(edges_per_second, 0, f32)                                          \
  M##_FIELD(edge_lifetime, 0, f32)                                             \
  M##_FIELD(gravity, 0, f32)                                                   \
  M##_FIELD(texture_rows, 0, u16)                                              \
  M##_FIELD(texture_cols, 0, u16)                                              \
  M##_FIELD(tex_slot, , M2Track<u16, track_era<E>>)                            \
  M##_FIELD(visibility, , M2Track<u8, track_era<E>>)                           \
  M##_STORED_WHEN(versions::wotlk <= E, priority_plane, 0, i16)                \
  M##_STORED_WHEN(versions::wotlk <= E, ribbon_color_index, 0, i8)             \
  M##_STORED_WHEN(versions::wotlk <= E, texture_transform_lookup_index, 0, i8)
// The three tail fields are members in every era, unlike true era fields, so shared code can read
// them without a check. They also take part in operator== everywhere: setting one in an older
// layout makes two ribbons differ although the file has no place for that value.
template <ClientVersion E>
struct M2Ribbon {
  OSTREL_M2_RIBBON_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Ribbon&, const M2Ribbon&) = default;
};

// 504 bytes before 3.3.5, with static colour, scale and UV ramps; 1.12.1
// stores blending and emitter type as u16, 2.4.3 as u8 beside the
// ParticleColor index. 476 bytes in 3.3.5, with the ramps as FBlocks; 4.3.4
// reads the two bytes at 44 as multi-texture scales and appends the
// multi-texture scroll values (492 bytes).
#define OSTREL_M2_PARTICLE_FIELDS(M)                                                      \
  M##_FIELD(particle_id, 0xFFFFFFFF, u32)                                                 \
  M##_FIELD(flags, 0, u32)                                                                \
  M##_FIELD(position, , C3Vector)                                                         \
  M##_FIELD(bone_id, 0, u16)                                                              \
  M##_FIELD(texture_id, 0, u16)                                                           \
  M##_FIELD(geometry_model_filename, , std::string)                                       \
  M##_FIELD(recursion_model_filename, , std::string)                                      \
  M##_FIELD(blending_type, 0, std::conditional_t<tbc, u8, u16>)                           \
  M##_FIELD(emitter_type, 0, std::conditional_t<tbc, u8, u16>)                            \
  M##_ERA_FIELD(tbc, particle_color_index, u16)                                           \
  M##_ERA_FIELD(!cata, particle_type, u8)                                                 \
  M##_ERA_FIELD(!cata, head_or_tail, u8)                                                  \
  M##_ERA_FIELD(cata, multi_tex_scale, std::array<i8, 2>)                                 \
  M##_FIELD(priority_plane, 0, i16)                                                       \
  M##_FIELD(rows, 0, u16)                                                                 \
  M##_FIELD(columns, 0, u16)                                                              \
  M##_FIELD(emission_speed, , M2Track<float, track_era<E>>)                               \
  M##_FIELD(speed_variation, , M2Track<float, track_era<E>>)                              \
  M##_FIELD(vertical_range, , M2Track<float, track_era<E>>)                               \
  M##_FIELD(horizontal_range, , M2Track<float, track_era<E>>)                             \
  M##_FIELD(gravity, , M2Track<float, track_era<E>>)                                      \
  M##_FIELD(lifespan, , M2Track<float, track_era<E>>)                                     \
  M##_ERA_FIELD(fblocks, lifespan_variation, f32)                                         \
  M##_FIELD(emission_rate, , M2Track<float, track_era<E>>)                                \
  M##_ERA_FIELD(fblocks, emission_rate_variation, f32)                                    \
  M##_FIELD(emission_area_width, , M2Track<float, track_era<E>>)                          \
  M##_FIELD(emission_area_length, , M2Track<float, track_era<E>>)                         \
  M##_FIELD(z_source, , M2Track<float, track_era<E>>)                                     \
  M##_ERA_FIELD(!fblocks, mid_point, f32)                                                 \
  M##_ERA_FIELD(!fblocks, color_values, std::array<CImVector, 3>)                         \
  M##_ERA_FIELD(!fblocks, scale_values, std::array<f32, 3>)                               \
  M##_ERA_FIELD(!fblocks, lifespan_uv_anim, std::array<u16, 3>)                           \
  M##_ERA_FIELD(!fblocks, decay_uv_anim, std::array<u16, 3>)                              \
  M##_ERA_FIELD(fblocks, color_track, FBlock<C3Vector>)                                   \
  M##_ERA_FIELD(fblocks, alpha_track, FBlock<fixed16>)                                    \
  M##_ERA_FIELD(fblocks, scale_track, FBlock<C2Vector>)                                   \
  M##_ERA_FIELD(fblocks, scale_vary, C2Vector)                                            \
  M##_ERA_FIELD(fblocks, head_uv_anim, FBlock<u16>)                                       \
  M##_FIELD(tail_uv_anim, , std::conditional_t<fblocks, FBlock<u16>, std::array<i16, 2>>) \
  M##_ERA_FIELD(!fblocks, tail_decay_uv_anim, std::array<i16, 2>)                         \
  M##_FIELD(tail_length, 0, f32)                                                          \
  M##_FIELD(twinkle_speed, 0, f32)                                                        \
  M##_FIELD(twinkle_percent, 0, f32)                                                      \
  M##_FIELD(twinkle_scale, , CRange)                                                      \
  M##_FIELD(inherit_velocity_scale, 0, f32)                                               \
  M##_FIELD(drag, 0, f32)                                                                 \
  M##_ERA_FIELD(!fblocks, spin, f32)                                                      \
  M##_ERA_FIELD(fblocks, base_spin, f32)                                                  \
  M##_ERA_FIELD(fblocks, base_spin_variation, f32)                                        \
  M##_ERA_FIELD(fblocks, spin_speed, f32)                                                 \
  M##_ERA_FIELD(fblocks, spin_speed_variation, f32)                                       \
  M##_FIELD(tumble, , M2Box)                                                              \
  M##_FIELD(wind_vector, , C3Vector)                                                      \
  M##_FIELD(wind_time, 0, f32)                                                            \
  M##_FIELD(follow_speed1, 0, f32)                                                        \
  M##_FIELD(follow_scale1, 0, f32)                                                        \
  M##_FIELD(follow_speed2, 0, f32)                                                        \
  M##_FIELD(follow_scale2, 0, f32)                                                        \
  M##_FIELD(spline_points, , std::vector<C3Vector>)                                       \
  M##_FIELD(enabled_in, , M2Track<u8, track_era<E>>)                                      \
  M##_ERA_FIELD(cata, multi_tex_scroll_mid, std::array<M2Vec2FP69, 2>)                    \
  M##_ERA_FIELD(cata, multi_tex_scroll_range, std::array<M2Vec2FP69, 2>)
// The era variants keep the early offsets steady. Bytes 40 to 43 hold u16 + u16 in 1.12.1 and u8 +
// u8 + u16 later, four bytes either way, so the pair at 44 does not move. The scroll values that
// 4.3.4 appends are two arrays of two 4-byte pairs, 16 bytes, which takes 476 to 492. tail_uv_anim
// exists in every era and only changes its type, so it is an ordinary field.
template <ClientVersion E>
struct M2Particle {
  // The three constants build on each other in version order: 3.3.5 has tbc and fblocks set but
  // not cata. A condition written as !fblocks therefore covers both 1.12.1 and 2.4.3, and one
  // written as tbc covers all later layouts too.
  static constexpr bool tbc = versions::tbc <= E;
  static constexpr bool fblocks = versions::wotlk <= E;
  static constexpr bool cata = versions::cata <= E;
  // Expanded after the constants because some member types, such as that of blending_type, are
  // chosen with them.
  OSTREL_M2_PARTICLE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Particle&, const M2Particle&) = default;
};

}  // namespace detail

}  // namespace ostrel::formats::m2::root::record

// Compile-time layout of the plain records: size, every field offset, and
// byte-wise copyable.
#define OSTREL_M2_PLAIN(T, SIZE) \
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) == (SIZE), #T " is copied as its file layout")
// The size check alone would miss two members of equal size that trade places; the offset check
// catches that. The text of the assertion names the record and the field, as in M2Bounds::radius.
#define OSTREL_M2_AT(T, FIELD, OFFSET) static_assert(offsetof(T, FIELD) == (OFFSET), #T "::" #FIELD)

namespace ostrel::formats::m2::root::record {

// A single member can only be at offset 0, so the size is all there is to check.
OSTREL_M2_PLAIN(M2Loop, 4);
OSTREL_M2_PLAIN(M2Bounds, 28);
// The box takes six floats, 24 bytes, and the radius closes the record at 28.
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
// The members present in this layout add up to exactly 68 bytes, so there is neither hidden
// padding nor room taken by the fields of later eras.
OSTREL_M2_PLAIN(SequenceVanilla, 68);
OSTREL_M2_AT(SequenceVanilla, variation_index, 2);
OSTREL_M2_AT(SequenceVanilla, start_timestamp, 4);
OSTREL_M2_AT(SequenceVanilla, end_timestamp, 8);
OSTREL_M2_AT(SequenceVanilla, movespeed, 12);
OSTREL_M2_AT(SequenceVanilla, flags, 16);
OSTREL_M2_AT(SequenceVanilla, frequency, 20);
// A named member, so these two bytes are copied and compared like the rest. Left to the compiler
// as alignment padding, they would be outside operator== and could not be set on purpose.
OSTREL_M2_AT(SequenceVanilla, padding, 22);
OSTREL_M2_AT(SequenceVanilla, replay, 24);
OSTREL_M2_AT(SequenceVanilla, blend_time, 32);
// The 28 bytes of bounds run from 36 to 63, which puts variation_next at 64.
OSTREL_M2_AT(SequenceVanilla, bounds, 36);
OSTREL_M2_AT(SequenceVanilla, variation_next, 64);
OSTREL_M2_AT(SequenceVanilla, alias_next, 66);

using SequenceWotlk = detail::M2Sequence<versions::wotlk>;
// One duration replaces two timestamps, so the record is four bytes shorter and everything after
// offset 4 moves down by four: movespeed goes from 12 to 8 and variation_next from 64 to 60.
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
// Together with blend_time_out this covers bytes 28 to 31, where 3.3.5 has its single u32, and
// bounds stays at 32. Because the sizes match, a mix-up of the two layouts is not caught by the
// stride: a little-endian blend time of 150 would read as 150 in and 0 out.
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
  // Marks the record for block copies, a promise that the assertions above back up. Before giving
  // a new record this mark, add its size and offset checks as well.
  static constexpr bool plain = true;
  // The rows come from the same list as the struct's members, so a field added to the list appears
  // in both places without any edit here.
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_LOOP_FIELDS);
};

template <>
struct MemberTable<root::record::M2Bounds> {
  using R = root::record::M2Bounds;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_BOUNDS_FIELDS);
};

template <>
struct MemberTable<root::record::M2SequenceFallback> {
  using R = root::record::M2SequenceFallback;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SEQUENCE_FALLBACK_FIELDS);
};

template <>
struct MemberTable<root::record::M2Vertex> {
  using R = root::record::M2Vertex;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_VERTEX_FIELDS);
};

template <>
struct MemberTable<root::record::M2Material> {
  using R = root::record::M2Material;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_MATERIAL_FIELDS);
};

template <>
struct MemberTable<root::record::M2Box> {
  using R = root::record::M2Box;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_BOX_FIELDS);
};

template <>
struct MemberTable<root::record::M2Vec2FP69> {
  using R = root::record::M2Vec2FP69;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_VEC2FP69_FIELDS);
};

// One partial specialization serves all three layouts. The parameter has to be called E in every
// table like this one, as the field lists use that name in their conditions and types.
template <ClientVersion E>
struct MemberTable<root::record::detail::M2Sequence<E>> {
  using R = root::record::detail::M2Sequence<E>;
  static constexpr bool plain = true;
  // The conditions in the list use these names unqualified, and here the list is expanded outside
  // the struct, where they would not be found. Taking the values from R instead of computing them
  // again keeps the table and the struct on the same layout.
  static constexpr bool global_timeline = R::global_timeline, split_blend = R::split_blend;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SEQUENCE_FIELDS);
};

template <>
struct MemberTable<root::record::M2Texture> {
  using R = root::record::M2Texture;
  // There is no plain mark from here on: these records own strings, vectors or tracks, whose
  // memory image is not what the file holds.
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_TEXTURE_FIELDS);
};

// The parameter is called T because the field list names the key type that way.
template <class T>
struct MemberTable<root::record::FBlock<T>> {
  using R = root::record::FBlock<T>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_FBLOCK_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2CompBone<E>> {
  using R = root::record::detail::M2CompBone<E>;
  // The condition for the checksum is written out with E in the list itself, so this table needs
  // no constant of its own.
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_COMP_BONE_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Color<E>> {
  using R = root::record::detail::M2Color<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_COLOR_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2TextureWeight<E>> {
  using R = root::record::detail::M2TextureWeight<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_TEXTURE_WEIGHT_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2TextureFlipbook<E>> {
  using R = root::record::detail::M2TextureFlipbook<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_TEXTURE_FLIPBOOK_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2TextureTransform<E>> {
  using R = root::record::detail::M2TextureTransform<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_TEXTURE_TRANSFORM_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Attachment<E>> {
  using R = root::record::detail::M2Attachment<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_ATTACHMENT_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Event<E>> {
  using R = root::record::detail::M2Event<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_EVENT_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Light<E>> {
  using R = root::record::detail::M2Light<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_LIGHT_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Camera<E>> {
  using R = root::record::detail::M2Camera<E>;
  // Needed by both fov entries of the list, whose conditions are opposites: for any one era
  // exactly one of them holds, and so fov is stored once, early or at the end.
  static constexpr bool spline_fov = R::spline_fov;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_CAMERA_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Ribbon<E>> {
  using R = root::record::detail::M2Ribbon<E>;
  // For eras before 3.3.5 the conditions of the three tail fields are false, and the stored record
  // ends with the visibility track.
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_RIBBON_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2Particle<E>> {
  using R = root::record::detail::M2Particle<E>;
  // All three are required even for an era where they are false, since the list mentions each of
  // them whatever the value. A new condition in the particle list needs a constant both in the
  // struct and here.
  static constexpr bool tbc = R::tbc, fblocks = R::fblocks, cata = R::cata;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_PARTICLE_FIELDS);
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

// Each record appears once per distinct layout, under the first era that has it: the camera again
// for 4.3.4 because of its field of view, the particle again for its multi-texture fields. The
// four FBlock types are those the particle uses. M2TextureFlipbook is only in the list for older
// eras, and the plain records are in neither, as they are copied in blocks.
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
// Applied after all member tables, because a specialization must be declared before the first use
// that would instantiate it. A new era variant of a member-wise record belongs in one of the two
// lists to be covered here.
OSTREL_M2_VANILLA_RECORDS(OSTREL_M2_EXTERN_RECORD)
OSTREL_M2_WOTLK_RECORDS(OSTREL_M2_EXTERN_RECORD)
}  // namespace ostrel::formats::m2::detail
