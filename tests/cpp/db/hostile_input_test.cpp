// Every fixture format read truncated at every byte and with each header
// count set to 0xFFFFFFFF: each read ends in an error or a success, never a
// crash or an unbounded loop or allocation.
#include <gtest/gtest.h>

#include <functional>

#include "wdc_fixtures.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;

// The table type is hidden behind read, so one list can hold inputs for different layouts and the
// tests below can loop over them without naming a type.
struct Fixture {
  const char* what;
  std::vector<std::byte> file;
  std::function<bool(std::span<const std::byte>)> read;  // true when the read succeeded
};

template <class T>
std::function<bool(std::span<const std::byte>)> reader() {
  return [](std::span<const std::byte> bytes) {
    // A new table for each call, so nothing left by an earlier damaged input can affect the next
    // read.
    T t;
    const bool ok = t.core.read(bytes).has_value();
    // Damaged input that still reads is also written back, because a bad count or offset kept in
    // the table could do its harm only there. The result is dropped: an error is acceptable, a
    // crash is not.
    if (ok) (void)t.core.write(db::EncryptedPolicy::Drop);
    return ok;
  };
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  // One record of ten u32 cells, 40 bytes: the id, eight string offsets and a final 3. Offset 1
  // gives "abc", 2 its tail "bc", 0 the empty string, and 9 lies past the five-byte block.
  DbBytes survey;
  survey.u32_(1);
  for (u32 o : {1u, 2u, 0u, 0u, 0u, 0u, 0u, 9u}) survey.u32_(o);
  survey.u32_(3);
  out.push_back({"WDBC", wdbc(1, 10, 40, survey.data, bytes_of(std::string("\0abc\0", 5))).data,
                 reader<GMSurveyVanilla>()});
  // Ids 3 to 4 need an index area of 2 * 6 = 12 bytes, which is the zeroed vector below; the last
  // 8 is the size of the copy pair (5, 3).
  Wdb2Header h{2, 2, 8, 4, 0, 15595, 0, 3, 4, 0, 8};
  out.push_back({"WDB2",
                 wdb2(h, std::vector<std::byte>(12), DbBytes().u32_(3).u32_(1).u32_(4).u32_(2).data,
                      bytes_of(std::string("\0ab\0", 4)), DbBytes().u32_(5).u32_(3).data)
                     .data,
                 reader<GMSurveyCata>()});
  Wdc dense1;
  dense1.magic = WDC1;
  // 4 + 1 + 4 bytes, as the three storage entries add up. The id is the third column, so the
  // records are 70 and 71, and the copy table adds 90 as a copy of 70.
  dense1.record_size = 9;
  dense1.id_index = 2;
  dense1.storage = {plain(0, 32), plain(32, 8), plain(40, 32)};
  Section ds;
  ds.record_count = 2;
  ds.records = DbBytes().u32_(1).u8_(3).u32_(70).u32_(3).u8_(4).u32_(71).data;
  ds.strings = bytes_of(std::string("\0ab\0", 4));
  ds.copy_table = {{90, 70}};
  dense1.sections = {ds};
  out.push_back({"WDC1 dense", wdc1(dense1).data, reader<ResearchFieldLegion>()});
  Wdc sparse1;
  sparse1.magic = WDC1;
  sparse1.flags = 1;
  sparse1.min_id = 4;
  sparse1.max_id = 6;
  sparse1.storage = {plain(0, 0)};
  Section ss;
  ss.records = DbBytes().cstr("x").cstr("yz").data;
  ss.id_list = {4, 6};
  sparse1.sections = {ss};
  // One entry per id from 4 to 6: "x" with its NUL is 2 bytes at 0, id 5 has no record, and "yz"
  // with its NUL is 3 bytes at 2.
  sparse1.wdc1_offset_map = {std::pair<u32, u16>{0, 2}, std::nullopt, std::pair<u32, u16>{2, 3}};
  out.push_back({"WDC1 sparse", wdc1(sparse1).data, reader<GMSurveyLegion>()});
  auto channels = channel_file(WDC4, {{{1, "a", "b", 3, -1, 2}}, {{2, "c", "", 0, 0, 0}, {3, "", "d", 1, 1, 1}}});
  channels.sections[0].copy_table = {{10, 1}};
  channels.sections[1].key_hash = 5;
  channels.sections[1].encrypted_ids = std::vector<u32>{2, 3};
  out.push_back({"WDC4", wdc(channels).data, reader<ChatChannelsShadowlands>()});
  // The WDC4 bytes are already built, so changing the shared description here leaves that fixture
  // alone.
  channels.magic = WDC3;
  channels.sections[1].key_hash = 0;
  out.push_back({"WDC3", wdc(channels).data, reader<ChatChannelsShadowlands>()});
  out.push_back({"WDC5", wdc(crafting_by_id({1, 2}, {7, 8}, {{1, 7}, {2, 8}}, {{9, 8}})).data,
                 reader<CraftingRequirement>()});
  out.push_back({"WDC3 sparse", wdc(survey_sparse({"p", "q"}, {1, 2})).data, reader<GMSurveyLegion>()});
  return out;
}

// The control for the two tests below: if a fixture were refused whole, its damaged forms might
// stop at the same early check and exercise nothing further.
TEST(HostileInput, FixturesReadWhole) {
  for (const auto& f : fixtures()) EXPECT_TRUE(f.read(f.file)) << f.what;
}

TEST(HostileInput, EveryTruncation) {
  for (const auto& f : fixtures())
    for (std::size_t n = 0; n < f.file.size(); ++n) {
      // The prefix is copied to a buffer of its own, so a read past byte n leaves the allocation,
      // where a memory checker can see it, instead of landing in the rest of the file.
      const std::vector<std::byte> cut(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(n));
      (void)f.read(cut);
    }
}

TEST(HostileInput, HeaderCountsAtTheirMaximum) {
  for (const auto& f : fixtures())
    for (std::size_t pos : header_count_fields(f.file)) {
      // Each count is damaged in a fresh copy, so the other counts keep their real values and the
      // reader can get as far as the damaged one.
      auto bytes = f.file;
      std::memset(bytes.data() + pos, 0xFF, 4);
      (void)f.read(bytes);
    }
}

}  // namespace
