// write_wdc: a table as one dense WDC1/3/4/5 section, each field stored in
// the narrowest form its values allow.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "core/format.h"
#include "db/record_cells.h"
#include "db/table_core.h"
#include "db/text_budget.h"
#include "db/text_index.h"
#include "db/wdc/wdc_format.h"

namespace ostrel::db::wdc {

namespace {

using detail::CellOrigin;
using detail::CellSource;
using detail::SourceRow;

// Values are folded into a hash by one multiply each and the result mixed
// once at the end, so that its low bits (the slot) depend on all of them.
inline u64 fold_in(u64 h, u64 v) { return (h ^ v) * 0x9E3779B97F4A7C15ull; }
inline u64 finish(u64 h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 29);
}

// Small open-addressed tables of the writer: each slot holds an index + 1
// (0: free) and the hash it was placed by; the caller compares what an index
// stands for.
struct SlotTable {
  struct Slot {
    u64 hash = 0;
    u32 index = 0;
  };
  std::vector<Slot> slots;
  std::size_t used = 0;

  explicit SlotTable(std::size_t expected = 0) : slots(std::bit_ceil(std::max<std::size_t>(16, 2 * expected))) {}

  // The index stored for a key of hash `h` that `same` accepts, or `fresh`
  // stored for it when none is.
  template <class Same>
  std::pair<u32, bool> find_or_add(u64 h, u32 fresh, Same&& same) {
    if (2 * (used + 1) > slots.size()) grow();
    for (std::size_t i = h & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
      Slot& s = slots[i];
      if (s.index == 0) {
        s = Slot{h, fresh + 1};
        ++used;
        return {fresh, true};
      }
      if (s.hash == h && same(s.index - 1)) return {s.index - 1, false};
    }
  }

  void prefetch(u64 h) const { __builtin_prefetch(&slots[h & (slots.size() - 1)]); }

  void grow() {
    std::vector<Slot> old(2 * slots.size());
    old.swap(slots);
    for (const Slot& s : old) {
      if (s.index == 0) continue;
      std::size_t i = s.hash & (slots.size() - 1);
      while (slots[i].index) i = (i + 1) & (slots.size() - 1);
      slots[i] = s;
    }
  }
};

struct FieldPlan {
  u32 offset_bits = 0;
  u16 bits = 0;
  u16 count = 1;
  StorageType storage_type = StorageType::none;
  std::vector<u32> pallet_values;
  u32 pallet_tuples = 0;
  std::vector<u32> record_tuple;  // pallet fields: each source record's tuple index
  std::vector<u32> common_values;  // common fields: each source record's value
  u32 common_default = 0;
};

struct CommonPair {
  u32 id = 0;
  u32 value = 0;
  friend auto operator<=>(const CommonPair&, const CommonPair&) = default;
};

// An inline field, with where each element's get_int, get_slot and
// get_string values come from.
struct InlineField {
  std::size_t column = 0;
  const Column* col = nullptr;
  std::vector<CellOrigin> ints, slots, texts;
};

// One element of a record's duplicate key: every column but the id, inline or not.
struct KeyCell {
  ColumnKind kind = ColumnKind::Int;
  std::size_t column = 0;
  u32 element = 0;
  CellOrigin origin{};
};

constexpr u32 repeat_mark = u32{1} << 31;

struct WdcWriteContext {
  u32 magic = 0;
  const TableInfo& info;
  const CellSource& source;
  const TableState& state;
  std::vector<InlineField> fields{};
  i64 relationship_column = -1;
  i64 id_column = -1;
  std::vector<u32> record_ids{};  // id_of of every source record
  // Rows fold and fields keep common storage only when ids name rows uniquely.
  bool ids_unique = false;
  std::vector<FieldPlan> plans{};
  // The hash of every record's duplicate key, when rows may fold, and the
  // longest text of the string cells those keys read.
  std::vector<KeyCell> key_cells{};
  std::vector<u64> row_keys{};
  u64 longest_key_text = 0;
  u32 record_size = 0;
  u32 bitpacked_data_offset = 0;
  std::vector<u32> kept{};
  std::vector<CopyTableEntry> copy_table{};
  // Records encoded whole after they were folded: of each record, the place
  // among the records the fold kept of the one whose texts it has (itself,
  // or the record it repeats, marked by repeat_mark); empty otherwise.
  std::vector<u32> text_source{};
  std::size_t text_sources = 0;  // the records the fold kept, whose texts are looked up
  // No less than the reader's count of the texts would spend on the file
  // folded and on the file of every record whole (check_wdc), where known.
  std::optional<u64> folded_text{}, whole_text{};
  std::vector<std::vector<CommonPair>> common_pairs{};
  u32 common_data_size = 0;
  u32 pallet_data_size = 0;
  // Keys view the source's own strings, which outlive the write.
  detail::TextIndex string_offsets{};
  u64 string_table_size = 0;
  std::vector<std::byte> record_bytes{};
  std::vector<std::byte> string_table{};
  std::vector<u32> ids{};
  u64 records_offset = 0;
  u64 strings_offset = 0;

  SourceRow row(u64 r) const { return source.row(r); }
};

u32 significant_bits(u64 v) { return v == 0 ? 1 : static_cast<u32>(std::bit_width(v)); }

u32 signed_width(i64 v) {
  for (u32 w = 1; w < 64; ++w) {
    const i64 half = i64{1} << (w - 1);
    if (v >= -half && v < half) return w;
  }
  return 64;
}

// Where a value's bits go in every encoded record, worked out once: least
// significant bit first, nothing past the record's end. Bits that an 8-byte
// window inside the record holds are or-ed in with one load and store.
struct BitSlot {
  u64 bit = 0;
  u32 width = 0;
  u32 window = 0;
  u32 shift = 0;
  u64 mask = 0;
  bool quick = false;

  BitSlot() = default;
  BitSlot(u64 at, u32 w, u32 record_size) : bit(at), width(w) {
    mask = w >= 64 ? ~u64{0} : (u64{1} << w) - 1;
    if (record_size >= 8) {
      const BitWindow place = bit_window(at, record_size);
      window = place.byte;
      shift = static_cast<u32>(place.shift);
      quick = place.shift + w <= 64;
    }
  }

  // A quick slot's bits of `value`, or-ed into the window at `p`.
  void or_in(std::byte* p, u64 value) const { detail::store_as(p, detail::load_as<u64>(p) | (value & mask) << shift); }

  // put() of values[i] into the i-th of `m` records laid `record_size` apart from `first`.
  void put_each(std::byte* first, u32 record_size, const i64* values, std::size_t m) const {
    if (width == 0) return;
    if (quick) {
      std::byte* p = first + window;
      for (std::size_t i = 0; i < m; ++i, p += record_size) or_in(p, static_cast<u64>(values[i]));
      return;
    }
    for (std::size_t i = 0; i < m; ++i)
      put(std::span<std::byte>(first + i * record_size, record_size), static_cast<u64>(values[i]));
  }

  void put(std::span<std::byte> record, u64 value) const {
    if (width == 0) return;
    if (quick) {
      or_in(record.data() + window, value);
      return;
    }
    value &= mask;
    u64 b = bit;
    for (u32 left = width; left > 0;) {
      const u64 byte = b / 8;
      if (byte >= record.size()) return;
      const u32 at = static_cast<u32>(b % 8);
      const u32 take = std::min(8 - at, left);
      const u32 part = static_cast<u32>(value & ((1u << take) - 1));
      record[byte] |= std::byte(static_cast<u8>(part << at));
      value = take >= 64 ? 0 : value >> take;
      left -= take;
      b += take;
    }
  }
};

bool is_packed(StorageType t) {
  return t == StorageType::bitpacked || t == StorageType::bitpacked_signed || t == StorageType::pallet ||
         t == StorageType::pallet_array;
}

bool is_pallet(StorageType t) { return t == StorageType::pallet || t == StorageType::pallet_array; }

bool is_text(const Column& c) { return c.kind == ColumnKind::String || c.kind == ColumnKind::LocString; }

// One pass over the records gathers what every later step needs of them: the
// range of every int field, the tuples of the fields that may keep a pallet,
// the values of those that may stay common, and the hash of each record's
// duplicate key. A pass per step would stream a large table from memory
// again for each.
void scan_records(WdcWriteContext& ctx, std::vector<std::pair<i64, i64>>& ranges, std::vector<u64>& unsigned_hi) {
  const u64 n = ctx.source.size();
  const auto& ft = ctx.state.field_storage_types;
  const std::size_t fc = ctx.fields.size();
  ranges.assign(fc, {0, 0});
  unsigned_hi.assign(fc, 0);
  ctx.plans.resize(fc);
  // Flat lists of the cells each gathering reads, so that a record is one
  // walk down each list.
  struct IntCell {
    std::size_t field;
    u32 element;
    CellOrigin origin;
    bool key;  // part of the duplicate key: folded in as its range is taken
  };
  std::vector<IntCell> ints;
  std::vector<std::size_t> pallets, commons;
  for (std::size_t i = 0; i < fc; ++i) {
    const InlineField& f = ctx.fields[i];
    const Column& col = *f.col;
    ctx.plans[i].count = col.count;
    if (is_text(col)) continue;
    if (col.kind == ColumnKind::Int)
      for (u32 e = 0; e < col.count; ++e) ints.push_back(IntCell{i, e, f.ints[e], ctx.ids_unique && !col.is_id});
    const u8 had = i < ft.size() ? ft[i] : 0;
    if (had == u8(StorageType::pallet) || had == u8(StorageType::pallet_array)) pallets.push_back(i);
    if (had == u8(StorageType::common) && col.count == 1 && ctx.ids_unique &&
        static_cast<i64>(f.column) != ctx.id_column)
      commons.push_back(i);
  }
  for (std::size_t i : pallets) ctx.plans[i].record_tuple.resize(n);
  for (std::size_t i : commons) ctx.plans[i].common_values.resize(n);

  const bool keyed = ctx.ids_unique;
  // The key cells the int cells above do not fold in.
  std::vector<KeyCell> other_keys;
  if (keyed) {
    // Every column but the id; a locstring column adds nothing.
    for (std::size_t c = 0; c < ctx.info.columns.size(); ++c) {
      const Column& col = ctx.info.columns[c];
      if (col.is_id || col.kind == ColumnKind::LocString) continue;
      for (u32 e = 0; e < col.count; ++e) {
        KeyCell k{col.kind, c, e, {}};
        k.origin = col.kind == ColumnKind::Int     ? ctx.source.int_cell(c, e)
                   : col.kind == ColumnKind::Float ? ctx.source.slot_cell(c, e)
                                                   : ctx.source.text_cell(c, e);
        ctx.key_cells.push_back(k);
        if (col.kind != ColumnKind::Int || col.non_inline) other_keys.push_back(k);
      }
    }
    ctx.row_keys.resize(n);
  }

  // A block of records at a time, one cell of every record of the block
  // after another: each cell's load is chosen once per block. Per record,
  // hashes fold and pallet tuples are numbered in record order, as before.
  constexpr u64 block = 64;
  std::array<SourceRow, block> rows;
  std::array<i64, block> values;
  std::array<u64, block> keys;
  std::vector<i64> tuples;  // a pallet field's elements, element-major
  std::vector<SlotTable> seen(pallets.size());
  std::vector<u32> tuple;
  for (u64 r0 = 0; r0 < n; r0 += block) {
    const std::size_t m = static_cast<std::size_t>(std::min(block, n - r0));
    for (std::size_t i = 0; i < m; ++i) rows[i] = ctx.row(r0 + i);
    const std::span<const SourceRow> block_rows(rows.data(), m);
    std::fill_n(keys.begin(), m, 0);
    for (const IntCell& c : ints) {
      ctx.source.values(block_rows, c.origin, ctx.fields[c.field].column, c.element, values.data());
      if (c.key)
        for (std::size_t i = 0; i < m; ++i) keys[i] = fold_in(keys[i], static_cast<u64>(values[i]));
      // In locals: the stores through the vectors' elements would be
      // repeated for every value, since they might alias `values`.
      auto [lo, hi] = ranges[c.field];
      u64 uhi = unsigned_hi[c.field];
      for (std::size_t i = 0; i < m; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
        uhi = std::max(uhi, static_cast<u64>(values[i]));
      }
      ranges[c.field] = {lo, hi};
      unsigned_hi[c.field] = uhi;
    }
    // A tuple not seen before takes the next index; each record keeps its
    // tuple's index for encoding.
    for (std::size_t k = 0; k < pallets.size(); ++k) {
      const std::size_t i = pallets[k];
      FieldPlan& plan = ctx.plans[i];
      const InlineField& f = ctx.fields[i];
      tuples.resize(std::size_t(plan.count) * block);
      for (u32 e = 0; e < plan.count; ++e)
        ctx.source.values(block_rows, f.slots[e], f.column, e, tuples.data() + std::size_t(e) * block);
      tuple.resize(plan.count);
      for (std::size_t j = 0; j < m; ++j) {
        u64 h = plan.count;
        for (u32 e = 0; e < plan.count; ++e)
          h = fold_in(h, tuple[e] = static_cast<u32>(tuples[std::size_t(e) * block + j]));
        const auto [index, fresh] = seen[k].find_or_add(finish(h), plan.pallet_tuples, [&](u32 t) {
          // A loop, not std::equal: that calls memcmp for a tuple of mostly one value.
          const u32* held = plan.pallet_values.data() + std::size_t(t) * plan.count;
          for (u32 e = 0; e < plan.count; ++e)
            if (held[e] != tuple[e]) return false;
          return true;
        });
        if (fresh) {
          plan.pallet_values.insert(plan.pallet_values.end(), tuple.begin(), tuple.end());
          ++plan.pallet_tuples;
        }
        plan.record_tuple[r0 + j] = index;
      }
    }
    for (std::size_t i : commons) {
      const InlineField& f = ctx.fields[i];
      ctx.source.values(block_rows, f.slots[0], f.column, 0, values.data());
      for (std::size_t j = 0; j < m; ++j) ctx.plans[i].common_values[r0 + j] = static_cast<u32>(values[j]);
    }
    if (keyed) {
      for (const KeyCell& k : other_keys) {
        if (k.kind == ColumnKind::String) {
          u64 longest = ctx.longest_key_text;
          for (std::size_t j = 0; j < m; ++j) {
            const std::string_view text = ctx.source.text(rows[j], k.origin, k.column, k.element);
            longest = std::max<u64>(longest, text.size());
            keys[j] = fold_in(keys[j], detail::text_hash(text));
          }
          ctx.longest_key_text = longest;
          continue;
        }
        ctx.source.values(block_rows, k.origin, k.column, k.element, values.data());
        if (k.kind == ColumnKind::Float)
          for (std::size_t j = 0; j < m; ++j) keys[j] = fold_in(keys[j], static_cast<u32>(values[j]));
        else
          for (std::size_t j = 0; j < m; ++j) keys[j] = fold_in(keys[j], static_cast<u64>(values[j]));
      }
      for (std::size_t j = 0; j < m; ++j) ctx.row_keys[r0 + j] = finish(keys[j]);
    }
  }
}

void plan_field_storage(WdcWriteContext& ctx) {
  std::vector<std::pair<i64, i64>> ranges;
  std::vector<u64> unsigned_hi;
  scan_records(ctx, ranges, unsigned_hi);
  const auto& ft = ctx.state.field_storage_types;
  for (std::size_t i = 0; i < ctx.fields.size(); ++i) {
    const InlineField& f = ctx.fields[i];
    const Column* col = f.col;
    FieldPlan& plan = ctx.plans[i];
    const auto [lo, hi] = ranges[i];
    const u64 uhi = unsigned_hi[i];
    // Pallet and common values are 32-bit; a field keeps them only when the
    // reader's widening gives every value back.
    const bool fits_32 = col->kind != ColumnKind::Int ||
                         (col->is_signed ? lo >= std::numeric_limits<i32>::min() && hi <= std::numeric_limits<i32>::max()
                                         : uhi <= std::numeric_limits<u32>::max());
    const u8 had = i < ft.size() ? ft[i] : 0;
    // An inline id field's common value would be looked up by the id itself.
    const bool common_ok = ctx.ids_unique && static_cast<i64>(f.column) != ctx.id_column;
    if (is_text(*col)) {
      plan.storage_type = StorageType::none;
      plan.bits = 32;
    } else if (had == u8(StorageType::common) && col->count == 1 && fits_32 && common_ok) {
      plan.storage_type = StorageType::common;
      plan.bits = 0;
    } else if ((had == u8(StorageType::pallet) || had == u8(StorageType::pallet_array)) && fits_32) {
      plan.storage_type = col->count <= 1 ? StorageType::pallet : StorageType::pallet_array;
      plan.bits = static_cast<u16>(significant_bits(plan.pallet_tuples));
    } else if (col->kind == ColumnKind::Float) {
      plan.storage_type = StorageType::none;
      plan.bits = 32;
    } else if (col->is_signed) {
      plan.storage_type = StorageType::bitpacked_signed;
      plan.bits = static_cast<u16>(std::min<u32>(std::max(signed_width(lo), signed_width(hi)), col->bits));
    } else {
      plan.storage_type = StorageType::bitpacked;
      plan.bits = static_cast<u16>(std::min<u32>(significant_bits(uhi), col->bits));
    }
    // What the scan gathered for a storage the field did not keep.
    if (!is_pallet(plan.storage_type)) {
      plan.pallet_values = {};
      plan.record_tuple = {};
      plan.pallet_tuples = 0;
    }
    if (plan.storage_type != StorageType::common) plan.common_values = {};
  }
}

Expected<> lay_out_fields(WdcWriteContext& ctx) {
  u64 pos = 0;
  bool first_packed = true;
  for (auto& plan : ctx.plans) {
    switch (plan.storage_type) {
      case StorageType::none:
        pos = (pos + 7) / 8 * 8;
        plan.offset_bits = static_cast<u32>(pos);
        pos += u64(plan.bits) * plan.count;
        break;
      case StorageType::bitpacked:
      case StorageType::bitpacked_signed:
        plan.offset_bits = static_cast<u32>(pos);
        pos += u64(plan.bits) * plan.count;
        break;
      case StorageType::pallet:
      case StorageType::pallet_array:
        plan.offset_bits = static_cast<u32>(pos);
        pos += plan.bits;
        break;
      default: plan.offset_bits = static_cast<u32>(pos); break;
    }
    if (pos > std::numeric_limits<u16>::max())
      return fail(ErrorCode::InvalidEntityState,
                  format("{}: a record of more than {} bits does not fit the WDC field offsets", ctx.info.name,
                         std::numeric_limits<u16>::max()));
  }
  ctx.record_size = static_cast<u32>((pos + 7) / 8);
  ctx.bitpacked_data_offset = ctx.record_size;
  for (const auto& plan : ctx.plans)
    if (first_packed && is_packed(plan.storage_type)) {
      ctx.bitpacked_data_offset = plan.offset_bits / 8;
      first_packed = false;
    }
  if (ctx.plans.empty()) ctx.record_size = ctx.bitpacked_data_offset = 0;
  return {};
}

// Records whose every column but the id holds the same values (ints by
// get_int, floats by their bits, strings by their bytes) share a key.
void fold_duplicate_rows(WdcWriteContext& ctx) {
  const u64 n = ctx.source.size();
  ctx.kept.reserve(n);
  if (ctx.record_size < 8 || !ctx.ids_unique) {
    for (u64 r = 0; r < n; ++r) ctx.kept.push_back(static_cast<u32>(r));
    return;
  }
  auto same = [&](const SourceRow& a, const SourceRow& b, const KeyCell& k) {
    switch (k.kind) {
      case ColumnKind::Int:
        return ctx.source.value(a, k.origin, k.column, k.element) == ctx.source.value(b, k.origin, k.column, k.element);
      case ColumnKind::Float:
        return static_cast<u32>(ctx.source.value(a, k.origin, k.column, k.element)) ==
               static_cast<u32>(ctx.source.value(b, k.origin, k.column, k.element));
      default:
        return ctx.source.text(a, k.origin, k.column, k.element) == ctx.source.text(b, k.origin, k.column, k.element);
    }
  };
  // Sized for every record, so it never grows; the slots of the records a
  // little ahead are asked for while this one is placed.
  SlotTable first(n);
  constexpr u64 ahead = 8;
  for (u64 r = 0; r < n; ++r) {
    if (r + ahead < n) first.prefetch(ctx.row_keys[r + ahead]);
    const auto [earlier, fresh] = first.find_or_add(ctx.row_keys[r], static_cast<u32>(r), [&](u32 other) {
      const SourceRow row = ctx.row(r), them = ctx.row(other);
      for (const KeyCell& k : ctx.key_cells)
        if (!same(row, them, k)) return false;
      return true;
    });
    if (fresh)
      ctx.kept.push_back(static_cast<u32>(r));
    else
      ctx.copy_table.push_back(CopyTableEntry{ctx.record_ids[r], ctx.record_ids[earlier]});
  }
}

// The bits of a record's id that the reader looks its common values up by:
// all of an id from the id list or a pallet, those an inline id field keeps
// in the record otherwise (a negative id is not sign-extended there).
u32 common_id_mask(const WdcWriteContext& ctx) {
  for (std::size_t i = 0; i < ctx.fields.size(); ++i) {
    if (static_cast<i64>(ctx.fields[i].column) != ctx.id_column) continue;
    const FieldPlan& p = ctx.plans[i];
    const bool in_record = p.storage_type == StorageType::none || p.storage_type == StorageType::bitpacked ||
                           p.storage_type == StorageType::bitpacked_signed;
    const u32 width = u32(p.bits) * p.count;
    return in_record && width < 32 ? (u32{1} << width) - 1 : ~u32{0};
  }
  return ~u32{0};
}

void build_common_blocks(WdcWriteContext& ctx) {
  ctx.common_pairs.assign(ctx.plans.size(), {});
  const u32 id_mask = common_id_mask(ctx);
  u64 pairs = 0, values = 0;
  for (std::size_t i = 0; i < ctx.plans.size(); ++i) {
    FieldPlan& plan = ctx.plans[i];
    values += plan.pallet_values.size();
    if (plan.storage_type != StorageType::common) continue;
    plan.common_default = 0;
    // How often each value occurs: distinct values in first-seen order, and a table over them.
    std::vector<std::pair<u32, u64>> counts;
    SlotTable index;
    for (u32 r : ctx.kept) {
      const u32 v = plan.common_values[r];
      const auto [at, fresh] = index.find_or_add(finish(v), static_cast<u32>(counts.size()),
                                                 [&](u32 t) { return counts[t].first == v; });
      if (fresh) counts.emplace_back(v, 0);
      ++counts[at].second;
    }
    // The most frequent value; ties go to the smallest, so output never depends on hashing.
    u64 best = 0;
    for (const auto& [value, count] : counts)
      if (count > best || (count == best && value < plan.common_default)) {
        best = count;
        plan.common_default = value;
      }
    auto& block = ctx.common_pairs[i];
    for (u32 r : ctx.kept)
      if (plan.common_values[r] != plan.common_default)
        block.push_back(CommonPair{ctx.record_ids[r] & id_mask, plan.common_values[r]});
    if (!std::is_sorted(block.begin(), block.end())) std::sort(block.begin(), block.end());
    pairs += block.size();
  }
  ctx.common_data_size = static_cast<u32>(8 * pairs);
  ctx.pallet_data_size = static_cast<u32>(4 * values);
}

[[gnu::always_inline]] inline u32 string_offset(WdcWriteContext& ctx, std::string_view text, u64 hash) {
  // The table starts with the empty string.
  if (text.empty()) return 0;
  auto [offset, fresh] = ctx.string_offsets.try_emplace(text, static_cast<u32>(ctx.string_table.size()), hash);
  if (fresh) {
    const auto* b = reinterpret_cast<const std::byte*>(text.data());
    ctx.string_table.insert(ctx.string_table.end(), b, b + text.size());
    ctx.string_table.push_back(std::byte{0});
  }
  return offset;
}

// One element of an encoded record: what it holds and where its bits go.
// Each carries what its value is read through, so that a record's loop does
// not look the field up again for every cell.
struct EncodeCell {
  enum class Kind : u8 { text, real, integer, pallet };
  Kind kind = Kind::integer;
  std::size_t column = 0;
  u32 element = 0;
  CellOrigin origin{};          // text, real and integer cells
  const u32* tuples = nullptr;  // pallet cells: each source record's tuple index
  BitSlot bits;
};

u64 records_offset_of(const WdcWriteContext& ctx) {
  const u64 fc = ctx.fields.size();
  if (ctx.magic == magic_wdc1) return Wdc1Header::byte_size + 4 * fc;
  return (ctx.magic == magic_wdc5 ? wdc5_header_size : WdcHeader::byte_size) + WdcSectionHeader::byte_size + 28 * fc +
         ctx.common_data_size + ctx.pallet_data_size;
}

bool id_non_inline(const WdcWriteContext& ctx) {
  return ctx.id_column >= 0 && ctx.info.columns[static_cast<std::size_t>(ctx.id_column)].non_inline;
}

// The bytes of the whole file, with a string table of the given size.
u64 file_size(const WdcWriteContext& ctx, u64 string_table_size) {
  const u64 kept = ctx.kept.size(), fc = ctx.fields.size();
  const u64 id_list_size = id_non_inline(ctx) ? 4 * kept : 0;
  const u64 relationship_size = ctx.relationship_column >= 0 ? 8 * kept + 12 : 0;
  return records_offset_of(ctx) + u64(ctx.record_size) * kept + string_table_size + id_list_size +
         8 * u64(ctx.copy_table.size()) + relationship_size +
         (ctx.magic == magic_wdc1 ? 24 * fc + ctx.pallet_data_size + ctx.common_data_size : 0);
}

Expected<> encode_wdc_records(WdcWriteContext& ctx) {
  ctx.records_offset = records_offset_of(ctx);
  ctx.strings_offset = ctx.records_offset + u64(ctx.record_size) * ctx.kept.size();
  ctx.string_table.push_back(std::byte{0});
  ctx.string_offsets = detail::TextIndex(ctx.text_source.empty() ? ctx.kept.size() : ctx.text_sources);
  ctx.string_offsets.try_emplace(std::string_view(), 0);
  ctx.record_bytes.assign(u64(ctx.record_size) * ctx.kept.size(), std::byte{0});
  ctx.ids.reserve(ctx.kept.size());

  // Common fields and locstring columns put nothing in the record.
  std::vector<EncodeCell> cells;
  for (std::size_t f = 0; f < ctx.fields.size(); ++f) {
    const FieldPlan& plan = ctx.plans[f];
    const InlineField& field = ctx.fields[f];
    const ColumnKind kind = field.col->kind;
    if (plan.storage_type == StorageType::common || kind == ColumnKind::LocString) continue;
    if (is_pallet(plan.storage_type)) {
      cells.push_back(EncodeCell{EncodeCell::Kind::pallet, field.column, 0, {}, plan.record_tuple.data(),
                                 BitSlot(plan.offset_bits, plan.bits, ctx.record_size)});
      continue;
    }
    const auto k = kind == ColumnKind::String  ? EncodeCell::Kind::text
                   : kind == ColumnKind::Float ? EncodeCell::Kind::real
                                               : EncodeCell::Kind::integer;
    for (u32 e = 0; e < plan.count; ++e) {
      const CellOrigin origin = k == EncodeCell::Kind::text   ? field.texts[e]
                                : k == EncodeCell::Kind::real ? field.slots[e]
                                                              : field.ints[e];
      cells.push_back(EncodeCell{k, field.column, e, origin, nullptr,
                                 BitSlot(plan.offset_bits + u64(plan.bits) * e, plan.bits, ctx.record_size)});
    }
  }

  // Records go in batches: the texts of a batch are hashed and their index
  // slots asked for first, so that the lookups do not wait on memory one by
  // one. Then the text cells record by record (the string table takes each
  // new text where it is first met), and every other cell over the whole
  // batch at once, its load chosen once per batch.
  constexpr std::size_t batch = 16;
  std::vector<EncodeCell> text_cells, other_cells;
  for (const EncodeCell& c : cells) (c.kind == EncodeCell::Kind::text ? text_cells : other_cells).push_back(c);
  // Encoding whole after a fold: a repeat takes the string offsets of the
  // record it repeats, which comes before it, and its texts are not looked up.
  const bool repeating = !ctx.text_source.empty() && !text_cells.empty();
  std::vector<u32> source_offsets;
  std::vector<std::pair<std::string_view, u64>> pending(batch * text_cells.size());
  std::array<SourceRow, batch> rows;
  std::array<i64, batch> values;
  for (std::size_t first = 0; first < ctx.kept.size(); first += batch) {
    const std::size_t last = std::min(ctx.kept.size(), first + batch), m = last - first;
    for (std::size_t i = first; i < last; ++i) rows[i - first] = ctx.row(ctx.kept[i]);
    auto* next = pending.data();
    auto look_up = [&](std::size_t i) {
      for (const EncodeCell& c : text_cells) {
        const std::string_view text = ctx.source.text(rows[i], c.origin, c.column, c.element);
        const u64 h = text.empty() ? 0 : detail::text_hash(text);
        if (!text.empty()) ctx.string_offsets.prefetch(h);
        *next++ = {text, h};
      }
    };
    if (repeating) {
      for (std::size_t i = 0; i < m; ++i)
        if (ctx.text_source[first + i] & repeat_mark)
          next += text_cells.size();
        else
          look_up(i);
    } else {
      for (std::size_t i = 0; i < m; ++i) look_up(i);
    }
    std::byte* records = ctx.record_bytes.data() + u64(first) * ctx.record_size;
    next = pending.data();
    auto place = [&](const EncodeCell& c, std::span<std::byte> record, u64 record_at, u32 o) {
      c.bits.put(record, ctx.magic == magic_wdc1 ? o : static_cast<u32>(ctx.strings_offset + o - c.bits.bit / 8 - record_at));
    };
    if (repeating) {
      for (std::size_t i = first; i < last; ++i) {
        const std::span<std::byte> record(records + u64(i - first) * ctx.record_size, ctx.record_size);
        const u64 record_at = ctx.records_offset + i * ctx.record_size;
        const u32 source = ctx.text_source[i];
        const std::size_t at = std::size_t(source & ~repeat_mark) * text_cells.size();
        if (!(source & repeat_mark)) source_offsets.resize(at + text_cells.size());
        for (std::size_t t = 0; t < text_cells.size(); ++t, ++next) {
          if (!(source & repeat_mark)) source_offsets[at + t] = string_offset(ctx, next->first, next->second);
          place(text_cells[t], record, record_at, source_offsets[at + t]);
        }
        ctx.ids.push_back(ctx.record_ids[ctx.kept[i]]);
      }
    } else {
      for (std::size_t i = first; i < last; ++i) {
        const std::span<std::byte> record(records + u64(i - first) * ctx.record_size, ctx.record_size);
        const u64 record_at = ctx.records_offset + i * ctx.record_size;
        for (const EncodeCell& c : text_cells) {
          const auto& [text, h] = *next++;
          place(c, record, record_at, string_offset(ctx, text, h));
        }
        ctx.ids.push_back(ctx.record_ids[ctx.kept[i]]);
      }
    }
    const std::span<const SourceRow> batch_rows(rows.data(), m);
    for (const EncodeCell& c : other_cells) {
      switch (c.kind) {
        case EncodeCell::Kind::pallet:
          for (std::size_t i = 0; i < m; ++i) values[i] = c.tuples[ctx.kept[first + i]];
          break;
        case EncodeCell::Kind::real:
          ctx.source.values(batch_rows, c.origin, c.column, c.element, values.data());
          for (std::size_t i = 0; i < m; ++i) values[i] = static_cast<u32>(values[i]);
          break;
        default: ctx.source.values(batch_rows, c.origin, c.column, c.element, values.data()); break;
      }
      c.bits.put_each(records, ctx.record_size, values.data(), m);
    }
  }
  if (ctx.string_table.size() > std::numeric_limits<u32>::max())
    return fail(ErrorCode::InvalidEntityState, format("{}: the string table would exceed 4 GiB", ctx.info.name));
  ctx.string_table_size = ctx.string_table.size();
  return {};
}

void write_field_storage_info(const WdcWriteContext& ctx, std::vector<std::byte>& out) {
  for (std::size_t i = 0; i < ctx.plans.size(); ++i) {
    const FieldPlan& p = ctx.plans[i];
    FieldStorageInfo f;
    f.offset_bits = static_cast<u16>(p.offset_bits);
    f.storage_type = p.storage_type;
    const u32 packed_offset = p.offset_bits - 8 * ctx.bitpacked_data_offset;
    switch (p.storage_type) {
      case StorageType::none: f.size_bits = static_cast<u16>(p.bits * p.count); break;
      case StorageType::bitpacked:
      case StorageType::bitpacked_signed:
        f.size_bits = static_cast<u16>(p.bits * p.count);
        f.val1 = packed_offset;
        f.val2 = f.size_bits;
        if (p.storage_type == StorageType::bitpacked_signed && ctx.magic == magic_wdc1) {
          f.storage_type = StorageType::bitpacked;
          f.val3 = 1;
        }
        break;
      case StorageType::common:
        f.additional_data_size = static_cast<u32>(8 * ctx.common_pairs[i].size());
        f.val1 = p.common_default;
        break;
      case StorageType::pallet:
      case StorageType::pallet_array:
        f.size_bits = p.bits;
        f.additional_data_size = static_cast<u32>(4 * p.pallet_values.size());
        f.val1 = packed_offset;
        f.val2 = p.bits;
        if (p.storage_type == StorageType::pallet_array) f.val3 = p.count;
        break;
      default: break;
    }
    append_storage_info(out, f);
  }
}

void write_pallet_and_common(const WdcWriteContext& ctx, std::vector<std::byte>& out) {
  for (const auto& p : ctx.plans)
    for (u32 v : p.pallet_values) append_u32(out, v);
  for (const auto& block : ctx.common_pairs)
    for (const auto& pair : block) {
      append_u32(out, pair.id);
      append_u32(out, pair.value);
    }
}

void write_id_list_and_copy_table(const WdcWriteContext& ctx, std::vector<std::byte>& out) {
  // Both as the little-endian u32 values they are in memory.
  static_assert(std::endian::native == std::endian::little);
  const auto append = [&](std::span<const std::byte> b) { out.insert(out.end(), b.begin(), b.end()); };
  if (id_non_inline(ctx)) append(std::as_bytes(std::span(ctx.ids)));
  static_assert(sizeof(CopyTableEntry) == 8);
  append(std::as_bytes(std::span(ctx.copy_table)));
}

void write_relationship_map(const WdcWriteContext& ctx, std::vector<std::byte>& out) {
  if (ctx.relationship_column < 0) return;
  const auto column = static_cast<std::size_t>(ctx.relationship_column);
  std::vector<u32> foreign(ctx.kept.size());
  for (std::size_t i = 0; i < ctx.kept.size(); ++i)
    foreign[i] = static_cast<u32>(ctx.source.value(ctx.row(ctx.kept[i]), ctx.source.int_cell(column, 0), column, 0));
  const auto [lo, hi] = std::minmax_element(foreign.begin(), foreign.end());
  append_u32(out, static_cast<u32>(foreign.size()));
  append_u32(out, foreign.empty() ? 0 : *lo);
  append_u32(out, foreign.empty() ? 0 : *hi);
  for (std::size_t i = 0; i < foreign.size(); ++i) {
    append_u32(out, foreign[i]);
    append_u32(out, static_cast<u32>(i));
  }
}

// Everything every encoding of the table shares: the fields, the ids, each
// field's storage and place in the record.
Expected<> plan_write(WdcWriteContext& ctx) {
  const TableInfo& info = ctx.info;
  const CellSource& cells = ctx.source;
  const u64 n = cells.size();
  for (std::size_t c = 0; c < info.columns.size(); ++c) {
    const Column& col = info.columns[c];
    if (col.is_id && ctx.id_column < 0) ctx.id_column = static_cast<i64>(c);
    if (col.non_inline && col.relation) ctx.relationship_column = static_cast<i64>(c);
    if (col.non_inline) continue;
    InlineField f{c, &col, {}, {}, {}};
    for (u32 e = 0; e < col.count; ++e) {
      f.ints.push_back(cells.int_cell(c, e));
      f.slots.push_back(cells.slot_cell(c, e));
      f.texts.push_back(cells.text_cell(c, e));
    }
    ctx.fields.push_back(std::move(f));
  }
  ctx.record_ids.resize(n);
  for (u64 r = 0; r < n; ++r) ctx.record_ids[r] = cells.id_of(cells.row(r));
  if (ctx.id_column >= 0) {
    // Ids mostly ascend; only others are sorted to find a repeat.
    ctx.ids_unique = std::adjacent_find(ctx.record_ids.begin(), ctx.record_ids.end(), std::greater_equal<u32>()) ==
                     ctx.record_ids.end();
    if (!ctx.ids_unique) {
      std::vector<u32> sorted = ctx.record_ids;
      std::sort(sorted.begin(), sorted.end());
      ctx.ids_unique = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
  }

  plan_field_storage(ctx);
  return lay_out_fields(ctx);
}

// The file of the records kept, the others in the copy table.
Expected<std::vector<std::byte>> emit_file(WdcWriteContext& ctx) {
  const u32 magic = ctx.magic;
  const TableInfo& info = ctx.info;
  const TableState& state = ctx.state;
  const u64 n = ctx.source.size();
  build_common_blocks(ctx);
  if (auto ok = encode_wdc_records(ctx); !ok) return std::unexpected(ok.error());

  u32 min_id = 0, max_id = 0;
  if (n > 0) {
    const auto [lo, hi] = std::minmax_element(ctx.record_ids.begin(), ctx.record_ids.end());
    min_id = *lo;
    max_id = *hi;
  }

  const u32 fc = static_cast<u32>(ctx.fields.size());
  const u32 kept = static_cast<u32>(ctx.kept.size());
  const bool id_list = id_non_inline(ctx);
  u16 id_index = 0;
  if (ctx.id_column >= 0 && !id_list)
    for (const auto& f : ctx.fields)
      if (static_cast<i64>(f.column) < ctx.id_column) ++id_index;
  const u32 id_list_size = id_list ? 4 * kept : 0;
  const u32 relationship_size = ctx.relationship_column >= 0 ? 8 * kept + 12 : 0;

  const u64 total = file_size(ctx, ctx.string_table_size);
  if (total > std::numeric_limits<u32>::max())
    return fail(ErrorCode::InvalidEntityState,
                format("{}: the encoded table would take {} bytes, more than a WDC file can address", info.name, total));

  std::vector<std::byte> out;
  out.reserve(total);
  std::vector<std::byte> fields;
  for (const auto& p : ctx.plans) {
    const bool narrow = p.storage_type == StorageType::bitpacked || p.storage_type == StorageType::bitpacked_signed ||
                        p.storage_type == StorageType::common;
    append_field_structure(fields, FieldStructure{static_cast<i16>(narrow ? 32 - p.bits : 0),
                                                  static_cast<u16>(p.offset_bits / 8)});
  }
  const u16 flags = id_list ? flag_id_list : 0;
  const u32 lookup_columns = ctx.relationship_column >= 0 ? 1 : 0;
  if (magic == magic_wdc1) {
    Wdc1Header h{magic, kept, fc, ctx.record_size, static_cast<u32>(ctx.string_table_size), state.table_hash,
                 state.layout_hash, min_id, max_id, state.locale, static_cast<u32>(8 * ctx.copy_table.size()), flags,
                 id_index, fc, ctx.bitpacked_data_offset, lookup_columns, 0, id_list_size, 24 * fc,
                 ctx.common_data_size, ctx.pallet_data_size, relationship_size};
    append_header(out, h);
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), ctx.record_bytes.begin(), ctx.record_bytes.end());
    out.insert(out.end(), ctx.string_table.begin(), ctx.string_table.end());
    write_id_list_and_copy_table(ctx, out);
    write_field_storage_info(ctx, out);
    write_pallet_and_common(ctx, out);
    write_relationship_map(ctx, out);
    return out;
  }
  WdcHeader h{magic, kept, fc, ctx.record_size, static_cast<u32>(ctx.string_table_size), state.table_hash,
              state.layout_hash, min_id, max_id, state.locale, flags, id_index, fc, ctx.bitpacked_data_offset,
              lookup_columns, 24 * fc, ctx.common_data_size, ctx.pallet_data_size, 1};
  std::vector<std::byte> prelude;
  if (magic == magic_wdc5) {
    if (state.wdc5_prelude.size() == wdc5_prelude_size) {
      prelude = state.wdc5_prelude;
    } else {
      append_u32(prelude, 5);
      prelude.resize(wdc5_prelude_size);
    }
  }
  append_header(out, h, prelude);
  append_section_header(out, WdcSectionHeader{0, static_cast<u32>(ctx.records_offset), kept,
                                              static_cast<u32>(ctx.string_table_size), 0, id_list_size,
                                              relationship_size, 0, static_cast<u32>(ctx.copy_table.size())});
  out.insert(out.end(), fields.begin(), fields.end());
  write_field_storage_info(ctx, out);
  write_pallet_and_common(ctx, out);
  out.insert(out.end(), ctx.record_bytes.begin(), ctx.record_bytes.end());
  out.insert(out.end(), ctx.string_table.begin(), ctx.string_table.end());
  write_id_list_and_copy_table(ctx, out);
  write_relationship_map(ctx, out);
  return out;
}

// Of each copy-table entry, the place among the kept records of the record
// it repeats, found by its id (ids name records uniquely where rows fold).
std::vector<std::size_t> repeated_places(const WdcWriteContext& ctx) {
  std::vector<std::pair<u32, std::size_t>> by_id(ctx.kept.size());
  for (std::size_t i = 0; i < ctx.kept.size(); ++i) by_id[i] = {ctx.record_ids[ctx.kept[i]], i};
  std::sort(by_id.begin(), by_id.end());
  std::vector<std::size_t> places(ctx.copy_table.size());
  for (std::size_t k = 0; k < places.size(); ++k)
    places[k] = std::lower_bound(by_id.begin(), by_id.end(), std::pair<u32, std::size_t>{ctx.copy_table[k].source_id, 0})
                    ->second;
  return places;
}

// Whether the reader would surely refuse the file of the records kept and
// the copy table, by the budgets it holds a file's decoded texts and cloned
// records to (check_wdc): those grow with the file's size, and a copy-table
// entry of 8 bytes stands for a whole record. Worked out before anything is
// encoded, from a file size no smaller than the real one (a string table of
// every kept text, none shared), so that a refusal found is one the reader
// makes. False where it cannot tell; the file is then encoded and checked.
bool folded_file_refused(WdcWriteContext& ctx) {
  u64 cells = 0;
  for (const InlineField& f : ctx.fields)
    if (f.col->kind == ColumnKind::String) cells += f.col->count;
  const unsigned __int128 rows = ctx.source.size();
  // Where the scan measured the texts, every cell of every record no longer
  // than the longest bounds what counting can spend, whether folded or not.
  if (ctx.ids_unique) {
    const u64 bound = static_cast<u64>(
        std::min<unsigned __int128>(rows * cells * ctx.longest_key_text, std::numeric_limits<u64>::max()));
    ctx.folded_text = ctx.whole_text = bound;
  }
  const u64 copies = ctx.copy_table.size();
  if (copies == 0) return false;
  // With the smallest file it could be, whether any budget could be passed.
  const u64 smallest = file_size(ctx, 1);
  const bool text_may_pass = rows * cells * ctx.longest_key_text > detail::TextBudget(smallest).limit;
  if (!text_may_pass && copies <= detail::CloneBudget(ctx.info, smallest).most) return false;

  // The texts as the reader finds them: each up to its first NUL, the
  // longest run between NULs as the string table's longest text.
  build_common_blocks(ctx);
  u64 table = 1, longest = 0;
  std::vector<u64> record_text(ctx.kept.size());
  for (std::size_t i = 0; i < ctx.kept.size(); ++i) {
    const SourceRow row = ctx.row(ctx.kept[i]);
    for (const InlineField& f : ctx.fields) {
      if (f.col->kind != ColumnKind::String) continue;
      for (u32 e = 0; e < f.col->count; ++e) {
        const std::string_view text = ctx.source.text(row, f.texts[e], f.column, e);
        if (text.empty()) continue;
        table += text.size() + 1;
        const std::size_t nul = text.find('\0');
        record_text[i] += nul == std::string_view::npos ? text.size() : nul;
        for (std::size_t at = 0; at <= text.size();) {
          const std::size_t end = std::min(text.find('\0', at), text.size());
          longest = std::max<u64>(longest, end - at);
          at = end + 1;
        }
      }
    }
  }
  // The reader counts each copy as the largest record; all whole, each
  // repeat counts as the record it repeats.
  u64 kept_text = 0, most = 0;
  for (const u64 t : record_text) kept_text += t, most = std::max(most, t);
  ctx.folded_text = static_cast<u64>(std::min<unsigned __int128>(
      kept_text + static_cast<unsigned __int128>(copies) * most, std::numeric_limits<u64>::max()));
  u64 whole_text = kept_text;
  for (const std::size_t place : repeated_places(ctx)) whole_text += record_text[place];
  ctx.whole_text = whole_text;

  const u64 size = file_size(ctx, table);
  // Past what a file can hold the encoding itself fails; it is left to do so.
  if (table > std::numeric_limits<u32>::max() || size > std::numeric_limits<u32>::max()) return false;
  if (copies > detail::CloneBudget(ctx.info, size).most) return true;
  detail::TextBudget budget(size);
  if (rows * cells * longest <= budget.limit) return false;
  for (const u64 t : record_text)
    if (!budget.spend(t)) return true;
  return most != 0 && copies > budget.remaining / most;
}

// Every record to be encoded whole, each repeat with the texts of the one
// it repeats; what an encoding made before is dropped.
void unfold(WdcWriteContext& ctx) {
  const u64 n = ctx.source.size();
  // The repeats are the records not kept, in the copy table's order; past
  // what the mark leaves, every text is looked up.
  const std::vector<std::size_t> places = n < repeat_mark ? repeated_places(ctx) : std::vector<std::size_t>{};
  if (n < repeat_mark) ctx.text_source.resize(n);
  ctx.text_sources = ctx.kept.size();
  std::size_t next_kept = 0, next_repeat = 0;
  for (u64 r = 0; r < ctx.text_source.size(); ++r) {
    if (next_kept < ctx.kept.size() && ctx.kept[next_kept] == r)
      ctx.text_source[r] = static_cast<u32>(next_kept++);
    else
      ctx.text_source[r] = static_cast<u32>(places[next_repeat++]) | repeat_mark;
  }
  ctx.kept.resize(n);
  for (u64 r = 0; r < n; ++r) ctx.kept[r] = static_cast<u32>(r);
  ctx.copy_table.clear();
  ctx.string_table.clear();
  ctx.ids.clear();
}

}  // namespace

Expected<std::vector<std::byte>> write_wdc(u32 magic, const TableInfo& info, const RecordSource& source,
                                           const TableState& state, EncryptedPolicy policy) {
  if (info.version.major <= 3)
    return fail(ErrorCode::NotSupported, format("{}: a pre-Cata client does not use the WDC formats", info.name));
  if (policy == EncryptedPolicy::Preserve && !state.encrypted_sections.empty()) {
    if (state.original_image.empty())
      return fail(ErrorCode::InvalidEntityState,
                  format("{}: a WDC table with encrypted sections can only be written by preserving its original "
                         "image, which is not available here",
                         info.name));
    return state.original_image;
  }
  const u64 n = source.size();
  if (n > std::numeric_limits<u32>::max())
    return fail(ErrorCode::InvalidEntityState, format("{}: {} records do not fit a WDC file", info.name, n));
  const CellSource cells(source);
  WdcWriteContext ctx{magic, info, cells, state};
  if (auto ok = plan_write(ctx); !ok) return std::unexpected(ok.error());
  // The budgets of what a file may decode to grow with its size, and a
  // reader counts a clone's texts as those of the longest record: records
  // folded into the copy table can pass the budgets of the smaller file they
  // make, which its reader would then refuse. Such a table is written with
  // every record whole, found before the folded file is encoded where that
  // can be told; a file that would still be refused is not handed out.
  fold_duplicate_rows(ctx);
  const bool refused = folded_file_refused(ctx);
  if (!ctx.copy_table.empty()) {
    if (!refused) {
      auto folded = emit_file(ctx);
      if (!folded || check_wdc(info, *folded, ctx.folded_text)) return folded;
    }
    unfold(ctx);
  }
  auto whole = emit_file(ctx);
  if (!whole) return whole;
  if (auto ok = check_wdc(info, *whole, ctx.whole_text); !ok)
    return fail(ok.error().code, format("the file written would not read back: {}", ok.error().message));
  return whole;
}

}  // namespace ostrel::db::wdc
