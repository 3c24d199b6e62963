#pragma once
// WDC files of a few real layouts, laid out with the byte builder, and the
// checks every successful WDC read in these tests makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/wdc/id_index.h"
#include "db_tables.h"

namespace ostrel::test::dbfix {

inline constexpr u32 WDC1 = 0x31434457, WDC3 = 0x33434457, WDC4 = 0x34434457, WDC5 = 0x35434457;

// The reader's id index answers as the sink's linear find_by_id does.
template <class T>
void expect_index_matches_linear_lookup(T& t) {
  auto sink = sink_of(t);
  db::wdc::IdIndex index;
  index.extend(sink);
  std::vector<u32> ids{0, 1, 0xFFFFFFFFu};
  for (u64 r = 0; r < sink.size(); ++r) {
    ids.push_back(sink.id_of(r));
    ids.push_back(sink.id_of(r) + 1);
  }
  for (u32 id : ids) EXPECT_EQ(index.find(id, sink.size()), sink.find_by_id(id)) << "id " << id;
}

template <class T>
void read_ok(T& t, std::span<const std::byte> file) {
  auto r = t.core.read(file);
  ASSERT_TRUE(r) << r.error().message;
  expect_index_matches_linear_lookup(t);
}

// ChatChannels 9.2.7: id (id list), then name and shortcut (strings), flags
// (i32), faction_group (i8) and ruleset (i32) as five inline fields.
struct Channel {
  u32 id = 0;
  std::string name, shortcut;
  u32 flags = 0;
  int faction = 0;
  u32 ruleset = 0;
};

// name and shortcut at bytes 0 and 4, flags 16 bits at 64, faction 5 signed
// bits at 80, ruleset 3 bits at 85: 11-byte records.
inline std::vector<Storage> channel_storage() {
  return {plain(0, 32), plain(32, 32), packed(64, 16, 0), packed(80, 5, 16, true), packed(85, 3, 21)};
}

// One section per list; strings are placed in the section's own table and
// referenced field-relatively across all sections.
inline Wdc channel_file(u32 magic, const std::vector<std::vector<Channel>>& sections) {
  Wdc w;
  w.magic = magic;
  w.record_size = 11;
  w.flags = 4;
  w.bitpacked_data_offset = 8;
  w.storage = channel_storage();
  u32 total_records = 0;
  for (const auto& s : sections) total_records += static_cast<u32>(s.size()) * 11;
  u32 base = 0, strings_before = 0;
  for (const auto& channels : sections) {
    Section s;
    s.record_count = static_cast<u32>(channels.size());
    DbBytes strings;
    strings.u8_(0);
    for (std::size_t k = 0; k < channels.size(); ++k) {
      const Channel& c = channels[k];
      BitRecord r(11);
      auto ref = [&](const std::string& text, u32 byte) -> u32 {
        const u32 at = text.empty() ? 0 : static_cast<u32>(strings.size());
        if (!text.empty()) strings.cstr(text);
        return total_records + strings_before + at - (base + static_cast<u32>(k) * 11 + byte);
      };
      r.put(0, 32, ref(c.name, 0));
      r.put(32, 32, ref(c.shortcut, 4));
      r.put(64, 16, c.flags);
      r.put(80, 5, static_cast<u32>(c.faction) & 31);
      r.put(85, 3, c.ruleset);
      s.records.insert(s.records.end(), r.data.begin(), r.data.end());
      s.id_list.push_back(c.id);
    }
    s.strings = strings.data;
    base += s.record_count * 11;
    strings_before += static_cast<u32>(s.strings.size());
    w.sections.push_back(std::move(s));
  }
  return w;
}

}  // namespace ostrel::test::dbfix
