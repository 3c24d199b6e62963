// The inline record codec and the string pool of WDBC and WDB2.
#include <gtest/gtest.h>

#include "db/inline_codec.h"
#include "db_tables.h"

namespace {

using namespace ostrel;
using namespace ostrel::db::detail;
using namespace ostrel::test::dbfix;

TEST(InlineCodec, ReadIntAndWriteInt) {
  struct Row {
    std::vector<std::uint8_t> bytes;
    bool is_signed;
    i64 value;
  };
  // Bytes are little-endian: {0x00, 0x80} is 0x8000, which is -32768 when signed. Eight 0xFF bytes
  // give -1 even when unsigned, because the result is an i64 and has no room for 2^64 - 1.
  const Row rows[] = {
      {{0xFF}, true, -1},
      {{0xFF}, false, 255},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, -1},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, -1},
      {{0x00, 0x80}, true, -32768},
      {{0x34, 0x12}, false, 0x1234},
  };
  for (const auto& row : rows) {
    DbBytes b;
    for (auto v : row.bytes) b.u8_(v);
    std::size_t pos = 0;
    EXPECT_EQ(read_int(b.data, pos, row.bytes.size(), row.is_signed), row.value);
    // The position moves by the width that was read, which lets a caller read one cell after
    // another.
    EXPECT_EQ(pos, row.bytes.size());
  }
  std::vector<std::byte> out;
  // Only the low bytes are kept, lowest first: 0x0102 in two bytes is 02 01, -1 in one byte is FF,
  // and a width of 0 appends nothing.
  write_int(out, 0x0102, 2);
  write_int(out, -1, 1);
  write_int(out, 5, 0);
  EXPECT_EQ(out, (std::vector<std::byte>{std::byte{2}, std::byte{1}, std::byte{0xFF}}));
}

TEST(InlineCodec, StrideAndFieldCount) {
  GMSurveyVanilla t;  // one i32, one 8-slot locstring
  // 4 bytes of id, 8 * 4 of string offsets and 4 of locstring flags make 40. Counted as fields
  // that is 1 + 8 + 1 = 10.
  EXPECT_EQ(schema_stride(t.core.info.columns), 40u);
  EXPECT_EQ(schema_field_count(t.core.info.columns), 10u);
  MapLegion m;  // the non-inline id is not part of the record
  EXPECT_EQ(schema_stride(m.core.info.columns), 6 * 4 + 8 + 4 + 8 + 2 * 7 + 5);
}

formats::StringBlock block_of(std::string_view bytes) {
  formats::StringBlock b;
  (void)b.read(bytes_of(bytes));
  return b;
}

std::string emitted(const StringPool& pool) {
  std::vector<std::byte> out;
  // The string is built with an explicit size, since the block is full of NULs that would end a C
  // string.
  pool.emit(out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST(StringPool, Resolve) {
  using namespace std::string_literals;
  struct Cell {
    std::string text;
    u32 expected;
  };
  // read_offsets holds what the cells held in the file, in cell order; it is shorter than cells
  // when cells were added after the read. The expected offsets are those after settle(), not what
  // resolve() first returns.
  struct Case {
    const char* what;
    std::string block;
    std::vector<u32> read_offsets;
    std::vector<Cell> cells;
    std::string block_after;
  };
  // Two cases traced. In "\0a\0bb\0a\0" the text "a" starts at 1 and at 6, so a cell changed from
  // "bb" takes 1. In "\0ab\0", adding "long text" at 4 puts its NUL at 13; the empty cell read at
  // 9 would now point into that text and moves to 13, while the one at 20 is still past the end
  // and stays.
  const Case cases[] = {
      {"unchanged cells keep their offsets, tails included", "\0hello\0x\0"s, {1, 3, 7, 0},
       {{"hello", 1}, {"llo", 3}, {"x", 7}, {"", 0}}, "\0hello\0x\0"s},
      {"a changed text takes the lowest entry with it", "\0a\0bb\0a\0"s, {3}, {{"a", 1}}, "\0a\0bb\0a\0"s},
      {"a new text is appended once", "\0a\0"s, {1, 1}, {{"new", 3}, {"new", 3}}, "\0a\0new\0"s},
      {"a text equal to a tail only is appended", "\0bb\0"s, {0}, {{"b", 4}}, "\0bb\0b\0"s},
      {"a never-read table", ""s, {}, {{"", 0}, {"one", 1}, {"", 0}}, "\0one\0"s},
      {"a new empty cell grows a read block by one NUL", "x\0"s, {0}, {{"x", 0}, {"", 2}, {"", 2}}, "x\0\0"s},
      {"an empty cell at a NUL keeps its offset", "x\0\0y\0"s, {2}, {{"", 2}}, "x\0\0y\0"s},
      {"an open last string stays open while nothing follows it", "\0abc"s, {1, 2}, {{"abc", 1}, {"bc", 2}},
       "\0abc"s},
      {"an open last string is closed before a new text", "\0abc"s, {1, 1}, {{"abc", 1}, {"xyz", 5}},
       "\0abc\0xyz\0"s},
      {"an added empty text closes an open last string", "\0abc"s, {1}, {{"abc", 1}, {"", 4}, {"q", 5}},
       "\0abc\0q\0"s},
      {"empty cells past the block keep their offsets", "\0alpha\0beta\0"s, {1, 12, 500, 9000},
       {{"alpha", 1}, {"", 12}, {"", 500}, {"", 9000}}, "\0alpha\0beta\0"s},
      {"an empty cell past the block that an added text covers moves to the block's last NUL", "\0ab\0"s,
       {9, 1, 20}, {{"", 13}, {"long text", 4}, {"", 20}}, "\0ab\0long text\0"s},
      {"an empty cell at an open block's end moves when a text closes the block", "\0abc"s, {4, 1},
       {{"", 8}, {"xyz", 5}}, "\0abc\0xyz\0"s},
      {"a changed cell past the block is placed as a new text", "\0ab\0"s, {9}, {{"cd", 4}}, "\0ab\0cd\0"s},
      {"an empty cell of an empty block moves to its first NUL", ""s, {0, 3}, {{"", 0}, {"", 3}}, "\0"s},
      {"and stays there when texts follow", ""s, {0, 0}, {{"", 0}, {"xy", 1}}, "\0xy\0"s},
      {"an empty cell whose offset is inside a text is not kept there", "\0ab\0"s, {2}, {{"", 4}}, "\0ab\0\0"s},
  };
  for (const auto& c : cases) {
    const auto block = block_of(c.block);
    StringPool pool(block);
    // resolve() uses the cursor to find the offset the current cell was read with and then
    // advances it, so cells must be resolved in file order. It advances by one for each cell, also
    // when read_offsets has run out.
    std::size_t cursor = 0;
    std::vector<u32> offsets;
    for (const auto& cell : c.cells) offsets.push_back(pool.resolve(cell.text, c.read_offsets, cursor));
    EXPECT_EQ(cursor, c.cells.size());
    // Where an empty cell can stay depends on texts added after it, so its offset is final only
    // once the last cell is resolved. settle() reports the cells that move, by their position in
    // the resolve order, and at() throws if it names one that does not exist.
    pool.settle([&](std::size_t cell, u32 offset) { offsets.at(cell) = offset; });
    for (std::size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(offsets[i], c.cells[i].expected) << c.what << " cell " << i;
    EXPECT_EQ(emitted(pool), c.block_after) << c.what;
  }
}

}  // namespace
