/*
 * Converts tables between fixed-size file records with a shared string block and the records
 * behind a sink or source. Both directions first turn the schema into a list of cells in file
 * order, then run that list over each record. Reading keeps the raw offset of each text cell in
 * the table state, and writing hands those offsets to StringPool so that texts can keep their
 * places. The stride, the cell list and the string positions each walk the columns on their own,
 * so a change to how a column is stored has to reach all of them. Text volume is checked against a
 * budget both before decoding and after encoding.
 */
#include "db/inline_codec.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/format.h"
#include "db/text_budget.h"

namespace ostrel::db::detail {

// Copies `width` bytes into a zeroed u64, which relies on a little-endian host. The width must be
// at most 8, and the caller must have checked that the bytes exist.
i64 read_int(std::span<const std::byte> bytes, std::size_t& pos, std::size_t width, bool is_signed) {
  u64 v = 0;
  std::memcpy(&v, bytes.data() + pos, width);
  pos += width;
  // Fills the bits above the value when its top bit is set: the three bytes FF FF FF have bit 23
  // set and become -1. The width tests keep the shift amounts within 0 to 63.
  if (is_signed && width < 8 && width > 0 && (v >> (width * 8 - 1)) & 1) v |= ~u64{0} << (width * 8);
  return static_cast<i64>(v);
}

// Lowest byte first. The width must not exceed 8, as a shift by 64 or more is undefined.
void write_int(std::vector<std::byte>& out, i64 value, std::size_t width) {
  auto u = static_cast<u64>(value);
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::byte>(u >> (8 * i)));
}

// Bytes per record. One 32-bit integer, one string and a localized string with 16 slots take 4 + 4
// + (64 + 4) = 76.
u64 schema_stride(std::span<const Column> columns) {
  u64 n = 0;
  for (const auto& c : columns) {
    // Non-inline columns take no bytes in the record, so every walk over the schema has to skip
    // them.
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
    // A localized string counts each slot plus its flags word: 16 slots are 17 fields.
    n += c.kind == ColumnKind::LocString ? u64(c.loc_slots) + 1 : c.count;
  }
  return n;
}

u64 string_cells_per_record(std::span<const Column> columns) {
  u64 n = 0;
  for (const auto& c : columns) {
    if (c.non_inline) continue;
    if (c.kind == ColumnKind::String) n += c.count;
    // The flags word is not a string cell, so it is left out here.
    if (c.kind == ColumnKind::LocString) n += c.loc_slots;
  }
  return n;
}

namespace {

// The little-endian integer of `width` bytes at `p`, sign-extended when asked.
inline i64 int_at(const std::byte* p, std::size_t width, bool is_signed) {
  switch (width) {
    case 1: return is_signed ? i64{load_as<i8>(p)} : i64{load_as<u8>(p)};
    case 2: return is_signed ? i64{load_as<i16>(p)} : i64{load_as<u16>(p)};
    case 4: return is_signed ? i64{load_as<i32>(p)} : i64{load_as<u32>(p)};
    case 8: return load_as<i64>(p);
    default: {
      std::size_t pos = 0;
      // Other widths, such as three bytes, take the general route.
      return read_int(std::span<const std::byte>(p, width), pos, width, is_signed);
    }
  }
}

// The low `width` bytes of `value` at `p`.
inline void put_int(std::byte* p, i64 value, std::size_t width) {
  const auto u = static_cast<u64>(value);
  switch (width) {
    case 1: store_as(p, static_cast<u8>(u)); break;
    case 2: store_as(p, static_cast<u16>(u)); break;
    case 4: store_as(p, static_cast<u32>(u)); break;
    case 8: store_as(p, u); break;
    default:
      // Bytes past the eighth are written as zero, because shifting a u64 by 64 or more is
      // undefined.
      for (std::size_t i = 0; i < width; ++i) p[i] = i < 8 ? static_cast<std::byte>(u >> (8 * i)) : std::byte{0};
  }
}

// The byte positions of a record's string cells, in cell order.
std::vector<u32> string_cell_positions(std::span<const Column> columns) {
  // Advances as schema_stride does. A 32-bit integer followed by two strings gives positions 4 and
  // 8.
  std::vector<u32> out;
  u64 pos = 0;
  for (const Column& col : columns) {
    if (col.non_inline) continue;
    switch (col.kind) {
      case ColumnKind::Int: pos += u64(col.bits / 8) * col.count; break;
      case ColumnKind::Float: pos += 4u * col.count; break;
      case ColumnKind::String:
      case ColumnKind::LocString: {
        const u64 cells = col.kind == ColumnKind::String ? col.count : col.loc_slots;
        for (u64 e = 0; e < cells; ++e, pos += 4) out.push_back(static_cast<u32>(pos));
        // Steps over the flags word, which is not a string but still moves the columns after it.
        if (col.kind == ColumnKind::LocString) pos += 4;
        break;
      }
    }
  }
  return out;
}

}  // namespace

// No offset into the block can yield a longer text than this, which makes it usable as an upper
// bound. The bytes "ab", NUL, "cde", NUL give 3.
u64 longest_text(std::span<const std::byte> block) {
  const char* p = reinterpret_cast<const char*>(block.data());
  const char* end = p + block.size();
  u64 longest = 0;
  while (p < end) {
    const void* z = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    // A last run without a NUL extends to the end of the block.
    const char* stop = z ? static_cast<const char*>(z) : end;
    longest = std::max<u64>(longest, static_cast<u64>(stop - p));
    p = stop + 1;
  }
  return longest;
}

// Totals the text of one record, whose bytes must cover the full stride. A text that several cells
// point to counts once per cell.
u64 inline_text_bytes(std::span<const Column> columns, std::span<const std::byte> bytes,
                      std::span<const std::byte> block) {
  u64 total = 0;
  for (u32 pos : string_cell_positions(columns)) total += text_in(block, load_as<u32>(bytes.data() + pos)).size();
  return total;
}

namespace {

// The cells of the inline columns in file order, each with the target or
// origin `place` gives it.
template <class Place>
std::vector<InlineCell> cells_of(std::span<const Column> columns, Place&& place) {
  std::vector<InlineCell> out;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const Column& col = columns[c];
    if (col.non_inline) continue;
    auto add = [&](InlineCell::Kind kind, u32 width, u32 e) {
      InlineCell cell;
      cell.kind = kind;
      cell.width = static_cast<u8>(width);
      cell.is_signed = col.is_signed;
      // The index in the full schema, skipped columns included, because sinks and sources address
      // columns that way.
      cell.column = static_cast<u32>(c);
      cell.element = e;
      // Runs once the other fields are set, since it reads them, and before the cell is copied
      // into the list.
      place(cell);
      out.push_back(cell);
    };
    switch (col.kind) {
      case ColumnKind::Int:
        for (u32 e = 0; e < col.count; ++e) add(InlineCell::Kind::integer, col.bits / 8, e);
        break;
      case ColumnKind::Float:
        for (u32 e = 0; e < col.count; ++e) add(InlineCell::Kind::real, 4, e);
        break;
      case ColumnKind::String:
        for (u32 e = 0; e < col.count; ++e) add(InlineCell::Kind::text, 4, e);
        break;
      case ColumnKind::LocString:
        for (u32 e = 0; e < col.loc_slots; ++e) add(InlineCell::Kind::text, 4, e);
        // The flags word is addressed as the element just past the last text slot, so 16 slots put
        // it at element 16.
        add(InlineCell::Kind::flags, 4, col.loc_slots);
        break;
    }
  }
  return out;
}

}  // namespace

// Looks up each cell's target once, so that decoding does not repeat the lookup for every record.
std::vector<InlineCell> inline_cells(std::span<const Column> columns, const CellSink& sink) {
  return cells_of(columns, [&](InlineCell& cell) {
    switch (cell.kind) {
      case InlineCell::Kind::integer:
      case InlineCell::Kind::flags: cell.target = sink.int_cell(cell.column, cell.element); break;
      case InlineCell::Kind::real: cell.target = sink.float_cell(cell.column, cell.element); break;
      case InlineCell::Kind::text: cell.target = sink.text_cell(cell.column, cell.element); break;
    }
  });
}

std::vector<InlineCell> inline_cells(std::span<const Column> columns, const CellSource& source) {
  return cells_of(columns, [&](InlineCell& cell) {
    switch (cell.kind) {
      case InlineCell::Kind::integer:
      case InlineCell::Kind::flags: cell.origin = source.int_cell(cell.column, cell.element); break;
      // Floats are fetched as slots rather than as integer cells; the encoder then writes them
      // through put_int with a width of 4.
      case InlineCell::Kind::real: cell.origin = source.slot_cell(cell.column, cell.element); break;
      case InlineCell::Kind::text: cell.origin = source.text_cell(cell.column, cell.element); break;
    }
  });
}

// The cells are in file order and cover the record without gaps, so advancing by each width is
// enough to find the next one. No bounds are checked: `bytes` must hold a whole record.
void decode_inline_record(std::span<const InlineCell> cells, const CellSink& sink, const SinkRow& row,
                          const std::byte* bytes, std::span<const std::byte> block, std::vector<u32>& string_offsets) {
  for (const InlineCell& cell : cells) {
    switch (cell.kind) {
      case InlineCell::Kind::integer:
        sink.put_int(row, cell.target, cell.column, cell.element, int_at(bytes, cell.width, cell.is_signed));
        break;
      case InlineCell::Kind::real:
        sink.put_float(row, cell.target, cell.column, cell.element, load_as<float>(bytes));
        break;
      case InlineCell::Kind::text: {
        const u32 offset = load_as<u32>(bytes);
        // One offset is stored per text cell, in record and cell order, even when it points past
        // the block. The writer matches offsets to cells by that position, so skipping one would
        // misalign the rest.
        string_offsets.push_back(offset);
        // The text a read block's entries give for the offset: the rest of
        // the run of bytes it points into, empty at a NUL or past the block.
        sink.put_new_text(row, cell.target, cell.column, cell.element, text_in(block, offset));
        break;
      }
      case InlineCell::Kind::flags:
        sink.put_int(row, cell.target, cell.column, cell.element, load_as<u32>(bytes));
        break;
    }
    bytes += cell.width;
  }
}

// `cursor` and `string_offsets` span the whole table, not one record, so records must be encoded
// in order with the same cursor.
void encode_inline_record(std::span<const InlineCell> cells, const CellSource& source, const SourceRow& row,
                          std::byte* out, StringPool& pool, const std::vector<u32>& string_offsets,
                          std::size_t& cursor) {
  for (const InlineCell& cell : cells) {
    if (cell.kind == InlineCell::Kind::text)
      store_as(out, pool.resolve(source.text(row, cell.origin, cell.column, cell.element), string_offsets, cursor));
    else
      put_int(out, source.value(row, cell.origin, cell.column, cell.element), cell.width);
    out += cell.width;
  }
}

// Limits the total text the cells expand to, as many cells may point to one long string and a
// small file could decode to far more than its size. `records` must hold record_count x
// record_size bytes, with every string position inside a record.
Expected<> check_inline_text(const TableInfo& info, std::span<const std::byte> records, u32 record_count,
                             u32 record_size, std::span<const std::byte> block, u64 input_size) {
  const u64 cells = string_cells_per_record(info.columns);
  if (cells == 0) return {};
  TextBudget budget(input_size);
  // Every cell reading the block's longest text stays within the budget for
  // most files; only the others are counted text by text.
  const unsigned __int128 bound = static_cast<unsigned __int128>(u64(record_count) * cells) * longest_text(block);
  // For 1000 records with 2 text cells and a longest text of 50 bytes, the bound is 100,000. If
  // the limit covers that, no cell has to be looked at.
  if (bound <= budget.limit) return {};
  const std::vector<u32> positions = string_cell_positions(info.columns);
  for (u32 i = 0; i < record_count; ++i) {
    const std::byte* record = records.data() + std::size_t(i) * record_size;
    u64 text = 0;
    for (u32 pos : positions) text += text_in(block, load_as<u32>(record + pos)).size();
    // Spends the budget record by record, so a table over the limit is refused without scanning
    // the rest.
    if (!budget.spend(text)) return std::unexpected(budget.error(info));
  }
  return {};
}

Expected<> read_inline_table(const TableInfo& info, std::span<const std::byte> records, u32 record_count,
                             u32 record_size, std::span<const std::byte> block, u64 input_size, RecordSink& sink,
                             TableState& state) {
  // Comes before anything is cleared, so a refused table leaves the sink and the state as they
  // were.
  if (auto ok = check_inline_text(info, records, record_count, record_size, block, input_size); !ok) return ok;
  const u64 cells = string_cells_per_record(info.columns);
  sink.clear();
  clear_collections(state);
  (void)state.strings.read(block);
  sink.reserve(record_count);
  state.string_offsets.reserve(std::size_t(record_count) * cells);
  const CellSink to(sink);
  // Built once for the whole table, before any record exists.
  const std::vector<InlineCell> plan = inline_cells(info.columns, to);
  for (u32 i = 0; i < record_count; ++i) {
    const u64 r = sink.add();
    // The row is looked up after add, as adding a record can move the earlier ones.
    decode_inline_record(plan, to, to.row(r), records.data() + std::size_t(i) * record_size, block,
                         state.string_offsets);
  }
  return {};
}

// Appends `before`, the records, the string block and `after` behind the header, and returns the
// size of the string block. On failure `out` is left partly or wholly written and must not be
// used.
Expected<u32> write_inline_table(const TableInfo& info, const RecordSource& source, const TableState& state,
                                 std::size_t header_size, std::span<const std::byte> before,
                                 std::span<const std::byte> after, std::vector<std::byte>& out) {
  StringPool pool(state.strings);
  const u64 count = source.size();
  const std::size_t stride = static_cast<std::size_t>(schema_stride(info.columns));
  out.reserve(header_size + before.size() + stride * count + pool.next_offset + after.size());
  // Leaves room for the header, whose bytes this function does not fill in.
  out.resize(header_size);
  out.insert(out.end(), before.begin(), before.end());
  const CellSource cells(source);
  const std::vector<InlineCell> plan = inline_cells(info.columns, cells);
  // One buffer serves every record. The cells cover the stride completely, so nothing remains from
  // the record before.
  std::vector<std::byte> record(stride);
  std::size_t cursor = 0;
  for (u64 r = 0; r < count; ++r) {
    encode_inline_record(plan, cells, cells.row(r), record.data(), pool, state.string_offsets, cursor);
    out.insert(out.end(), record.begin(), record.end());
  }
  // A text that did not fit was given offset 0, so the records are already wrong by now and the
  // output has to be rejected.
  if (pool.overflow)
    return fail(ErrorCode::InvalidEntityState, format("{}: the string block would exceed 4 GiB", info.name));
  // Cells past the preserved block that the added texts grew over.
  std::vector<u32> positions;
  // Valid only until `out` grows again, so the offsets have to be settled before pool.emit resizes
  // it.
  std::byte* const records = out.data() + header_size + before.size();
  // `cell` counts text cells across the whole table. With three per record, cell 7 is the second
  // text cell of record 2, at 2 x stride + positions[1].
  pool.settle([&](std::size_t cell, u32 offset) {
    if (positions.empty()) positions = string_cell_positions(info.columns);
    store_as(records + cell / positions.size() * stride + positions[cell % positions.size()], offset);
  });
  pool.emit(out);
  out.insert(out.end(), after.begin(), after.end());
  // Cells may share one text, so the texts a file decodes to are bounded by
  // a budget that grows with its size, not by its size: records that share
  // texts could pass the budget of the file written, which its reader would
  // then refuse. Such a file is refused here instead.
  const std::size_t records_at = header_size + before.size();
  // Taken after the last insertion, because a span made earlier could point into released memory.
  const std::span<const std::byte> file(out);
  if (auto ok = check_inline_text(info, file.subspan(records_at, stride * count), static_cast<u32>(count),
                                  static_cast<u32>(stride), file.subspan(records_at + stride * count, pool.next_offset),
                                  out.size());
      !ok)
    return fail(ok.error().code, format("the file written would not read back: {}", ok.error().message));
  return pool.next_offset;
}

// Preserved entries keep their offsets and new texts go behind them. An empty block is treated as
// a new one.
StringPool::StringPool(const formats::StringBlock& block) : preserved_(block.entries()), preserved_size_(block.size()) {
  next_offset = block.size();
  if (!preserved_.empty()) {
    const auto& last = preserved_.back();
    // True when the last string runs to the end of the block without a NUL. Four bytes at offset 6
    // leave a 10-byte block open but not an 11-byte one.
    open_end_ = u64(last.offset) + last.value.size() >= block.size();
  }
  if (block.size() == 0) {
    // A new block starts with one NUL, so empty strings land on offset 0.
    added_.push_back(Entry{0, std::string_view()});
    next_offset = 1;
  }
  // The writers check first that every entry lies inside the block.
  flat_ = true;
  u64 end = 0;
  for (std::size_t i = 0; i < preserved_.size() && flat_; ++i) {
    const auto& e = preserved_[i];
    // Flat means the entries are non-empty, ascending, inside the block, free of NULs and
    // separated by at least one byte. After an entry ending at 3, the next may start at 4 but not
    // at 3.
    flat_ = !e.value.empty() && (i == 0 || e.offset > end) && u64(e.offset) + e.value.size() <= preserved_size_ &&
            std::memchr(e.value.data(), 0, e.value.size()) == nullptr;
    end = u64(e.offset) + e.value.size();
  }
  if (flat_) {
    // Rebuilds the preserved block as one run of bytes, with NULs wherever no entry lies.
    image_.assign(preserved_size_, '\0');
    for (const auto& e : preserved_) std::memcpy(image_.data() + e.offset, e.value.data(), e.value.size());
  }
}

void StringPool::build_index() {
  // In the order an eager index would have taken them, so that the first
  // offset of each text wins as it would.
  offsets_by_text_ = TextIndex(preserved_.size() + added_.size() + 1);
  for (const auto& e : preserved_) offsets_by_text_.try_emplace(e.value, e.offset);
  for (const auto& e : added_) offsets_by_text_.try_emplace(e.text, e.offset);
  // From here on resolve_elsewhere adds each new text to the index itself, so it is built just
  // once.
  indexed_ = true;
}

namespace {

// The entry with the greatest offset not above o, or null.
template <class E>
const E* entry_at_or_below(const std::vector<E>& entries, u32 o) {
  // Needs entries sorted by offset. With offsets 1, 6 and 12, looking for 8 stops at 12 and steps
  // back to 6.
  auto it = std::upper_bound(entries.begin(), entries.end(), o, [](u32 off, const E& e) { return off < e.offset; });
  return it == entries.begin() ? nullptr : &*std::prev(it);
}

}  // namespace

// Tells whether offset `o` inside the preserved block already reads as `text`, including from the
// middle of an entry: with "Sword" at 6, offset 8 matches "ord" and offset 11 matches just the
// empty text.
bool StringPool::entry_match(u32 o, std::string_view text) const {
  const auto* e = entry_at_or_below(preserved_, o);
  const bool inside = e && o - e->offset < e->value.size();
  if (inside) return std::string_view(e->value).substr(o - e->offset) == text;
  // The preserved byte there is a NUL of the block.
  return text.empty();
}

u32 StringPool::resolve_elsewhere(std::string_view text, std::size_t cell, const std::vector<u32>& string_offsets) {
  // An empty text whose stored offset lay at or past the block keeps that offset, so an unchanged
  // record writes back the same bytes. It is noted because added texts may later grow over the
  // place, where it would no longer read as empty.
  if (text.empty() && cell < string_offsets.size() && string_offsets[cell] >= preserved_size_) {
    kept_past_.push_back(KeptPast{cell, string_offsets[cell]});
    return string_offsets[cell];
  }
  if (!indexed_) build_index();
  // Finds whole texts, not tails of longer ones, so "ord" is added even if "Sword" is present.
  if (const u32* found = offsets_by_text_.find(text)) return *found;
  // A block whose last string runs to its end gets that string's NUL before
  // anything follows it; an added empty text is that NUL.
  const u32 gap = open_end_ && !text.empty() ? 1 : 0;
  // Computed in 64 bits so that the sum cannot wrap. On overflow nothing is added, and the 0
  // returned is a placeholder that the caller has to discard by testing the flag.
  if (u64(next_offset) + gap + text.size() + 1 > 0xFFFFFFFFu) {
    overflow = true;
    return 0;
  }
  open_end_ = false;
  // In an open 10-byte block, adding "axe" leaves byte 10 as the NUL, puts the text at 11 and
  // moves next_offset to 15.
  next_offset += gap;
  const u32 offset = next_offset;
  added_.push_back(Entry{offset, text});
  next_offset += static_cast<u32>(text.size() + 1);
  // Later cells with the same text then share this offset.
  offsets_by_text_.try_emplace(text, offset);
  return offset;
}

// Resizing fills the new space with zeros, which supplies the terminators and the padding, so just
// the text bytes need copying. Empty texts are skipped, as their data pointer may be null.
void StringPool::emit(std::vector<std::byte>& out) const {
  const std::size_t base = out.size();
  out.resize(base + next_offset);
  if (flat_) {
    if (!image_.empty()) std::memcpy(out.data() + base, image_.data(), image_.size());
  } else {
    // Entries that are not flat may overlap or be out of order; where they overlap, the later one
    // in the list wins.
    for (const auto& e : preserved_)
      if (!e.value.empty()) std::memcpy(out.data() + base + e.offset, e.value.data(), e.value.size());
  }
  for (const auto& e : added_)
    if (!e.text.empty()) std::memcpy(out.data() + base + e.offset, e.text.data(), e.text.size());
}

// Non-inline columns matter only when writing under a different magic than the state holds. Then
// the write is refused with the names of those columns rather than losing their values.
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

// Has to pass before a StringPool emits the block, because emit copies entries to their offsets
// without a bounds check.
Expected<> check_preserved_strings(const TableInfo& info, const formats::StringBlock& block) {
  if (auto ok = block.check(); !ok) return std::unexpected(wrap_error(info.name, ok.error()));
  return {};
}

}  // namespace ostrel::db::detail
