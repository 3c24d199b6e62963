/*
 * Builds a map table in two forms at once, as record structs and as encoded file bytes, for two
 * client layouts. Values come from the record index alone, so the same n gives the same table on
 * every run, and the bytes are encoded from those very records. StringTable hands out offsets in
 * the order strings are placed, so cells must be written in file order. The WDC3 builder works in
 * stages that cannot be swapped: collect column values, choose widths and side tables, assign bit
 * offsets, describe the fields, write the records, and append the copies last.
 */
#pragma once
// Map tables of realistic size for the client-database benchmark, laid out
// with the tests' byte builders from values chosen here, never by the
// writers under test, together with the records a reader must give.
//
// Map 3.3.5 as WDBC: 66 inline fields per record (three 16-slot localized
// strings), the string block in first-use order from one NUL.
// Map 9.2.7 as one dense WDC3 section: ids in the id list, strings,
// bit-packed fields signed and unsigned, pallet, pallet-array and common
// columns, each field as narrow as its values allow, and optionally copies
// of the records in the copy table, so that an unchanged table rewrites to
// these very bytes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/db_bytes.h"
#include "db/tables/by_name/Map.h"

namespace ostrel::bench {

namespace dbt = ostrel::db::tables::detail;
using MapWotlk = dbt::MapTable<versions::wotlk>;
using MapRecordWotlk = dbt::MapRecord<versions::wotlk>;
using MapShadowlands = dbt::MapTable<versions::shadowlands>;
using MapRecordShadowlands = dbt::MapRecord<versions::shadowlands>;

// Both members describe one table: decoding file has to give records, in the same order, with
// copies at the end when there are some.
template <class R>
struct TableFixture {
  std::vector<std::byte> file;
  std::vector<R> records;
};

// Small cycles make values repeat: i = 4 gives id 5, instance_type 4, pvp 0 and corpse_map_id 4,
// while odd i give a corpse_map_id of -1. raid_offset is not set here and keeps the record's
// default, yet it still gets a cell in the file.
inline std::vector<MapRecordWotlk> wotlk_records(u32 n) {
  std::vector<MapRecordWotlk> out(n);
  for (u32 i = 0; i < n; ++i) {
    auto& r = out[i];
    r.id = static_cast<i32>(i + 1);
    r.directory = "Map" + std::to_string(i);
    r.instance_type = static_cast<i32>(i % 5);
    r.flags = static_cast<i32>(i & 0xFF);
    r.pvp = static_cast<i32>(i % 2);
    r.map_name.values[0] = "Map number " + std::to_string(i);
    r.map_name.values[2] = "Karte " + std::to_string(i);
    r.map_name.flags = 0xFF01FE;
    r.area_table_id = static_cast<i32>(i * 3);
    // Only every third record has text, so one placed string serves many cells and the remaining
    // records cover the empty case.
    r.map_description0.values[0] = i % 3 ? "" : "Horde";
    r.map_description0.flags = 0xFF01FE;
    r.map_description1.values[0] = i % 3 ? "" : "Alliance";
    r.map_description1.flags = 0xFF01FE;
    r.loading_screen_id = static_cast<i32>(i % 300);
    r.minimap_icon_scale = 1.0f;
    r.corpse_map_id = i % 2 ? -1 : static_cast<i32>(i % 600);
    r.corpse = {1.5f, static_cast<float>(i)};
    r.time_of_day_override = -1;
    r.expansion_id = static_cast<i32>(i % 3);
    r.max_players = static_cast<i32>(i % 40);
  }
  return out;
}

// Strings placed once each, in the order the cells first use them.
struct StringTable {
  ostrel::test::dbfix::DbBytes bytes;
  std::unordered_map<std::string, u32> at;
  // The leading NUL makes offset 0 the empty string, so no other string can start there.
  StringTable() { bytes.u8_(0); }
  u32 place(const std::string& s) {
    if (s.empty()) return 0;
    // The size before appending is where a new string will start, and a repeat keeps its first
    // offset. In the 3.3.5 table "Map0" lands at 1, "Map number 0" at 6 and "Karte 0" at 19, while
    // a second "Horde" adds no bytes.
    auto [it, fresh] = at.try_emplace(s, static_cast<u32>(bytes.size()));
    if (fresh) bytes.cstr(s);
    return it->second;
  }
};

// The chained writes below are the column order of the file and must add up to 66 cells of 4
// bytes: 5, then 17 for map_name, 1 for area_table_id, 34 for the two descriptions and 9 at the
// end, which makes 264 bytes.
inline TableFixture<MapRecordWotlk> wotlk_map(u32 n) {
  using namespace ostrel::test::dbfix;
  TableFixture<MapRecordWotlk> f{{}, wotlk_records(n)};
  StringTable strings;
  DbBytes records;
  records.data.reserve(std::size_t(n) * 264);
  // Writes 17 cells, the 16 slots in order and then the flags; an empty slot becomes offset 0.
  auto loc = [&](const db::LocString<16>& l) {
    for (const auto& s : l.values) records.u32_(strings.place(s));
    records.u32_(l.flags);
  };
  for (const auto& r : f.records) {
    records.i32_(r.id).u32_(strings.place(r.directory)).i32_(r.instance_type).i32_(r.flags).i32_(r.pvp);
    loc(r.map_name);
    records.i32_(r.area_table_id);
    loc(r.map_description0);
    loc(r.map_description1);
    records.i32_(r.loading_screen_id).f32_(r.minimap_icon_scale).i32_(r.corpse_map_id);
    records.f32_(r.corpse[0]).f32_(r.corpse[1]).i32_(r.time_of_day_override).i32_(r.expansion_id);
    records.i32_(r.raid_offset).i32_(r.max_players);
  }
  // The string block is complete only after the last record has been written, so the file is
  // assembled here.
  f.file = wdbc(n, 66, 264, records.data, strings.bytes.data).data;
  return f;
}

inline std::vector<MapRecordShadowlands> shadowlands_records(u32 n) {
  std::vector<MapRecordShadowlands> out(n);
  for (u32 i = 0; i < n; ++i) {
    auto& r = out[i];
    // Ids run 100, 103, 106 and so on, so a position does not give an id. They rise with i, which
    // lets front() and back() stand for the smallest and largest id.
    r.id = static_cast<i32>(100 + 3 * i);
    r.directory = "Expansion" + std::to_string(i % 11) + "/Map" + std::to_string(i);
    r.map_name = "Map number " + std::to_string(i);
    r.map_description0 = i % 3 ? "" : "Horde";
    r.map_description1 = i % 3 ? "" : "Alliance";
    r.pvp_short_description = i % 7 ? "" : "Capture the flag";
    r.pvp_long_description = i % 7 ? "" : "Capture the enemy flag three times";
    r.corpse = {static_cast<float>(i) * 0.5f, -static_cast<float>(i)};
    r.map_type = static_cast<u8>(i % 5);
    r.instance_type = static_cast<i8>(static_cast<int>(i % 6) - 1);
    r.expansion_id = static_cast<u8>(i % 11);
    // The cast wraps modulo 65536: i = 9363 gives 65541, kept as 5. The bytes are made from the
    // wrapped value, so file and record agree.
    r.area_table_id = static_cast<u16>(i * 7);
    r.loading_screen_id = static_cast<i16>(i % 3000);
    // All but every fiftieth record hold -1, so in a table of more than two records -1 becomes the
    // common default and just the others need entries. cosmetic_parent_map_id is -1 throughout and
    // needs none.
    r.time_of_day_override = static_cast<i16>(i % 50 ? -1 : static_cast<int>(i % 1440));
    r.parent_map_id = static_cast<i16>(i % 2 ? -1 : static_cast<int>(i % 900));
    r.cosmetic_parent_map_id = -1;
    r.time_offset = static_cast<u8>(i % 24);
    r.minimap_icon_scale = 1.0f + static_cast<float>(i % 4);
    r.corpse_map_id = static_cast<i16>(i % 1000);
    r.max_players = static_cast<u8>(i % 41);
    r.wind_settings_id = static_cast<i16>(i % 13 ? 0 : static_cast<int>(i % 17));
    r.zmp_file_data_id = static_cast<i32>(1000000 + i);
    r.wdt_file_data_id = static_cast<i32>(2000000 + i);
    // The elements cycle by 7, 3 and 2, so there are at most 42 distinct triples for the pallet
    // array, however large n is.
    r.flags = {static_cast<i32>((i % 7) << 8), static_cast<i32>(i % 3), -static_cast<i32>(i % 2)};
  }
  return out;
}

// One inline field of the 9.2.7 layout: its storage, and each record's
// element values as the 32 or 64 bits a writer stores (signed values
// sign-extended, floats as their bits).
struct FieldValues {
  enum Kind { Text, Number } kind = Number;
  u32 storage = 0;  // 0 none, 1 bitpacked, 2 common, 3 pallet, 4 pallet array, 5 bitpacked signed
  u32 count = 1;
  u32 column_bits = 32;
  std::vector<i64> values;  // count per record
  std::vector<const std::string*> texts;
};

// `copies` more records repeat records of the first n under ids from
// 10,000,000 on, as copy-table entries; a reader gives them after the others.
inline TableFixture<MapRecordShadowlands> shadowlands_map(u32 n, u32 copies = 0) {
  using namespace ostrel::test::dbfix;
  TableFixture<MapRecordShadowlands> f{{}, shadowlands_records(n)};
  const auto& recs = f.records;  // the first n until the copies are added at the end
  // The index is the column's position in the file. The calls below must fill all 23 slots, 0 to 5
  // as text and 6 to 22 as numbers.
  std::vector<FieldValues> fields(23);
  auto text = [&](std::size_t j, std::string MapRecordShadowlands::*m) {
    fields[j].kind = FieldValues::Text;
    // These point into f.records and hold only while that vector does not reallocate, so no record
    // may be added before the last text cell is written.
    for (const auto& r : recs) fields[j].texts.push_back(&(r.*m));
  };
  text(0, &MapRecordShadowlands::directory);
  text(1, &MapRecordShadowlands::map_name);
  text(2, &MapRecordShadowlands::map_description0);
  text(3, &MapRecordShadowlands::map_description1);
  text(4, &MapRecordShadowlands::pvp_short_description);
  text(5, &MapRecordShadowlands::pvp_long_description);
  // Going through u32 widens the bits with zeros, so -1.0f becomes 0xBF800000 with no sign
  // extension above it.
  auto bits_of = [](float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return static_cast<i64>(b);
  };
  auto number = [&](std::size_t j, u32 storage, u32 column_bits, auto get) {
    FieldValues& v = fields[j];
    v.storage = storage;
    v.column_bits = column_bits;
    for (const auto& r : recs) get(r, v.values);
    // The element count follows from what get pushed: 2 for corpse, 3 for flags, 1 for the rest.
    // It needs at least one record, and the same number of elements from each.
    v.count = static_cast<u32>(v.values.size() / recs.size());
  };
  using R = MapRecordShadowlands;
  using V = std::vector<i64>;
  number(6, 0, 32, [&](const R& r, V& o) { o.push_back(bits_of(r.corpse[0])), o.push_back(bits_of(r.corpse[1])); });
  number(7, 3, 8, [](const R& r, V& o) { o.push_back(r.map_type); });
  number(8, 5, 8, [](const R& r, V& o) { o.push_back(r.instance_type); });
  number(9, 3, 8, [](const R& r, V& o) { o.push_back(r.expansion_id); });
  number(10, 1, 16, [](const R& r, V& o) { o.push_back(r.area_table_id); });
  number(11, 5, 16, [](const R& r, V& o) { o.push_back(r.loading_screen_id); });
  number(12, 2, 16, [](const R& r, V& o) { o.push_back(r.time_of_day_override); });
  number(13, 5, 16, [](const R& r, V& o) { o.push_back(r.parent_map_id); });
  number(14, 2, 16, [](const R& r, V& o) { o.push_back(r.cosmetic_parent_map_id); });
  number(15, 1, 8, [](const R& r, V& o) { o.push_back(r.time_offset); });
  number(16, 3, 32, [&](const R& r, V& o) { o.push_back(bits_of(r.minimap_icon_scale)); });
  number(17, 5, 16, [](const R& r, V& o) { o.push_back(r.corpse_map_id); });
  number(18, 1, 8, [](const R& r, V& o) { o.push_back(r.max_players); });
  number(19, 2, 16, [](const R& r, V& o) { o.push_back(r.wind_settings_id); });
  number(20, 5, 32, [](const R& r, V& o) { o.push_back(r.zmp_file_data_id); });
  number(21, 5, 32, [](const R& r, V& o) { o.push_back(r.wdt_file_data_id); });
  number(22, 4, 32, [](const R& r, V& o) {
    for (i32 v : r.flags) o.push_back(v);
  });

  // Widths, pallets and common blocks, by the format's rules.
  struct Placed {
    u32 offset_bits = 0, bits = 32;
    std::vector<u32> pallet;
    std::vector<u32> index;  // per record: its tuple in the pallet
    u32 common_default = 0;
    std::vector<std::pair<u32, u32>> common;
  };
  std::vector<Placed> placed(fields.size());
  // Finds the smallest two's complement width that holds v: 4 needs 4 bits because 3 bits stop at
  // 3, while 0 and -1 fit in one.
  auto signed_width = [](i64 v) {
    for (u32 w = 1; w < 64; ++w)
      if (v >= -(i64{1} << (w - 1)) && v < (i64{1} << (w - 1))) return w;
    return 64u;
  };
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const FieldValues& v = fields[j];
    Placed& p = placed[j];
    if (v.storage == 1 || v.storage == 5) {
      // Both bounds start at 0, so zero always fits. With full cycles, instance_type spans -1 to 4
      // and takes the larger of 1 and 4 bits, and time_offset reaches 23 and takes 5 unsigned
      // bits.
      i64 lo = 0, hi = 0;
      for (i64 x : v.values) lo = std::min(lo, x), hi = std::max(hi, x);
      p.bits = v.storage == 5 ? std::max(signed_width(lo), signed_width(hi))
                              : std::max<u32>(1, static_cast<u32>(std::bit_width(static_cast<u64>(hi))));
      p.bits = std::min(p.bits, v.column_bits);
    } else if (v.storage == 3 || v.storage == 4) {
      // Records with equal tuples share one pallet entry, found by the raw bytes of its elements.
      // Indexes follow first appearance and count tuples, not cells: tuple 2 of flags starts at
      // pallet cell 6.
      std::unordered_map<std::string, u32> seen;
      for (u32 i = 0; i < n; ++i) {
        std::string key;
        for (u32 e = 0; e < v.count; ++e) {
          const u32 x = static_cast<u32>(v.values[std::size_t(i) * v.count + e]);
          key.append(reinterpret_cast<const char*>(&x), 4);
        }
        auto [it, fresh] = seen.try_emplace(key, static_cast<u32>(seen.size()));
        if (fresh)
          for (u32 e = 0; e < v.count; ++e) p.pallet.push_back(static_cast<u32>(v.values[std::size_t(i) * v.count + e]));
        p.index.push_back(it->second);
      }
      // The width is taken from the number of entries, so 4 icon scales use 3 bits and 11
      // expansions use 4.
      p.bits = static_cast<u32>(std::bit_width(seen.size()));
    } else if (v.storage == 2) {
      std::unordered_map<u32, u32> frequency;
      for (i64 x : v.values) ++frequency[static_cast<u32>(x)];
      u32 best = 0;
      // The map's iteration order is unspecified, so a tie goes to the smaller unsigned value to
      // keep the output the same everywhere. -1 counts as 0xFFFFFFFF here and loses a tie against
      // 0.
      for (auto [value, count] : frequency)
        if (count > best || (count == best && value < p.common_default)) best = count, p.common_default = value;
      for (u32 i = 0; i < n; ++i)
        if (static_cast<u32>(v.values[i]) != p.common_default)
          p.common.emplace_back(static_cast<u32>(recs[i].id), static_cast<u32>(v.values[i]));
      // Entries are keyed by record id, not by position, and stored in ascending id order.
      std::sort(p.common.begin(), p.common.end());
      p.bits = 0;
    }
  }
  // Fields lie end to end in bits, with unpacked ones starting on a byte. The strings take bits 0
  // to 191 and corpse 192 to 255, so map_type opens the packed part at bit 256 and first_packed is
  // 32. A pallet field takes one index whatever its count, and a common field takes no room.
  u32 pos = 0, first_packed = 0;
  bool packed_seen = false;
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const u32 storage = fields[j].storage;
    Placed& p = placed[j];
    if (storage == 0) pos = (pos + 7) / 8 * 8;
    p.offset_bits = pos;
    if (storage == 0 || storage == 1 || storage == 5) pos += p.bits * fields[j].count;
    if (storage == 3 || storage == 4) pos += p.bits;
    if (!packed_seen && storage != 0 && storage != 2) first_packed = p.offset_bits / 8, packed_seen = true;
  }
  const u32 record_size = (pos + 7) / 8;

  Wdc w;
  w.magic = 0x33434457;  // "WDC3"
  w.record_size = record_size;
  w.flags = 4;
  w.table_hash = 0xD9C4F2E1;
  w.layout_hash = 0x7B3C1A52;
  w.min_id = static_cast<u32>(recs.front().id);
  // With copies the last copy has the largest id: 3 copies give 10000002. This relies on the
  // original ids staying below 10,000,000.
  w.max_id = copies ? 10000000 + copies - 1 : static_cast<u32>(recs.back().id);
  w.bitpacked_data_offset = first_packed;
  w.field_sizes.emplace();
  for (std::size_t j = 0; j < fields.size(); ++j) {
    const FieldValues& v = fields[j];
    const Placed& p = placed[j];
    // Counted from the start of the packed part. For the fields before it the subtraction wraps,
    // but the unpacked case does not use the result.
    const u32 packed_offset = p.offset_bits - 8 * first_packed;
    Storage s;
    s.offset_bits = static_cast<u16>(p.offset_bits);
    s.type = v.storage;
    switch (v.storage) {
      case 0: s.size_bits = static_cast<u16>(p.bits * v.count); break;
      case 1:
      case 5: s = Storage{s.offset_bits, static_cast<u16>(p.bits * v.count), 0, v.storage, packed_offset, p.bits * v.count, 0}; break;
      case 2: s.additional_data_size = static_cast<u32>(8 * p.common.size()), s.val1 = p.common_default; break;
      default:
        s = Storage{s.offset_bits, static_cast<u16>(p.bits), static_cast<u32>(4 * p.pallet.size()), v.storage,
                    packed_offset, p.bits, v.storage == 4 ? v.count : 0};
        break;
    }
    w.storage.push_back(s);
    // Holds how far the width falls short of 32: a 5-bit field gives 27 and a common field 32,
    // while unpacked and pallet fields give 0.
    w.field_sizes->push_back(static_cast<i16>(v.storage == 1 || v.storage == 2 || v.storage == 5 ? 32 - p.bits : 0));
  }
  // Blocks are joined in field order, so a field's block is found by adding up the
  // additional_data_size of earlier fields of its kind.
  for (const auto& p : placed) w.pallet.insert(w.pallet.end(), p.pallet.begin(), p.pallet.end());
  for (const auto& p : placed) w.common.insert(w.common.end(), p.common.begin(), p.common.end());

  // Sums all that precedes the records. The two headers and 23 field descriptions come to 72 + 40
  // + 644 = 756 bytes, before 8 per common entry and 4 per pallet cell.
  const u64 records_offset = 72 + 40 + 28 * fields.size() + 8 * w.common.size() + 4 * w.pallet.size();
  const u64 strings_offset = records_offset + u64(record_size) * n;
  Section s;
  s.record_count = n;
  s.records.reserve(std::size_t(record_size) * n);
  StringTable strings;
  for (u32 i = 0; i < n; ++i) {
    BitRecord rec(record_size);
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const FieldValues& v = fields[j];
      const Placed& p = placed[j];
      if (v.kind == FieldValues::Text) {
        // The cell stores the distance from itself to the text, not the offset in the block. With
        // n = 2 and 60-byte records, the cell at byte 4 of record 1 with o = 10 holds 120 + 10 - 4
        // - 60 = 66.
        const u32 o = strings.place(*v.texts[i]);
        rec.put(p.offset_bits, 32,
                static_cast<u32>(strings_offset + o - p.offset_bits / 8 - (records_offset + u64(i) * record_size)));
        continue;
      }
      switch (v.storage) {
        case 2: break;
        case 3:
        case 4: rec.put(p.offset_bits, p.bits, p.index[i]); break;
        default:
          for (u32 e = 0; e < v.count; ++e) {
            const u64 x = static_cast<u64>(v.values[std::size_t(i) * v.count + e]);
            // The mask drops the extended sign bits, so -1 in 4 bits is stored as 1111. The test
            // for 64 avoids a shift by the full width, which is undefined.
            rec.put(p.offset_bits + p.bits * e, p.bits, p.bits >= 64 ? x : x & ((u64{1} << p.bits) - 1));
          }
      }
    }
    s.records.insert(s.records.end(), rec.data.begin(), rec.data.end());
    s.id_list.push_back(static_cast<u32>(recs[i].id));
  }
  s.strings = std::move(strings.bytes.data);
  // The text pointers are no longer needed, so the strings may move now. recs refers to the vector
  // itself and sources stay below n, so originals can still be read while copies are appended.
  f.records.reserve(std::size_t(n) + copies);
  for (u32 c = 0; c < copies; ++c) {
    // The stride scatters the sources: with n = 1000 the first three copies repeat records 0, 919
    // and 838.
    const u32 source = (c * 7919) % n;
    s.copy_table.emplace_back(10000000 + c, static_cast<u32>(recs[source].id));
    // The expected copy differs from its source in the id alone. Copy ids have no common entries,
    // so a reader must give the source's values for those columns.
    MapRecordShadowlands copy = recs[source];
    copy.id = static_cast<i32>(10000000 + c);
    f.records.push_back(std::move(copy));
  }
  w.sections.push_back(std::move(s));
  f.file = wdc(w).data;
  return f;
}

}  // namespace ostrel::bench
