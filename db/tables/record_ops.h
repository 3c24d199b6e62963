#pragma once
// How the client-database core reaches the records of a generated layout
// without knowing their type: a slot per column and ten vector operations.
#include <cstddef>
#include <vector>

#include "core/types.h"

namespace ostrel::db {

enum class SlotKind : u8 {
  Int8 = 0,
  UInt8 = 1,
  Int16 = 2,
  UInt16 = 3,
  Int32 = 4,
  UInt32 = 5,
  Int64 = 6,
  UInt64 = 7,
  Float = 8,
  String = 9,
  LocString = 10,
};

// Where one column lives in a record: element e at offset + e * stride; a
// LocString's flags word at mask_offset.
struct RecordSlot {
  u32 offset = 0;
  u32 mask_offset = 0;
  u16 stride = 0;
  SlotKind kind = SlotKind::Int8;
};

// One constant descriptor per layout. The record vector travels untyped; no
// operation checks an index (callers do).
struct ErasedRecordOps {
  const RecordSlot* slots = nullptr;
  u64 slot_count = 0;
  i64 id_slot = -1;
  void (*clear)(void* records) = nullptr;
  void (*reserve)(void* records, u64 n) = nullptr;
  u64 (*add)(void* records) = nullptr;
  u64 (*size)(const void* records) = nullptr;
  void* (*at)(void* records, u64 i) = nullptr;
  const void* (*at_const)(const void* records, u64 i) = nullptr;
  void (*duplicate)(void* records, u64 i) = nullptr;
  void (*push_back)(void* records, const void* record) = nullptr;
  void (*assign)(void* records, u64 i, const void* record) = nullptr;
  void (*erase)(void* records, u64 i) = nullptr;
};

// The ten operations over std::vector<R>. std::vector's own growth builds the
// appended element before it relocates, so appending one of the vector's own
// records is safe.
template <class R>
struct OpsFor {
  using Vec = std::vector<R>;
  static Vec& v(void* p) { return *static_cast<Vec*>(p); }
  static const Vec& v(const void* p) { return *static_cast<const Vec*>(p); }

  static void clear(void* p) { v(p).clear(); }
  static void reserve(void* p, u64 n) { v(p).reserve(static_cast<std::size_t>(n)); }
  static u64 add(void* p) {
    v(p).emplace_back();
    return v(p).size() - 1;
  }
  static u64 size(const void* p) { return v(p).size(); }
  static void* at(void* p, u64 i) { return v(p).data() + i; }
  static const void* at_const(const void* p, u64 i) { return v(p).data() + i; }
  static void duplicate(void* p, u64 i) { v(p).push_back(v(p)[i]); }
  static void push_back(void* p, const void* r) { v(p).push_back(*static_cast<const R*>(r)); }
  static void assign(void* p, u64 i, const void* r) { v(p)[i] = *static_cast<const R*>(r); }
  static void erase(void* p, u64 i) { v(p).erase(v(p).begin() + static_cast<std::ptrdiff_t>(i)); }

  static constexpr ErasedRecordOps make(const RecordSlot* slots, u64 slot_count, i64 id_slot) {
    return ErasedRecordOps{slots, slot_count, id_slot, &clear,     &reserve,   &add,    &size,
                           &at,   &at_const,  &duplicate, &push_back, &assign, &erase};
  }
};

}  // namespace ostrel::db
