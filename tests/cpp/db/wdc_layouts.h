#pragma once
// WDC files of a few real layouts, laid out with the byte builder.
#include <string>
#include <vector>

#include "db_bytes.h"

namespace ostrel::test::dbfix {

inline constexpr u32 WDC1 = 0x31434457, WDC3 = 0x33434457, WDC4 = 0x34434457, WDC5 = 0x35434457;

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

// GMSurveyQuestions 7.3.5 as one sparse WDC3 section: the id in the offset
// map's id list, the question inline; each entry covers its text and NUL.
inline Wdc survey_sparse(const std::vector<std::string>& questions, const std::vector<u32>& ids) {
  Wdc w;
  w.flags = 1;
  w.storage = {plain(0, 0)};
  Section s;
  DbBytes records;
  for (const auto& q : questions) {
    s.offset_map.emplace_back(static_cast<u32>(records.size()), static_cast<u16>(q.size() + 1));
    records.cstr(q);
  }
  s.records = records.data;
  s.offset_map_ids = ids;
  w.sections = {s};
  return w;
}

// CraftingReagentRequirement 10.2.7 as one WDC5 section with an id list: one
// 32-bit field per record, and a relationship map keyed by id (flag 0x2).
inline Wdc crafting_by_id(const std::vector<u32>& values, const std::vector<u32>& ids,
                          std::vector<std::pair<u32, u32>> relationships, std::vector<std::pair<u32, u32>> copies = {}) {
  Wdc w;
  w.magic = WDC5;
  w.record_size = 4;
  w.flags = 4 | 2;
  w.storage = {plain(0, 32)};
  Section s;
  s.record_count = static_cast<u32>(values.size());
  DbBytes records;
  for (u32 v : values) records.u32_(v);
  s.records = records.data;
  s.id_list = ids;
  s.copy_table = std::move(copies);
  const u32 entries = static_cast<u32>(relationships.size());
  s.relationships = relationship_block(entries, std::move(relationships));
  w.sections = {s};
  return w;
}

}  // namespace ostrel::test::dbfix
