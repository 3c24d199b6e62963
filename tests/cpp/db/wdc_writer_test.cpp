// write_wdc: policies, the storage each field gets, folding, common and
// pallet blocks, ids, strings, preludes, and write-read-write fixed points.
#include <gtest/gtest.h>

#include "db/wdc/wdc_format.h"
#include "wdc_fixtures.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;
using db::EncryptedPolicy;
using db::wdc::StorageType;
using db::wdc::WdcImage;

template <class T>
std::vector<std::byte> write_as(const T& t, u32 magic, EncryptedPolicy policy = EncryptedPolicy::Preserve) {
  auto out = t.core.write_as(magic, policy);
  EXPECT_TRUE(out) << (out ? "" : out.error().message);
  return out ? *out : std::vector<std::byte>{};
}

// An image together with the bytes it views.
struct FileHolder {
  std::vector<std::byte> owned;
};

WdcImage parse_or_empty(std::span<const std::byte> file) {
  auto img = WdcImage::parse(file);
  EXPECT_TRUE(img) << (img ? "" : img.error().message);
  return img ? std::move(*img) : WdcImage{};
}

struct Parsed : FileHolder, WdcImage {
  explicit Parsed(std::vector<std::byte> bytes) : FileHolder{std::move(bytes)}, WdcImage(parse_or_empty(owned)) {}
};

Parsed parsed(std::vector<std::byte> file) { return Parsed(std::move(file)); }

// Writes, reads into a fresh table, writes again: the two files must agree.
template <class T>
T fixed_point(const T& t, u32 magic) {
  const auto first = write_as(t, magic);
  T back;
  read_ok(back, first);
  EXPECT_EQ(write_as(back, magic), first);
  return back;
}

TEST(WdcWriter, RefusesOldClients) {
  MapWotlk t;
  auto r = t.core.write_as(WDC3, EncryptedPolicy::Drop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::NotSupported);
  EXPECT_EQ(r.error().message, "Map: a pre-Cata client does not use the WDC formats");
}

TEST(WdcWriter, EncryptedPolicies) {
  auto w = channel_file(WDC4, {{{1, "open", "", 0, 0, 0}}, {{2, "", "", 0, 0, 0}}});
  w.sections[1].key_hash = 77;
  w.sections[1].encrypted_ids = std::vector<u32>{2};
  std::fill(w.sections[1].records.begin(), w.sections[1].records.end(), std::byte{0});
  const auto file = wdc(w).data;
  ChatChannelsShadowlands t;
  read_ok(t, file);
  t.records[0].name = "edited";
  EXPECT_EQ(write_as(t, WDC4, EncryptedPolicy::Preserve), file);
  const auto dropped = write_as(t, WDC4, EncryptedPolicy::Drop);
  auto img = parsed(dropped);
  ASSERT_EQ(img.sections.size(), 1u);
  EXPECT_EQ(img.sections[0].header.key_hash, 0u);
  ChatChannelsShadowlands back;
  read_ok(back, dropped);
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0].name, "edited");

  t.core.state.original_image.clear();
  auto lost = t.core.write_as(WDC4, EncryptedPolicy::Preserve);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(lost.error().message,
            "ChatChannels: a WDC table with encrypted sections can only be written by preserving its original image, "
            "which is not available here");
  EXPECT_TRUE(t.core.write_as(WDC4, EncryptedPolicy::Drop));

  ChatChannelsShadowlands plain_table;
  read_ok(plain_table, wdc(channel_file(WDC3, {{{1, "a", "b", 0, 0, 0}}})).data);
  EXPECT_EQ(write_as(plain_table, WDC3, EncryptedPolicy::Preserve), write_as(plain_table, WDC3, EncryptedPolicy::Drop));
}

TEST(WdcWriter, NarrowestWidths) {
  PathTww t;  // type, spline_type, red, green, blue, alpha (u8), flags (i32)
  for (auto [type, red, flags] : {std::tuple{5, 255, -3}, std::tuple{1, 0, 2}}) {
    auto& r = t.records.emplace_back();
    r.id = static_cast<i32>(t.records.size());
    r.type = static_cast<u8>(type);
    r.red = static_cast<u8>(red);
    r.flags = flags;
  }
  auto img = parsed(write_as(t, WDC5));
  struct Expect {
    std::size_t field;
    StorageType type;
    u16 bits;
  };
  for (auto e : {Expect{0, StorageType::bitpacked, 3}, Expect{1, StorageType::bitpacked, 1},
                 Expect{2, StorageType::bitpacked, 8}, Expect{6, StorageType::bitpacked_signed, 3}}) {
    EXPECT_EQ(img.storage[e.field].storage_type, e.type) << e.field;
    EXPECT_EQ(img.storage[e.field].size_bits, e.bits) << e.field;
  }
  EXPECT_EQ(img.storage[0].offset_bits, 0u);
  EXPECT_EQ(img.storage[6].offset_bits, 3u + 1 + 8 + 1 + 1 + 1);
  EXPECT_EQ(img.header.bitpacked_data_offset, 0u);
  EXPECT_EQ(img.header.record_size, 3u);  // 18 bits
  fixed_point(t, WDC5);

  AzeriteLevelBfa a;  // a u64 with its top bit set needs all 64 bits
  a.records.emplace_back().level_xp = 0x8000000000000001ull;
  auto wide = parsed(write_as(a, WDC3));
  EXPECT_EQ(wide.storage[0].size_bits, 64u);
  EXPECT_EQ(fixed_point(a, WDC3).records, a.records);
}

// Path 11.2.7 read from a file whose `type` field was a pallet and whose `flags` field was common.
PathTww path_with_pallet_and_common() {
  Wdc w;
  w.magic = WDC5;
  w.record_size = 1;
  w.flags = 4;
  w.storage = {{0, 1, 4, 3, 0, 1, 0}, plain(8, 0), plain(8, 0), plain(8, 0), plain(8, 0), plain(8, 0),
               {8, 0, 0, 2, 0, 0, 0}};
  w.pallet = {9};
  Section s;
  s.record_count = 1;
  s.records = {std::byte{0}};
  s.id_list = {1};
  w.sections = {s};
  PathTww t;
  read_ok(t, wdc(w).data);
  return t;
}

TEST(WdcWriter, PalletIndexWidthsCountTheTuples) {
  struct Case {
    std::vector<u8> types;
    u16 bits;
  };
  for (const auto& c : {Case{{4, 4}, 1}, Case{{1, 2, 3, 1}, 2}, Case{{1, 2, 3, 4}, 3}}) {
    auto t = path_with_pallet_and_common();
    t.records.clear();
    for (u8 v : c.types) {
      auto& r = t.records.emplace_back();
      r.id = static_cast<i32>(t.records.size());
      r.type = v;
    }
    auto img = parsed(write_as(t, WDC5));
    EXPECT_EQ(img.storage[0].storage_type, StorageType::pallet);
    EXPECT_EQ(img.storage[0].size_bits, c.bits) << c.types.size();
    EXPECT_EQ(fixed_point(t, WDC5).records, t.records);
  }
}

TEST(WdcWriter, CommonDefaultsAndBlocks) {
  auto t = path_with_pallet_and_common();
  t.records.clear();
  for (auto [id, flags] : {std::pair{3, 7}, std::pair{1, 7}, std::pair{2, 9}}) {
    auto& r = t.records.emplace_back();
    r.id = id;
    r.flags = flags;
  }
  const auto file = write_as(t, WDC5);
  auto img = parsed(file);
  const auto& flags = img.storage[6];
  EXPECT_EQ(flags.storage_type, StorageType::common);
  EXPECT_EQ(flags.val1, 7u);
  EXPECT_EQ(flags.additional_data_size, 8u);
  ASSERT_EQ(img.common.size(), 8u);
  EXPECT_EQ(u32_at(img.common, 0), 2u);
  EXPECT_EQ(u32_at(img.common, 4), 9u);
  EXPECT_EQ(fixed_point(t, WDC5).records, t.records);

  // Equally frequent values: the smallest becomes the default.
  t.records[0].flags = 5;
  t.records[1].flags = 4;
  t.records[2].flags = 6;
  EXPECT_EQ(parsed(write_as(t, WDC5)).storage[6].val1, 4u);

  // An array column that was common is bitpacked instead.
  Wdc g;
  g.magic = WDC3;
  g.id_index = 0;
  g.record_size = 1;
  g.storage = {plain(0, 8), plain(8, 0), plain(8, 0), plain(8, 0), plain(8, 0), plain(8, 0), plain(8, 0),
               plain(8, 0), {8, 0, 0, 2, 0, 0, 0}};
  Section s;
  s.record_count = 1;
  s.records = {std::byte{1}};
  g.sections = {s};
  GarrTypeShadowlands garr;
  read_ok(garr, wdc(g).data);
  garr.records[0].map_i_ds = {-5, 6};
  auto gi = parsed(write_as(garr, WDC3));
  EXPECT_EQ(gi.storage[8].storage_type, StorageType::bitpacked_signed);
  EXPECT_EQ(gi.storage[8].size_bits, 2u * 4);
  EXPECT_EQ(fixed_point(garr, WDC3).records, garr.records);
}

TEST(WdcWriter, RecordsThatDifferOnlyInTheirIdsFold) {
  ChatChannelsShadowlands t;  // strings alone make records of 8 bytes or more
  for (i32 id : {10, 20, 30}) {
    auto& r = t.records.emplace_back();
    r.id = id;
    r.name = id == 30 ? "other" : "same";
  }
  const auto file = write_as(t, WDC3);
  auto img = parsed(file);
  EXPECT_EQ(img.header.record_count, 2u);
  ASSERT_EQ(img.sections[0].copy_table.size(), 8u);
  EXPECT_EQ(u32_at(img.sections[0].copy_table, 0), 20u);
  EXPECT_EQ(u32_at(img.sections[0].copy_table, 4), 10u);
  ChatChannelsShadowlands back;
  read_ok(back, file);
  ASSERT_EQ(back.records.size(), 3u);
  EXPECT_EQ(back.records[0].id, 10);
  EXPECT_EQ(back.records[1].id, 30);
  EXPECT_EQ(back.records[2].id, 20);  // the copy comes after the encoded records
  EXPECT_EQ(back.records[2].name, "same");

  GMSurveyLegion q;  // 4-byte records never fold
  for (i32 id : {1, 2}) {
    auto& r = q.records.emplace_back();
    r.id = id;
    r.question = "q";
  }
  auto qi = parsed(write_as(q, WDC3));
  EXPECT_EQ(qi.header.record_size, 4u);
  EXPECT_EQ(qi.header.record_count, 2u);
  EXPECT_TRUE(qi.sections[0].copy_table.empty());
}

TEST(WdcWriter, IdsAndHeaderFlags) {
  GMSurveyLegion q;  // non-inline id: flag 0x4 and an id list
  for (i32 id : {8, 3}) q.records.emplace_back().id = id;
  auto qi = parsed(write_as(q, WDC4));
  EXPECT_EQ(qi.header.flags, 4u);
  EXPECT_EQ(qi.header.min_id, 3u);
  EXPECT_EQ(qi.header.max_id, 8u);
  ASSERT_EQ(qi.sections[0].id_list.size(), 8u);
  EXPECT_EQ(u32_at(qi.sections[0].id_list, 0), 8u);

  ResearchFieldLegion r;  // inline id, the third column
  r.records.emplace_back().id = 5;
  auto ri = parsed(write_as(r, WDC1));
  EXPECT_EQ(ri.header.flags, 0u);
  EXPECT_EQ(ri.header.id_index, 2u);
  EXPECT_TRUE(ri.sections[0].id_list.empty());
  EXPECT_EQ(fixed_point(r, WDC1).records, r.records);

  UiCameraLegion u;  // a non-inline relation: a relationship map and one lookup column
  for (i32 parent : {40, 30}) u.records.emplace_back().ui_model_scene_id = parent;
  u.records[1].id = 1;
  auto ui = parsed(write_as(u, WDC3));
  EXPECT_EQ(ui.header.lookup_column_count, 1u);
  ASSERT_EQ(ui.sections[0].relationships.size(), 12u + 16);
  EXPECT_EQ(u32_at(ui.sections[0].relationships, 4), 30u);
  EXPECT_EQ(u32_at(ui.sections[0].relationships, 8), 40u);
  EXPECT_EQ(fixed_point(u, WDC3).records, u.records);

  UiCameraDragonflight inline_relation;  // an inline relation is an ordinary field
  inline_relation.records.emplace_back().ui_model_scene_id = 12;
  auto ii = parsed(write_as(inline_relation, WDC5));
  EXPECT_EQ(ii.header.lookup_column_count, 0u);
  EXPECT_TRUE(ii.sections[0].relationships.empty());
  EXPECT_EQ(fixed_point(inline_relation, WDC5).records, inline_relation.records);
}

TEST(WdcWriter, StringTableAndFieldRelativeReferences) {
  GMSurveyLegion q;
  for (const char* text : {"", "a", "a", "bb"}) {
    auto& r = q.records.emplace_back();
    r.id = static_cast<i32>(q.records.size());
    r.question = text;
  }
  const auto file = write_as(q, WDC3);
  auto img = parsed(file);
  ASSERT_EQ(img.sections[0].strings.size(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.sections[0].strings.data()), 6), std::string("\0a\0bb\0", 6));
  // Records at 140 (header, one section, one field), four of 4 bytes, strings at 156:
  // reference = 156 + offset - (140 + 4 i).
  const u32 offsets[] = {0, 1, 1, 3};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(u32_at(file, 140 + 4 * i), 16 + offsets[i] - 4 * i) << i;
  EXPECT_EQ(u32_at(parsed(write_as(q, WDC1)).sections[0].records, 4), 1u);  // WDC1: plain offsets
}

TEST(WdcWriter, Preludes) {
  GMSurveyLegion fresh;
  const auto file = write_as(fresh, WDC5);
  EXPECT_EQ(u32_at(file, 4), 5u);
  EXPECT_TRUE(std::all_of(file.begin() + 8, file.begin() + 136, [](std::byte b) { return b == std::byte{0}; }));

  auto w = channel_file(WDC5, {{{1, "", "", 0, 0, 0}}});
  w.version = 7;
  w.schema[0] = 'x';
  w.schema[127] = 'y';
  ChatChannelsShadowlands t;
  read_ok(t, wdc(w).data);
  const auto again = write_as(t, WDC5);
  EXPECT_TRUE(std::equal(again.begin() + 4, again.begin() + 136, wdc(w).data.begin() + 4));
}

TEST(WdcWriter, SignedFieldsInWdc1) {
  ChatChannelsShadowlands t;
  auto& r = t.records.emplace_back();
  r.faction_group = -2;
  auto one = parsed(write_as(t, WDC1));
  EXPECT_EQ(one.storage[3].storage_type, StorageType::bitpacked_signed);  // parsed back from type 1 + val3 1
  const auto wdc1_bytes = write_as(t, WDC1);
  const std::size_t entry = wdc1_bytes.size() - 5 * 24 + 3 * 24;  // the storage entries end the file here
  EXPECT_EQ(u32_at(wdc1_bytes, entry + 8), 1u);
  EXPECT_EQ(u32_at(wdc1_bytes, entry + 20), 1u);
  ChatChannelsShadowlands back;
  read_ok(back, wdc1_bytes);
  EXPECT_EQ(back.core.state.field_storage_types[3], 5u);
  EXPECT_EQ(back.records[0].faction_group, -2);
  auto three = parsed(write_as(t, WDC3));
  EXPECT_EQ(three.storage[3].storage_type, StorageType::bitpacked_signed);
  EXPECT_EQ(three.storage[3].val3, 0u);
}

TEST(WdcWriter, SparseAndMultiSectionInputsComeOutAsOneDenseSection) {
  ChatChannelsShadowlands t;
  read_ok(t, wdc(channel_file(WDC4, {{{1, "a", "x", 3, -1, 2}}, {{2, "b", "", 0, 4, 1}, {3, "a", "x", 3, -1, 2}}}))
                 .data);
  for (u32 magic : {WDC1, WDC3, WDC4, WDC5}) {
    const auto out = write_as(t, magic);
    auto img = parsed(out);
    EXPECT_EQ(img.sections.size(), 1u);
    auto back = fixed_point(t, magic);
    ASSERT_EQ(back.records.size(), 3u);
    // Record 3 folds into a copy of record 1 and comes back last.
    EXPECT_EQ(back.records[0], t.records[0]);
    EXPECT_EQ(back.records[1], t.records[1]);
    EXPECT_EQ(back.records[2], t.records[2]);
  }

  const Wdc sparse = survey_sparse({"first", "second"}, {4, 2});
  GMSurveyLegion q;
  read_ok(q, wdc(sparse).data);
  for (u32 magic : {WDC1, WDC3, WDC5}) {
    auto img = parsed(write_as(q, magic));
    EXPECT_EQ(img.header.flags & 1, 0u);
    EXPECT_EQ(fixed_point(q, magic).records, q.records);
  }
}

// A reader counts each copy-table entry as the text of the longest record,
// within a budget that grows with the file's size: records that repeat a few
// long texts, folded into a small file, would decode to more text than that
// file may, while the file of every record whole keeps within its own. Such
// a table is written whole, a repeat with the strings of the record it
// repeats; one of fewer repeats is folded as before. 25 texts of 70,826
// bytes: 4,200 records pass the folded file's budget and fit the whole one's.
TEST(WdcWriter, RepeatsPastTheFoldedFilesTextBudgetAreWrittenWhole) {
  constexpr u32 texts = 25;
  auto text = [](u32 i) { return std::string(70826, static_cast<char>('a' + i % texts)); };
  auto table = [&](u32 n) {
    ChatChannelsShadowlands t;
    for (u32 i = 0; i < n; ++i) {
      auto& r = t.records.emplace_back();
      r.id = static_cast<i32>(100 + i);
      r.name = text(i);
      r.shortcut = i % texts == 3 ? "x" : "";
      r.flags = static_cast<i32>(i % texts);
    }
    return t;
  };
  auto expect_read_back = [&](const std::vector<std::byte>& file, u32 n) {
    ChatChannelsShadowlands back;
    auto read = back.core.read(file);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(back.records.size(), n);
    // The 25 records come first, and their repeats after them in order.
    for (u32 i = 0; i < n; ++i) {
      EXPECT_EQ(back.records[i].id, static_cast<i32>(100 + i));
      EXPECT_TRUE(back.records[i].name == text(i)) << i;
      EXPECT_EQ(back.records[i].shortcut, i % texts == 3 ? "x" : "") << i;
    }
  };
  // The folded files, laid out here: the reader refuses the larger one.
  auto folded = [&](u32 n) {
    std::vector<Channel> kept;
    for (u32 i = 0; i < texts; ++i)
      kept.push_back({100 + i, text(i), i % texts == 3 ? "x" : "", i % texts, 0, 0});
    Wdc w = channel_file(WDC3, {kept});
    for (u32 i = texts; i < n; ++i) w.sections[0].copy_table.emplace_back(100 + i, 100 + i % texts);
    return wdc(w).data;
  };
  {
    ChatChannelsShadowlands probe;
    auto refused = probe.core.read(folded(4200));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("ChatChannels: the string cells would decode to more than "))
        << refused.error().message;
    ASSERT_TRUE(probe.core.read(folded(4000)));
  }

  for (u32 magic : {WDC1, WDC3}) {
    std::vector<std::byte> file;
    {
      const auto t = table(4200);
      file = write_as(t, magic);
    }
    const auto img = parsed(file);
    EXPECT_EQ(img.header.record_count, 4200u) << magic;
    EXPECT_TRUE(img.sections[0].copy_table.empty()) << magic;
    // Every text once: the string table holds no repeat's text again.
    EXPECT_LT(img.header.string_table_size, (texts + 1) * 70827u) << magic;
    expect_read_back(file, 4200);
  }
  const auto file = write_as(table(4000), WDC3);
  const auto img = parsed(file);
  EXPECT_EQ(img.header.record_count, texts);
  EXPECT_EQ(img.sections[0].copy_table.size(), 8u * (4000 - texts));
  expect_read_back(file, 4000);
}

// A source and a sink that only forward, so that the readers and writers
// take their calls rather than the erased records' slots.
struct ForwardingSource final : db::RecordSource {
  const db::RecordSource& to;
  explicit ForwardingSource(const db::RecordSource& s) : to(s) {}
  u64 size() const override { return to.size(); }
  u32 id_of(u64 r) const override { return to.id_of(r); }
  i64 get_int(u64 r, u64 c, u64 e) const override { return to.get_int(r, c, e); }
  u32 get_slot(u64 r, u64 c, u64 e) const override { return to.get_slot(r, c, e); }
  std::string_view get_string(u64 r, u64 c, u64 e) const override { return to.get_string(r, c, e); }
};

struct ForwardingSink final : db::RecordSink {
  db::RecordSink& to;
  explicit ForwardingSink(db::RecordSink& s) : to(s) {}
  void clear() override { to.clear(); }
  void reserve(u64 n) override { to.reserve(n); }
  u64 add() override { return to.add(); }
  u64 size() const override { return to.size(); }
  u32 id_of(u64 r) const override { return to.id_of(r); }
  void set_int(u64 r, u64 c, u64 e, i64 v) override { to.set_int(r, c, e, v); }
  void set_float(u64 r, u64 c, u64 e, float v) override { to.set_float(r, c, e, v); }
  void set_string(u64 r, u64 c, u64 e, std::string_view t) override { to.set_string(r, c, e, t); }
  void clone_with_id(u64 r, u32 id) override { to.clone_with_id(r, id); }
  u64 find_by_id(u32 id) const override { return to.find_by_id(id); }
};

// Written through forwarding calls, a table gives the bytes the erased path
// gives, and those bytes read through forwarding calls give its records.
template <class T>
void expect_same_through_calls(const T& t, u32 magic, const char* what) {
  const auto erased = write_as(t, magic);
  const auto source = source_of(t);
  const auto called = db::wdc::write_wdc(magic, t.core.info, ForwardingSource(source), t.core.state, EncryptedPolicy::Preserve);
  ASSERT_TRUE(called) << what << ": " << called.error().message;
  EXPECT_EQ(*called, erased) << what;
  T back, through;
  read_ok(back, erased);
  auto sink = sink_of(through);
  ForwardingSink forwarding(sink);
  ASSERT_TRUE(db::wdc::read_wdc(through.core.info, erased, forwarding, through.core.state)) << what;
  EXPECT_EQ(through.records, back.records) << what;
}

TEST(WdcWriter, AnySourceAndSinkMeetTheErasedPaths) {
  expect_same_through_calls(path_with_pallet_and_common(), WDC5, "Path 11.2.7: pallet and common");
  ChatChannelsShadowlands folded;
  for (i32 id : {10, 20, 30, 40}) {
    auto& r = folded.records.emplace_back();
    r.id = id;
    r.name = id == 30 ? "other" : "same";
    r.shortcut = id == 40 ? "a text too long for a short string" : "";
  }
  expect_same_through_calls(folded, WDC3, "ChatChannels 9.2.7: folded rows");
  MapLegion maps;
  for (i32 id : {1, 530, 571}) {
    auto& r = maps.records.emplace_back();
    r.id = id;
    r.directory = "map" + std::to_string(id);
    r.flags = {id, -id};
    r.corpse = {1.5f, -2.25f};
    r.loading_screen_id = static_cast<i16>(-id);
    r.instance_type = static_cast<u8>(id % 5);
  }
  expect_same_through_calls(maps, WDC1, "Map 7.3.5 as WDC1");
  expect_same_through_calls(maps, WDC3, "Map 7.3.5 as WDC3");
}

TEST(WdcWriter, LegionMapsRoundTripAsWdc1) {
  MapLegion t;
  for (i32 id : {1, 530, 571}) {
    auto& r = t.records.emplace_back();
    r.id = id;
    r.directory = "map" + std::to_string(id);
    r.flags = {id, -id};
    r.corpse = {1.5f, -2.25f};
    r.loading_screen_id = static_cast<i16>(-id);
    r.expansion_id = static_cast<u8>(id % 7);
  }
  EXPECT_EQ(fixed_point(t, WDC1).records, t.records);
}

}  // namespace
