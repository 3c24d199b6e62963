#pragma once
// Animation tracks of both layouts. Before 3.3.5 a track is one global
// timeline with per-sequence key ranges (28 bytes); from 3.3.5 on it holds
// one timestamp and one value array per sequence (20 bytes), and a track
// without a global sequence may keep a sequence's arrays outside the image.
#include <cstddef>

#include "formats/m2/field_list.h"

namespace ostrel::formats::m2 {

// The record layouts change at 3.3.5; records of a root name the layout era
// of their tracks this way.
template <ClientVersion E>
inline constexpr ClientVersion track_era = E < versions::wotlk ? versions::vanilla : versions::wotlk;

}  // namespace ostrel::formats::m2

namespace ostrel::formats::m2::root::record {

using common::C2Vector;
using common::C3Vector;
using common::C4Quaternion;
using common::CAaBox;
using common::CImVector;
using common::CRange;
using common::fixed16;

// An inclusive u32 range: key-index ranges of pre-3.3.5 tracks, sequence replay bounds.
#define OSTREL_M2_RANGE_FIELDS(M) \
  M##_FIELD(minimum, 0, u32)      \
  M##_FIELD(maximum, 0, u32)
struct M2Range {
  OSTREL_M2_RANGE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Range&, const M2Range&) = default;
};

// A quaternion compressed to four i16; the identity by default.
#define OSTREL_M2_COMP_QUAT_FIELDS(M) \
  M##_FIELD(x, 32767, i16)            \
  M##_FIELD(y, 32767, i16)            \
  M##_FIELD(z, 32767, i16)            \
  M##_FIELD(w, -1, i16)
struct M2CompQuat {
  OSTREL_M2_COMP_QUAT_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2CompQuat&, const M2CompQuat&) = default;
};

// A spline keyframe: the value and its two tangents.
#define OSTREL_M2_SPLINE_KEY_FIELDS(M) \
  M##_FIELD(value, , T)                \
  M##_FIELD(in_tan, , T)               \
  M##_FIELD(out_tan, , T)
template <class T>
struct M2SplineKey {
  OSTREL_M2_SPLINE_KEY_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2SplineKey&, const M2SplineKey&) = default;
};

namespace detail {

// A track's key arrays: one flat array before 3.3.5, one array per
// sequence from it on.
template <class K, ClientVersion E>
using track_keys = std::conditional_t<(versions::wotlk <= E), std::vector<std::vector<K>>, std::vector<K>>;

#define OSTREL_M2_TRACK_FIELDS(M)                                                  \
  M##_FIELD(interpolation_type, 0, u16)                                            \
  M##_FIELD(global_sequence, 0xFFFF, u16)                                          \
  M##_ERA_FIELD((E < versions::wotlk), interpolation_ranges, std::vector<M2Range>) \
  M##_KEYS((versions::wotlk <= E), timestamps, track_keys<u32, E>)                 \
  M##_KEYS((versions::wotlk <= E), values, track_keys<T, E>)
template <class T, ClientVersion E>
struct M2Track {
  using value_type = T;
  OSTREL_M2_TRACK_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2Track&, const M2Track&) = default;
};

// The value-less track of an event: every key fires.
#define OSTREL_M2_TRACK_BASE_FIELDS(M)                                             \
  M##_FIELD(interpolation_type, 0, u16)                                            \
  M##_FIELD(global_sequence, 0xFFFF, u16)                                          \
  M##_ERA_FIELD((E < versions::wotlk), interpolation_ranges, std::vector<M2Range>) \
  M##_KEYS((versions::wotlk <= E), timestamps, track_keys<u32, E>)
template <ClientVersion E>
struct M2TrackBase {
  OSTREL_M2_TRACK_BASE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2TrackBase&, const M2TrackBase&) = default;
};

}  // namespace detail

static_assert(std::is_trivially_copyable_v<M2Range> && sizeof(M2Range) == 8 && offsetof(M2Range, maximum) == 4);
static_assert(std::is_trivially_copyable_v<M2CompQuat> && sizeof(M2CompQuat) == 8);
static_assert(offsetof(M2CompQuat, y) == 2 && offsetof(M2CompQuat, z) == 4 && offsetof(M2CompQuat, w) == 6);
static_assert(sizeof(M2SplineKey<float>) == 12 && sizeof(M2SplineKey<C3Vector>) == 36);
static_assert(offsetof(M2SplineKey<C3Vector>, in_tan) == 12 && offsetof(M2SplineKey<C3Vector>, out_tan) == 24);
static_assert(offsetof(M2SplineKey<float>, in_tan) == 4 && offsetof(M2SplineKey<float>, out_tan) == 8);
static_assert(std::is_trivially_copyable_v<M2SplineKey<C3Vector>> && std::is_trivially_copyable_v<M2SplineKey<float>>);

}  // namespace ostrel::formats::m2::root::record

namespace ostrel::formats::m2 {

template <>
struct MemberTable<root::record::M2Range> {
  using R = root::record::M2Range;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_RANGE_FIELDS);
};

template <>
struct MemberTable<root::record::M2CompQuat> {
  using R = root::record::M2CompQuat;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_COMP_QUAT_FIELDS);
};

template <class T>
struct MemberTable<root::record::M2SplineKey<T>> {
  using R = root::record::M2SplineKey<T>;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SPLINE_KEY_FIELDS);
};

template <class T, ClientVersion E>
struct MemberTable<root::record::detail::M2Track<T, E>> {
  using R = root::record::detail::M2Track<T, E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_TRACK_FIELDS);
};

template <ClientVersion E>
struct MemberTable<root::record::detail::M2TrackBase<E>> {
  using R = root::record::detail::M2TrackBase<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_TRACK_BASE_FIELDS);
};

// The track layouts are asserted where their walks are instantiated (tracks.cpp).

}  // namespace ostrel::formats::m2

// The value types that tracks of both layouts hold, as X(type).
#define OSTREL_M2_TRACK_VALUES(X, ERA)                            \
  X(root::record::detail::M2Track<u8, ERA>)                       \
  X(root::record::detail::M2Track<u16, ERA>)                      \
  X(root::record::detail::M2Track<common::fixed16, ERA>)          \
  X(root::record::detail::M2Track<float, ERA>)                    \
  X(root::record::detail::M2Track<common::C3Vector, ERA>)         \
  X(root::record::detail::M2Track<common::C4Quaternion, ERA>)     \
  X(root::record::detail::M2Track<root::record::M2CompQuat, ERA>) \
  X(root::record::detail::M2Track<root::record::M2SplineKey<float>, ERA>) \
  X(root::record::detail::M2Track<root::record::M2SplineKey<common::C3Vector>, ERA>)

namespace ostrel::formats::m2::detail {
OSTREL_M2_TRACK_VALUES(OSTREL_M2_EXTERN_RECORD, versions::vanilla)
OSTREL_M2_TRACK_VALUES(OSTREL_M2_EXTERN_RECORD, versions::wotlk)
OSTREL_M2_EXTERN_RECORD(root::record::detail::M2TrackBase<versions::vanilla>)
OSTREL_M2_EXTERN_RECORD(root::record::detail::M2TrackBase<versions::wotlk>)
}  // namespace ostrel::formats::m2::detail
