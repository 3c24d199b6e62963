// One regression row per mended fault of the client-database readers and
// writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/format.h"
#include "db/text_budget.h"
#include "db/wdc/wdc_format.h"
#include "fs/file_system.h"
#include "fs/fs_fixtures.h"
#include "wdc_fixtures.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;
using db::EncryptedPolicy;
using db::wdc::StorageType;

template <class T>
T reread(const T& t) {
  auto bytes = t.core.write(EncryptedPolicy::Preserve);
  EXPECT_TRUE(bytes) << bytes.error().message;
  T back;
  if (bytes) read_ok(back, *bytes);
  return back;
}

TEST(Faults, Wdb2IndexOfChangedIdsIsRefused) {
  Wdb2Header h{2, 2, 8, 0, 0, 15595, 0, 3, 4, 0, 0};
  const auto strings = bytes_of(std::string("\0a\0", 3));
  h.string_block_size = 3;
  const auto file = wdb2(h, std::vector<std::byte>(12), DbBytes().u32_(3).u32_(1).u32_(4).u32_(1).data, strings, {});
  GMSurveyCata t;
  read_ok(t, file.data);
  EXPECT_EQ(t.core.state.wdb2_ids, (std::vector<u32>{3, 4}));
  t.records[1].id = 40;
  auto r = t.core.write(EncryptedPolicy::Preserve);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(r.error().message,
            "GMSurveyQuestions: the WDB2 id-index block cannot be rebuilt yet; changing the ids of an indexed table's "
            "records is unsupported (records[1] was read with id 4, has 40)");
  t.records[1].id = 4;
  EXPECT_EQ(t.core.write(EncryptedPolicy::Preserve), file.data);
  read_ok(t, wdbc(0, 2, 8, {}, strings));  // other readers leave no ids behind
  EXPECT_TRUE(t.core.state.wdb2_ids.empty());
}

TEST(Faults, DuplicateOrMissingIdsNeitherFoldNorUseCommonStorage) {
  // ChatChannels 9.2.7 read from a file whose flags field was common.
  auto w = channel_file(WDC3, {{{1, "", "", 0, 0, 0}}});
  w.storage[2] = {64, 0, 0, 2, 0, 0, 0};
  ChatChannelsShadowlands t;
  read_ok(t, wdc(w).data);
  t.records.clear();
  for (auto [id, name, flags] : {std::tuple{5, "a", 1}, std::tuple{5, "b", 2}, std::tuple{6, "a", 1}}) {
    auto& r = t.records.emplace_back();
    r.id = id;
    r.name = name;
    r.flags = flags;
  }
  const auto file = *t.core.write(EncryptedPolicy::Preserve);
  auto img = db::wdc::WdcImage::parse(file);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->storage[2].storage_type, StorageType::bitpacked_signed);
  EXPECT_TRUE(img->sections[0].copy_table.empty());
  EXPECT_EQ(reread(t).records, t.records);

  // No id column: every id reads 0.
  Wdc n;
  n.magic = WDC3;
  n.record_size = 8;
  n.storage = {{0, 0, 0, 2, 0, 0, 0}, plain(0, 32)};
  Section s;
  s.record_count = 1;
  s.records.resize(8);
  n.sections = {s};
  NumTalentsCata levels;
  read_ok(levels, wdc(n).data);
  levels.records.clear();
  for (auto [level, talents] : {std::pair{2000000000, 1.0f}, std::pair{2000000000, 1.0f}, std::pair{-7, 3.0f}}) {
    auto& r = levels.records.emplace_back();
    r.level = level;
    r.number_of_talents = talents;
  }
  EXPECT_EQ(reread(levels).records, levels.records);
}

TEST(Faults, SixtyFourBitValuesKeepTheirHighHalf) {
  // CharacterLoadout 7.3.5 read from a file whose racemask was a pallet.
  Wdc w;
  w.magic = WDC1;
  w.record_size = 3;
  w.flags = 4;
  w.storage = {{0, 1, 4, 3, 0, 1, 0}, plain(8, 8), plain(16, 8)};
  w.pallet = {0};
  Section s;
  s.record_count = 1;
  s.records.resize(3);
  s.id_list = {1};
  w.sections = {s};
  CharacterLoadoutLegion t;
  read_ok(t, wdc1(w).data);
  t.records[0].racemask = 0x123456789ll;
  t.records.emplace_back().racemask = -1;
  t.records[1].id = 2;
  auto back = reread(t);
  EXPECT_EQ(back.records, t.records);
  EXPECT_EQ(back.core.state.field_storage_types[0], u8(StorageType::bitpacked_signed));
  t.records[0].racemask = 0x7FFFFFFF;  // fits: the pallet stays
  EXPECT_EQ(reread(t).core.state.field_storage_types[0], u8(StorageType::pallet));
  EXPECT_EQ(reread(t).records, t.records);
}

TEST(Faults, AFailedWdcReadLeavesTheTableAlone) {
  GMSurveyLegion t;
  t.records.emplace_back().question = "kept";
  t.core.state.magic = WDC3;
  t.core.state.table_hash = 5;
  Wdc q = survey_sparse({"one", "two"}, {1, 2});
  q.sections[0].offset_map[1] = {0, 4000};  // the second record runs past the file
  const auto file = wdc(q).data;
  auto r = t.core.read(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::TableTruncated);
  const u32 at = u32_at(file, file.size() - 8 - 12 + 6);
  EXPECT_EQ(r.error().message, fmt::format("GMSurveyQuestions: sparse record 1 at {:#x} overruns the file", at));
  ASSERT_EQ(t.records.size(), 1u);
  EXPECT_EQ(t.records[0].question, "kept");
  EXPECT_EQ(t.core.state.table_hash, 5u);
}

TEST(Faults, IdKeyedLookupsUseTheIndex) {
  // 20,000 records whose relationship entries and copies name them by id, in reverse order.
  constexpr u32 n = 20000;
  std::vector<u32> values, ids;
  std::vector<std::pair<u32, u32>> entries, copies;
  for (u32 i = 0; i < n; ++i) {
    values.push_back(i);
    ids.push_back(1000 + i);
    entries.emplace_back(7 * i, 1000 + (n - 1 - i));
  }
  for (u32 i = 0; i < n; i += 2) copies.emplace_back(100000 + i, 1000 + i);
  const Wdc w = crafting_by_id(values, ids, entries, copies);
  CraftingRequirement t;
  ASSERT_TRUE(t.core.read(wdc(w).data));  // the linear comparison of read_ok would be quadratic here
  ASSERT_EQ(t.records.size(), n + n / 2);
  EXPECT_EQ(t.records[0].modified_crafting_category_id, static_cast<i32>(7 * (n - 1)));
  EXPECT_EQ(t.records[n - 1].modified_crafting_category_id, 0);
  EXPECT_EQ(t.records[n + 1].id, 100002);
  EXPECT_EQ(t.records[n + 1].required_modified_crafting_category_id, 2);
}

TEST(Faults, EmptyRecordsNeedTheirIds) {
  Wdc w;
  w.magic = WDC3;
  w.record_size = 0;
  w.flags = 4;
  w.storage = {{0, 0, 0, 2, 3, 0, 0}};
  Section s;
  s.record_count = 4000000000u;
  s.id_list = {1, 2};
  w.sections = {s};
  CraftingRequirement t;
  t.records.emplace_back().id = 77;
  auto r = t.core.read(wdc(w).data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::TableTruncated);
  EXPECT_EQ(r.error().message,
            "CraftingReagentRequirement: section 0 declares 4000000000 records of 0 bytes but lists only 2 ids");
  EXPECT_EQ(t.records.size(), 1u);

  // What the writer makes of an all-common table stays readable.
  w.sections[0].record_count = 2;
  read_ok(t, wdc(w).data);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[1].required_modified_crafting_category_id, 3);
  const auto out = *t.core.write(EncryptedPolicy::Preserve);
  EXPECT_EQ(u32_at(out, 12), 0u);  // record_size
  EXPECT_EQ(reread(t).records, t.records);
}

TEST(Faults, PreservedStringBlocksAreCheckedBeforeWriting) {
  GMSurveyVanilla v;
  read_ok(v, wdbc(0, 10, 40, {}, bytes_of(std::string("\0ab\0", 4))).data);
  v.core.state.strings.entries().push_back({100, "xyz"});
  auto r = v.core.write(EncryptedPolicy::Preserve);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(r.error().message,
            "GMSurveyQuestions: string block entry at offset 100 (3 bytes) lies outside the 4-byte block");

  GMSurveyCata c;
  Wdb2Header h{0, 2, 8, 4, 0, 15595, 0, 0, 0, 0, 0};
  read_ok(c, wdb2(h, {}, {}, bytes_of(std::string("\0ab\0", 4)), {}).data);
  c.core.state.strings.entries()[0].value = "abcd";
  auto r2 = c.core.write(EncryptedPolicy::Preserve);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message,
            "GMSurveyQuestions: string block entry at offset 1 (4 bytes) lies outside the 4-byte block");
}

TEST(Faults, UnchangedCellsReadTheirTextsAfterAnAppend) {
  // GMSurveyQuestions 4.3.4 (id, question) read from WDBC and from WDB2.
  const std::function<DbBytes(u32, std::span<const std::byte>, std::span<const std::byte>)> formats[] = {
      [](u32 n, auto records, auto strings) { return wdbc(n, 2, 8, records, strings); },
      [](u32 n, auto records, auto strings) {
        Wdb2Header h{n, 2, 8, static_cast<u32>(strings.size()), 0, 15595, 0, 0, 0, 0, 0};
        return wdb2(h, {}, records, strings, {});
      },
  };
  struct Case {
    const char* what;
    std::string block;
    u32 offset;       // of the read record's question
    std::string text;  // what that offset reads
  };
  const Case cases[] = {
      {"the block's last string has no NUL", std::string("\0abc", 4), 1, "abc"},
      {"an empty cell points past the block", std::string("\0ab\0", 4), 6, ""},
  };
  for (const auto& format : formats)
    for (const auto& c : cases) {
      GMSurveyCata t;
      read_ok(t, format(1, DbBytes().u32_(7).u32_(c.offset).data, bytes_of(c.block)).data);
      ASSERT_EQ(t.records[0].question, c.text) << c.what;
      auto& added = t.records.emplace_back();
      added.id = 8;
      added.question = "xyz and more";
      const auto back = reread(t);
      ASSERT_EQ(back.records.size(), 2u) << c.what;
      EXPECT_EQ(back.records[0].question, c.text) << c.what;
      EXPECT_EQ(back.records[1].question, "xyz and more") << c.what;
    }
}

// Writes `t` back unchanged, then with `add` applied, and gives the second
// file's string offsets and texts.
template <class T, class Texts>
void past_block_case(const char* what, std::span<const std::byte> file, auto add, Texts texts,
                     const std::vector<u32>& offsets_after, const std::vector<std::string>& texts_after) {
  SCOPED_TRACE(what);
  T t;
  read_ok(t, file);
  auto same = t.core.write(EncryptedPolicy::Preserve);
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(*same, std::vector<std::byte>(file.begin(), file.end()));
  add(t);
  const auto back = reread(t);
  EXPECT_EQ(back.core.state.string_offsets, offsets_after);
  EXPECT_EQ(texts(back), texts_after);
}

TEST(Faults, EmptyCellsPastTheBlockKeepTheirOffsets) {
  // The block "\0alpha\0beta\0" (12 bytes) and string cells at 1, 12, 500 and
  // 9000; then a new record whose 20-letter text goes at 12 and covers the
  // cell there, which moves to the grown block's last NUL. GMSurveyQuestions
  // 4.3.4 as WDBC and WDB2, a cell per record; 1.12.1 in the language slots
  // of one record.
  const auto block = bytes_of(std::string("\0alpha\0beta\0", 12));
  const std::string added = "a question of twenty";
  DbBytes rows;
  for (u32 i = 0; i < 4; ++i) rows.u32_(i + 1).u32_(std::array<u32, 4>{1, 12, 500, 9000}[i]);
  DbBytes slots;
  slots.u32_(1);
  for (u32 o : {1, 12, 500, 9000, 0, 0, 0, 0}) slots.u32_(o);
  slots.u32_(0x10);
  auto add_row = [&](GMSurveyCata& t) {
    auto& r = t.records.emplace_back();
    r.id = 5;
    r.question = added;
  };
  auto row_texts = [](const GMSurveyCata& t) {
    std::vector<std::string> out;
    for (const auto& r : t.records) out.push_back(r.question);
    return out;
  };
  const std::vector<u32> row_offsets{1, 32, 500, 9000, 12};
  const std::vector<std::string> row_after{"alpha", "", "", "", added};
  Wdb2Header h{4, 2, 8, 12, 0, 15595, 0, 0, 0, 0, 0};
  past_block_case<GMSurveyCata>("WDBC", wdbc(4, 2, 8, rows.data, block).data, add_row, row_texts, row_offsets,
                                row_after);
  past_block_case<GMSurveyCata>("WDB2", wdb2(h, {}, rows.data, block, {}).data, add_row, row_texts, row_offsets,
                                row_after);
  past_block_case<GMSurveyVanilla>(
      "WDBC language slots", wdbc(1, 10, 40, slots.data, block).data,
      [&](GMSurveyVanilla& t) {
        auto& r = t.records.emplace_back();
        r.id = 2;
        r.question.values[0] = added;
      },
      [](const GMSurveyVanilla& t) {
        std::vector<std::string> out;
        for (const auto& r : t.records) out.insert(out.end(), r.question.values.begin(), r.question.values.end());
        return out;
      },
      // The new record's empty slots share one added NUL, at 33.
      {1, 33, 500, 9000, 0, 0, 0, 0, 12, 33, 33, 33, 33, 33, 33, 33},
      {"alpha", "", "", "", "", "", "", "", added, "", "", "", "", "", "", ""});
}

TEST(Faults, IdsFromAnInlineFieldAreItsRawBits) {
  // CraftingReagentRequirement 10.2.7 (a non-inline id, one i32 field, a
  // non-inline parent key) from files whose ids come from that field (flag
  // 0x4 clear), 2 signed bits holding 1 and 3; WDC1 marks the sign in val3.
  for (u32 magic : {WDC1, WDC3, WDC4, WDC5}) {
    SCOPED_TRACE(db::magic_text(magic));
    Wdc w;
    w.magic = magic;
    w.record_size = 1;
    w.storage = {magic == WDC1 ? Storage{0, 2, 0, 1, 0, 2, 1} : packed(0, 2, 0, true)};
    Section s;
    s.record_count = 2;
    for (u32 v : {1u, 3u}) s.records.push_back(BitRecord(1).put(0, 2, v).data[0]);
    w.sections = {s};
    CraftingRequirement t;
    read_ok(t, magic == WDC1 ? wdc1(w).data : wdc(w).data);
    std::vector<std::pair<int, int>> read;
    for (const auto& r : t.records) read.emplace_back(r.id, r.required_modified_crafting_category_id);
    EXPECT_EQ(read, (std::vector<std::pair<int, int>>{{1, 1}, {3, -1}}));
  }
}

TEST(Faults, CommonValuesOfSignedInlineIds) {
  // NumTalentsAtLevel 8.3.7: the id (field 0) in 4 bits, signed or not,
  // num_talents common with default 3, the other two fields in 1 bit each.
  // Common values are keyed by the id field's bits: 14 and 15 for -2 and -1.
  for (const Storage& id : {packed(0, 4, 0, true), packed(0, 4, 0)}) {
    SCOPED_TRACE(id.type);
    Wdc w;
    w.record_size = 1;
    w.storage = {id, {4, 0, 16, 2, 3, 0, 0}, packed(4, 1, 4), packed(5, 1, 5)};
    w.common = {{14, 9}, {15, 7}};
    Section s;
    for (int v : {-1, -2, 3, 4}) s.records.push_back(BitRecord(1).put(0, 4, static_cast<u32>(v) & 15).data[0]);
    s.record_count = 4;
    w.sections = {s};
    NumTalentsBfa t;
    read_ok(t, wdc(w).data);
    std::vector<std::pair<int, int>> read;
    for (const auto& r : t.records) read.emplace_back(r.id, r.num_talents);
    EXPECT_EQ(read, (std::vector<std::pair<int, int>>{{-1, 7}, {-2, 9}, {3, 3}, {4, 3}}));

    // Written back, the field stays common, keyed by the bits of the id
    // field written (4 signed bits again), and every value reads again.
    const auto file = *t.core.write(EncryptedPolicy::Preserve);
    auto img = db::wdc::WdcImage::parse(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->storage[0].size_bits, 4u);
    EXPECT_EQ(std::vector<std::byte>(img->common.begin(), img->common.end()),
              DbBytes().u32_(14).u32_(9).u32_(15).u32_(7).data);
    const auto back = reread(t);
    EXPECT_EQ(back.core.state.field_storage_types[1], u8(StorageType::common));
    EXPECT_EQ(back.records, t.records);
  }
}

TEST(Faults, LayoutsWithNonInlineColumnsAreNotWrittenAsInlineFormats) {
  CraftingRequirement t;  // 10.2.7: the id and the parent key live outside the record
  t.records.emplace_back().id = 5;
  t.records[0].modified_crafting_category_id = 9;
  const std::string expected =
      "CraftingReagentRequirement: the 10.2.7.55664 layout has non-inline columns (id, "
      "modified_crafting_category_id) that a {} file cannot hold";
  for (u32 magic : {db::magic_wdbc, db::magic_wdb2}) {
    auto r = t.core.write_as(magic, EncryptedPolicy::Preserve);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
    EXPECT_EQ(r.error().message, fmt::format(fmt::runtime(expected), db::magic_text(magic)));
  }

  fs::testing::TempTree tree;
  fs::testing::make_archive(tree / "client/Data/common.MPQ", {});
  std::filesystem::create_directories(tree / "client/Data/enUS");
  auto opened = fs::FileSystem::open(
      {.client_path = tree / "client", .version = versions::wotlk, .project_directory = tree / "project"});
  ASSERT_TRUE(opened) << opened.error().message;
  auto r = t.core.write(*opened, FileKey("DBFilesClient/CraftingReagentRequirement.dbc"), EncryptedPolicy::Preserve);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, fmt::format(fmt::runtime(expected), "WDBC"));
  EXPECT_FALSE(std::filesystem::exists(tree / "project/dbfilesclient"));
  ASSERT_TRUE(t.core.write(*opened, FileKey("DBFilesClient/CraftingReagentRequirement.db2"), EncryptedPolicy::Preserve));
  EXPECT_EQ(fs::testing::read_text(tree / "project/dbfilesclient/craftingreagentrequirement.db2").substr(0, 4), "WDC5");
}

TEST(Faults, StringsAcrossManySections) {
  // ChatChannels 9.2.7 in 600 sections of one record each, with sections of
  // no records and no string table among them.
  std::vector<std::vector<Channel>> lists;
  auto shortcut = [](u32 i) { return i % 3 ? std::string() : std::string("s") += std::to_string(i); };
  for (u32 i = 0; i < 600; ++i) lists.push_back({{i + 1, "name " + std::to_string(i), shortcut(i), i, 0, 0}});
  Wdc w = channel_file(WDC3, lists);
  for (std::size_t at : {std::size_t{0}, std::size_t{300}, w.sections.size()}) w.sections.insert(w.sections.begin() + at, Section{});
  ChatChannelsShadowlands t;
  read_ok(t, wdc(w).data);
  ASSERT_EQ(t.records.size(), 600u);
  for (u32 i = 0; i < 600; ++i) {
    EXPECT_EQ(t.records[i].name, "name " + std::to_string(i));
    EXPECT_EQ(t.records[i].shortcut, shortcut(i));
  }
}

TEST(Faults, PalletIndicesStayInsideTheirFieldsBlock) {
  // NumTalentsAtLevel 8.3.7: num_talents and num_talents_death_knight are
  // pallets of two values each; index 2 of the first lies in the block of the
  // second. In records of 2 bytes, and of 10 with the indices in the last
  // 8 bytes, which are read by one load from the record's end; and with
  // pallet data that ends inside the second block.
  struct Case {
    u32 gap;
    std::vector<u32> pallet;
    i32 first_death_knight;
  };
  for (const auto& [gap, pallet, first_death_knight] :
       {Case{0, {10, 20, 30, 40}, 40}, Case{56, {10, 20, 30, 40}, 40}, Case{56, {10, 20, 30}, 0}}) {
    SCOPED_TRACE(testing::Message() << gap << " " << pallet.size());
    const u16 at = static_cast<u16>(8 + gap);
    Wdc w;
    w.record_size = 2 + gap / 8;
    w.storage = {packed(0, 8, 0), {at, 2, 8, 3, at, 2, 0}, {static_cast<u16>(at + 2), 2, 8, 3, static_cast<u16>(at + 2), 2, 0},
                 packed(static_cast<u16>(at + 4), 1, static_cast<u16>(at + 4))};
    w.pallet = pallet;
    Section s;
    s.record_count = 2;
    for (auto [id, a, b] : {std::tuple{1u, 2u, 1u}, std::tuple{2u, 1u, 3u}}) {
      BitRecord r(w.record_size);
      r.put(0, 8, id).put(at, 2, a).put(at + 2, 2, b);
      s.records.insert(s.records.end(), r.data.begin(), r.data.end());
    }
    w.sections = {s};
    NumTalentsBfa t;
    read_ok(t, wdc(w).data);
    EXPECT_EQ(t.records[0].num_talents, 0);
    EXPECT_EQ(t.records[0].num_talents_death_knight, first_death_knight);
    EXPECT_EQ(t.records[1].num_talents, 20);
    EXPECT_EQ(t.records[1].num_talents_death_knight, 0);
  }
}

// Records that share a text keep it once in the file, while a reader refuses
// a file whose cells decode to more text than its size allows: a write that
// would give such a file is refused instead of handed out.
TEST(Faults, AWriteItsReaderWouldRefuseIsRefused) {
  // GMSurveyQuestions 1.12.1: eight locale cells a record, each holding one
  // text of 64 KiB, in records enough to pass the budget of the file's size.
  GMSurveyVanilla t;
  const std::string text(std::size_t{64} << 10, 'q');
  const u64 count = (u64{256} << 20) / (8 * text.size()) + 8;
  t.records.resize(count);
  for (u64 i = 0; i < count; ++i) {
    t.records[i].id = static_cast<i32>(i + 1);
    t.records[i].question.values.fill(text);
  }
  auto written = t.core.write(EncryptedPolicy::Preserve);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ErrorCode::NotSupported);
  EXPECT_TRUE(written.error().message.starts_with(
      "the file written would not read back: GMSurveyQuestions: the string cells would decode to more than "))
      << written.error().message;
}

TEST(Faults, CopyTableClonesHaveABudget) {
  // Map 11.2.7 with every inline field common and records of 0 bytes: one
  // record and `copies` copy-table entries that clone it.
  MapTww t;
  auto file = [&](u32 copies) {
    Wdc w;
    w.magic = WDC5;
    w.flags = 4;
    for (const auto& c : t.core.info.columns)
      if (!c.non_inline) w.storage.push_back({0, 0, 0, 2, 0, 0, 0});
    Section s;
    s.record_count = 1;
    s.id_list = {1};
    for (u32 i = 0; i < copies; ++i) s.copy_table.emplace_back(100 + i, 1);
    w.sections = {s};
    return wdc(w).data;
  };
  read_ok(t, file(5000));
  ASSERT_EQ(t.records.size(), 5001u);
  EXPECT_EQ(t.records[5000].id, 5099);

  const auto big = file(400000);
  const u64 stride = db::detail::CloneBudget::record_bytes(t.core.info.columns);
  const u64 limit = (u64{64} << 20) + 8 * big.size();
  ASSERT_GT(400000 * stride, limit);
  auto r = t.core.read(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::NotSupported);
  EXPECT_EQ(r.error().message, fmt::format("Map: the copy tables would clone 400000 records of {} bytes, more than the "
                                           "{} bytes a file of {} bytes may expand to",
                                           stride, limit, big.size()));
  EXPECT_EQ(t.records.size(), 5001u);
}

}  // namespace
