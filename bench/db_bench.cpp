// Client-database reads and writes through the type-erased core, against a
// direct decode loop over the same parsed image and against memcpy, all
// measured in this run (medians of repeated runs; the default allocator).
// Every read is checked against the records it must give and every rewrite
// against the bytes it was read from.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_util.h"
#include "db/inline_codec.h"
#include "db/tables/by_name/CraftingReagentRequirement.h"
#include "db/tables/by_name/Map.h"
#include "db/wdc/wdc_format.h"
#include "db/db_bytes.h"
#include "db/wdc_layouts.h"

using namespace ostrel;
using namespace ostrel::bench;
namespace d = ostrel::db::tables::detail;
using Bytes = std::vector<std::byte>;
using MapTww = d::MapTable<versions::the_war_within>;
using MapRecordTww = d::MapRecord<versions::the_war_within>;
using MapWotlk = d::MapTable<versions::wotlk>;
using Crafting = d::CraftingReagentRequirementTable<versions::dragonflight>;
using Channels = d::ChatChannelsTable<versions::shadowlands>;

namespace {

// Records of Map 11.2.7 with every column set; one in ten repeats an earlier
// record under another id, so the writer folds it into the copy table.
MapTww map_table(u32 n) {
  MapTww t;
  t.records.reserve(n);
  for (u32 i = 0; i < n; ++i) {
    if (i % 10 == 9) {
      auto copy = t.records[i - 5];
      copy.id = static_cast<i32>(i + 1);
      t.records.push_back(std::move(copy));
      continue;
    }
    auto& r = t.records.emplace_back();
    r.id = static_cast<i32>(i + 1);
    r.directory = "Expansion" + std::to_string(i % 11) + "/Map" + std::to_string(i);
    r.map_name = "Map number " + std::to_string(i);
    r.map_description0 = i % 3 ? "" : "Horde";
    r.map_description1 = i % 3 ? "" : "Alliance";
    r.pvp_short_description = i % 7 ? "" : "Capture the flag";
    r.pvp_long_description = i % 7 ? "" : "Capture the enemy flag three times";
    r.corpse = {static_cast<float>(i) * 0.5f, -static_cast<float>(i)};
    r.map_type = static_cast<u8>(i % 5);
    r.instance_type = static_cast<i8>(i % 6 - 1);
    r.expansion_id = static_cast<u8>(i % 11);
    r.area_table_id = static_cast<u16>(i * 7);
    r.loading_screen_id = static_cast<i16>(i % 3000);
    r.time_of_day_override = -1;
    r.parent_map_id = static_cast<i16>(i % 2 ? -1 : static_cast<int>(i % 900));
    r.cosmetic_parent_map_id = -1;
    r.time_offset = static_cast<u8>(i % 24);
    r.minimap_icon_scale = 1.0f + static_cast<float>(i % 4);
    r.corpse_map_id = static_cast<i16>(i % 1000);
    r.max_players = static_cast<u8>(i % 41);
    r.wind_settings_id = static_cast<i16>(i % 17);
    r.zmp_file_data_id = static_cast<i32>(1000000 + i);
    r.wdt_file_data_id = static_cast<i32>(2000000 + i);
    r.navigation_max_distance = static_cast<i32>(i % 1000);
    r.preload_file_data_id = static_cast<i32>(i % 50 ? 0 : i);
    r.flags = {static_cast<i32>(i & 0xFF), static_cast<i32>(i >> 8), -static_cast<i32>(i % 2)};
  }
  return t;
}

MapWotlk wotlk_table(u32 n) {
  MapWotlk t;
  t.records.resize(n);
  for (u32 i = 0; i < n; ++i) {
    auto& r = t.records[i];
    r.id = static_cast<i32>(i + 1);
    r.directory = "Map" + std::to_string(i);
    r.map_name.values[0] = "Map number " + std::to_string(i);
    r.map_name.values[2] = "Karte " + std::to_string(i);
    r.map_name.flags = 0xFF01FE;
    r.map_description0.values[0] = i % 3 ? "" : "Horde";
    r.instance_type = static_cast<i32>(i % 5);
    r.corpse = {1.5f, static_cast<float>(i)};
    r.max_players = static_cast<i32>(i % 40);
  }
  return t;
}

// CraftingReagentRequirement 10.2.7 laid out with the test byte builder: n
// records, `copies` more as copy-table entries, and a relationship map keyed
// by id (flag 0x2, WDC5) or by index.
Bytes crafting_file(u32 n, u32 copies, bool id_keyed) {
  using namespace ostrel::test::dbfix;
  Wdc w;
  w.magic = 0x35434457;
  w.record_size = 4;
  w.flags = id_keyed ? 6 : 4;
  w.storage = {plain(0, 32)};
  Section s;
  s.record_count = n;
  s.records.reserve(4 * std::size_t(n));
  std::vector<std::pair<u32, u32>> entries;
  for (u32 i = 0; i < n; ++i) {
    const u32 v = i * 3;
    const auto* b = reinterpret_cast<const std::byte*>(&v);
    s.records.insert(s.records.end(), b, b + 4);
    s.id_list.push_back(100 + i);
    // Keyed in reverse, so that no lookup can take the next record.
    entries.emplace_back(i % 97, id_keyed ? 100 + (n - 1 - i) : n - 1 - i);
  }
  for (u32 c = 0; c < copies; ++c) s.copy_table.emplace_back(10000000 + c, 100 + (c * 7919) % n);
  s.relationships = relationship_block(n, entries);
  w.sections = {s};
  return wdc(w).data;
}

template <class T>
T read_table(std::span<const std::byte> bytes) {
  T t;
  if (auto r = t.core.read(bytes); !r) fail_bench(r.error().message.c_str());
  return t;
}

// The direct decode of Map 11.2.7: the same parsed image and field_raw of every
// cell, stored straight into the typed records; copies appended by an id map.
std::vector<MapRecordTww> direct_decode(std::span<const std::byte> file) {
  auto parsed = db::wdc::WdcImage::parse(file);
  if (!parsed) fail_bench("the direct decode cannot parse");
  const auto& img = *parsed;
  const auto offs = img.field_additional_offsets();
  const u32 rs = img.header.record_size;
  u64 total = 0;
  for (const auto& s : img.sections) total += s.records.size();
  std::vector<MapRecordTww> out;
  std::unordered_map<u32, std::size_t> by_id;
  u64 base = 0;
  for (const auto& s : img.sections) {
    out.reserve(out.size() + s.header.record_count + s.copy_table.size() / 8);
    for (u32 k = 0; k < s.header.record_count; ++k) {
      const auto rec = s.records.subspan(u64(k) * rs, rs);
      const u32 id = db::wdc::load_u32(s.id_list, 4 * u64(k));
      auto raw = [&](u32 j, u32 l, u32 count) { return img.field_raw(j, l, count, rec, id, offs); };
      auto sx = [&](u32 j, u32 count, u64 v) {
        const u32 w = img.elem_bit_width(j, count);
        return w >= 1 && w <= 63 && ((v >> (w - 1)) & 1) ? static_cast<i64>(v | ~u64{0} << w) : static_cast<i64>(v);
      };
      auto str = [&](u32 j) -> std::string_view {
        const i64 pos = static_cast<i64>(base + u64(k) * rs) + img.storage[j].offset_bits / 8 +
                        static_cast<i32>(static_cast<u32>(raw(j, 0, 1)));
        u64 p = static_cast<u64>(pos) - total;
        for (const auto& sec : img.sections) {
          if (p < sec.strings.size()) {
            const char* c = reinterpret_cast<const char*>(sec.strings.data()) + p;
            return std::string_view(c, strnlen(c, sec.strings.size() - p));
          }
          p -= sec.header.string_table_size;
        }
        return {};
      };
      auto f32 = [&](u32 j, u32 l, u32 count) {
        const u32 bits = static_cast<u32>(raw(j, l, count));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      };
      MapRecordTww& r = out.emplace_back();
      r.id = static_cast<i32>(id);
      r.directory = str(0);
      r.map_name = str(1);
      r.map_description0 = str(2);
      r.map_description1 = str(3);
      r.pvp_short_description = str(4);
      r.pvp_long_description = str(5);
      r.corpse = {f32(6, 0, 2), f32(6, 1, 2)};
      r.map_type = static_cast<u8>(raw(7, 0, 1));
      r.instance_type = static_cast<i8>(sx(8, 1, raw(8, 0, 1)));
      r.expansion_id = static_cast<u8>(raw(9, 0, 1));
      r.area_table_id = static_cast<u16>(raw(10, 0, 1));
      r.loading_screen_id = static_cast<i16>(sx(11, 1, raw(11, 0, 1)));
      r.time_of_day_override = static_cast<i16>(sx(12, 1, raw(12, 0, 1)));
      r.parent_map_id = static_cast<i16>(sx(13, 1, raw(13, 0, 1)));
      r.cosmetic_parent_map_id = static_cast<i16>(sx(14, 1, raw(14, 0, 1)));
      r.time_offset = static_cast<u8>(raw(15, 0, 1));
      r.minimap_icon_scale = f32(16, 0, 1);
      r.corpse_map_id = static_cast<i16>(sx(17, 1, raw(17, 0, 1)));
      r.max_players = static_cast<u8>(raw(18, 0, 1));
      r.wind_settings_id = static_cast<i16>(sx(19, 1, raw(19, 0, 1)));
      r.zmp_file_data_id = static_cast<i32>(sx(20, 1, raw(20, 0, 1)));
      r.wdt_file_data_id = static_cast<i32>(sx(21, 1, raw(21, 0, 1)));
      r.navigation_max_distance = static_cast<i32>(sx(22, 1, raw(22, 0, 1)));
      r.preload_file_data_id = static_cast<i32>(sx(23, 1, raw(23, 0, 1)));
      for (u32 l = 0; l < 3; ++l) r.flags[l] = static_cast<i32>(sx(24, 3, raw(24, l, 3)));
      by_id.try_emplace(id, out.size() - 1);
    }
    for (u64 e = 0; e < s.copy_table.size() / 8; ++e) {
      const u32 new_id = db::wdc::load_u32(s.copy_table, 8 * e);
      auto it = by_id.find(db::wdc::load_u32(s.copy_table, 8 * e + 4));
      if (it == by_id.end()) continue;
      auto copy = out[it->second];
      copy.id = static_cast<i32>(new_id);
      out.push_back(std::move(copy));
      by_id.try_emplace(new_id, out.size() - 1);
    }
    base += s.records.size();
  }
  return out;
}

// Folded copies come back after the encoded records: the order the reader gives.
std::vector<MapRecordTww> reading_order(const std::vector<MapRecordTww>& records) {
  std::vector<MapRecordTww> out;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (i % 10 != 9) out.push_back(records[i]);
  for (std::size_t i = 9; i < records.size(); i += 10) out.push_back(records[i]);
  return out;
}

// What one round produced: records read or bytes written, checked after the
// clock has stopped.
struct Outcome {
  std::vector<std::vector<MapRecordTww>> maps;
  std::vector<std::vector<d::MapRecord<versions::wotlk>>> wotlk;
  std::vector<Bytes> files;
  std::vector<u64> crafting;  // record counts
  std::vector<Channels> channels;
};

constexpr int rounds = 15;

template <class F>
Outcome repeat(int times, F&& once) {
  Outcome o;
  for (int i = 0; i < times; ++i) once(o);
  return o;
}

// One side reads or writes the large table once, the other the small one ten
// times; they take turns, so the ratio of 100,000 to 10,000 records is ten
// times the ratio of the two.
template <class Big, class Small, class Check>
double scaling(Big&& big, Small&& small, Check&& check) {
  const Medians m = compare(rounds, [&] { return repeat(1, big); }, [&] { return repeat(10, small); }, check);
  std::printf("  (page faults per round: one large %.0f, ten small %.0f)\n", m.measured_faults, m.baseline_faults);
  return 10 * m.measured / m.baseline;
}

void map_wdc5() {
  const MapTww large_source = map_table(100000), small_source = map_table(10000);
  const Bytes large = must(large_source.core.write_as(db::magic_wdc5, db::EncryptedPolicy::Preserve));
  const Bytes small = must(small_source.core.write_as(db::magic_wdc5, db::EncryptedPolicy::Preserve));
  const auto large_records = reading_order(large_source.records), small_records = reading_order(small_source.records);
  const MapTww large_read = read_table<MapTww>(large), small_read = read_table<MapTww>(small);
  auto check = [&](const Outcome& o) {
    for (const auto& r : o.maps)
      if (r != (r.size() == large_records.size() ? large_records : small_records)) return false;
    for (const auto& f : o.files)
      if (f != (f.size() == large.size() ? large : small)) return false;
    return true;
  };
  auto read_of = [](const Bytes& file) { return [&file](Outcome& o) { o.maps.push_back(std::move(read_table<MapTww>(file).records)); }; };
  auto write_of = [](const MapTww& t) { return [&t](Outcome& o) { o.files.push_back(must(t.core.write(db::EncryptedPolicy::Preserve))); }; };

  std::printf("Map 11.2.7 WDC5: %.2f MB (100,000 records, one in ten a copy)\n", large.size() / 1e6);
  const Medians direct = compare(rounds, [&] { return repeat(1, read_of(large)); },
                                 [&] { return repeat(1, [&](Outcome& o) { o.maps.push_back(direct_decode(large)); }); }, check);
  std::printf("Map 11.2.7 WDC5: read_wdc %.1f ms, direct decode %.1f ms\n", direct.measured * 1e3, direct.baseline * 1e3);
  std::printf("Map 11.2.7 WDC5: read_wdc / direct decode ratio %.3f (target <= 2.5)\n", direct.measured / direct.baseline);
  const Medians rw = compare(rounds, [&] { return repeat(1, write_of(large_read)); }, [&] { return repeat(1, read_of(large)); }, check);
  std::printf("Map 11.2.7 WDC5: write_wdc %.1f ms, read_wdc %.1f ms\n", rw.measured * 1e3, rw.baseline * 1e3);
  std::printf("Map 11.2.7 WDC5: write_wdc / read_wdc ratio %.3f (target <= 3)\n", rw.measured / rw.baseline);
  const Medians copy = compare(
      rounds, [&] { return repeat(1, read_of(large)); },
      [&] { return repeat(1, [&](Outcome& o) { o.files.push_back(copy_of(large)); }); }, check);
  std::printf("Map 11.2.7 WDC5: (read + write) / memcpy %.0f (for information)\n",
              (rw.measured + rw.baseline) / copy.baseline);
  std::printf("Map 11.2.7 WDC5 100,000 / 10,000 records: read ratio %.2f (target <= 12)\n",
              scaling(read_of(large), read_of(small), check));
  std::printf("Map 11.2.7 WDC5 100,000 / 10,000 records: write ratio %.2f (target <= 12)\n",
              scaling(write_of(large_read), write_of(small_read), check));
  std::fflush(stdout);
}

void map_wdbc() {
  const MapWotlk large_source = wotlk_table(100000), small_source = wotlk_table(10000);
  const Bytes large = must(large_source.core.write(db::EncryptedPolicy::Preserve));
  const Bytes small = must(small_source.core.write(db::EncryptedPolicy::Preserve));
  const MapWotlk large_read = read_table<MapWotlk>(large), small_read = read_table<MapWotlk>(small);
  auto check = [&](const Outcome& o) {
    for (const auto& r : o.wotlk)
      if (r != (r.size() == large_source.records.size() ? large_source.records : small_source.records)) return false;
    for (const auto& f : o.files)
      if (f != (f.size() == large.size() ? large : small)) return false;
    return true;
  };
  auto read_of = [](const Bytes& file) { return [&file](Outcome& o) { o.wotlk.push_back(std::move(read_table<MapWotlk>(file).records)); }; };
  auto write_of = [](const MapWotlk& t) { return [&t](Outcome& o) { o.files.push_back(must(t.core.write(db::EncryptedPolicy::Preserve))); }; };
  std::printf("Map 3.3.5 WDBC: %.2f MB (100,000 records)\n", large.size() / 1e6);
  std::printf("Map 3.3.5 WDBC 100,000 / 10,000 records: read ratio %.2f (target <= 12)\n",
              scaling(read_of(large), read_of(small), check));
  std::printf("Map 3.3.5 WDBC 100,000 / 10,000 records: write ratio %.2f (target <= 12)\n",
              scaling(write_of(large_read), write_of(small_read), check));
  std::fflush(stdout);
}

// `encoded` records and `copies` more; the first record's parent is (encoded - 1) % 97.
auto crafting_read(const Bytes& file, u32 encoded, u32 copies) {
  return [&file, encoded, copies](Outcome& o) {
    const Crafting t = read_table<Crafting>(file);
    const bool ok = t.records.size() == u64(encoded) + copies &&
                    t.records[0].modified_crafting_category_id == static_cast<i32>((encoded - 1) % 97) &&
                    (!copies || t.records[encoded].id == 10000000);
    o.crafting.push_back(ok ? t.records.size() : 0);
  };
}

void crafting() {
  const Bytes plain = crafting_file(100000, 0, false), keyed = crafting_file(100000, 0, true),
              copies = crafting_file(50000, 50000, false);
  auto check = [](const Outcome& o) {
    for (u64 n : o.crafting)
      if (n != 100000) return false;
    return true;
  };
  const Medians k = compare(rounds, [&] { return repeat(1, crafting_read(keyed, 100000, 0)); },
                            [&] { return repeat(1, crafting_read(plain, 100000, 0)); }, check);
  const Medians c = compare(rounds, [&] { return repeat(1, crafting_read(copies, 50000, 50000)); },
                            [&] { return repeat(1, crafting_read(plain, 100000, 0)); }, check);
  std::printf("CraftingReagentRequirement 100,000 records: index-keyed %.1f ms, id-keyed %.1f ms, 50,000 + 50,000 "
              "copies %.1f ms\n",
              k.baseline * 1e3, k.measured * 1e3, c.measured * 1e3);
  std::printf("id-keyed relationship file / plain file ratio %.3f (target <= 3)\n", k.measured / k.baseline);
  std::printf("50,000 copy entries / plain file ratio %.3f (target <= 3)\n", c.measured / c.baseline);
}

// ChatChannels 9.2.7: the same 16,000 records in one section and in a
// section each, whose string references reach across all the sections.
void sections() {
  using namespace ostrel::test::dbfix;
  constexpr u32 n = 16000;
  std::vector<Channel> channels;
  std::vector<std::vector<Channel>> each;
  for (u32 i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    channels.push_back({i + 1, "Channel " + number, i % 4 ? std::string() : "c" + number, i % 7, 0, 0});
    each.push_back({channels.back()});
  }
  const Bytes one = wdc(channel_file(WDC3, {channels})).data, many = wdc(channel_file(WDC3, each)).data;
  auto check = [&](const Outcome& o) {
    for (const auto& t : o.channels) {
      if (t.records.size() != n) return false;
      for (u32 i = 0; i < n; ++i)
        if (t.records[i].id != static_cast<i32>(channels[i].id) || t.records[i].name != channels[i].name ||
            t.records[i].shortcut != channels[i].shortcut)
          return false;
    }
    return true;
  };
  auto read_of = [](const Bytes& file) { return [&file](Outcome& o) { o.channels.push_back(read_table<Channels>(file)); }; };
  const Medians m = compare(rounds, [&] { return repeat(1, read_of(many)); }, [&] { return repeat(1, read_of(one)); }, check);
  std::printf("ChatChannels 9.2.7 WDC3 16,000 records: one section %.1f ms (%.2f MB), 16,000 sections %.1f ms (%.2f MB)\n",
              m.baseline * 1e3, one.size() / 1e6, m.measured * 1e3, many.size() / 1e6);
  std::printf("16,000 sections / one section read ratio %.3f (target <= 3)\n", m.measured / m.baseline);
}

}  // namespace

int main() {
  map_wdc5();
  map_wdbc();
  crafting();
  sections();
  return 0;
}
