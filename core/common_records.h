/*
 * Plain aggregates with member-by-member equality; nothing here reads, writes or validates.
 * C3Vector is nested in other records, the two placement records among them, so a change to it
 * moves their fields too. Floats compare by value, so equal records can differ in bytes (0 and
 * -0), and one holding a NaN differs from itself.
 */
#pragma once
// The small math and placement records that the map, object and model
// formats share. Each is its own on-disk layout.
#include <array>
#include <concepts>

#include "core/types.h"

namespace ostrel::formats {

// Stands in for a data-group mixin that an era lacks. Its equality applies
// to absent<T> alone: a type deriving from it cannot deduce into the
// template, so it needs an == of its own (a defaulted one compares this
// base as equal) rather than silently comparing equal to everything.
template <class T>
struct absent {
  template <class U>
    requires std::same_as<U, absent>
  friend constexpr bool operator==(const U&, const U&) {
    return true;
  }
};

}  // namespace ostrel::formats

namespace ostrel::formats::common {

struct C2Vector {
  f32 x = 0, y = 0;
  friend bool operator==(const C2Vector&, const C2Vector&) = default;
};
struct C2iVector {
  i32 x = 0, y = 0;
  friend bool operator==(const C2iVector&, const C2iVector&) = default;
};
struct C3Vector {
  f32 x = 0, y = 0, z = 0;
  friend bool operator==(const C3Vector&, const C3Vector&) = default;
};
struct C3iVector {
  i32 x = 0, y = 0, z = 0;
  friend bool operator==(const C3iVector&, const C3iVector&) = default;
};
struct C4Vector {
  f32 x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const C4Vector&, const C4Vector&) = default;
};
struct C4Quaternion {
  // w starts at 1, so a default quaternion is the identity rotation; four zeros would not describe
  // a rotation.
  f32 x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const C4Quaternion&, const C4Quaternion&) = default;
};
struct C33Matrix {
  std::array<C3Vector, 3> columns{};
  friend bool operator==(const C33Matrix&, const C33Matrix&) = default;
};
struct C34Matrix {
  std::array<C3Vector, 4> columns{};
  friend bool operator==(const C34Matrix&, const C34Matrix&) = default;
};
struct C44Matrix {
  std::array<C4Vector, 4> columns{};
  friend bool operator==(const C44Matrix&, const C44Matrix&) = default;
};
struct C4Plane {
  C3Vector normal;
  f32 distance = 0;
  friend bool operator==(const C4Plane&, const C4Plane&) = default;
};
struct CAaBox {
  // A default box is the single point at the origin, not an empty box: growing it by points would
  // keep the origin inside.
  C3Vector min;
  C3Vector max;
  friend bool operator==(const CAaBox&, const CAaBox&) = default;
};
struct CAaSphere {
  C3Vector position;
  f32 radius = 0;
  friend bool operator==(const CAaSphere&, const CAaSphere&) = default;
};
struct CRange {
  f32 min = 0, max = 0;
  friend bool operator==(const CRange&, const CRange&) = default;
};
struct CArgb {
  u8 r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const CArgb&, const CArgb&) = default;
};
// As large as CArgb but with r and b swapped in memory, so the size assertions cannot tell them
// apart and a raw byte copy between them exchanges red and blue.
struct CImVector {
  u8 b = 0, g = 0, r = 0, a = 0;
  friend bool operator==(const CImVector&, const CImVector&) = default;
};
struct fixed16 {
  i16 value = 0;
  // 32767 gives exactly 1 and 16384 about 0.50002; -32768 lands just below -1, since nothing
  // clamps.
  float as_float() const { return static_cast<float>(value) / 32767.0f; }
  friend bool operator==(const fixed16&, const fixed16&) = default;
};

enum class MapObjDefFlags : u16 {
  destroyable = 0x1,
  use_lod = 0x2,
  has_scale = 0x4,
  entry_is_fdid = 0x8,
  use_sets_from_mwds = 0x80,
};

// Not interchangeable with MapObjDefFlags: entry_is_fdid is 0x40 here and 0x8 there.
enum class DoodadDefFlags : u16 {
  biodome = 0x1,
  shrubbery = 0x2,
  unk_4 = 0x4,
  unk_8 = 0x8,
  unk_10 = 0x10,
  liquid_known = 0x20,
  entry_is_fdid = 0x40,
  unk_100 = 0x100,
  accept_proj_textures = 0x1000,
};

struct SMMapObjDef {
  u32 name_id = 0;
  u32 unique_id = 0;
  C3Vector position;
  C3Vector rotation;
  CAaBox extents;
  u16 flags = 0;
  u16 doodad_set = 0;
  u16 name_set = 0;
  u16 scale = 0;
  friend bool operator==(const SMMapObjDef&, const SMMapObjDef&) = default;
};

struct SMDoodadDef {
  u32 name_id = 0;
  u32 unique_id = 0;
  C3Vector position;
  C3Vector rotation;
  // scale comes before flags here, at bytes 32 and 34; SMMapObjDef has flags first, at 56, and
  // scale last, at 62.
  u16 scale = 1024;
  u16 flags = 0;
  friend bool operator==(const SMDoodadDef&, const SMDoodadDef&) = default;
};

// Each size is the sum of the fields, so padding or an added member stops the build: 4 + 4 + 12 +
// 12 + 24 + 4 * 2 = 64 for SMMapObjDef. Swapping fields of equal size still passes.
static_assert(sizeof(C2Vector) == 8 && sizeof(C2iVector) == 8 && sizeof(C3Vector) == 12 && sizeof(C3iVector) == 12);
static_assert(sizeof(C4Vector) == 16 && sizeof(C4Quaternion) == 16 && sizeof(C33Matrix) == 36);
static_assert(sizeof(C34Matrix) == 48 && sizeof(C44Matrix) == 64 && sizeof(C4Plane) == 16 && sizeof(CAaBox) == 24);
static_assert(sizeof(CAaSphere) == 16 && sizeof(CRange) == 8 && sizeof(CArgb) == 4 && sizeof(CImVector) == 4);
static_assert(sizeof(fixed16) == 2 && sizeof(SMMapObjDef) == 64 && sizeof(SMDoodadDef) == 36);

}  // namespace ostrel::formats::common
