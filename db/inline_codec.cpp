#include "db/inline_codec.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/format.h"
#include "db/text_budget.h"

namespace ostrel::db::detail {

i64 read_int(std::span<const std::byte> bytes, std::size_t& pos, std::size_t width, bool is_signed) {
  u64 v = 0;
  std::memcpy(&v, bytes.data() + pos, width);
  pos += width;
  if (is_signed && width < 8 && width > 0 && (v >> (width * 8 - 1)) & 1) v |= ~u64{0} << (width * 8);
  return static_cast<i64>(v);
}

void write_int(std::vector<std::byte>& out, i64 value, std::size_t width) {
  auto u = static_cast<u64>(value);
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::byte>(u >> (8 * i)));
}

u64 schema_stride(std::span<const Column> columns) {
  u64 n = 0;
  for (const auto& c : columns) {
    if (c.non_inline) continue;
    switch (c.kind) {
      case ColumnKind::Int: n += u64(c.bits / 8) * c.count; break;
      case ColumnKind::Float:
      case ColumnKind::String: n += 4u * c.count; break;
      case ColumnKind::LocString: n += 4u * c.loc_slots + 4; break;
    }
  }
  return n;
}

u64 schema_field_count(std::span<const Column> columns) {
  u64 n = 0;
  for (const auto& c : columns) {
    if (c.non_inline) continue;
    n += c.kind == ColumnKind::LocString ? u64(c.loc_slots) + 1 : c.count;
  }
  return n;
}

u64 string_cells_per_record(std::span<const Column> columns) {
  u64 n = 0;
  for (const auto& c : columns) {
    if (c.non_inline) continue;
    if (c.kind == ColumnKind::String) n += c.count;
    if (c.kind == ColumnKind::LocString) n += c.loc_slots;
  }
  return n;
}

u64 inline_text_bytes(std::span<const Column> columns, std::span<const std::byte> bytes,
                      std::span<const std::byte> block) {
  u64 total = 0;
  std::size_t pos = 0;
  for (const Column& col : columns) {
    if (col.non_inline) continue;
    switch (col.kind) {
      case ColumnKind::Int: pos += std::size_t(col.bits / 8) * col.count; break;
      case ColumnKind::Float: pos += 4u * col.count; break;
      case ColumnKind::String:
      case ColumnKind::LocString: {
        std::size_t cells = col.kind == ColumnKind::String ? col.count : col.loc_slots;
        for (std::size_t e = 0; e < cells; ++e)
          total += text_in(block, static_cast<u32>(read_int(bytes, pos, 4, false))).size();
        if (col.kind == ColumnKind::LocString) pos += 4;
        break;
      }
    }
  }
  return total;
}

void decode_inline_record(std::span<const Column> columns, std::size_t record, std::span<const std::byte> bytes,
                          RecordSink& sink, TableState& state) {
  std::size_t pos = 0;
  auto string_cell = [&](std::size_t c, std::size_t e) {
    u32 offset = static_cast<u32>(read_int(bytes, pos, 4, false));
    state.string_offsets.push_back(offset);
    sink.set_string(record, c, e, state.strings.at(offset));
  };
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const Column& col = columns[c];
    if (col.non_inline) continue;
    switch (col.kind) {
      case ColumnKind::Float:
        for (std::size_t e = 0; e < col.count; ++e) {
          float f;
          std::memcpy(&f, bytes.data() + pos, 4);
          pos += 4;
          sink.set_float(record, c, e, f);
        }
        break;
      case ColumnKind::Int:
        for (std::size_t e = 0; e < col.count; ++e)
          sink.set_int(record, c, e, read_int(bytes, pos, col.bits / 8, col.is_signed));
        break;
      case ColumnKind::String:
        for (std::size_t e = 0; e < col.count; ++e) string_cell(c, e);
        break;
      case ColumnKind::LocString:
        for (std::size_t e = 0; e < col.loc_slots; ++e) string_cell(c, e);
        sink.set_int(record, c, col.loc_slots, read_int(bytes, pos, 4, false));
        break;
    }
  }
}

void encode_inline_record(std::span<const Column> columns, const RecordSource& source, std::size_t record,
                          std::vector<std::byte>& out, StringPool& pool, const TableState& state,
                          std::size_t& cursor) {
  auto string_cell = [&](std::size_t c, std::size_t e) {
    write_int(out, pool.resolve(source.get_string(record, c, e), state.string_offsets, cursor), 4);
  };
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const Column& col = columns[c];
    if (col.non_inline) continue;
    switch (col.kind) {
      case ColumnKind::Int:
        for (std::size_t e = 0; e < col.count; ++e) write_int(out, source.get_int(record, c, e), col.bits / 8);
        break;
      case ColumnKind::Float:
        for (std::size_t e = 0; e < col.count; ++e) write_int(out, source.get_slot(record, c, e), 4);
        break;
      case ColumnKind::String:
        for (std::size_t e = 0; e < col.count; ++e) string_cell(c, e);
        break;
      case ColumnKind::LocString:
        for (std::size_t e = 0; e < col.loc_slots; ++e) string_cell(c, e);
        write_int(out, source.get_int(record, c, col.loc_slots), 4);
        break;
    }
  }
}

Expected<> read_inline_table(const TableInfo& info, std::span<const std::byte> records, u32 record_count,
                             u32 record_size, std::span<const std::byte> block, u64 input_size, RecordSink& sink,
                             TableState& state) {
  const u64 cells = string_cells_per_record(info.columns);
  if (cells > 0) {
    TextBudget budget(input_size);
    for (u32 i = 0; i < record_count; ++i)
      if (!budget.spend(inline_text_bytes(info.columns, records.subspan(std::size_t(i) * record_size), block)))
        return std::unexpected(budget.error(info));
  }
  sink.clear();
  clear_collections(state);
  (void)state.strings.read(block);
  sink.reserve(record_count);
  state.string_offsets.reserve(std::size_t(record_count) * cells);
  for (u32 i = 0; i < record_count; ++i) {
    const u64 r = sink.add();
    decode_inline_record(info.columns, r, records.subspan(std::size_t(i) * record_size, record_size), sink, state);
  }
  return {};
}

Expected<u32> write_inline_table(const TableInfo& info, const RecordSource& source, const TableState& state,
                                 std::size_t header_size, std::span<const std::byte> before,
                                 std::span<const std::byte> after, std::vector<std::byte>& out) {
  StringPool pool(state.strings);
  const u64 count = source.size();
  out.reserve(header_size + before.size() + schema_stride(info.columns) * count + pool.next_offset + after.size());
  out.resize(header_size);
  out.insert(out.end(), before.begin(), before.end());
  std::size_t cursor = 0;
  for (u64 r = 0; r < count; ++r) encode_inline_record(info.columns, source, r, out, pool, state, cursor);
  if (pool.overflow)
    return fail(ErrorCode::InvalidEntityState, format("{}: the string block would exceed 4 GiB", info.name));
  pool.emit(out);
  out.insert(out.end(), after.begin(), after.end());
  return pool.next_offset;
}

StringPool::StringPool(const formats::StringBlock& block)
    : preserved_(block.entries()), preserved_size_(block.size()), offsets_by_text_(block.entries().size() + 1) {
  next_offset = block.size();
  if (!preserved_.empty()) {
    const auto& last = preserved_.back();
    open_end_ = u64(last.offset) + last.value.size() >= block.size();
  }
  if (block.size() == 0) {
    // A new block starts with one NUL, so empty strings land on offset 0.
    added_.push_back(Entry{0, std::string_view()});
    next_offset = 1;
  }
  for (const auto& e : preserved_) offsets_by_text_.try_emplace(e.value, e.offset);
  for (const auto& e : added_) offsets_by_text_.try_emplace(e.text, e.offset);
}

namespace {

// The entry with the greatest offset not above o, or null.
template <class E>
const E* entry_at_or_below(const std::vector<E>& entries, u32 o) {
  auto it = std::upper_bound(entries.begin(), entries.end(), o, [](u32 off, const E& e) { return off < e.offset; });
  return it == entries.begin() ? nullptr : &*std::prev(it);
}

}  // namespace

u32 StringPool::resolve(std::string_view text, const std::vector<u32>& string_offsets, std::size_t& cursor) {
  std::size_t i = cursor++;
  // Only an offset inside the preserved block reads the same text again: the
  // added texts go past it, over whatever an offset beyond it pointed at.
  if (i < string_offsets.size() && string_offsets[i] < preserved_size_) {
    const u32 o = string_offsets[i];
    const auto* e = entry_at_or_below(preserved_, o);
    const bool inside = e && o - e->offset < e->value.size();
    if (inside && std::string_view(e->value).substr(o - e->offset) == text) return o;
    // The preserved byte there is a NUL of the block.
    if (!inside && text.empty()) return o;
  }
  if (const u32* found = offsets_by_text_.find(text)) return *found;
  // A block whose last string runs to its end gets that string's NUL before
  // anything follows it; an added empty text is that NUL.
  const u32 gap = open_end_ && !text.empty() ? 1 : 0;
  if (u64(next_offset) + gap + text.size() + 1 > 0xFFFFFFFFu) {
    overflow = true;
    return 0;
  }
  open_end_ = false;
  next_offset += gap;
  const u32 offset = next_offset;
  added_.push_back(Entry{offset, text});
  next_offset += static_cast<u32>(text.size() + 1);
  offsets_by_text_.try_emplace(text, offset);
  return offset;
}

void StringPool::emit(std::vector<std::byte>& out) const {
  const std::size_t base = out.size();
  out.resize(base + next_offset);
  for (const auto& e : preserved_)
    if (!e.value.empty()) std::memcpy(out.data() + base + e.offset, e.value.data(), e.value.size());
  for (const auto& e : added_)
    if (!e.text.empty()) std::memcpy(out.data() + base + e.offset, e.text.data(), e.text.size());
}

Expected<> check_inline_layout(const TableInfo& info, const TableState& state, u32 magic) {
  if (state.magic == magic) return {};
  std::string dropped;
  for (const Column& c : info.columns)
    if (c.non_inline) {
      if (!dropped.empty()) dropped += ", ";
      dropped += c.name;
    }
  if (dropped.empty()) return {};
  const ClientVersion& v = info.version;
  return fail(ErrorCode::InvalidEntityState,
              format("{}: the {}.{}.{}.{} layout has non-inline columns ({}) that a {} file cannot hold", info.name,
                     v.major, v.minor, v.patch, v.build, dropped, magic_text(magic)));
}

Expected<> check_preserved_strings(const TableInfo& info, const formats::StringBlock& block) {
  if (auto ok = block.check(); !ok) return std::unexpected(wrap_error(info.name, ok.error()));
  return {};
}

}  // namespace ostrel::db::detail
