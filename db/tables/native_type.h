#pragma once
// How the Python face makes, copies and destroys the native value of one
// bound class of the family without knowing its type: the type's identity,
// size and alignment and a few plain functions, instantiated where the type
// is defined.
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/types.h"
#include "db/tables/table_types.h"

namespace ostrel::db::registration {

struct NativeType {
  const std::type_info* type = nullptr;
  u32 size = 0;
  u32 align = 0;
  u8 trivial = 0;                                  // copied and moved as bytes, nothing to destroy
  void (*construct)(void* storage) = nullptr;      // value-initialises
  void (*copy)(void* storage, const void* source) = nullptr;
  void (*move)(void* storage, void* source) noexcept = nullptr;  // null when trivial
  void (*destroy)(void* value) noexcept = nullptr;                // null when trivial
  void* (*records)(void* table) = nullptr;         // layout tables: their record vector
};

namespace native {

// The same functions as a record vector's (record_vector.h), so a record
// type's are compiled once.
using object_ops::construct;
using object_ops::construct_record;
using object_ops::copy;
using object_ops::destroy;
using object_ops::move;

// Every layout table is wired to its own record vector.
inline void* records(void* table) { return static_cast<TableBase*>(table)->core.records; }

// A record without strings is made and copied as bytes, by one function per
// record size rather than per layout: its value-initialised state is all
// zero bytes (integers 0, floats +0.0), and writing bytes into the storage
// of such an implicit-lifetime type creates the record.
template <std::size_t N>
void zero_bytes(void* storage) {
  std::memset(storage, 0, N);
}
template <std::size_t N>
void copy_bytes(void* storage, const void* source) {
  std::memcpy(storage, source, N);
}

// Row types are empty: nothing to build or copy.
inline void construct_nothing(void*) {}
inline void copy_nothing(void*, const void*) {}

}  // namespace native

template <class R>
constexpr NativeType record_type_of() {
  if constexpr (std::is_trivially_copyable_v<R> && std::is_trivially_destructible_v<R>)
    return {&typeid(R), sizeof(R), alignof(R), 1, &native::zero_bytes<sizeof(R)>, &native::copy_bytes<sizeof(R)>};
#ifdef OSTREL_TABLES_SCHEMA_ONLY  // the sanitised test build: no module links it
  else
    return {&typeid(R), sizeof(R), alignof(R), 0};
#else
  else
    return {&typeid(R),           sizeof(R),        alignof(R),           0,
            &native::construct_record<R>, &native::copy<R>, &native::move<R>, &native::destroy<R>};
#endif
}

template <class Row>
constexpr NativeType row_type_of() {
  static_assert(std::is_empty_v<Row>);
  return {&typeid(Row), sizeof(Row), alignof(Row), 1, &native::construct_nothing, &native::copy_nothing};
}

// A table supertype adds nothing to TableBase: its values are TableBase's.
template <class S>
constexpr NativeType supertype_of() {
  static_assert(std::is_base_of_v<TableBase, S> && sizeof(S) == sizeof(TableBase));
  return {&typeid(S),
          sizeof(S),
          alignof(S),
          0,
          &native::construct<TableBase>,
          &native::copy<TableBase>,
          &native::move<TableBase>,
          &native::destroy<TableBase>};
}

// What a Python instance of a layout table holds. Every layout table has
// this shape, its layout being in the core and the record vector, so its
// copy, move and destruction are compiled once for the family; only making
// one names the layout. Like a layout table, it is wired to its own records.
struct FamilyTable : TableBase {
  FamilyTable(const ErasedRecordOps& ops, const TableInfo& info, const RecordKind& kind) noexcept;
  FamilyTable(const FamilyTable& other);
  FamilyTable(FamilyTable&& other) noexcept;
  FamilyTable& operator=(const FamilyTable&) = delete;
  FamilyTable& operator=(FamilyTable&&) = delete;
  ~FamilyTable();

  RecordStore records;
};

namespace native {
template <class R>
void construct_family_table(void* storage) {
  ::new (storage) FamilyTable(LayoutOf<R>::ops, LayoutOf<R>::info, record_kind<R>());
}
void copy_family_table(void* storage, const void* source);
void move_family_table(void* storage, void* source) noexcept;
void destroy_family_table(void* value) noexcept;
}  // namespace native

// T's identity, a FamilyTable's storage.
template <class T>
constexpr NativeType layout_table_type_of() {
  static_assert(sizeof(T) == sizeof(FamilyTable) && alignof(T) == alignof(FamilyTable));
#ifdef OSTREL_TABLES_SCHEMA_ONLY
  return {&typeid(T), sizeof(FamilyTable), alignof(FamilyTable), 0};
#else
  return {&typeid(T),
          sizeof(FamilyTable),
          alignof(FamilyTable),
          0,
          &native::construct_family_table<typename T::record_type>,
          &native::copy_family_table,
          &native::move_family_table,
          &native::destroy_family_table,
          &native::records};
#endif
}

}  // namespace ostrel::db::registration
