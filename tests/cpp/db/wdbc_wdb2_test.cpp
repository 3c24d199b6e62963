// WDBC and WDB2 tables: header checks, decoding, and unchanged files coming
// back byte for byte.
#include <gtest/gtest.h>

#include "db/inline_codec.h"
#include "db_tables.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;
using db::EncryptedPolicy;
using namespace std::string_literals;

// A failed write is recorded as a non-fatal failure and yields an empty vector, so the caller's
// comparison with the expected bytes fails too and no error result is dereferenced.
std::vector<std::byte> written(const db::TableCore& core) {
  auto out = core.write(EncryptedPolicy::Preserve);
  EXPECT_TRUE(out) << (out ? "" : out.error().message);
  return out ? *out : std::vector<std::byte>{};
}

// GMSurveyQuestions 1.12.1: id, then a question in eight language slots and a flags word.
DbBytes survey_record(u32 id, std::array<u32, 8> slots, u32 flags) {
  // One id, eight slots and one flags word make 10 fields of 4 bytes, the field count 10 and
  // record size 40 that the tests pass to wdbc().
  DbBytes b;
  b.u32_(id);
  for (u32 o : slots) b.u32_(o);
  b.u32_(flags);
  return b;
}

TEST(Wdbc, HeaderErrors) {
  GMSurveyVanilla t;
  // A record is planted before the reads so that the loop can tell a rejected file from one that
  // cleared or replaced the table's rows.
  t.records.emplace_back().id = 42;
  const auto record = survey_record(1, {}, 0).data;
  struct Case {
    std::vector<std::byte> file;
    ErrorCode code;
    std::string message;
  };
  // 20 header bytes, one 40-byte record and a one-byte string block give 61 bytes; the next two
  // files miss that size by one byte in either direction.
  auto exact = wdbc(1, 10, 40, record, bytes_of("\0"s)).data;
  auto longer = exact;
  longer.push_back(std::byte{0});
  auto shorter = exact;
  shorter.pop_back();
  // The stride is judged before the file size: with record_size 36 the header describes 56 bytes
  // while the file has 60, yet SchemaMismatch is expected. The last case has no records, so a
  // wrong stride is refused even when there is nothing to decode.
  const Case cases[] = {
      {std::vector<std::byte>(exact.begin(), exact.begin() + 19), ErrorCode::TableTruncated,
       "GMSurveyQuestions: 19 bytes is too small for a WDBC header"},
      {longer, ErrorCode::TableTruncated,
       "GMSurveyQuestions: 62 bytes on disk, but the header describes 61 (1 records of 40 bytes + 1 string bytes)"},
      {shorter, ErrorCode::TableTruncated,
       "GMSurveyQuestions: 60 bytes on disk, but the header describes 61 (1 records of 40 bytes + 1 string bytes)"},
      {wdbc(1, 10, 36, record, {}).data, ErrorCode::SchemaMismatch,
       "GMSurveyQuestions: file record_size 36 disagrees with the generated schema stride 40"},
      {wdbc(0, 10, 36, {}, {}).data, ErrorCode::SchemaMismatch,
       "GMSurveyQuestions: file record_size 36 disagrees with the generated schema stride 40"},
  };
  for (const auto& c : cases) {
    auto r = t.core.read(c.file);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    // This has to be an ASSERT, because the next line indexes records[0].
    ASSERT_EQ(t.records.size(), 1u);  // nothing changed
    EXPECT_EQ(t.records[0].id, 42);
    EXPECT_EQ(t.core.state.magic, 0u);
  }
}

TEST(Wdbc, LocStringsDecodeAndComeBackByteForByte) {
  // Slot 0 points at "Question", slot 2 into its tail, slot 5 at a NUL; "unused" is in no cell.
  const auto strings = "\0Question\0unused\0"s;
  // Offset 1 is the start of "Question", 5 skips "Ques" and gives "tion", and 9 is the NUL that
  // ends it. The second record leaves its slots at 0, the empty string at the start of the block.
  auto records = survey_record(3, {1, 0, 5, 0, 0, 9, 0, 0}, 0xABCD).add(survey_record(4, {}, 0).data);
  const auto file = wdbc(2, 10, 40, records.data, bytes_of(strings)).data;
  GMSurveyVanilla t;
  ASSERT_TRUE(t.core.read(file));
  ASSERT_EQ(t.records.size(), 2u);
  const auto& q = t.records[0].question;
  EXPECT_EQ(q.values[0], "Question");
  EXPECT_EQ(q.values[2], "tion");
  EXPECT_EQ(q.values[5], "");
  EXPECT_EQ(q.flags, 0xABCDu);
  EXPECT_EQ(t.core.state.magic, db::magic_wdbc);
  EXPECT_EQ(t.core.state.field_count, 10u);
  // Two records with eight slots each keep 16 original offsets.
  EXPECT_EQ(t.core.state.string_offsets.size(), 16u);
  // The text alone could not reproduce this file: offsets 0 and 9 both decode to an empty string,
  // 5 shares the tail of another string, and "unused" is referenced by nothing. The writer needs
  // the offsets and the block kept from the read.
  EXPECT_EQ(written(t.core), file);
  EXPECT_EQ(written(t.core), file);  // writing changes nothing
}

TEST(Wdbc, EmptyBlocksAndNeverReadTables) {
  GMSurveyVanilla t;
  const auto empty = wdbc(0, 10, 40, {}, bytes_of("\0"s)).data;
  ASSERT_EQ(empty.size(), 21u);
  ASSERT_TRUE(t.core.read(empty));
  EXPECT_TRUE(t.records.empty());
  EXPECT_EQ(written(t.core), empty);

  // A block of 0 bytes comes back as a single NUL.
  ASSERT_TRUE(t.core.read(wdbc(1, 10, 40, survey_record(1, {}, 0).data, {}).data));
  // The result is one byte longer than what was read, 61 against 60, so this is a case where an
  // unchanged table does not come back byte for byte.
  EXPECT_EQ(written(t.core), wdbc(1, 10, 40, survey_record(1, {}, 0).data, bytes_of("\0"s)).data);

  // A never-read 3.3.5 table takes the schema's counts and starts its block with a NUL.
  MapWotlk fresh;
  fresh.records.resize(2);
  // One non-empty string is enough to fix the block size: the leading NUL, seven letters and their
  // NUL make 9 bytes. The empty strings add nothing to it.
  fresh.records[1].directory = "Azeroth";
  const auto bytes = written(fresh.core);
  // Stride and field count are computed from the schema, so these checks follow the generated
  // columns rather than numbers typed in here.
  const u32 stride = static_cast<u32>(db::detail::schema_stride(fresh.core.info.columns));
  const u32 fields = static_cast<u32>(db::detail::schema_field_count(fresh.core.info.columns));
  ASSERT_EQ(bytes.size(), 20 + 2 * stride + 9);
  EXPECT_EQ(u32_at(bytes, 8), fields);
  EXPECT_EQ(u32_at(bytes, 12), stride);
  EXPECT_EQ(u32_at(bytes, 16), 9u);
  // The length is passed explicitly because the block begins with a NUL, at which a plain C string
  // would end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 20 + 2 * stride, 9), "\0Azeroth\0"s);
}

TEST(Wdbc, ArraysAndLayoutsWithoutIds) {
  // SoundEntries 1.12.1: name, ten files and ten frequencies among its columns.
  SoundEntriesVanilla s;
  // 3 leading cells, 10 files, 10 frequencies and 6 closing cells make 29 fields, or 116 bytes.
  // The last frequency is 100 + 9 = 109, so freq[9] shows that the whole array was stepped
  // through.
  DbBytes r;
  r.u32_(9).u32_(2).u32_(1);                               // id, sound_type, name -> "a"
  for (u32 i = 0; i < 10; ++i) r.u32_(i == 3 ? 3 : 0);     // file[3] -> "b"
  for (u32 i = 0; i < 10; ++i) r.u32_(100 + i);            // freq
  r.u32_(0).f32_(0.5f).u32_(7).f32_(1.0f).f32_(2.0f).u32_(0);
  const auto file = wdbc(1, 29, 116, r.data, bytes_of("\0a\0b\0"s)).data;
  // The streamed part runs only on failure, where the file is read again to get the message.
  ASSERT_TRUE(s.core.read(file)) << s.core.read(file).error().message;
  ASSERT_EQ(s.records.size(), 1u);
  EXPECT_EQ(s.records[0].name, "a");
  EXPECT_EQ(s.records[0].file[3], "b");
  EXPECT_EQ(s.records[0].freq[9], 109);
  EXPECT_EQ(s.records[0].volume_float, 0.5f);
  EXPECT_EQ(written(s.core), file);

  CombatRatingsTbc g;  // one float, no id
  // A layout without an id column still has to decode in file order; two rows of 4 bytes follow
  // the header.
  const auto ratings = wdbc(2, 1, 4, DbBytes().f32_(1.5f).f32_(-2.0f).data, bytes_of("\0"s)).data;
  ASSERT_TRUE(g.core.read(ratings));
  EXPECT_EQ(g.records[1].data, -2.0f);
  EXPECT_EQ(written(g.core), ratings);
}

// ---- WDB2

struct Wdb2File {
  Wdb2Header header;
  std::vector<std::byte> index, records, strings, copy_table;
  // Block sizes are set on a copy of the header from the actual vectors, so a test can change
  // strings or copy_table freely. The index has no size field: its length follows from min_id and
  // max_id, and a test that changes those must resize index itself.
  std::vector<std::byte> bytes() const {
    Wdb2Header h = header;
    h.string_block_size = static_cast<u32>(strings.size());
    h.copy_table_size = static_cast<u32>(copy_table.size());
    return wdb2(h, index, records, strings, copy_table).data;
  }
};

// GMSurveyQuestions 4.3.4: id and one string offset per record.
Wdb2File survey_wdb2() {
  Wdb2File f;
  // Two records, two fields and 8 bytes per record come first. The ids run from 3 to 4, which
  // calls for an index of 2 x 6 = 12 bytes. The string and copy-table sizes stay 0 here because
  // bytes() fills them in.
  f.header = {2, 2, 8, 0, 0x1234, 15595, 777, 3, 4, 1, 0};
  f.index.assign(12, std::byte{0x5A});
  // Record 3 points at offset 1, "Hi", and record 4 at offset 2, the tail "i".
  f.records = DbBytes().u32_(3).u32_(1).u32_(4).u32_(2).data;
  f.strings = bytes_of("\0Hi\0unused\0"s);
  f.copy_table = DbBytes().u32_(5).u32_(3).data;
  return f;
}

TEST(Wdb2, HeaderErrors) {
  GMSurveyCata t;
  auto file = survey_wdb2();
  const auto good = file.bytes();
  auto bad_range = file;
  bad_range.header.min_id = 9;
  bad_range.header.max_id = 5;
  auto longer = good;
  longer.push_back(std::byte{0});
  struct Case {
    std::vector<std::byte> file;
    ErrorCode code;
    std::string message;
  };
  // This header is wrong twice, in stride and in id range. SchemaMismatch is expected, which pins
  // the stride check ahead of the range check.
  auto stride = file;
  stride.header.record_size = 12;
  stride.header.min_id = 9;
  stride.header.max_id = 5;
  // The good file is 48 + 12 + 16 + 11 + 8 = 95 bytes, so the size cases hold 96 and 94, and the
  // first case stops one byte short of the 48-byte header.
  const Case cases[] = {
      {std::vector<std::byte>(good.begin(), good.begin() + 47), ErrorCode::TableTruncated,
       "GMSurveyQuestions: 47 bytes is too small for a WDB2 header"},
      {bad_range.bytes(), ErrorCode::TableTruncated, "GMSurveyQuestions: WDB2 max_id 5 below min_id 9"},
      {stride.bytes(), ErrorCode::SchemaMismatch,
       "GMSurveyQuestions: file record_size 12 disagrees with the generated schema stride 8"},
      {longer, ErrorCode::TableTruncated,
       "GMSurveyQuestions: 96 bytes on disk, but the header describes 95 (2 records of 8 bytes + 12 index + 11 "
       "string + 8 copy-table bytes)"},
      {std::vector<std::byte>(good.begin(), good.end() - 1), ErrorCode::TableTruncated,
       "GMSurveyQuestions: 94 bytes on disk, but the header describes 95 (2 records of 8 bytes + 12 index + 11 "
       "string + 8 copy-table bytes)"},
  };
  for (const auto& c : cases) {
    auto r = t.core.read(c.file);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(t.core.state.magic, 0u);
  }
}

TEST(Wdb2, IndexRangesAndRoundTrips) {
  auto file = survey_wdb2();
  GMSurveyCata t;
  ASSERT_TRUE(t.core.read(file.bytes()));
  ASSERT_EQ(t.records.size(), 2u);  // the copy table adds no records
  EXPECT_EQ(t.records[0].question, "Hi");
  EXPECT_EQ(t.records[1].question, "i");
  EXPECT_EQ(t.core.state.wdb2_index.size(), 12u);
  EXPECT_EQ(t.core.state.wdb2_copy_table, file.copy_table);
  EXPECT_EQ(written(t.core), file.bytes());

  // max_id 0: no index, whatever min_id holds; min_id = max_id: a 6-byte index.
  auto no_index = file;
  // With max_id 0 the range check must not apply, or min_id 50 would be refused as a reversed
  // range.
  no_index.header.min_id = 50;
  no_index.header.max_id = 0;
  no_index.index.clear();
  // The same table object is read again, so the 12 index bytes from the earlier read must be
  // dropped, not kept.
  ASSERT_TRUE(t.core.read(no_index.bytes()));
  EXPECT_TRUE(t.core.state.wdb2_index.empty());
  EXPECT_EQ(written(t.core), no_index.bytes());
  auto one = file;
  // The range 7 to 7 does not cover the record ids 3 and 4, and the read still succeeds: the range
  // sizes the index but is not held against the rows.
  one.header.min_id = one.header.max_id = 7;
  one.index.resize(6);
  ASSERT_TRUE(t.core.read(one.bytes()));
  EXPECT_EQ(written(t.core), one.bytes());
}

TEST(Wdb2, IndexedTablesKeepTheirRows) {
  auto file = survey_wdb2();
  GMSurveyCata t;
  ASSERT_TRUE(t.core.read(file.bytes()));
  t.records[0].question = "changed";  // strings are carried
  auto strings_changed = t.core.write(EncryptedPolicy::Preserve);
  ASSERT_TRUE(strings_changed);
  // The row count is compared with the count at read time: two were read and one is left, so the
  // write is refused instead of emitting an index that no longer fits.
  t.records.pop_back();
  auto removed = t.core.write(EncryptedPolicy::Preserve);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(removed.error().message,
            "GMSurveyQuestions: the WDB2 id-index block cannot be rebuilt yet; adding or removing records of an "
            "indexed table is unsupported (had 2, have 1)");

  // Without an index block, records come and go freely.
  auto no_index = file;
  no_index.header.max_id = 0;
  no_index.index.clear();
  ASSERT_TRUE(t.core.read(no_index.bytes()));
  // One row is added and one erased, so the ids change from 3 and 4 to 4 and 99.
  t.records.emplace_back().id = 99;
  t.records.erase(t.records.begin());
  EXPECT_TRUE(t.core.write(EncryptedPolicy::Preserve));
}

TEST(Wdb2, NeverReadTables) {
  TalentCata t;  // numeric, with arrays
  t.records.emplace_back().spell_rank[4] = 77;
  const auto bytes = written(t.core);
  const u32 stride = static_cast<u32>(db::detail::schema_stride(t.core.info.columns));
  // 48 header bytes, one record and a string block of a single NUL, present although the table is
  // numeric.
  ASSERT_EQ(bytes.size(), 48 + stride + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "WDB2");
  // The eleven u32 values after the magic, at bytes 4 to 47: one record, the schema's field count
  // and stride, one string byte, and zeros for the id range, so no index is written.
  const u32 expected[] = {1, static_cast<u32>(db::detail::schema_field_count(t.core.info.columns)), stride, 1, 0,
                          15595, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(u32_at(bytes, 4 + 4 * i), expected[i]) << "header field " << i;
  EXPECT_EQ(bytes.back(), std::byte{0});
  TalentCata back;
  ASSERT_TRUE(back.core.read(bytes));
  EXPECT_EQ(back.records, t.records);

  GuildColorCata g;  // a one-element padding array
  g.records.emplace_back().padding_6_0_1_18179_004[0] = -3;
  GuildColorCata g2;
  ASSERT_TRUE(g2.core.read(written(g.core)));
  EXPECT_EQ(g2.records, g.records);
}

}  // namespace
