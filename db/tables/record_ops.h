#pragma once
// How the client-database core reaches the records of a generated layout
// without knowing their type: a slot per column and ten vector operations.
#include <cstddef>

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

// The operations are the same for every layout: a layout's records are a
// RecordStore (record_vector.h), which knows how to make, copy and destroy
// them.
namespace erased_records {
void clear(void* records);
void reserve(void* records, u64 n);
u64 add(void* records);
u64 size(const void* records);
void* at(void* records, u64 i);
const void* at_const(const void* records, u64 i);
void duplicate(void* records, u64 i);
void push_back(void* records, const void* record);
void assign(void* records, u64 i, const void* record);
void erase(void* records, u64 i);
}  // namespace erased_records

constexpr ErasedRecordOps record_ops(const RecordSlot* slots, u64 slot_count, i64 id_slot) {
  using namespace erased_records;
  return ErasedRecordOps{slots,    slot_count, id_slot,    &clear,     &reserve, &add,  &size,
                         &at,      &at_const,  &duplicate, &push_back, &assign,  &erase};
}

}  // namespace ostrel::db
