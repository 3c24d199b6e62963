#pragma once
// The fixed inline record of WDBC and WDB2 files and the string pool that
// gives an unchanged table every string back at its old offset.
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/record_cells.h"
#include "db/table_core.h"
#include "db/text_index.h"

namespace ostrel::db::detail {

i64 read_int(std::span<const std::byte> bytes, std::size_t& pos, std::size_t width, bool is_signed);
void write_int(std::vector<std::byte>& out, i64 value, std::size_t width);

// Bytes and fields of one inline record of the layout, computed afresh.
u64 schema_stride(std::span<const Column> columns);
u64 schema_field_count(std::span<const Column> columns);
// Up to the first NUL of `table` from `pos`; empty at or past its end.
inline std::string_view text_in(std::span<const std::byte> table, u64 pos) {
  if (pos >= table.size()) return {};
  const char* p = reinterpret_cast<const char*>(table.data()) + pos;
  // Most cells of a localized column are empty: no search for them.
  if (*p == 0) return {};
  const std::size_t n = table.size() - pos;
  const void* z = std::memchr(p, 0, n);
  return std::string_view(p, z ? static_cast<const char*>(z) - p : n);
}

// The longest run of bytes without a NUL in `table`: no string cell that
// reads from it can decode to more.
u64 longest_text(std::span<const std::byte> table);

// String and language-slot cells per record.
u64 string_cells_per_record(std::span<const Column> columns);

// The string block being built by one write: the preserved block's entries,
// then the texts the write adds. It keeps views, never copies: the preserved
// block and every text given to resolve must outlive the pool, as a table's
// state and records outlive its write.
class StringPool {
 public:
  struct Entry {
    u32 offset = 0;
    std::string_view text;
  };

  explicit StringPool(const formats::StringBlock& block);

  // Inline: a table written back unchanged takes the first branch for every
  // string cell.
  u32 resolve(std::string_view text, const std::vector<u32>& string_offsets, std::size_t& cursor) {
    const std::size_t i = cursor++;
    // Only an offset inside the preserved block reads the same text again: the
    // added texts go past it, over whatever an offset beyond it pointed at.
    if (i < string_offsets.size() && string_offsets[i] < preserved_size_ && preserved_match(string_offsets[i], text))
      return string_offsets[i];
    return resolve_elsewhere(text, i, string_offsets);
  }
  // After the last resolve: calls move(cell, offset) for every empty cell
  // kept at its offset past the preserved block that the finished block
  // reaches, with the offset of a NUL of the block to store instead.
  template <class F>
  void settle(F&& move) const {
    if (kept_past_.empty()) return;
    // A block begun by this write has its NUL at 0; a grown one ends in the
    // NUL of its last added text.
    const u32 nul = preserved_size_ == 0 ? 0 : next_offset - 1;
    for (const KeptPast& k : kept_past_)
      if (k.offset < next_offset) move(k.cell, nul);
  }
  // next_offset bytes: zeros, every entry's text at its offset.
  void emit(std::vector<std::byte>& out) const;

  u32 next_offset = 0;
  // Set when new strings would carry the block past 4 GiB; the writers refuse then.
  bool overflow = false;

 private:
  // Whether the preserved text at `o` (inside the block) reads `text` again.
  bool preserved_match(u32 o, std::string_view text) const {
    if (!flat_) return entry_match(o, text);
    // The rest of the entry that holds o, or nothing when o is on a NUL (the
    // caller keeps o inside the block).
    if (text.empty()) return image_[o] == '\0';
    return text_in(std::as_bytes(std::span<const char>(image_)), o) == text;
  }
  bool entry_match(u32 o, std::string_view text) const;
  // The offset of a text not at its preserved offset: kept past the block
  // when it is empty and was read there, else found, or added.
  u32 resolve_elsewhere(std::string_view text, std::size_t cell, const std::vector<u32>& string_offsets);
  void build_index();

  const std::vector<formats::StringBlock::Entry>& preserved_;
  u32 preserved_size_ = 0;
  // The preserved block's last string has no NUL of its own.
  bool open_end_ = false;
  std::vector<Entry> added_;  // ascending offsets, all at or past the preserved block's end
  // Empty cells read past the preserved block: they keep that offset, which
  // reads as empty as long as the finished block does not reach it.
  struct KeptPast {
    std::size_t cell = 0;
    u32 offset = 0;
  };
  std::vector<KeptPast> kept_past_;
  // The preserved block's bytes, when its entries lie as a read leaves them
  // (ascending, NULs between them, none inside): the text at an offset is
  // then the run of bytes up to the next NUL, found without a search.
  std::vector<char> image_;
  bool flat_ = false;
  // Built on the first text not found at its preserved offset: an unchanged
  // table never needs it.
  TextIndex offsets_by_text_{0};
  bool indexed_ = false;
};

// What the string cells of one inline record decode to, in bytes of text,
// given the raw string block they point into.
u64 inline_text_bytes(std::span<const Column> columns, std::span<const std::byte> bytes,
                      std::span<const std::byte> block);

// One element of an inline record, in file order: its bytes, and where its
// value goes in a sink's records or comes from in a source's.
struct InlineCell {
  enum class Kind : u8 { integer, real, text, flags };
  Kind kind = Kind::integer;
  u8 width = 4;  // bytes in the file
  bool is_signed = false;
  u32 column = 0;
  u32 element = 0;  // the language slot count for a locstring's flags word
  CellTarget target{};
  CellOrigin origin{};
};

// The layout's cells, with their targets in the sink's records.
std::vector<InlineCell> inline_cells(std::span<const Column> columns, const CellSink& sink);
// The layout's cells, with their origins in the source's records.
std::vector<InlineCell> inline_cells(std::span<const Column> columns, const CellSource& source);

// Decodes the inline bytes at `bytes` into `row`, a record the sink has
// just added; each string cell's offset is appended to `string_offsets` and
// its text read from the raw string block `block`.
void decode_inline_record(std::span<const InlineCell> cells, const CellSink& sink, const SinkRow& row,
                          const std::byte* bytes, std::span<const std::byte> block, std::vector<u32>& string_offsets);
// Encodes the source's record `row` into the schema stride's bytes at `out`.
void encode_inline_record(std::span<const InlineCell> cells, const CellSource& source, const SourceRow& row,
                          std::byte* out, StringPool& pool, const std::vector<u32>& string_offsets,
                          std::size_t& cursor);

// Refuses records and a string block of a WDBC or WDB2 file whose texts pass
// the decoding budget of a file of input_size bytes.
Expected<> check_inline_text(const TableInfo& info, std::span<const std::byte> records, u32 record_count,
                             u32 record_size, std::span<const std::byte> block, u64 input_size);

// The records and string block of a WDBC or WDB2 file whose sizes the header
// checks already confirmed: refuses a file whose texts pass the decoding
// budget, else replaces the records, empties the state's collections and
// keeps the string block and every cell's offset. The caller sets the rest.
Expected<> read_inline_table(const TableInfo& info, std::span<const std::byte> records, u32 record_count,
                             u32 record_size, std::span<const std::byte> block, u64 input_size, RecordSink& sink,
                             TableState& state);

// Lays out into `out`, reserved once for all of it: `header_size` zero bytes
// for the caller's header, `before`, every record of the source in the
// inline layout, the string block, then `after`; gives the block's size.
Expected<u32> write_inline_table(const TableInfo& info, const RecordSource& source, const TableState& state,
                                 std::size_t header_size, std::span<const std::byte> before,
                                 std::span<const std::byte> after, std::vector<std::byte>& out);

// A WDBC or WDB2 file holds only the inline columns: a table that was not
// read from `magic` and whose layout has others cannot be written as it.
Expected<> check_inline_layout(const TableInfo& info, const TableState& state, u32 magic);

// Fails as StringBlock::write does when a preserved entry lies outside its
// block, which the pool would otherwise copy past its buffer.
Expected<> check_preserved_strings(const TableInfo& info, const formats::StringBlock& block);

}  // namespace ostrel::db::detail
