// write_wdc: a table as one dense WDC1/3/4/5 section, each field stored in
// the narrowest form its values allow.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/format.h"
#include "db/table_core.h"
#include "db/text_index.h"
#include "db/wdc/wdc_format.h"

namespace ostrel::db::wdc {

namespace {

struct FieldPlan {
  u32 offset_bits = 0;
  u16 bits = 0;
  u16 count = 1;
  StorageType storage_type = StorageType::none;
  std::vector<u32> pallet_values;
  std::unordered_map<std::string, u32> pallet_index;  // tuple bytes -> index in the block
  u32 common_default = 0;
};

struct CommonPair {
  u32 id = 0;
  u32 value = 0;
  friend auto operator<=>(const CommonPair&, const CommonPair&) = default;
};

struct InlineField {
  std::size_t column = 0;
  const Column* col = nullptr;
};

struct WdcWriteContext {
  u32 magic = 0;
  const TableInfo& info;
  const RecordSource& source;
  const TableState& state;
  std::vector<InlineField> fields{};
  i64 relationship_column = -1;
  i64 id_column = -1;
  // Rows fold and fields keep common storage only when ids name rows uniquely.
  bool ids_unique = false;
  std::vector<FieldPlan> plans{};
  u32 record_size = 0;
  u32 bitpacked_data_offset = 0;
  std::vector<u32> kept{};
  std::vector<CopyTableEntry> copy_table{};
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
};

u32 significant_bits(u64 v) { return v == 0 ? 1 : static_cast<u32>(std::bit_width(v)); }

u32 signed_width(i64 v) {
  for (u32 w = 1; w < 64; ++w) {
    const i64 half = i64{1} << (w - 1);
    if (v >= -half && v < half) return w;
  }
  return 64;
}

// Least significant bit first; nothing lands past the record's end.
void put_bits(std::span<std::byte> record, u64 bit, u32 width, u64 value) {
  while (width > 0) {
    const u64 byte = bit / 8;
    if (byte >= record.size()) return;
    const u32 shift = static_cast<u32>(bit % 8);
    const u32 take = std::min(8 - shift, width);
    const u32 part = static_cast<u32>(value & ((1u << take) - 1));
    record[byte] |= std::byte(static_cast<u8>(part << shift));
    value = take >= 64 ? 0 : value >> take;
    width -= take;
    bit += take;
  }
}

bool is_packed(StorageType t) {
  return t == StorageType::bitpacked || t == StorageType::bitpacked_signed || t == StorageType::pallet ||
         t == StorageType::pallet_array;
}

void plan_field_storage(WdcWriteContext& ctx) {
  const u64 n = ctx.source.size();
  const auto& ft = ctx.state.field_storage_types;
  // The range of every int field, all starting at 0, in one pass over the
  // records: a pass per field would stream a large table from memory again
  // for each of its columns.
  struct Range {
    i64 lo = 0, hi = 0;
    u64 uhi = 0;
  };
  std::vector<Range> ranges(ctx.fields.size());
  for (u64 r = 0; r < n; ++r)
    for (std::size_t i = 0; i < ctx.fields.size(); ++i) {
      const auto [column, col] = ctx.fields[i];
      if (col->kind != ColumnKind::Int) continue;
      Range& g = ranges[i];
      for (u32 e = 0; e < col->count; ++e) {
        const i64 v = ctx.source.get_int(r, column, e);
        g.lo = std::min(g.lo, v);
        g.hi = std::max(g.hi, v);
        g.uhi = std::max(g.uhi, static_cast<u64>(v));
      }
    }
  for (std::size_t i = 0; i < ctx.fields.size(); ++i) {
    const auto [column, col] = ctx.fields[i];
    FieldPlan plan;
    plan.count = col->count;
    const auto [lo, hi, uhi] = ranges[i];
    // Pallet and common values are 32-bit; a field keeps them only when the
    // reader's widening gives every value back.
    const bool fits_32 = col->kind != ColumnKind::Int ||
                         (col->is_signed ? lo >= std::numeric_limits<i32>::min() && hi <= std::numeric_limits<i32>::max()
                                         : uhi <= std::numeric_limits<u32>::max());
    const u8 had = i < ft.size() ? ft[i] : 0;
    // An inline id field's common value would be looked up by the id itself.
    const bool common_ok = ctx.ids_unique && static_cast<i64>(column) != ctx.id_column;
    if (col->kind == ColumnKind::String || col->kind == ColumnKind::LocString) {
      plan.storage_type = StorageType::none;
      plan.bits = 32;
    } else if (had == u8(StorageType::common) && col->count == 1 && fits_32 && common_ok) {
      plan.storage_type = StorageType::common;
      plan.bits = 0;
    } else if ((had == u8(StorageType::pallet) || had == u8(StorageType::pallet_array)) && fits_32) {
      plan.storage_type = col->count <= 1 ? StorageType::pallet : StorageType::pallet_array;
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
    ctx.plans.push_back(std::move(plan));
  }
  // Pallets over every record, before any folding.
  std::string tuple;
  for (u64 r = 0; r < n; ++r)
    for (std::size_t i = 0; i < ctx.fields.size(); ++i) {
      FieldPlan& plan = ctx.plans[i];
      if (plan.storage_type != StorageType::pallet && plan.storage_type != StorageType::pallet_array) continue;
      tuple.clear();
      for (u32 k = 0; k < plan.count; ++k) {
        const u32 v = ctx.source.get_slot(r, ctx.fields[i].column, k);
        tuple.append(reinterpret_cast<const char*>(&v), 4);
      }
      auto [it, fresh] = plan.pallet_index.try_emplace(tuple, static_cast<u32>(plan.pallet_index.size()));
      if (fresh)
        for (u32 k = 0; k < plan.count; ++k) {
          u32 v;
          std::memcpy(&v, tuple.data() + 4 * k, 4);
          plan.pallet_values.push_back(v);
        }
    }
  for (auto& plan : ctx.plans)
    if (plan.storage_type == StorageType::pallet || plan.storage_type == StorageType::pallet_array)
      plan.bits = static_cast<u16>(significant_bits(plan.pallet_index.size()));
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

void fold_duplicate_rows(WdcWriteContext& ctx) {
  const u64 n = ctx.source.size();
  ctx.kept.reserve(n);
  if (ctx.record_size < 8 || !ctx.ids_unique) {
    for (u64 r = 0; r < n; ++r) ctx.kept.push_back(static_cast<u32>(r));
    return;
  }
  // Every record's key goes into one buffer first, so that the map can hold
  // views of them without one allocation per record.
  const auto& columns = ctx.info.columns;
  std::string keys;
  std::vector<std::size_t> ends;
  ends.reserve(n);
  for (u64 r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Column& col = columns[c];
      if (col.is_id) continue;
      for (u32 e = 0; e < col.count; ++e) {
        switch (col.kind) {
          case ColumnKind::Int: {
            const i64 v = ctx.source.get_int(r, c, e);
            keys.append(reinterpret_cast<const char*>(&v), 8);
            break;
          }
          case ColumnKind::Float: {
            const u32 v = ctx.source.get_slot(r, c, e);
            keys.append(reinterpret_cast<const char*>(&v), 4);
            break;
          }
          case ColumnKind::String: {
            const std::string_view text = ctx.source.get_string(r, c, e);
            const u32 len = static_cast<u32>(text.size());
            keys.append(reinterpret_cast<const char*>(&len), 4);
            keys.append(text);
            break;
          }
          case ColumnKind::LocString: break;
        }
      }
    }
    ends.push_back(keys.size());
    // Room for all keys at about the first one's size (within a bound a first
    // record of long strings cannot inflate), so the buffer is rarely copied.
    if (r == 0) keys.reserve(static_cast<std::size_t>(std::min<u64>(keys.size() * n + keys.size() * n / 4, u64{64} << 20)));
  }
  detail::TextIndex first_id(n);
  std::size_t begin = 0;
  for (u64 r = 0; r < n; ++r) {
    const std::string_view key(keys.data() + begin, ends[r] - begin);
    begin = ends[r];
    const u32 id = ctx.source.id_of(r);
    auto [first, fresh] = first_id.try_emplace(key, id);
    if (fresh)
      ctx.kept.push_back(static_cast<u32>(r));
    else
      ctx.copy_table.push_back(CopyTableEntry{id, first});
  }
}

void build_common_blocks(WdcWriteContext& ctx) {
  ctx.common_pairs.resize(ctx.plans.size());
  u64 pairs = 0, values = 0;
  for (std::size_t i = 0; i < ctx.plans.size(); ++i) {
    FieldPlan& plan = ctx.plans[i];
    values += plan.pallet_values.size();
    if (plan.storage_type != StorageType::common) continue;
    std::vector<CommonPair> all;
    all.reserve(ctx.kept.size());
    std::unordered_map<u32, u64> frequency;
    for (u32 r : ctx.kept) {
      const u32 v = ctx.source.get_slot(r, ctx.fields[i].column, 0);
      all.push_back(CommonPair{ctx.source.id_of(r), v});
      ++frequency[v];
    }
    // The most frequent value; ties go to the smallest, so output never depends on hashing.
    u64 best = 0;
    for (const auto& [value, count] : frequency)
      if (count > best || (count == best && value < plan.common_default)) {
        best = count;
        plan.common_default = value;
      }
    auto& block = ctx.common_pairs[i];
    for (const auto& p : all)
      if (p.value != plan.common_default) block.push_back(p);
    std::sort(block.begin(), block.end());
    pairs += block.size();
  }
  ctx.common_data_size = static_cast<u32>(8 * pairs);
  ctx.pallet_data_size = static_cast<u32>(4 * values);
}

u32 string_offset(WdcWriteContext& ctx, std::string_view text) {
  auto [offset, fresh] = ctx.string_offsets.try_emplace(text, static_cast<u32>(ctx.string_table.size()));
  if (fresh) {
    const auto* b = reinterpret_cast<const std::byte*>(text.data());
    ctx.string_table.insert(ctx.string_table.end(), b, b + text.size());
    ctx.string_table.push_back(std::byte{0});
  }
  return offset;
}

Expected<> encode_wdc_records(WdcWriteContext& ctx) {
  const u64 fc = ctx.fields.size();
  if (ctx.magic == magic_wdc1)
    ctx.records_offset = Wdc1Header::byte_size + 4 * fc;
  else
    ctx.records_offset = (ctx.magic == magic_wdc5 ? wdc5_header_size : WdcHeader::byte_size) + WdcSectionHeader::byte_size +
                         28 * fc + ctx.common_data_size + ctx.pallet_data_size;
  ctx.strings_offset = ctx.records_offset + u64(ctx.record_size) * ctx.kept.size();
  ctx.string_table.push_back(std::byte{0});
  ctx.string_offsets = detail::TextIndex(ctx.kept.size());
  ctx.string_offsets.try_emplace(std::string_view(), 0);
  ctx.record_bytes.assign(u64(ctx.record_size) * ctx.kept.size(), std::byte{0});
  ctx.ids.reserve(ctx.kept.size());
  for (std::size_t i = 0; i < ctx.kept.size(); ++i) {
    const u32 r = ctx.kept[i];
    const std::span<std::byte> record(ctx.record_bytes.data() + u64(i) * ctx.record_size, ctx.record_size);
    for (std::size_t f = 0; f < ctx.fields.size(); ++f) {
      const FieldPlan& plan = ctx.plans[f];
      const auto [column, col] = ctx.fields[f];
      switch (plan.storage_type) {
        case StorageType::common: break;
        case StorageType::pallet:
        case StorageType::pallet_array: {
          std::string tuple;
          for (u32 k = 0; k < plan.count; ++k) {
            const u32 v = ctx.source.get_slot(r, column, k);
            tuple.append(reinterpret_cast<const char*>(&v), 4);
          }
          put_bits(record, plan.offset_bits, plan.bits, plan.pallet_index.at(tuple));
          break;
        }
        default:
          for (u32 e = 0; e < plan.count; ++e) {
            const u64 bit = plan.offset_bits + u64(plan.bits) * e;
            u64 value = 0;
            if (col->kind == ColumnKind::String) {
              const u32 o = string_offset(ctx, ctx.source.get_string(r, column, e));
              value = ctx.magic == magic_wdc1
                          ? o
                          : static_cast<u32>(ctx.strings_offset + o - bit / 8 - (ctx.records_offset + i * ctx.record_size));
            } else if (col->kind == ColumnKind::Float) {
              value = ctx.source.get_slot(r, column, e);
            } else if (col->kind == ColumnKind::Int) {
              value = static_cast<u64>(ctx.source.get_int(r, column, e));
            }
            put_bits(record, bit, plan.bits, value);
          }
          break;
      }
    }
    ctx.ids.push_back(ctx.source.id_of(r));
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

bool id_non_inline(const WdcWriteContext& ctx) {
  return ctx.id_column >= 0 && ctx.info.columns[static_cast<std::size_t>(ctx.id_column)].non_inline;
}

void write_id_list_and_copy_table(const WdcWriteContext& ctx, std::vector<std::byte>& out) {
  if (id_non_inline(ctx))
    for (u32 id : ctx.ids) append_u32(out, id);
  for (const auto& e : ctx.copy_table) {
    append_u32(out, e.new_id);
    append_u32(out, e.source_id);
  }
}

void write_relationship_map(const WdcWriteContext& ctx, std::vector<std::byte>& out) {
  if (ctx.relationship_column < 0) return;
  const auto column = static_cast<std::size_t>(ctx.relationship_column);
  std::vector<u32> foreign(ctx.kept.size());
  for (std::size_t i = 0; i < ctx.kept.size(); ++i)
    foreign[i] = static_cast<u32>(ctx.source.get_int(ctx.kept[i], column, 0));
  const auto [lo, hi] = std::minmax_element(foreign.begin(), foreign.end());
  append_u32(out, static_cast<u32>(foreign.size()));
  append_u32(out, foreign.empty() ? 0 : *lo);
  append_u32(out, foreign.empty() ? 0 : *hi);
  for (std::size_t i = 0; i < foreign.size(); ++i) {
    append_u32(out, foreign[i]);
    append_u32(out, static_cast<u32>(i));
  }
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

  WdcWriteContext ctx{magic, info, source, state};
  for (std::size_t c = 0; c < info.columns.size(); ++c) {
    const Column& col = info.columns[c];
    if (col.is_id && ctx.id_column < 0) ctx.id_column = static_cast<i64>(c);
    if (col.non_inline && col.relation) ctx.relationship_column = static_cast<i64>(c);
    if (!col.non_inline) ctx.fields.push_back(InlineField{c, &col});
  }
  if (ctx.id_column >= 0) {
    std::unordered_set<u32> seen;
    seen.reserve(n);
    ctx.ids_unique = true;
    for (u64 r = 0; r < n && ctx.ids_unique; ++r) ctx.ids_unique = seen.insert(source.id_of(r)).second;
  }

  plan_field_storage(ctx);
  if (auto ok = lay_out_fields(ctx); !ok) return std::unexpected(ok.error());
  fold_duplicate_rows(ctx);
  build_common_blocks(ctx);
  if (auto ok = encode_wdc_records(ctx); !ok) return std::unexpected(ok.error());

  u32 min_id = 0, max_id = 0;
  for (u64 r = 0; r < n; ++r) {
    const u32 id = source.id_of(r);
    min_id = r == 0 ? id : std::min(min_id, id);
    max_id = r == 0 ? id : std::max(max_id, id);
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

  const u64 total = ctx.strings_offset + ctx.string_table_size + id_list_size + 8 * u64(ctx.copy_table.size()) +
                    relationship_size + (magic == magic_wdc1 ? 24 * u64(fc) + ctx.pallet_data_size + ctx.common_data_size : 0);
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

}  // namespace ostrel::db::wdc
