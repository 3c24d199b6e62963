// read_wdc: the records of every readable section of a WDC1/3/4/5 file, with
// ids, parent keys and copies, and the state the writer needs.
#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "db/inline_codec.h"
#include "db/table_core.h"
#include "db/text_budget.h"
#include "db/wdc/id_index.h"
#include "db/wdc/wdc_format.h"

namespace ostrel::db::wdc {

namespace {

using detail::text_in;

struct ReadContext {
  const TableInfo& info;
  const WdcImage& img;
  std::vector<u32> additional_offsets{};
  std::vector<u64> bases{};                  // byte offset of each section's records among all sections' records
  u64 total_record_bytes = 0;
  // Byte offset of each section's string table among all sections' tables,
  // then their total: a string reference finds its section by one search.
  std::vector<u64> string_bases{};
  std::vector<std::size_t> field_columns{};  // inline field j -> column index
  std::vector<bool> decoded{};               // per section: not skipped as encrypted
  bool has_text = false;                     // an inline string column exists

  bool sparse() const { return img.header.flags & flag_sparse; }
};

bool all_zero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

std::string_view dense_string(const ReadContext& ctx, std::size_t s, u64 k, std::size_t j, u32 l, u64 raw) {
  const WdcImage& img = ctx.img;
  if (!img.field_relative_strings) return text_in(img.sections[s].strings, static_cast<u32>(raw));
  const i64 offset_byte = j < img.storage.size() ? img.storage[j].offset_bits / 8 : 0;
  i64 pos = static_cast<i64>(ctx.bases[s] + k * img.header.record_size) + 4 * i64(l) + offset_byte +
            static_cast<i32>(static_cast<u32>(raw));
  if (pos < static_cast<i64>(ctx.total_record_bytes)) return {};
  const u64 p = static_cast<u64>(pos) - ctx.total_record_bytes;
  if (p >= ctx.string_bases.back()) return {};
  // The last section whose table starts at or before p; empty tables share
  // their start with the next one, so this one holds p.
  const auto next = std::upper_bound(ctx.string_bases.begin(), ctx.string_bases.end() - 1, p);
  const std::size_t holder = static_cast<std::size_t>(next - ctx.string_bases.begin()) - 1;
  return text_in(img.sections[holder].strings, p - ctx.string_bases[holder]);
}

// The id common values are looked up by. The writer keys them by the id the
// table holds, which a field stored signed gives only sign-extended; the raw
// bits of any other field are what the file's own keys use.
u32 dense_id(const ReadContext& ctx, const WdcSection& section, u64 k, std::span<const std::byte> record) {
  const WdcImage& img = ctx.img;
  if (img.header.flags & flag_id_list)
    return (k + 1) * 4 <= section.id_list.size() ? load_u32(section.id_list, 4 * k) : 0;
  const u16 j = img.header.id_index;
  u64 v = img.field_raw(j, 0, 1, record, 0, ctx.additional_offsets);
  const u32 width = img.elem_bit_width(j, 1);
  if (j < img.storage.size() && img.storage[j].storage_type == StorageType::bitpacked_signed && width >= 1 &&
      width <= 31 && ((v >> (width - 1)) & 1))
    v |= ~u64{0} << width;
  return static_cast<u32>(v);
}

std::span<const std::byte> dense_record(const ReadContext& ctx, const WdcSection& section, u64 k) {
  return section.records.subspan(k * ctx.img.header.record_size, ctx.img.header.record_size);
}

// Before the table is touched: every sparse record inside the file, no
// section of empty records that lists fewer ids than it declares, and the
// decoded text and the cloned records within their budgets.
Expected<> check_sections(const ReadContext& ctx, std::span<const std::byte> file) {
  const WdcImage& img = ctx.img;
  detail::TextBudget budget(file.size());
  detail::CloneBudget clones(ctx.info, file.size());
  u64 largest_record_text = 0;
  for (std::size_t s = 0; s < img.sections.size(); ++s) {
    if (!ctx.decoded[s]) continue;
    const WdcSection& section = img.sections[s];
    if (ctx.sparse()) {
      for (u64 i = 0; i < section.offset_map.size() / 6; ++i) {
        const u32 offset = load_u32(section.offset_map, 6 * i);
        const u16 size = load_u16(section.offset_map, 6 * i + 4);
        if (u64(offset) + size > file.size())
          return fail(ErrorCode::TableTruncated,
                      format("{}: sparse record {} at {:#x} overruns the file", ctx.info.name, i, offset));
        // Inline strings take at most the record's bytes.
        if (ctx.has_text && !budget.spend(size)) return std::unexpected(budget.error(ctx.info));
        largest_record_text = std::max<u64>(largest_record_text, size);
      }
    } else {
      const u64 ids = section.header.id_list_size / 4;
      if (img.header.record_size == 0 && section.header.record_count > ids)
        return fail(ErrorCode::TableTruncated,
                    format("{}: section {} declares {} records of 0 bytes but lists only {} ids", ctx.info.name, s,
                           section.header.record_count, ids));
      if (ctx.has_text) {
        for (u64 k = 0; k < section.header.record_count; ++k) {
          const auto record = dense_record(ctx, section, k);
          const u32 id = dense_id(ctx, section, k, record);
          u64 text = 0;
          for (std::size_t j = 0; j < ctx.field_columns.size(); ++j) {
            const Column& col = ctx.info.columns[ctx.field_columns[j]];
            if (col.kind != ColumnKind::String) continue;
            for (u32 l = 0; l < col.count; ++l)
              text += dense_string(ctx, s, k, j, l, img.field_raw(j, l, col.count, record, id, ctx.additional_offsets))
                          .size();
          }
          if (!budget.spend(text)) return std::unexpected(budget.error(ctx.info));
          largest_record_text = std::max(largest_record_text, text);
        }
      }
    }
    // A clone copies its source's strings.
    const u64 copies = section.copy_table.size() / 8;
    if (auto ok = clones.spend(copies); !ok) return ok;
    if (ctx.has_text && largest_record_text && copies > budget.remaining / largest_record_text)
      return std::unexpected(budget.error(ctx.info));
    if (ctx.has_text) budget.spend(copies * largest_record_text);
  }
  return {};
}

void decode_sparse(const ReadContext& ctx, const WdcSection& section, std::span<const std::byte> file,
                   RecordSink& sink) {
  const auto& columns = ctx.info.columns;
  for (u64 i = 0; i < section.offset_map.size() / 6; ++i) {
    const u32 id = (i + 1) * 4 <= section.offset_map_ids.size() ? load_u32(section.offset_map_ids, 4 * i) : 0;
    const u32 offset = load_u32(section.offset_map, 6 * i);
    const u16 size = load_u16(section.offset_map, 6 * i + 4);
    const u64 r = sink.add();
    const auto bytes = file.subspan(offset, size);
    std::size_t cursor = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Column& col = columns[c];
      if (col.non_inline) {
        if (col.is_id) sink.set_int(r, c, 0, id);
        continue;
      }
      for (u32 e = 0; e < col.count; ++e) {
        switch (col.kind) {
          case ColumnKind::Int: {
            const std::size_t width = col.bits / 8;
            std::size_t pos = cursor;
            sink.set_int(r, c, e, cursor + width <= bytes.size() ? detail::read_int(bytes, pos, width, col.is_signed) : 0);
            cursor += width;
            break;
          }
          case ColumnKind::Float: {
            float f = 0.0f;
            if (cursor + 4 <= bytes.size()) std::memcpy(&f, bytes.data() + cursor, 4);
            sink.set_float(r, c, e, f);
            cursor += 4;
            break;
          }
          case ColumnKind::String: {
            const std::string_view text = text_in(bytes, cursor);
            sink.set_string(r, c, e, text);
            cursor += text.size() + 1;
            break;
          }
          case ColumnKind::LocString: break;
        }
      }
    }
  }
}

void decode_dense(const ReadContext& ctx, std::size_t s, RecordSink& sink) {
  const WdcImage& img = ctx.img;
  const WdcSection& section = img.sections[s];
  const auto& columns = ctx.info.columns;
  for (u64 k = 0; k < section.header.record_count; ++k) {
    const auto record = dense_record(ctx, section, k);
    const u32 id = dense_id(ctx, section, k, record);
    const u64 r = sink.add();
    std::size_t j = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Column& col = columns[c];
      if (col.non_inline) {
        if (col.is_id) sink.set_int(r, c, 0, id);
        continue;
      }
      const bool is_signed =
          col.is_signed || (j < img.storage.size() && img.storage[j].storage_type == StorageType::bitpacked_signed);
      const u32 width = img.elem_bit_width(j, col.count);
      for (u32 l = 0; l < col.count; ++l) {
        const u64 raw = img.field_raw(j, l, col.count, record, id, ctx.additional_offsets);
        switch (col.kind) {
          case ColumnKind::Int: {
            u64 v = raw;
            if (is_signed && width >= 1 && width <= 63 && ((v >> (width - 1)) & 1)) v |= ~u64{0} << width;
            sink.set_int(r, c, l, static_cast<i64>(v));
            break;
          }
          case ColumnKind::Float: {
            const u32 bits = static_cast<u32>(raw);
            float f;
            std::memcpy(&f, &bits, 4);
            sink.set_float(r, c, l, f);
            break;
          }
          case ColumnKind::String: sink.set_string(r, c, l, dense_string(ctx, s, k, j, l, raw)); break;
          case ColumnKind::LocString: break;
        }
      }
      ++j;
    }
  }
}

void apply_relationships(const ReadContext& ctx, const WdcSection& section, u64 base, std::size_t column,
                         const IdIndex& index, RecordSink& sink) {
  const auto block = section.relationships;
  if (block.size() < 12) return;
  const u32 n = load_u32(block, 0);
  const bool by_id = ctx.img.magic != magic_wdc1 && ctx.img.magic != magic_wdc3 &&
                     (ctx.img.header.flags & flag_id_keyed_relationships);
  for (u64 read = 0; read < n && 12 + 8 * (read + 1) <= block.size(); ++read) {
    const u32 foreign_id = load_u32(block, 12 + 8 * read);
    const u32 key = load_u32(block, 12 + 8 * read + 4);
    const u64 size = sink.size();
    const u64 row = by_id ? index.find(key, size) : base + key;
    if (row < size) sink.set_int(row, column, 0, foreign_id);
  }
}

}  // namespace

Expected<> read_wdc(const TableInfo& info, std::span<const std::byte> file, RecordSink& sink, TableState& state) {
  if (info.version.major <= 3)
    return fail(ErrorCode::TableMagicUnknown, format("{}: a {}.{} client does not use the WDC formats", info.name,
                                                     info.version.major, info.version.minor));
  auto parsed = WdcImage::parse(file);
  if (!parsed) return std::unexpected(parsed.error());
  const WdcImage& img = *parsed;

  ReadContext ctx{info, img};
  i64 relationship_column = -1;
  for (std::size_t c = 0; c < info.columns.size(); ++c) {
    const Column& col = info.columns[c];
    if (col.non_inline) {
      if (col.relation) relationship_column = static_cast<i64>(c);
      continue;
    }
    ctx.field_columns.push_back(c);
    ctx.has_text = ctx.has_text || col.kind == ColumnKind::String;
  }
  if (ctx.field_columns.size() != img.header.field_count)
    return fail(ErrorCode::SchemaMismatch,
                format("{}: the file stores {} inline fields but the generated schema has {} (layout_hash {:#010x})",
                       info.name, img.header.field_count, ctx.field_columns.size(), img.header.layout_hash));

  ctx.additional_offsets = img.field_additional_offsets();
  ctx.string_bases.push_back(0);
  for (const auto& section : img.sections) {
    ctx.bases.push_back(ctx.total_record_bytes);
    ctx.total_record_bytes += section.records.size();
    ctx.string_bases.push_back(ctx.string_bases.back() + section.header.string_table_size);
    ctx.decoded.push_back(!(section.encrypted && all_zero(section.records)));
  }
  if (auto ok = check_sections(ctx, file); !ok) return ok;

  // From here on nothing fails.
  sink.clear();
  detail::clear_collections(state);
  state.magic = img.magic;
  state.table_hash = img.header.table_hash;
  state.layout_hash = img.header.layout_hash;
  state.locale = img.header.locale;
  state.field_storage_types.assign(ctx.field_columns.size(), 0);
  for (std::size_t i = 0; i < ctx.field_columns.size() && i < img.storage.size(); ++i)
    state.field_storage_types[i] = static_cast<u8>(img.storage[i].storage_type);
  if (img.magic == magic_wdc5) {
    append_u32(state.wdc5_prelude, img.version);
    state.wdc5_prelude.insert(state.wdc5_prelude.end(), img.schema_string.begin(), img.schema_string.end());
  }

  IdIndex index;
  for (std::size_t s = 0; s < img.sections.size(); ++s) {
    const WdcSection& section = img.sections[s];
    if (!ctx.decoded[s]) {
      EncryptedSection skipped{section.header.key_hash, section.header.record_count, {}};
      if (!section.encrypted_ids.empty())
        skipped.ids = section.encrypted_ids;
      else
        for (u64 i = 0; i < section.id_list.size() / 4; ++i) skipped.ids.push_back(load_u32(section.id_list, 4 * i));
      state.encrypted_sections.push_back(std::move(skipped));
      continue;
    }
    const u64 base = sink.size();
    if (ctx.sparse())
      decode_sparse(ctx, section, file, sink);
    else
      decode_dense(ctx, s, sink);
    index.extend(sink);
    if (relationship_column >= 0)
      apply_relationships(ctx, section, base, static_cast<std::size_t>(relationship_column), index, sink);
    for (u64 e = 0; e < section.copy_table.size() / 8; ++e) {
      const u32 new_id = load_u32(section.copy_table, 8 * e);
      const u32 source_id = load_u32(section.copy_table, 8 * e + 4);
      const u64 size = sink.size();
      const u64 found = index.find(source_id, size);
      if (found >= size) continue;
      sink.clone_with_id(found, new_id);
      index.extend(sink);
    }
  }
  if (!state.encrypted_sections.empty()) state.original_image.assign(file.begin(), file.end());
  return {};
}

}  // namespace ostrel::db::wdc
