#pragma once
// Cell stores and loads by slot kind, as the erased sink and source make
// them, and the readers' and writers' way to the cells of one record: over
// an erased sink or source they take the record's address once and reach
// each cell through its slot, without a virtual call and a vector operation
// per cell; over any other sink or source they make its calls.
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "db/erased_records.h"

namespace ostrel::db::detail {

template <class T>
T load_as(const std::byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void store_as(std::byte* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline const std::byte* cell_of(const std::byte* record, const RecordSlot& s, u64 element) {
  return record + s.offset + element * s.stride;
}

inline std::byte* cell_of(std::byte* record, const RecordSlot& s, u64 element) {
  return record + s.offset + element * s.stride;
}

inline bool is_text_slot(SlotKind k) { return k == SlotKind::String || k == SlotKind::LocString; }

// The 32-bit view of an integer cell that ids, slots and clones share:
// narrow signed kinds sign-extend, narrow unsigned kinds zero-extend, wide
// kinds keep their low 32 bits.
inline u32 int_bits32(const std::byte* p, SlotKind kind) {
  switch (kind) {
    case SlotKind::Int8: return static_cast<u32>(static_cast<i32>(load_as<i8>(p)));
    case SlotKind::UInt8: return load_as<u8>(p);
    case SlotKind::Int16: return static_cast<u32>(static_cast<i32>(load_as<i16>(p)));
    case SlotKind::UInt16: return load_as<u16>(p);
    case SlotKind::Int32:
    case SlotKind::UInt32: return load_as<u32>(p);
    case SlotKind::Int64:
    case SlotKind::UInt64: return static_cast<u32>(load_as<u64>(p));
    default: return 0;
  }
}

inline void store_int_cell(std::byte* record, const RecordSlot& s, u64 element, i64 value) {
  const auto u = static_cast<u64>(value);
  switch (s.kind) {
    case SlotKind::Int8:
    case SlotKind::UInt8: store_as(cell_of(record, s, element), static_cast<u8>(u)); break;
    case SlotKind::Int16:
    case SlotKind::UInt16: store_as(cell_of(record, s, element), static_cast<u16>(u)); break;
    case SlotKind::Int32:
    case SlotKind::UInt32: store_as(cell_of(record, s, element), static_cast<u32>(u)); break;
    case SlotKind::Int64:
    case SlotKind::UInt64: store_as(cell_of(record, s, element), u); break;
    case SlotKind::LocString: store_as(record + s.mask_offset, static_cast<u32>(u)); break;
    default: break;
  }
}

inline void store_float_cell(std::byte* record, const RecordSlot& s, u64 element, float value) {
  if (s.kind == SlotKind::Float) store_as(cell_of(record, s, element), value);
}

inline void store_string_cell(std::byte* record, const RecordSlot& s, u64 element, std::string_view text) {
  if (!is_text_slot(s.kind)) return;
  // Built at its own length, then moved in: assigning into the empty string
  // would round a long text's capacity up.
  *reinterpret_cast<std::string*>(cell_of(record, s, element)) = std::string(text);
}

inline i64 load_int_cell(const std::byte* record, const RecordSlot& s, u64 element) {
  const std::byte* p = cell_of(record, s, element);
  switch (s.kind) {
    case SlotKind::Int8: return load_as<i8>(p);
    case SlotKind::UInt8: return load_as<u8>(p);
    case SlotKind::Int16: return load_as<i16>(p);
    case SlotKind::UInt16: return load_as<u16>(p);
    case SlotKind::Int32: return load_as<i32>(p);
    case SlotKind::UInt32: return load_as<u32>(p);
    case SlotKind::Int64:
    case SlotKind::UInt64: return load_as<i64>(p);
    case SlotKind::LocString: return load_as<u32>(record + s.mask_offset);
    default: return 0;
  }
}

inline u32 load_slot_cell(const std::byte* record, const RecordSlot& s, u64 element) {
  if (s.kind == SlotKind::Float) return load_as<u32>(cell_of(record, s, element));
  return int_bits32(cell_of(record, s, element), s.kind);
}

inline std::string_view load_string_cell(const std::byte* record, const RecordSlot& s, u64 element) {
  if (!is_text_slot(s.kind)) return {};
  return *reinterpret_cast<const std::string*>(cell_of(record, s, element));
}

inline u32 load_id(const std::byte* record, const ErasedRecordOps* ops) {
  const RecordSlot& s = ops->slots[ops->id_slot];
  if (s.kind == SlotKind::LocString) return load_as<u32>(record + s.mask_offset);
  return int_bits32(cell_of(record, s, 0), s.kind);
}

// Where a value for one element of one column lands in an erased record,
// worked out from its slot once per read instead of once per value: the
// store the erased sink's set_int, set_float or set_string would make.
struct CellTarget {
  enum class Op : u8 { none, int8, int16, int32, int64, float32, text, call };
  Op op = Op::none;
  u32 offset = 0;
};

inline CellTarget int_target(const RecordSlot& s, u64 element) {
  const auto at = static_cast<u32>(s.offset + element * s.stride);
  switch (s.kind) {
    case SlotKind::Int8:
    case SlotKind::UInt8: return {CellTarget::Op::int8, at};
    case SlotKind::Int16:
    case SlotKind::UInt16: return {CellTarget::Op::int16, at};
    case SlotKind::Int32:
    case SlotKind::UInt32: return {CellTarget::Op::int32, at};
    case SlotKind::Int64:
    case SlotKind::UInt64: return {CellTarget::Op::int64, at};
    case SlotKind::LocString: return {CellTarget::Op::int32, s.mask_offset};
    default: return {};
  }
}

inline CellTarget float_target(const RecordSlot& s, u64 element) {
  if (s.kind != SlotKind::Float) return {};
  return {CellTarget::Op::float32, static_cast<u32>(s.offset + element * s.stride)};
}

inline CellTarget text_target(const RecordSlot& s, u64 element) {
  if (!is_text_slot(s.kind)) return {};
  return {CellTarget::Op::text, static_cast<u32>(s.offset + element * s.stride)};
}

// An empty string made `text`.
[[gnu::always_inline]] inline void fill_new_string(std::string& target, std::string_view text) {
  // Short texts fit the empty string's own buffer; a long one is built at
  // its own length and moved in, as assigning would round its capacity up.
  if (text.size() <= target.capacity())
    target.assign(text.data(), text.size());
  else
    target = std::string(text);
}

// One record of a sink, ready for its cells: valid until the sink adds,
// clones or clears records.
struct SinkRow {
  std::byte* at = nullptr;  // the record, when the sink is erased
  u64 index = 0;
};

class CellSink {
 public:
  explicit CellSink(RecordSink& sink) : sink_(sink), erased_(dynamic_cast<ErasedRecordSink*>(&sink)) {}

  SinkRow row(u64 record) const {
    if (!erased_) return {nullptr, record};
    return {static_cast<std::byte*>(erased_->ops->at(erased_->records, record)), record};
  }
  void set_int(const SinkRow& r, u64 column, u64 element, i64 value) const {
    if (erased_)
      store_int_cell(r.at, erased_->ops->slots[column], element, value);
    else
      sink_.set_int(r.index, column, element, value);
  }
  void set_float(const SinkRow& r, u64 column, u64 element, float value) const {
    if (erased_)
      store_float_cell(r.at, erased_->ops->slots[column], element, value);
    else
      sink_.set_float(r.index, column, element, value);
  }
  // `text` must not point into the sink's records.
  void set_string(const SinkRow& r, u64 column, u64 element, std::string_view text) const {
    if (erased_)
      store_string_cell(r.at, erased_->ops->slots[column], element, text);
    else
      sink_.set_string(r.index, column, element, text);
  }

  // The targets of one element's values; `call` for a sink that is not erased.
  CellTarget int_cell(u64 column, u64 element) const {
    return erased_ ? int_target(erased_->ops->slots[column], element) : CellTarget{CellTarget::Op::call, 0};
  }
  CellTarget float_cell(u64 column, u64 element) const {
    return erased_ ? float_target(erased_->ops->slots[column], element) : CellTarget{CellTarget::Op::call, 0};
  }
  CellTarget text_cell(u64 column, u64 element) const {
    return erased_ ? text_target(erased_->ops->slots[column], element) : CellTarget{CellTarget::Op::call, 0};
  }

  // Stores through a target; `column` and `element` serve the calls.
  void put_int(const SinkRow& r, const CellTarget& t, u64 column, u64 element, i64 value) const {
    const auto u = static_cast<u64>(value);
    switch (t.op) {
      case CellTarget::Op::int8: store_as(r.at + t.offset, static_cast<u8>(u)); break;
      case CellTarget::Op::int16: store_as(r.at + t.offset, static_cast<u16>(u)); break;
      case CellTarget::Op::int32: store_as(r.at + t.offset, static_cast<u32>(u)); break;
      case CellTarget::Op::int64: store_as(r.at + t.offset, u); break;
      case CellTarget::Op::call: sink_.set_int(r.index, column, element, value); break;
      default: break;
    }
  }
  void put_float(const SinkRow& r, const CellTarget& t, u64 column, u64 element, float value) const {
    if (t.op == CellTarget::Op::float32)
      store_as(r.at + t.offset, value);
    else if (t.op == CellTarget::Op::call)
      sink_.set_float(r.index, column, element, value);
  }
  // Into a record the sink has just added, whose strings are all empty: an
  // empty text stores nothing. `text` must not point into the records.
  void put_new_text(const SinkRow& r, const CellTarget& t, u64 column, u64 element, std::string_view text) const {
    if (t.op == CellTarget::Op::text) {
      if (!text.empty()) fill_new_string(*reinterpret_cast<std::string*>(r.at + t.offset), text);
    } else if (t.op == CellTarget::Op::call) {
      sink_.set_string(r.index, column, element, text);
    }
  }

  RecordSink& sink() const { return sink_; }

 private:
  RecordSink& sink_;
  ErasedRecordSink* erased_;
};

// Where a source's value for one element of one column comes from in an
// erased record: the load get_int, get_slot or get_string would make.
struct CellOrigin {
  enum class Op : u8 { zero, s8, u8, s16, u16, s32, u32, u64, text, call_int, call_slot, call_text };
  Op op = Op::zero;
  u32 offset = 0;
};

inline CellOrigin int_origin(const RecordSlot& s, u64 element) {
  const auto at = static_cast<u32>(s.offset + element * s.stride);
  switch (s.kind) {
    case SlotKind::Int8: return {CellOrigin::Op::s8, at};
    case SlotKind::UInt8: return {CellOrigin::Op::u8, at};
    case SlotKind::Int16: return {CellOrigin::Op::s16, at};
    case SlotKind::UInt16: return {CellOrigin::Op::u16, at};
    case SlotKind::Int32: return {CellOrigin::Op::s32, at};
    case SlotKind::UInt32: return {CellOrigin::Op::u32, at};
    case SlotKind::Int64:
    case SlotKind::UInt64: return {CellOrigin::Op::u64, at};
    case SlotKind::LocString: return {CellOrigin::Op::u32, s.mask_offset};
    default: return {};
  }
}

// get_slot's 32 bits, zero-extended.
inline CellOrigin slot_origin(const RecordSlot& s, u64 element) {
  const auto at = static_cast<u32>(s.offset + element * s.stride);
  switch (s.kind) {
    case SlotKind::Int8: return {CellOrigin::Op::s8, at};
    case SlotKind::UInt8: return {CellOrigin::Op::u8, at};
    case SlotKind::Int16: return {CellOrigin::Op::s16, at};
    case SlotKind::UInt16: return {CellOrigin::Op::u16, at};
    case SlotKind::Int32:
    case SlotKind::UInt32:
    case SlotKind::Int64:
    case SlotKind::UInt64:
    case SlotKind::Float: return {CellOrigin::Op::u32, at};
    default: return {};
  }
}

inline CellOrigin text_origin(const RecordSlot& s, u64 element) {
  if (!is_text_slot(s.kind)) return {};
  return {CellOrigin::Op::text, static_cast<u32>(s.offset + element * s.stride)};
}

struct SourceRow {
  const std::byte* at = nullptr;
  u64 index = 0;
};

class CellSource {
 public:
  explicit CellSource(const RecordSource& source)
      : source_(source), erased_(dynamic_cast<const ErasedRecordSource*>(&source)) {}

  u64 size() const { return source_.size(); }
  SourceRow row(u64 record) const {
    if (!erased_) return {nullptr, record};
    return {static_cast<const std::byte*>(erased_->ops->at_const(erased_->records, record)), record};
  }
  u32 id_of(const SourceRow& r) const {
    if (!erased_) return source_.id_of(r.index);
    return erased_->ops->id_slot < 0 ? 0 : load_id(r.at, erased_->ops);
  }
  i64 get_int(const SourceRow& r, u64 column, u64 element) const {
    return erased_ ? load_int_cell(r.at, erased_->ops->slots[column], element) : source_.get_int(r.index, column, element);
  }
  u32 get_slot(const SourceRow& r, u64 column, u64 element) const {
    return erased_ ? load_slot_cell(r.at, erased_->ops->slots[column], element)
                   : source_.get_slot(r.index, column, element);
  }
  std::string_view get_string(const SourceRow& r, u64 column, u64 element) const {
    return erased_ ? load_string_cell(r.at, erased_->ops->slots[column], element)
                   : source_.get_string(r.index, column, element);
  }

  CellOrigin int_cell(u64 column, u64 element) const {
    return erased_ ? int_origin(erased_->ops->slots[column], element) : CellOrigin{CellOrigin::Op::call_int, 0};
  }
  CellOrigin slot_cell(u64 column, u64 element) const {
    return erased_ ? slot_origin(erased_->ops->slots[column], element) : CellOrigin{CellOrigin::Op::call_slot, 0};
  }
  CellOrigin text_cell(u64 column, u64 element) const {
    return erased_ ? text_origin(erased_->ops->slots[column], element) : CellOrigin{CellOrigin::Op::call_text, 0};
  }

  // The value at an int or slot origin: get_int's value, or a value whose
  // low 32 bits are get_slot's. `column` and `element` serve the calls.
  i64 value(const SourceRow& r, const CellOrigin& o, u64 column, u64 element) const {
    const std::byte* p = r.at + o.offset;
    switch (o.op) {
      case CellOrigin::Op::s8: return load_as<i8>(p);
      case CellOrigin::Op::u8: return load_as<u8>(p);
      case CellOrigin::Op::s16: return load_as<i16>(p);
      case CellOrigin::Op::u16: return load_as<u16>(p);
      case CellOrigin::Op::s32: return load_as<i32>(p);
      case CellOrigin::Op::u32: return load_as<u32>(p);
      case CellOrigin::Op::u64: return load_as<i64>(p);
      case CellOrigin::Op::call_int: return source_.get_int(r.index, column, element);
      case CellOrigin::Op::call_slot: return source_.get_slot(r.index, column, element);
      default: return 0;
    }
  }
  // value() at one origin for each of `rows`, the switch taken once.
  [[gnu::always_inline]] void values(std::span<const SourceRow> rows, const CellOrigin& o, u64 column, u64 element,
                                     i64* out) const {
    switch (o.op) {
      case CellOrigin::Op::s8: return load_each<i8>(rows, o.offset, out);
      case CellOrigin::Op::u8: return load_each<u8>(rows, o.offset, out);
      case CellOrigin::Op::s16: return load_each<i16>(rows, o.offset, out);
      case CellOrigin::Op::u16: return load_each<u16>(rows, o.offset, out);
      case CellOrigin::Op::s32: return load_each<i32>(rows, o.offset, out);
      case CellOrigin::Op::u32: return load_each<u32>(rows, o.offset, out);
      case CellOrigin::Op::u64: return load_each<i64>(rows, o.offset, out);
      default:
        for (std::size_t i = 0; i < rows.size(); ++i) out[i] = value(rows[i], o, column, element);
    }
  }
  [[gnu::always_inline]] std::string_view text(const SourceRow& r, const CellOrigin& o, u64 column, u64 element) const {
    if (o.op == CellOrigin::Op::text) return *reinterpret_cast<const std::string*>(r.at + o.offset);
    if (o.op == CellOrigin::Op::call_text) return source_.get_string(r.index, column, element);
    return {};
  }

  const RecordSource& source() const { return source_; }

 private:
  template <class T>
  static void load_each(std::span<const SourceRow> rows, u32 offset, i64* out) {
    for (std::size_t i = 0; i < rows.size(); ++i) out[i] = static_cast<i64>(load_as<T>(rows[i].at + offset));
  }

  const RecordSource& source_;
  const ErasedRecordSource* erased_;
};

}  // namespace ostrel::db::detail
