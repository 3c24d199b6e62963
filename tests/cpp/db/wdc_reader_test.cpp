// read_wdc: sections, ids, storage types, strings, sparse records,
// relationship maps, copies and encrypted sections.
#include <gtest/gtest.h>

#include <functional>

#include "wdc_fixtures.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;

TEST(WdcReader, RefusesOldClientsAndOtherSchemas) {
  MapWotlk old;
  auto r = old.core.read(bytes_of("WDC3 not even a header"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::TableMagicUnknown);
  EXPECT_EQ(r.error().message, "Map: a 3.3 client does not use the WDC formats");

  ChatChannelsShadowlands t;
  read_ok(t, wdc(channel_file(WDC3, {{{1, "a", "b", 0, 0, 0}}})).data);
  auto w = channel_file(WDC3, {{{2, "c", "d", 0, 0, 0}}});
  w.storage.push_back(plain(88, 8));
  auto wide = t.core.read(wdc(w).data);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().code, ErrorCode::SchemaMismatch);
  EXPECT_EQ(wide.error().message,
            "ChatChannels: the file stores 6 inline fields but the generated schema has 5 (layout_hash 0xaabbccdd)");
  ASSERT_EQ(t.records.size(), 1u);
  EXPECT_EQ(t.records[0].name, "a");
  EXPECT_EQ(t.core.state.magic, WDC3);

  auto bad = t.core.read(bytes_of("WDC9"));
  EXPECT_EQ(bad.error().code, ErrorCode::TableMagicUnknown);  // the core refuses unknown magics itself
}

TEST(WdcReader, DenseSectionsIdsAndStrings) {
  ChatChannelsShadowlands t;
  const auto file = wdc(channel_file(WDC5, {{{7, "General", "", 0x1234, -3, 3}, {9, "Trade", "T", 2, 15, 4}},
                                            {{11, "LFG", "General", 0, 0, 0}}}));
  read_ok(t, file.data);
  ASSERT_EQ(t.records.size(), 3u);
  const auto& a = t.records[0];
  EXPECT_EQ(a.id, 7);
  EXPECT_EQ(a.name, "General");
  EXPECT_EQ(a.shortcut, "");
  EXPECT_EQ(a.flags, 0x1234);
  EXPECT_EQ(a.faction_group, -3);
  EXPECT_EQ(a.ruleset, 3);
  EXPECT_EQ(t.records[1].ruleset, -4);  // a signed column: 100 in 3 bits
  EXPECT_EQ(t.records[1].faction_group, 15);
  EXPECT_EQ(t.records[2].id, 11);
  EXPECT_EQ(t.records[2].shortcut, "General");  // the second section's table, after the first's
  const auto& st = t.core.state;
  EXPECT_EQ(st.magic, WDC5);
  EXPECT_EQ(st.table_hash, 0x11223344u);
  EXPECT_EQ(st.layout_hash, 0xAABBCCDDu);
  EXPECT_EQ(st.field_storage_types, (std::vector<u8>{0, 0, 1, 5, 1}));
  ASSERT_EQ(st.wdc5_prelude.size(), 132u);
  EXPECT_EQ(u32_at(st.wdc5_prelude, 0), 5u);
  EXPECT_TRUE(st.strings.entries().empty());
  EXPECT_TRUE(st.original_image.empty());
}

TEST(WdcReader, StringReferencesOutsideTheTables) {
  auto w = channel_file(WDC3, {{{1, "x", "", 0, 0, 0}}});
  auto& rec = w.sections[0].records;
  BitRecord into_records(11);
  into_records.put(0, 32, 5);  // position 5: inside the record data
  std::copy(into_records.data.begin(), into_records.data.begin() + 4, rec.begin());
  BitRecord past(11);
  past.put(0, 32, 11 + 100 - 4);  // shortcut at byte 4: 100 bytes past the string data start
  std::copy(past.data.begin(), past.data.begin() + 4, rec.begin() + 4);
  ChatChannelsShadowlands t;
  read_ok(t, wdc(w).data);
  EXPECT_EQ(t.records[0].name, "");
  EXPECT_EQ(t.records[0].shortcut, "");
}

TEST(WdcReader, IdListShorterThanTheRecords) {
  auto w = channel_file(WDC3, {{{4, "", "", 0, 0, 0}, {5, "", "", 0, 0, 0}}});
  w.sections[0].id_list.pop_back();
  ChatChannelsShadowlands t;
  read_ok(t, wdc(w).data);
  EXPECT_EQ(t.records[0].id, 4);
  EXPECT_EQ(t.records[1].id, 0);
}

TEST(WdcReader, SignsFollowStorageAndColumn) {
  // Path 11.2.7: id (id list), six u8 and an i32 flags. Five bits 11111 in
  // `type`, as bitpacked and as bitpacked_signed.
  for (u32 type : {1u, 5u}) {
    Wdc w;
    w.record_size = 8;
    w.flags = 4;
    w.storage = {{0, 5, 0, type, 0, 5, 0}, plain(8, 8), plain(16, 8), plain(24, 8), plain(32, 8), plain(40, 8),
                 packed(48, 16, 48, true)};
    Section s;
    s.record_count = 1;
    BitRecord r(8);
    r.put(0, 5, 31).put(48, 16, 0xFFFF);
    s.records = r.data;
    s.id_list = {3};
    w.sections = {s};
    PathTww t;
    read_ok(t, wdc(w).data);
    EXPECT_EQ(t.records[0].type, type == 1 ? 31 : 255) << type;  // -1 cut to 8 bits
    EXPECT_EQ(t.records[0].flags, -1);
  }
  // ChatChannels faction_group is a signed i8: 11111 in plain bitpacked storage is -1.
  auto w = channel_file(WDC3, {{{1, "", "", 0, 31, 0}}});
  w.storage[3].type = 1;
  ChatChannelsShadowlands t;
  read_ok(t, wdc(w).data);
  EXPECT_EQ(t.records[0].faction_group, -1);
}

TEST(WdcReader, WideColumnsFromPalletsCommonsAndBits) {
  // CharacterLoadout 7.3.5 (WDC1): racemask i64, chr_class_id i8, purpose i8.
  struct Case {
    const char* what;
    Storage racemask;
    std::vector<u32> pallet;
    std::vector<std::pair<u32, u32>> common;
    u64 bits;
    i64 expected;
  };
  const Case cases[] = {
      {"pallet value with bit 31 set", {0, 1, 4, 3, 0, 1, 0}, {0xFFFFFFFEu}, {}, 0, -2},
      {"common value with bit 31 set", {0, 0, 8, 2, 0, 0, 0}, {}, {{6, 0x80000000u}}, 0, -2147483648ll},
      {"64 bits are never extended", packed(0, 64, 0), {}, {}, 0x8000000000000000ull, i64(0x8000000000000000ull)},
      {"63 bits are", packed(0, 63, 0, true), {}, {}, 0x4000000000000000ull, i64(0xC000000000000000ull)},
  };
  for (const auto& c : cases) {
    Wdc w;
    w.magic = WDC1;
    w.record_size = 10;
    w.flags = 4;
    w.storage = {c.racemask, plain(64, 8), plain(72, 8)};
    w.pallet = c.pallet;
    w.common = c.common;
    Section s;
    s.record_count = 1;
    BitRecord r(10);
    r.put(0, 64, c.bits).put(64, 8, 0xFF);
    s.records = r.data;
    s.id_list = {6};
    w.sections = {s};
    CharacterLoadoutLegion t;
    read_ok(t, wdc1(w).data);
    ASSERT_EQ(t.records.size(), 1u) << c.what;
    EXPECT_EQ(t.records[0].racemask, c.expected) << c.what;
    EXPECT_EQ(t.records[0].chr_class_id, -1) << c.what;
  }
}

TEST(WdcReader, InlineIdsAndWdc1Strings) {
  // ResearchField 7.3.5: name, slot, id; the id is inline field 2.
  Wdc w;
  w.magic = WDC1;
  w.record_size = 9;
  w.id_index = 2;
  w.storage = {plain(0, 32), plain(32, 8), plain(40, 32)};
  Section s;
  s.record_count = 2;
  s.records = DbBytes().u32_(1).u8_(3).u32_(70).u32_(4).u8_(4).u32_(71).data;
  s.strings = bytes_of(std::string("\0Fossil\0", 8));
  w.sections = {s};
  ResearchFieldLegion t;
  read_ok(t, wdc1(w).data);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[0].name, "Fossil");
  EXPECT_EQ(t.records[1].name, "sil");
  EXPECT_EQ(t.records[0].id, 70);
  EXPECT_EQ(t.records[1].slot, 4);
}

TEST(WdcReader, SparseRecords) {
  // gtCombatRatings 4.3.4: id and data (a float); GMSurveyQuestions 7.3.5: id (offset map) and a string.
  Wdc w;
  w.flags = 1;
  w.storage = {plain(0, 32), plain(32, 32)};
  Section s;
  s.records = DbBytes().u32_(1).f32_(2.5f).u32_(2).u16_(0x3F80).data;  // the second float is 2 bytes short
  s.offset_map = {{0, 8}, {8, 6}};
  s.offset_map_ids = {1, 2};  // the id column is inline here: these go unused
  w.sections = {s};
  d::gtCombatRatingsTable<versions::cata> g;
  read_ok(g, wdc(w).data);
  ASSERT_EQ(g.records.size(), 2u);
  EXPECT_EQ(g.records[0].data, 2.5f);
  EXPECT_EQ(g.records[1].id, 2);
  EXPECT_EQ(g.records[1].data, 0.0f);

  // The second entry's text has no NUL, the third entry is empty.
  Wdc q = survey_sparse({"ask", "unterminated"}, {10, 20, 30});
  q.sections[0].offset_map[1].second = 12;
  q.sections[0].offset_map.emplace_back(16, 0);
  q.sections[0].records.pop_back();
  GMSurveyLegion t;
  read_ok(t, wdc(q).data);
  ASSERT_EQ(t.records.size(), 3u);
  EXPECT_EQ(t.records[0].id, 10);
  EXPECT_EQ(t.records[0].question, "ask");
  EXPECT_EQ(t.records[1].question, "unterminated");
  EXPECT_EQ(t.records[2].id, 30);
  EXPECT_EQ(t.records[2].question, "");
}

TEST(WdcReader, CopiesFollowTheirSection) {
  // Sections without copies before and after those with them.
  auto w = channel_file(WDC3, {{{5, "five", "", 0, 0, 0}},
                               {{1, "one", "", 0, 0, 0}, {2, "two", "", 0, 0, 0}},
                               {{3, "three", "", 0, 0, 0}},
                               {{6, "six", "", 0, 0, 0}}});
  w.sections[1].copy_table = {{20, 2}, {99, 42}};  // 42 is no record
  w.sections[2].copy_table = {{30, 20}};           // a clone of a clone of the second section
  ChatChannelsShadowlands t;
  read_ok(t, wdc(w).data);
  std::vector<std::pair<i32, std::string>> got;
  for (const auto& r : t.records) got.emplace_back(r.id, r.name);
  EXPECT_EQ(got, (std::vector<std::pair<i32, std::string>>{
                     {5, "five"}, {1, "one"}, {2, "two"}, {20, "two"}, {3, "three"}, {30, "two"}, {6, "six"}}));
}

TEST(WdcReader, RelationshipMapsByIndex) {
  // UiModelSceneCamera 7.3.5: fifteen inline fields (the id the 15th), then the
  // non-inline relation ui_model_scene_id.
  // The map keys records by their index in its own section, after one
  // section without a map or none.
  auto camera_file = [](std::vector<std::byte> relationships, bool section_before) {
    Wdc w;
    w.magic = WDC4;
    w.record_size = 70;
    w.id_index = 14;
    for (u16 f = 0; f < 15; ++f) {
      const u16 count = f == 1 || f == 2 ? 3 : 1;
      const u16 at = f == 0 ? 0 : f <= 2 ? 32 + 96 * (f - 1) : f <= 11 ? 224 + 32 * (f - 3) : 512 + 8 * (f - 12);
      w.storage.push_back(plain(at, f == 12 || f == 13 ? 8 : 32 * count));  // the id: 32 bits at 528
    }
    auto section = [](u32 first_id) {
      Section s;
      s.record_count = 3;
      for (u32 k = 0; k < 3; ++k) {
        BitRecord r(70);
        r.put(528, 32, first_id + k);
        s.records.insert(s.records.end(), r.data.begin(), r.data.end());
      }
      return s;
    };
    if (section_before) w.sections.push_back(section(200));
    w.sections.push_back(section(100));
    w.sections.back().relationships = std::move(relationships);
    return wdc(w).data;
  };
  struct Case {
    const char* what;
    std::vector<std::byte> block;
    std::vector<i32> parents;
  };
  auto three_of_five = relationship_block(5, {{7, 0}, {8, 2}, {9, 5}});  // key 5: no such record
  auto eleven = relationship_block(1, {{7, 0}});
  eleven.resize(11);
  const Case cases[] = {
      {"full map", relationship_block(3, {{7, 0}, {8, 1}, {9, 2}}), {7, 8, 9}},
      {"five claimed, three there", three_of_five, {7, 0, 8}},
      {"eleven bytes", eleven, {0, 0, 0}},
      {"no entries", relationship_block(0, {{7, 0}}), {0, 0, 0}},
  };
  for (const auto& c : cases)
    for (const bool section_before : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (section_before ? ", a section before" : ""));
      UiCameraLegion t;
      read_ok(t, camera_file(c.block, section_before));
      const std::size_t first = section_before ? 3 : 0;
      ASSERT_EQ(t.records.size(), first + 3);
      std::vector<i32> parents;
      for (std::size_t i = first; i < t.records.size(); ++i) parents.push_back(t.records[i].ui_model_scene_id);
      EXPECT_EQ(parents, c.parents);
      EXPECT_EQ(t.records.back().id, 102);
      if (section_before) EXPECT_EQ(t.records[0].ui_model_scene_id, 0);
    }
}

TEST(WdcReader, RelationshipMapsById) {
  // CraftingReagentRequirement 10.2.7, WDC5 with flag 0x2: the map keys records by id.
  const Wdc w = crafting_by_id({11, 12}, {500, 600}, {{66, 600}, {55, 500}, {77, 404}}, {{700, 600}});
  CraftingRequirement t;
  read_ok(t, wdc(w).data);
  ASSERT_EQ(t.records.size(), 3u);
  EXPECT_EQ(t.records[0].modified_crafting_category_id, 55);
  EXPECT_EQ(t.records[1].modified_crafting_category_id, 66);
  EXPECT_EQ(t.records[2].id, 700);  // the copy carries its source's parent
  EXPECT_EQ(t.records[2].modified_crafting_category_id, 66);
}

TEST(WdcReader, EncryptedSections) {
  auto w = channel_file(WDC4, {{{1, "open", "", 0, 0, 0}}, {{2, "secret", "", 0, 0, 0}, {3, "", "", 0, 0, 0}}});
  auto& locked = w.sections[1];
  locked.key_hash = 0xFEEDFACECAFEBEEFull;
  locked.encrypted_ids = std::vector<u32>{2, 3};
  std::fill(locked.records.begin(), locked.records.end(), std::byte{0});
  const auto file = wdc(w).data;
  ChatChannelsShadowlands t;
  read_ok(t, file);
  ASSERT_EQ(t.records.size(), 1u);
  EXPECT_EQ(t.records[0].name, "open");
  ASSERT_EQ(t.core.state.encrypted_sections.size(), 1u);
  const auto& e = t.core.state.encrypted_sections[0];
  EXPECT_EQ(e.key_hash, 0xFEEDFACECAFEBEEFull);
  EXPECT_EQ(e.record_count, 2u);
  EXPECT_EQ(e.ids, (std::vector<u32>{2, 3}));
  EXPECT_EQ(t.core.state.original_image, file);

  locked.records[5] = std::byte{1};  // one byte set: decoded like any section
  read_ok(t, wdc(w).data);
  EXPECT_EQ(t.records.size(), 3u);
  EXPECT_TRUE(t.core.state.encrypted_sections.empty());
  EXPECT_TRUE(t.core.state.original_image.empty());

  // WDC3 keeps no status block: the ids come from the id list (10 bytes: two ids).
  auto w3 = channel_file(WDC3, {{{1, "", "", 0, 0, 0}}});
  w3.sections[0].key_hash = 9;
  std::fill(w3.sections[0].records.begin(), w3.sections[0].records.end(), std::byte{0});
  w3.sections[0].id_list = {5, 6};
  w3.sections[0].id_list_tail = 2;
  read_ok(t, wdc(w3).data);
  ASSERT_EQ(t.core.state.encrypted_sections.size(), 1u);
  EXPECT_EQ(t.core.state.encrypted_sections[0].ids, (std::vector<u32>{5, 6}));
  EXPECT_TRUE(t.records.empty());
}

// Ids as a sink holds them, for the index alone.
struct IdsSink final : db::RecordSink {
  std::vector<u32> ids;
  void clear() override { ids.clear(); }
  void reserve(u64) override {}
  u64 add() override { return 0; }
  u64 size() const override { return ids.size(); }
  u32 id_of(u64 r) const override { return ids[r]; }
  void set_int(u64, u64, u64, i64) override {}
  void set_float(u64, u64, u64, float) override {}
  void set_string(u64, u64, u64, std::string_view) override {}
  void clone_with_id(u64, u32) override {}
  u64 find_by_id(u32 id) const override {
    for (u64 r = 0; r < ids.size(); ++r)
      if (ids[r] == id) return r;
    return ids.size();
  }
};

// The index lays runs of ids out by their high bits and scatters them once
// they pile up; each layout must answer as the linear lookup does, records
// added one at a time as a copy table adds them.
TEST(WdcReader, IdIndexAnswersAsTheLinearLookup) {
  struct Case {
    const char* name;
    std::function<u32(u32)> id;
  };
  const Case cases[] = {
      {"consecutive", [](u32 i) { return 100 + i; }},
      {"a run and its copies' run", [](u32 i) { return i < 3000 ? 100 + i : 10000000 + i; }},
      {"two runs in one slot range", [](u32 i) { return i < 3000 ? i : (1u << 24) + i - 3000; }},
      {"a power-of-two stride", [](u32 i) { return i << 16; }},
      {"duplicates", [](u32 i) { return i % 700; }},
      {"scattered", [](u32 i) { return i * 2654435761u; }},
      {"the top of the range", [](u32 i) { return 0xFFFFFFFFu - i; }},
  };
  for (const Case& c : cases) {
    IdsSink sink;
    db::wdc::IdIndex index;
    index.reserve(500);  // fewer than the records: the index must grow
    for (u32 i = 0; i < 6000; ++i) {
      sink.ids.push_back(c.id(i));
      if (i % 1000 == 999) index.extend(sink);
    }
    index.extend(sink);
    for (u32 i = 0; i < 6000; i += 7) {
      for (u32 id : {c.id(i), c.id(i) + 1, c.id(i) - 1})
        ASSERT_EQ(index.find(id, sink.size()), sink.find_by_id(id)) << c.name << ", id " << id;
    }
  }
}

}  // namespace
