/*
 * Turns plain descriptions of a table into the bytes of a file, working out most counts, sizes and
 * offsets from the vectors they hold. For the sectioned formats, wdc first adds up block sizes to
 * find where each section starts and then writes the blocks, so both passes must agree on order
 * and size. Optional members replace a derived value, which lets a test build a header that
 * disagrees with its data. header_count_fields works the other way and finds header positions in a
 * finished file.
 */
#pragma once
// Byte builders of the client-database tests: WDBC, WDB2 and WDC1/3/4/5 files
// laid out field by field, independent of the writers under test.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace ostrel::test::dbfix {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;

// Each writer casts the base's returned reference back to DbBytes, so that calls to the writers of
// both levels can be chained. The cast holds because the object is a DbBytes.
struct DbBytes : Bytes {
  // Bytes' own writers are named after the types, which hides them here.
  DbBytes& u8_(std::uint8_t v) { return static_cast<DbBytes&>(Bytes::u8(v)); }
  DbBytes& u16_(std::uint16_t v) { return static_cast<DbBytes&>(Bytes::u16(v)); }
  DbBytes& u32_(std::uint32_t v) { return static_cast<DbBytes&>(Bytes::u32(v)); }
  DbBytes& i32_(std::int32_t v) { return static_cast<DbBytes&>(Bytes::i32(v)); }
  DbBytes& f32_(float v) { return static_cast<DbBytes&>(Bytes::f32(v)); }
  // Takes the eight bytes as they lie in memory, so the low byte comes first on a little-endian
  // host.
  DbBytes& u64_(std::uint64_t v) { return static_cast<DbBytes&>(raw(&v, 8)); }
  // Adds the closing zero byte, so "ab" moves the next string's offset on by three.
  DbBytes& cstr(std::string_view s) { return static_cast<DbBytes&>(text(s).u8(0)); }
  DbBytes& add(std::span<const std::byte> b) { return static_cast<DbBytes&>(bytes(b)); }
};

inline u32 u32_at(std::span<const std::byte> b, std::size_t pos) {
  u32 v = 0;
  // Copying allows any alignment. The caller must make sure that pos + 4 lies within the bytes.
  std::memcpy(&v, b.data() + pos, 4);
  return v;
}

// One record's bits, least significant bit first.
struct BitRecord {
  // Starts out as zeros, which put relies on.
  std::vector<std::byte> data;
  explicit BitRecord(std::size_t bytes) : data(bytes) {}
  // Only sets bits and never clears them, so each bit range should be written once. For example
  // put(6, 4, 0b1011) sets bits 6, 7 and 9, which makes byte 0 0xC0 and byte 1 0x02. The range
  // must fit in data, and width must not exceed 64.
  BitRecord& put(u64 bit, u32 width, u64 value) {
    for (u32 i = 0; i < width; ++i, ++bit)
      if ((value >> i) & 1) data[bit / 8] |= std::byte(1u << (bit % 8));
    return *this;
  }
};

// ---- WDBC and WDB2

inline DbBytes wdbc(u32 record_count, u32 field_count, u32 record_size, std::span<const std::byte> records,
                    std::span<const std::byte> strings) {
  DbBytes b;
  b.text("WDBC");
  // The string size comes from the block, but the three counts are the caller's and need not match
  // the records. With the magic this header takes 20 bytes.
  b.u32_(record_count).u32_(field_count).u32_(record_size).u32_(static_cast<u32>(strings.size()));
  b.add(records).add(strings);
  return b;
}

// Nothing here is derived, not even string_block_size, so a test has to fill in values that fit
// its blocks.
struct Wdb2Header {
  u32 record_count = 0, field_count = 0, record_size = 0, string_block_size = 0, table_hash = 0, build = 0,
      timestamp = 0, min_id = 0, max_id = 0, locale = 0, copy_table_size = 0;
};

inline DbBytes wdb2(const Wdb2Header& h, std::span<const std::byte> index, std::span<const std::byte> records,
                    std::span<const std::byte> strings, std::span<const std::byte> copy_table) {
  DbBytes b;
  b.text("WDB2");
  // The list order is the file order: eleven fields after the magic make a 48-byte header.
  for (u32 v : {h.record_count, h.field_count, h.record_size, h.string_block_size, h.table_hash, h.build, h.timestamp,
                h.min_id, h.max_id, h.locale, h.copy_table_size})
    b.u32_(v);
  b.add(index).add(records).add(strings).add(copy_table);
  return b;
}

// ---- WDC

struct Storage {
  // Written out, an entry takes 2 + 2 + 5 x 4 = 24 bytes, the size the builders use for the
  // storage block.
  u16 offset_bits = 0;
  u16 size_bits = 0;
  u32 additional_data_size = 0;
  u32 type = 0;
  u32 val1 = 0, val2 = 0, val3 = 0;
};

inline Storage plain(u16 offset_bits, u16 size_bits) { return {offset_bits, size_bits, 0, 0, 0, 0, 0}; }
inline Storage packed(u16 offset_bits, u16 size_bits, u32 packed_offset_bits, bool is_signed = false) {
  // The type is 5 for signed values and 1 otherwise. The width is stored twice, as size_bits and
  // again as val2.
  return {offset_bits, size_bits, 0, is_signed ? 5u : 1u, packed_offset_bits, size_bits, 0};
}

// num_entries is passed separately, so it can disagree with the list. The header also holds the
// lowest and highest foreign id: entries (9, 0) and (4, 1) give 4 and 9, and an empty list gives 0
// and 0.
inline std::vector<std::byte> relationship_block(u32 num_entries, std::vector<std::pair<u32, u32>> entries) {
  DbBytes b;
  u32 lo = entries.empty() ? 0 : entries[0].first, hi = lo;
  for (auto [f, k] : entries) {
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  b.u32_(num_entries).u32_(lo).u32_(hi);
  for (auto [foreign, key] : entries) b.u32_(foreign).u32_(key);
  return b.data;
}

struct Section {
  // A value other than 0 marks the section as keyed, which gives it a status block in WDC4 and
  // WDC5.
  u64 key_hash = 0;
  u32 record_count = 0;               // dense records
  std::vector<std::byte> records;     // dense: record_count * record_size; sparse: the variable record data
  std::vector<std::byte> strings;
  std::vector<u32> id_list;
  u32 id_list_tail = 0;                            // zero bytes after the ids, counted in id_list_size
  std::vector<std::pair<u32, u32>> copy_table;     // new id, source id
  std::vector<std::pair<u32, u16>> offset_map;     // offset within `records`, size
  std::vector<u32> offset_map_ids;
  std::vector<std::byte> relationships;            // the whole block
  std::optional<std::vector<u32>> encrypted_ids;   // WDC4/5 status block of a keyed section
  std::optional<u32> string_table_size;            // when the header should disagree with `strings`
};

struct Wdc {
  // Written low byte first, 0x57 0x44 0x43 0x33 spells the name. wdc picks its layout from this
  // value, while wdc1 ignores it.
  u32 magic = 0x33434457;  // "WDC3"
  u32 record_size = 0;
  u32 table_hash = 0x11223344, layout_hash = 0xAABBCCDD, locale = 0;
  u32 min_id = 0, max_id = 0;
  // Bit 0 makes the records sparse. Bit 1 puts the offset map's ids before the relationships in
  // WDC4 and WDC5; WDC3 has that order regardless.
  u16 flags = 0, id_index = 0;
  std::optional<u32> field_count;  // default: storage entries
  u32 bitpacked_data_offset = 0, lookup_column_count = 0;
  std::vector<Storage> storage;
  std::vector<u32> pallet;
  std::vector<std::pair<u32, u32>> common;  // id, value
  std::vector<Section> sections;
  u32 version = 5;
  std::array<u8, 128> schema{};
  // WDC1 sparse: one entry per id from min_id to max_id (offset within the records, size); nullopt = no record.
  std::vector<std::optional<std::pair<u32, u16>>> wdc1_offset_map;
  // The `size` of each field structure, when not 32 minus the storage entry's size_bits.
  std::optional<std::vector<i16>> field_sizes;
};

// An override can claim more fields than there are storage entries; the extra ones are then
// written from an empty Storage.
inline u32 field_count_of(const Wdc& w) { return w.field_count.value_or(static_cast<u32>(w.storage.size())); }

inline void append_fields_and_storage(DbBytes& b, const Wdc& w, bool storage_too) {
  for (u32 i = 0; i < field_count_of(w); ++i) {
    const Storage s = i < w.storage.size() ? w.storage[i] : Storage{};
    // An 8-bit field stores 24 and a 64-bit one stores -32, hence the signed type. When
    // field_sizes is set it needs an entry for each field, as at() throws otherwise.
    const i16 size = w.field_sizes ? w.field_sizes->at(i) : static_cast<i16>(32 - s.size_bits);
    b.u16_(static_cast<u16>(size)).u16_(static_cast<u16>(s.offset_bits / 8));
  }
  // WDC1 keeps its storage entries further back in the file, so it stops here.
  if (!storage_too) return;
  for (const auto& s : w.storage)
    b.u16_(s.offset_bits).u16_(s.size_bits).u32_(s.additional_data_size).u32_(s.type).u32_(s.val1).u32_(s.val2).u32_(
        s.val3);
}

inline void append_pallet_and_common(DbBytes& b, const Wdc& w) {
  for (u32 v : w.pallet) b.u32_(v);
  for (auto [id, v] : w.common) b.u32_(id).u32_(v);
}

// WDC3, WDC4 and WDC5: sections laid out one after the other after the header tables.
inline DbBytes wdc(const Wdc& w) {
  // Any other magic gets the WDC4 layout: the short header, but with status blocks.
  const bool wdc5 = w.magic == 0x35434457, wdc3 = w.magic == 0x33434457;
  const bool sparse = w.flags & 1, id_list_first = wdc3 || (w.flags & 2);
  // WDC5 adds a 4-byte version and 128 bytes of schema to the 72.
  const std::size_t header = wdc5 ? 204 : 72;
  // Sums everything in front of the first section's data: 40 bytes per section header, 4 per field
  // and 24 per storage entry, then pallet and common values.
  std::size_t tables = header + 40 * w.sections.size() + 4 * field_count_of(w) + 24 * w.storage.size() +
                       4 * w.pallet.size() + 8 * w.common.size();
  if (!wdc3)
    for (const auto& s : w.sections)
      if (s.key_hash) tables += 4 + 4 * s.encrypted_ids.value_or(std::vector<u32>{}).size();
  std::vector<u32> offsets;
  std::size_t at = tables;
  for (const auto& s : w.sections) {
    offsets.push_back(static_cast<u32>(at));
    // Must match the blocks written in the last loop, or later sections start at the wrong offset.
    // It uses the real size of strings, so a string_table_size override changes the headers but
    // moves nothing.
    at += s.records.size() + s.strings.size() + 4 * s.id_list.size() + s.id_list_tail + 8 * s.copy_table.size() +
          6 * s.offset_map.size() + 4 * s.offset_map_ids.size() + s.relationships.size();
  }
  u32 total_records = 0, string_bytes = 0;
  for (const auto& s : w.sections) {
    total_records += s.record_count;
    string_bytes += s.string_table_size.value_or(static_cast<u32>(s.strings.size()));
  }
  DbBytes b;
  b.u32_(w.magic);
  if (wdc5) {
    b.u32_(w.version);
    for (u8 c : w.schema) b.u8_(c);
  }
  b.u32_(total_records).u32_(field_count_of(w)).u32_(w.record_size).u32_(string_bytes).u32_(w.table_hash);
  b.u32_(w.layout_hash).u32_(w.min_id).u32_(w.max_id).u32_(w.locale).u16_(w.flags).u16_(w.id_index);
  b.u32_(field_count_of(w)).u32_(w.bitpacked_data_offset).u32_(w.lookup_column_count);
  b.u32_(static_cast<u32>(24 * w.storage.size())).u32_(static_cast<u32>(8 * w.common.size()));
  b.u32_(static_cast<u32>(4 * w.pallet.size())).u32_(static_cast<u32>(w.sections.size()));
  for (std::size_t i = 0; i < w.sections.size(); ++i) {
    const auto& s = w.sections[i];
    b.u64_(s.key_hash).u32_(offsets[i]).u32_(s.record_count);
    b.u32_(s.string_table_size.value_or(static_cast<u32>(s.strings.size())));
    // The absolute position of the offset map, right behind the records in a sparse file: a
    // section at 300 with 50 record bytes gives 350. Strings would come between the two, so sparse
    // sections should have none.
    b.u32_(sparse ? offsets[i] + static_cast<u32>(s.records.size()) : 0);
    b.u32_(static_cast<u32>(4 * s.id_list.size() + s.id_list_tail)).u32_(static_cast<u32>(s.relationships.size()));
    // These last two are numbers of entries, while the sizes before them are in bytes.
    b.u32_(static_cast<u32>(s.offset_map.size())).u32_(static_cast<u32>(s.copy_table.size()));
  }
  append_fields_and_storage(b, w, true);
  append_pallet_and_common(b, w);
  if (!wdc3)
    for (const auto& s : w.sections) {
      // A section without a key gets no block at all, whereas a keyed one without ids still gets a
      // count of 0. The sum of tables above follows the same rule.
      if (!s.key_hash) continue;
      const auto ids = s.encrypted_ids.value_or(std::vector<u32>{});
      b.u32_(static_cast<u32>(ids.size()));
      for (u32 id : ids) b.u32_(id);
    }
  for (std::size_t i = 0; i < w.sections.size(); ++i) {
    const auto& s = w.sections[i];
    b.add(s.records).add(s.strings);
    for (u32 id : s.id_list) b.u32_(id);
    b.zeros(s.id_list_tail);
    for (auto [n, src] : s.copy_table) b.u32_(n).u32_(src);
    // Offsets are given relative to the section's records, which come first in it, so adding the
    // section start makes them absolute.
    for (auto [off, size] : s.offset_map) b.u32_(offsets[i] + off).u16_(size);
    if (id_list_first) {
      for (u32 id : s.offset_map_ids) b.u32_(id);
      b.add(s.relationships);
    } else {
      b.add(s.relationships);
      for (u32 id : s.offset_map_ids) b.u32_(id);
    }
  }
  return b;
}

// WDC1: one implicit section, sections[0].
inline DbBytes wdc1(const Wdc& w) {
  // Throws when there is no section; any after the first are ignored.
  const Section& s = w.sections.at(0);
  const bool sparse = w.flags & 1;
  // The header takes 84 bytes, so with three fields the records start at 84 + 12 = 96.
  const u32 fields_end = 84 + 4 * field_count_of(w);
  // Counts the records but not the strings, so a sparse file needs an empty string block for its
  // map to be found here.
  const u32 offset_map_offset = sparse ? fields_end + static_cast<u32>(s.records.size()) : 0;
  DbBytes b;
  b.text("WDC1");
  b.u32_(s.record_count).u32_(field_count_of(w)).u32_(w.record_size);
  b.u32_(s.string_table_size.value_or(static_cast<u32>(s.strings.size()))).u32_(w.table_hash).u32_(w.layout_hash);
  b.u32_(w.min_id).u32_(w.max_id).u32_(w.locale).u32_(static_cast<u32>(8 * s.copy_table.size()));
  b.u16_(w.flags).u16_(w.id_index).u32_(field_count_of(w)).u32_(w.bitpacked_data_offset).u32_(w.lookup_column_count);
  b.u32_(offset_map_offset).u32_(static_cast<u32>(4 * s.id_list.size())).u32_(static_cast<u32>(24 * w.storage.size()));
  b.u32_(static_cast<u32>(8 * w.common.size())).u32_(static_cast<u32>(4 * w.pallet.size()));
  b.u32_(static_cast<u32>(s.relationships.size()));
  append_fields_and_storage(b, w, false);
  b.add(s.records).add(s.strings);
  for (const auto& e : w.wdc1_offset_map) {
    // The position in the map stands for the id, so a missing record still needs its zero entry.
    // With min_id 10 the third entry is id 12.
    if (e)
      b.u32_(fields_end + e->first).u16_(e->second);
    else
      b.u32_(0).u16_(0);
  }
  for (u32 id : s.id_list) b.u32_(id);
  for (auto [n, src] : s.copy_table) b.u32_(n).u32_(src);
  for (const auto& st : w.storage)
    b.u16_(st.offset_bits).u16_(st.size_bits).u32_(st.additional_data_size).u32_(st.type).u32_(st.val1).u32_(
        st.val2).u32_(st.val3);
  append_pallet_and_common(b, w);
  b.add(s.relationships);
  return b;
}

// Byte offsets of the header's u32 fields that count or size something, for
// the hostile-input sweep (each is set to 0xFFFFFFFF in turn).
inline std::vector<std::size_t> header_count_fields(std::span<const std::byte> file) {
  // Too short to hold a magic; an unknown magic gives an empty list too.
  if (file.size() < 4) return {};
  const std::string_view magic(reinterpret_cast<const char*>(file.data()), 4);
  std::vector<std::size_t> out;
  auto range = [&](std::size_t from, std::size_t to) {
    // Stops at the end of the file, so a cut-off header yields just the positions whose four bytes
    // are there.
    for (std::size_t p = from; p + 4 <= to && p + 4 <= file.size(); p += 4) out.push_back(p);
  };
  if (magic == "WDBC") range(4, 20);
  if (magic == "WDB2") range(4, 48);
  if (magic == "WDC1") range(4, 84);
  if (magic == "WDC3" || magic == "WDC4" || magic == "WDC5") {
    // In WDC5 the version and schema come between the magic and the shared fields: 4 + 4 + 128 =
    // 136.
    const std::size_t base = magic == "WDC5" ? 136 : 4;
    range(base, base + 68);
    u32 sections = 0;
    // The section count is the last field of the header and stays 0 if the header is incomplete.
    if (file.size() >= base + 68) std::memcpy(&sections, file.data() + base + 64, 4);
    const std::size_t first = base + 68;
    // Skips the 8-byte key hash of each 40-byte section header. The size test ends the loop at the
    // file's end, however large the count is.
    for (u32 s = 0; s < sections && first + 40 * (s + 1) <= file.size(); ++s) range(first + 40 * s + 8, first + 40 * (s + 1));
  }
  return out;
}

}  // namespace ostrel::test::dbfix
