#include "db/erased_records.h"

#include <cstring>
#include <string>

namespace ostrel::db {

namespace {

template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

const RecordSlot& slot_of(const ErasedRecordOps* ops, u64 column) { return ops->slots[column]; }

const std::byte* cell(const void* record, const RecordSlot& s, u64 element) {
  return static_cast<const std::byte*>(record) + s.offset + element * s.stride;
}

std::byte* cell(void* record, const RecordSlot& s, u64 element) {
  return static_cast<std::byte*>(record) + s.offset + element * s.stride;
}

// The 32-bit view of an integer cell that ids, slots and clones share:
// narrow signed kinds sign-extend, narrow unsigned kinds zero-extend, wide
// kinds keep their low 32 bits.
u32 int_bits32(const std::byte* p, SlotKind kind) {
  switch (kind) {
    case SlotKind::Int8: return static_cast<u32>(static_cast<i32>(load<i8>(p)));
    case SlotKind::UInt8: return load<u8>(p);
    case SlotKind::Int16: return static_cast<u32>(static_cast<i32>(load<i16>(p)));
    case SlotKind::UInt16: return load<u16>(p);
    case SlotKind::Int32:
    case SlotKind::UInt32: return load<u32>(p);
    case SlotKind::Int64:
    case SlotKind::UInt64: return static_cast<u32>(load<u64>(p));
    default: return 0;
  }
}

u32 read_id(const void* record, const ErasedRecordOps* ops) {
  const RecordSlot& s = slot_of(ops, static_cast<u64>(ops->id_slot));
  if (s.kind == SlotKind::LocString) return load<u32>(static_cast<const std::byte*>(record) + s.mask_offset);
  return int_bits32(cell(record, s, 0), s.kind);
}

void store_int(void* record, const RecordSlot& s, u64 element, i64 value) {
  auto u = static_cast<u64>(value);
  switch (s.kind) {
    case SlotKind::Int8:
    case SlotKind::UInt8: store(cell(record, s, element), static_cast<u8>(u)); break;
    case SlotKind::Int16:
    case SlotKind::UInt16: store(cell(record, s, element), static_cast<u16>(u)); break;
    case SlotKind::Int32:
    case SlotKind::UInt32: store(cell(record, s, element), static_cast<u32>(u)); break;
    case SlotKind::Int64:
    case SlotKind::UInt64: store(cell(record, s, element), u); break;
    case SlotKind::LocString:
      store(static_cast<std::byte*>(record) + s.mask_offset, static_cast<u32>(u));
      break;
    default: break;
  }
}

bool is_text(SlotKind k) { return k == SlotKind::String || k == SlotKind::LocString; }

}  // namespace

void ErasedRecordSink::clear() { ops->clear(records); }
void ErasedRecordSink::reserve(u64 n) { ops->reserve(records, n); }
u64 ErasedRecordSink::add() { return ops->add(records); }
u64 ErasedRecordSink::size() const { return ops->size(records); }

u32 ErasedRecordSink::id_of(u64 record) const {
  if (ops->id_slot < 0) return 0;
  return read_id(ops->at_const(records, record), ops);
}

void ErasedRecordSink::set_int(u64 record, u64 column, u64 element, i64 value) {
  void* r = ops->at(records, record);
  store_int(r, slot_of(ops, column), element, value);
}

void ErasedRecordSink::set_float(u64 record, u64 column, u64 element, float value) {
  const RecordSlot& s = slot_of(ops, column);
  if (s.kind != SlotKind::Float) return;
  store(cell(ops->at(records, record), s, element), value);
}

void ErasedRecordSink::set_string(u64 record, u64 column, u64 element, std::string_view text) {
  const RecordSlot& s = slot_of(ops, column);
  if (!is_text(s.kind)) return;
  // Copy first: the view may point into this very vector.
  std::string copy(text);
  auto* target = reinterpret_cast<std::string*>(cell(ops->at(records, record), s, element));
  *target = std::move(copy);
}

void ErasedRecordSink::clone_with_id(u64 record, u32 id) {
  ops->duplicate(records, record);
  if (ops->id_slot < 0) return;
  void* copy = ops->at(records, ops->size(records) - 1);
  const RecordSlot& s = slot_of(ops, static_cast<u64>(ops->id_slot));
  if (s.kind == SlotKind::Float || s.kind == SlotKind::String) return;
  // The id is zero-extended into 64-bit cells, so it cannot go through set_int's i64.
  if (s.kind == SlotKind::Int64 || s.kind == SlotKind::UInt64)
    store(cell(copy, s, 0), static_cast<u64>(id));
  else
    store_int(copy, s, 0, static_cast<i64>(id));
}

u64 ErasedRecordSink::find_by_id(u32 id) const {
  u64 n = ops->size(records);
  if (ops->id_slot < 0) return id == 0 && n > 0 ? 0 : n;
  for (u64 i = 0; i < n; ++i)
    if (read_id(ops->at_const(records, i), ops) == id) return i;
  return n;
}

u64 ErasedRecordSource::size() const { return ops->size(records); }

u32 ErasedRecordSource::id_of(u64 record) const {
  if (ops->id_slot < 0) return 0;
  return read_id(ops->at_const(records, record), ops);
}

i64 ErasedRecordSource::get_int(u64 record, u64 column, u64 element) const {
  const void* r = ops->at_const(records, record);
  const RecordSlot& s = slot_of(ops, column);
  const std::byte* p = cell(r, s, element);
  switch (s.kind) {
    case SlotKind::Int8: return load<i8>(p);
    case SlotKind::UInt8: return load<u8>(p);
    case SlotKind::Int16: return load<i16>(p);
    case SlotKind::UInt16: return load<u16>(p);
    case SlotKind::Int32: return load<i32>(p);
    case SlotKind::UInt32: return load<u32>(p);
    case SlotKind::Int64:
    case SlotKind::UInt64: return load<i64>(p);
    case SlotKind::LocString: return load<u32>(static_cast<const std::byte*>(r) + s.mask_offset);
    default: return 0;
  }
}

u32 ErasedRecordSource::get_slot(u64 record, u64 column, u64 element) const {
  const void* r = ops->at_const(records, record);
  const RecordSlot& s = slot_of(ops, column);
  if (s.kind == SlotKind::Float) return load<u32>(cell(r, s, element));
  return int_bits32(cell(r, s, element), s.kind);
}

std::string_view ErasedRecordSource::get_string(u64 record, u64 column, u64 element) const {
  const RecordSlot& s = slot_of(ops, column);
  if (!is_text(s.kind)) return {};
  const auto* text = reinterpret_cast<const std::string*>(cell(ops->at_const(records, record), s, element));
  return *text;
}

}  // namespace ostrel::db
