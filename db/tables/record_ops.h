#pragma once
// How the client-database core reaches the records of a generated layout
// without knowing their type: a slot per column and ten vector operations.
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>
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

// The ten operations over std::vector<R>. Every change of size but reserve
// goes through resize, so a layout compiles one growth path; records without
// strings are copied and shifted as bytes. Appending copies the source first, so
// appending one of the vector's own records is safe.
template <class R>
struct OpsFor {
  using Vec = std::vector<R>;
  static constexpr bool bytes = std::is_trivially_copyable_v<R>;
  static Vec& v(void* p) { return *static_cast<Vec*>(p); }
  static const Vec& v(const void* p) { return *static_cast<const Vec*>(p); }

  static void clear(void* p) { v(p).clear(); }
  // Exactly n from empty, as the readers call it, without making a record.
  static void reserve(void* p, u64 n) {
    Vec& x = v(p);
    if (n <= x.capacity()) return;
    if (n > x.max_size()) throw std::length_error("vector::reserve");
    x.reserve(static_cast<std::size_t>(n));
  }
  static u64 add(void* p) {
    Vec& x = v(p);
    const std::size_t n = x.size();
    x.resize(n + 1);
    return n;
  }
  static u64 size(const void* p) { return v(p).size(); }
  static void* at(void* p, u64 i) { return v(p).data() + i; }
  static const void* at_const(const void* p, u64 i) { return v(p).data() + i; }
  static void push_back(void* p, const void* r) {
    Vec& x = v(p);
    R copy(*static_cast<const R*>(r));
    const std::size_t n = x.size();
    x.resize(n + 1);
    x.data()[n] = std::move(copy);
  }
  static void duplicate(void* p, u64 i) { push_back(p, v(p).data() + i); }
  static void assign(void* p, u64 i, const void* r) { v(p).data()[i] = *static_cast<const R*>(r); }
  static void erase(void* p, u64 i) {
    Vec& x = v(p);
    const std::size_t n = x.size();
    R* d = x.data();
    if constexpr (bytes) {
      std::memmove(static_cast<void*>(d + i), d + i + 1, (n - i - 1) * sizeof(R));
    } else {
      for (std::size_t j = i + 1; j < n; ++j) d[j - 1] = std::move(d[j]);
    }
    x.resize(n - 1);
  }
  // `to` (empty) becomes a copy of `from`, storage sized exactly.
  static void copy_into(Vec& to, const Vec& from) {
    const std::size_t n = from.size();
    to.resize(n);
    if constexpr (bytes) {
      if (n) std::memcpy(static_cast<void*>(to.data()), from.data(), n * sizeof(R));
    } else {
      for (std::size_t j = 0; j < n; ++j) to.data()[j] = from.data()[j];
    }
  }

  static constexpr ErasedRecordOps make(const RecordSlot* slots, u64 slot_count, i64 id_slot) {
    return ErasedRecordOps{slots, slot_count, id_slot, &clear,     &reserve,   &add,    &size,
                           &at,   &at_const,  &duplicate, &push_back, &assign, &erase};
  }
};

// The operations of a layout in the generated parts. A build that compiles
// the family for its schema alone (OSTREL_TABLES_SCHEMA_ONLY: the sanitised
// test build, whose C++ tests read a few named tables, each kept with its
// operations) gives the other layouts none: the family then compiles in under
// half the time.
template <class R>
constexpr ErasedRecordOps family_ops(const RecordSlot* slots, u64 slot_count, i64 id_slot) {
#ifdef OSTREL_TABLES_SCHEMA_ONLY
  return ErasedRecordOps{slots, slot_count, id_slot};
#else
  return OpsFor<R>::make(slots, slot_count, id_slot);
#endif
}

}  // namespace ostrel::db
