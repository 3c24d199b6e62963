/*
 * Reads and writes typed records through a table of function pointers and slot descriptions,
 * without knowing the record type. Each access asks ops for the record's address, picks the
 * column's slot and hands both to a cell helper. No address is kept between calls, so records may
 * move when the vector grows. Record and column indexes are not checked here.
 */
#include "db/erased_records.h"

#include "db/record_cells.h"

namespace ostrel::db {

using detail::load_id;

namespace {

std::byte* record_at(void* records, const ErasedRecordOps* ops, u64 i) {
  return static_cast<std::byte*>(ops->at(records, i));
}

// The const overload goes through at_const. The const lookups below cast `records` to const void*
// to select it.
const std::byte* record_at(const void* records, const ErasedRecordOps* ops, u64 i) {
  return static_cast<const std::byte*>(ops->at_const(records, i));
}

}  // namespace

void ErasedRecordSink::clear() { ops->clear(records); }
void ErasedRecordSink::reserve(u64 n) { ops->reserve(records, n); }
u64 ErasedRecordSink::add() { return ops->add(records); }
u64 ErasedRecordSink::size() const { return ops->size(records); }

u32 ErasedRecordSink::id_of(u64 record) const {
  // A layout without an id slot reports id 0 for every record, which find_by_id takes into
  // account.
  if (ops->id_slot < 0) return 0;
  return load_id(record_at(static_cast<const void*>(records), ops, record), ops);
}

void ErasedRecordSink::set_int(u64 record, u64 column, u64 element, i64 value) {
  detail::store_int_cell(record_at(records, ops, record), ops->slots[column], element, value);
}

void ErasedRecordSink::set_float(u64 record, u64 column, u64 element, float value) {
  const RecordSlot& s = ops->slots[column];
  // A value for a slot of another kind is dropped without an error, and the record is not fetched.
  if (s.kind != SlotKind::Float) return;
  detail::store_float_cell(record_at(records, ops, record), s, element, value);
}

void ErasedRecordSink::set_string(u64 record, u64 column, u64 element, std::string_view text) {
  const RecordSlot& s = ops->slots[column];
  if (!detail::is_text_slot(s.kind)) return;
  // Copy first: the view may point into this very vector.
  std::string copy(text);
  // The cell of a text slot is a std::string object, so this cast is valid only after the kind
  // check above.
  auto* target = reinterpret_cast<std::string*>(detail::cell_of(record_at(records, ops, record), s, element));
  *target = std::move(copy);
}

// The copy becomes the last record. If the layout has no id slot, or a float or string one, the
// copy is still added but keeps the source's contents and `id` goes unused.
void ErasedRecordSink::clone_with_id(u64 record, u32 id) {
  ops->duplicate(records, record);
  if (ops->id_slot < 0) return;
  // Fetched after the duplication, because appending can move the records and leave an older
  // address dangling.
  std::byte* copy = record_at(records, ops, ops->size(records) - 1);
  const RecordSlot& s = ops->slots[ops->id_slot];
  if (s.kind == SlotKind::Float || s.kind == SlotKind::String) return;
  // The id is zero-extended into 64-bit cells, so it cannot go through set_int's i64.
  if (s.kind == SlotKind::Int64 || s.kind == SlotKind::UInt64)
    detail::store_as(detail::cell_of(copy, s, 0), static_cast<u64>(id));
  else
    detail::store_int_cell(copy, s, 0, static_cast<i64>(id));
}

// A linear search that returns the first match, or the record count when there is none. Without an
// id slot every record has id 0, so looking for 0 finds record 0 if one exists.
u64 ErasedRecordSink::find_by_id(u32 id) const {
  u64 n = ops->size(records);
  if (ops->id_slot < 0) return id == 0 && n > 0 ? 0 : n;
  for (u64 i = 0; i < n; ++i)
    if (load_id(record_at(static_cast<const void*>(records), ops, i), ops) == id) return i;
  return n;
}

u64 ErasedRecordSource::size() const { return ops->size(records); }

u32 ErasedRecordSource::id_of(u64 record) const {
  if (ops->id_slot < 0) return 0;
  return load_id(record_at(records, ops, record), ops);
}

// The slot's kind is not tested here; the cell helper receives it along with the record.
i64 ErasedRecordSource::get_int(u64 record, u64 column, u64 element) const {
  return detail::load_int_cell(record_at(records, ops, record), ops->slots[column], element);
}

u32 ErasedRecordSource::get_slot(u64 record, u64 column, u64 element) const {
  return detail::load_slot_cell(record_at(records, ops, record), ops->slots[column], element);
}

std::string_view ErasedRecordSource::get_string(u64 record, u64 column, u64 element) const {
  const RecordSlot& s = ops->slots[column];
  // No record is fetched for a kind without text.
  if (!detail::is_text_slot(s.kind)) return {};
  return detail::load_string_cell(record_at(records, ops, record), s, element);
}

}  // namespace ostrel::db
