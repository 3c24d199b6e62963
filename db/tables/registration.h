#pragma once
// What the generated family tells its Python face, as plain constant data.
// Texts are u32 offsets into the part's string pool (zero-terminated), so the
// data needs no relocations.
#include <array>
#include <cstddef>
#include <span>

#include "core/types.h"
#include "db/table_core.h"
#include "db/tables/record_ops.h"

namespace ostrel::db::registration {

struct NativeType;

inline constexpr u32 no_text = 0xFFFFFFFFu;

// Releases as a bit set: bit k - 1 stands for the targeted release of major k.
using ReleaseSet = u16;

enum class AccessorKind : u8 {
  Scalar = 0,     // one integer, float or string member
  Array = 1,      // std::array of `count` elements (padding columns even of one)
  LocString = 2,  // LocString<count>
};

struct ColumnEntry {
  u32 name = no_text;
  u32 offset = 0;       // the member's byte offset in the record
  u32 doc = no_text;    // documentation text, or no_text
  AccessorKind accessor = AccessorKind::Scalar;
  SlotKind element = SlotKind::Int32;
  u16 count = 1;        // array elements, or language slots of a LocString
};

struct LayoutEntry {
  u32 record_class = no_text;
  u32 table_class = no_text;
  u32 record_doc = no_text;
  u32 table_doc = no_text;
  ReleaseSet served = 0;        // the releases this layout serves; its key is the lowest
  u8 string_record = 0;         // 1 when a member is a string or LocString
  u32 first_column = 0;         // into Part::columns
  u32 column_count = 0;
  const TableInfo* info = nullptr;
  const ErasedRecordOps* ops = nullptr;
  const NativeType* record_type = nullptr;
  const NativeType* table_type = nullptr;
};

struct TableEntry {
  u32 class_name = no_text;
  u32 table_name = no_text;
  u32 row_doc = no_text;
  u32 table_doc = no_text;
  ReleaseSet change_points = 0;  // key releases of every layout but the first
  ReleaseSet existing = 0;       // the releases the table exists in
  u32 first_layout = 0;          // into Part::layouts, ascending by key release
  u32 layout_count = 0;
  const NativeType* row_type = nullptr;
  const NativeType* supertype = nullptr;
};

// The tables of one compilation part (a hash of the class name picks it) with
// their layouts and columns; texts live in the part's pool.
struct Part {
  u32 number = 0;
  const char* pool = nullptr;
  u32 pool_size = 0;
  std::span<const TableEntry> tables;  // in class-name byte order
  std::span<const LayoutEntry> layouts;
  std::span<const ColumnEntry> columns;

  const char* text(u32 offset) const { return offset == no_text ? nullptr : pool + offset; }
  std::span<const LayoutEntry> layouts_of(const TableEntry& t) const {
    return layouts.subspan(t.first_layout, t.layout_count);
  }
  std::span<const ColumnEntry> columns_of(const LayoutEntry& l) const {
    return columns.subspan(l.first_column, l.column_count);
  }
};

// A table of the family: its part and its index there.
struct TableRef {
  const Part* part = nullptr;
  u32 index = 0;
  const TableEntry& entry() const { return part->tables[index]; }
};

// A registration unit: the sorted class names dealt round-robin into 96
// units; within a unit, name order.
struct Unit {
  u32 number = 0;  // 1 to 96
  std::span<const TableRef> tables;
};

// Every compilation part.
std::span<const Part* const> parts();
// The 96 registration units in order.
std::span<const Unit> units();

struct ReleaseList {
  std::array<ClientVersion, expansion_count> versions{};
  std::size_t count = 0;
  std::span<const ClientVersion> span() const { return {versions.data(), count}; }
};

constexpr ReleaseList releases_of(ReleaseSet set) {
  ReleaseList out;
  for (std::size_t k = 0; k < expansion_count; ++k)
    if (set & (1u << k)) out.versions[out.count++] = targeted_versions[k];
  return out;
}

constexpr ClientVersion key_release(ReleaseSet served) {
  for (std::size_t k = 0; k < expansion_count; ++k)
    if (served & (1u << k)) return targeted_versions[k];
  return {};
}

}  // namespace ostrel::db::registration
