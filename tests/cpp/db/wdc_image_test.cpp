// WdcImage: the parse checks of the four flavours and the value accessors.
#include <gtest/gtest.h>

#include "db/wdc/wdc_format.h"
#include "db_tables.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;
using ostrel::db::wdc::StorageType;
using ostrel::db::wdc::WdcImage;

// Read as little-endian bytes, these spell the flavour's name: 0x33434457 is 57 44 43 33, "WDC3".
constexpr u32 WDC3 = 0x33434457, WDC4 = 0x34434457, WDC5 = 0x35434457;

// The buffer is taken by value, so the caller's valid file stays intact and can be patched again
// for the next case. The four bytes at pos must lie inside it; nothing here checks that.
std::vector<std::byte> with_u32(std::vector<std::byte> b, std::size_t pos, u32 v) {
  std::memcpy(b.data() + pos, &v, 4);
  return b;
}

// Keeps the first n bytes. An n above the current size would pad with zeros instead of cutting, so
// callers pass a smaller one.
std::vector<std::byte> cut(std::vector<std::byte> b, std::size_t n) {
  b.resize(n);
  return b;
}

// One dense section of two 4-byte records, one string, and one block of each kind.
Wdc dense_wdc(u32 magic) {
  // Records, strings, ids, copy table and relationships are all filled, so a case can enlarge the
  // size or count of one block and reach that block's check.
  Wdc w;
  w.magic = magic;
  w.record_size = 4;
  w.storage = {plain(0, 32)};
  Section s;
  s.record_count = 2;
  s.records = DbBytes().u32_(1).u32_(2).data;
  s.strings = bytes_of(std::string("\0a\0", 3));
  s.id_list = {5, 6};
  s.copy_table = {{7, 5}};
  s.relationships = relationship_block(1, {{9, 0}});
  w.sections = {s};
  return w;
}

// Flag 1 makes the section sparse: records are found through offset and size pairs, here bytes 0
// to 3 and 4 to 7, and their ids stand in a parallel list. The relationship block has no entries
// but is still present.
Wdc sparse_wdc(u32 magic) {
  Wdc w;
  w.magic = magic;
  w.flags = 1;
  w.storage = {plain(0, 32)};
  Section s;
  s.records = DbBytes().u32_(11).u32_(22).data;
  s.offset_map = {{0, 4}, {4, 4}};
  s.offset_map_ids = {1, 2};
  s.relationships = relationship_block(0, {});
  w.sections = {s};
  return w;
}

// Each case owns its bytes, which matters because a parsed image views the buffer it was given.
// The message is compared in full, so it tells which check refused the file.
struct ParseCase {
  const char* what;
  std::vector<std::byte> file;
  const char* message;
};

TEST(WdcImage, ParseChecks) {
  const auto dense1 = wdc1(dense_wdc(0)).data;
  auto sparse1 = sparse_wdc(0);
  // WDC1 has one map slot for each id from min_id to max_id, so the range 1 to 2 must match the
  // two slots given here. The section's own map and id list are cleared because that flavour does
  // not use them.
  sparse1.min_id = 1;
  sparse1.max_id = 2;
  sparse1.wdc1_offset_map = {std::pair<u32, u16>{0, 4}, std::pair<u32, u16>{4, 4}};
  sparse1.sections[0].offset_map.clear();
  sparse1.sections[0].offset_map_ids.clear();
  const auto sparse1_bytes = wdc1(sparse1).data;
  const auto dense3 = wdc(dense_wdc(WDC3)).data;
  const auto sparse3 = wdc(sparse_wdc(WDC3)).data;
  auto keyed = dense_wdc(WDC4);
  // A key hash together with an id list gives the file an encrypted-status block for the two
  // status cases.
  keyed.sections[0].key_hash = 0x1122334455667788ull;
  keyed.sections[0].encrypted_ids = std::vector<u32>{5, 6};
  const auto keyed4 = wdc(keyed).data;
  // The sum is 140, where the status block starts with its id count. Cutting at 142 leaves half of
  // that count, while patching 140 keeps the file whole but announces 2^20 ids.
  const std::size_t wdc4_status = 72 + 40 + 4 + 24;  // header, section, field, storage
  const std::size_t s0 = 72;                          // the first section header

  // The cases damage files at one place, mostly with a size far beyond the few hundred bytes
  // present. The field count 2^30 is special: times 4 bytes it is 2^32, which would wrap to 0 in
  // 32-bit arithmetic and slip past the bounds check. Offset 84 is the first byte after the WDC1
  // header, where the field structures are. Cutting 13 bytes from sparse3 removes the 12-byte
  // empty relationship block and one byte of the id list before it.
  const ParseCase cases[] = {
      {"three bytes", bytes_of("WDC"), "WDC: the file magic is not a supported WDC flavor"},
      {"WDC2", with_u32(dense3, 0, 0x32434457), "WDC: the file magic is not a supported WDC flavor"},
      {"WDC1 header", cut(dense1, 83), "WDC1: file smaller than its header"},
      {"WDC1 fields", with_u32(dense1, 8, 1u << 30), "WDC1: field structure table overruns the file"},
      {"WDC1 offset map before the fields", with_u32(sparse1_bytes, 60, 84), "WDC1: sparse offset_map_offset out of range"},
      {"WDC1 offset map past the end", with_u32(sparse1_bytes, 60, 1u << 30),
       "WDC1: sparse offset_map_offset out of range"},
      {"WDC1 offset map size", with_u32(sparse1_bytes, 32, 1u << 30), "WDC1: dense offset map overruns the file"},
      {"WDC1 records", with_u32(dense1, 4, 1u << 28), "WDC1: records+strings overrun the file"},
      {"WDC1 strings", with_u32(dense1, 16, 1u << 28), "WDC1: records+strings overrun the file"},
      {"WDC1 trailing", with_u32(dense1, 80, 1u << 20), "WDC1: trailing blocks overrun the file"},
      {"WDC3 header", cut(dense3, 71), "WDC: file smaller than its header"},
      {"WDC5 header", cut(wdc(dense_wdc(WDC5)).data, 203), "WDC: file smaller than its header"},
      {"header tables", with_u32(dense3, 68, 1u << 20), "WDC: header tables overrun the file"},
      {"pallet data", with_u32(dense3, 64, 1u << 20), "WDC: header tables overrun the file"},
      {"status count", cut(keyed4, wdc4_status + 2), "WDC: encrypted_status overruns the file"},
      {"status ids", with_u32(keyed4, wdc4_status, 1u << 20), "WDC: encrypted_status id list overruns the file"},
      {"section start", with_u32(dense3, s0 + 8, 1u << 20), "WDC: section file_offset past end"},
      {"sparse end below start", with_u32(sparse3, s0 + 20, 10), "WDC: sparse offset_records_end out of range"},
      {"sparse end past the file", with_u32(sparse3, s0 + 20, 1u << 20), "WDC: sparse offset_records_end out of range"},
      {"section records", with_u32(dense3, s0 + 12, 1u << 20), "WDC: section records+strings overrun the file"},
      {"id list", with_u32(dense3, s0 + 24, 1u << 20), "WDC: id_list overruns the file"},
      {"copy table", with_u32(dense3, s0 + 36, 1u << 20), "WDC: copy_table overruns the file"},
      {"offset map", with_u32(dense3, s0 + 32, 1u << 20), "WDC: offset_map overruns the file"},
      {"offset map ids", cut(sparse3, sparse3.size() - 13), "WDC: offset_map id list overruns the file"},
      {"relationships", with_u32(dense3, s0 + 28, 1u << 20), "WDC: relationship block overruns the file"},
      // WDC4 without flag 0x2 keeps the relationship map first.
      {"WDC4 relationships first", with_u32(wdc(dense_wdc(WDC4)).data, s0 + 28, 1u << 20),
       "WDC: relationship block overruns the file"},
      {"WDC4 ids after relationships", cut(wdc(sparse_wdc(WDC4)).data, wdc(sparse_wdc(WDC4)).size() - 1),
       "WDC: offset_map id list overruns the file"},
  };
  for (const auto& c : cases) {
    auto img = WdcImage::parse(c.file);
    ASSERT_FALSE(img) << c.what;
    EXPECT_EQ(img.error().message, c.message) << c.what;
    // Only an unknown magic has its own code; the other refusals share TableTruncated, so the
    // prefix of the expected message picks the code.
    EXPECT_EQ(img.error().code, std::string_view(c.message).starts_with("WDC: the file magic")
                                    ? ErrorCode::TableMagicUnknown
                                    : ErrorCode::TableTruncated)
        << c.what;
  }
  // The undamaged base files must parse, or the failures above could come from the builder rather
  // than from the patch.
  for (const auto* good : {&dense1, &sparse1_bytes, &dense3, &sparse3, &keyed4}) EXPECT_TRUE(WdcImage::parse(*good));
}

TEST(WdcImage, Shapes) {
  Wdc empty;
  auto bare = wdc(empty).data;
  // A header alone, with no fields or sections, is a valid file.
  ASSERT_EQ(bare.size(), 72u);
  auto img = WdcImage::parse(bare);
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->sections.empty());
  EXPECT_TRUE(img->field_relative_strings);

  // WDC1 sparse: entries without an offset are dropped, the ids kept beside them.
  auto sparse1 = sparse_wdc(0);
  sparse1.min_id = 10;
  sparse1.max_id = 12;
  // The range 10 to 12 needs three slots, and the empty one in the middle belongs to id 11. The
  // ids must be stored beside the kept entries, since position 1 now means id 12 and not 11.
  sparse1.wdc1_offset_map = {std::pair<u32, u16>{0, 4}, std::nullopt, std::pair<u32, u16>{4, 4}};
  sparse1.sections[0].offset_map.clear();
  sparse1.sections[0].offset_map_ids.clear();
  sparse1.sections[0].id_list = {10, 12};
  const auto s1_bytes = wdc1(sparse1).data;  // the image views the bytes: they outlive it
  auto s1 = WdcImage::parse(s1_bytes);
  ASSERT_TRUE(s1);
  ASSERT_EQ(s1->wdc1_offset_map.size(), 2u);
  EXPECT_EQ(s1->wdc1_offset_map_ids, (std::vector<u32>{10, 12}));
  EXPECT_EQ(s1->sections[0].header.offset_map_id_count, 2u);
  // Two kept entries of 6 bytes, a u32 offset and a u16 size, rather than the three slots in the
  // file.
  EXPECT_EQ(s1->sections[0].offset_map.size(), 12u);
  EXPECT_FALSE(s1->field_relative_strings);

  // max_id below min_id: no offset map; the id list starts at offset_map_offset.
  sparse1.min_id = 5;
  // A reversed range counts as no map at all. Computed unsigned without that test, 4 - 5 + 1 would
  // be safe only by wrapping.
  sparse1.max_id = 4;
  sparse1.wdc1_offset_map.clear();
  const auto none_bytes = wdc1(sparse1).data;
  auto none = WdcImage::parse(none_bytes);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->wdc1_offset_map.empty());
  // Reading 10, the first listed id, shows that no bytes were skipped for a map.
  EXPECT_EQ(u32_at(none->sections[0].id_list, 0), 10u);

  // 30 bytes of storage entries make one entry; WDC1 val3 bit 0 marks a signed bitpacked field.
  auto w = dense_wdc(0);
  // The last values are 1 and 2. Bit 0 is set in 1 and clear in 2, so the first field becomes
  // signed and the second stays unsigned although its value is not zero.
  w.storage = {{0, 16, 0, 1, 0, 16, 1}, {16, 16, 0, 1, 16, 16, 2}};
  auto wdc1_bytes = wdc1(w).data;
  auto two = WdcImage::parse(wdc1_bytes);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->storage[0].storage_type, StorageType::bitpacked_signed);
  EXPECT_EQ(two->storage[1].storage_type, StorageType::bitpacked);
  auto w3 = dense_wdc(WDC3);
  w3.storage = {plain(0, 32)};
  auto b3 = wdc(w3).data;
  // An entry takes 24 bytes, so 30 leaves a remainder of 6 that must be ignored. Six zero bytes
  // are inserted at 140, just after the real entry, so the file does hold the announced size.
  auto thirty = with_u32(b3, 56, 30);
  thirty.insert(thirty.begin() + 72 + 40 + 4 + 24, 6, std::byte{0});
  auto one = WdcImage::parse(thirty);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->storage.size(), 1u);
}

TEST(WdcImage, EncryptedStatusBlocks) {
  auto w = dense_wdc(WDC4);
  // Both sections have the same contents and the second alone gets a key, so its ids must land on
  // index 1 and not on the first section.
  w.sections.push_back(w.sections[0]);
  w.sections[1].key_hash = 42;
  w.sections[1].encrypted_ids = std::vector<u32>{8, 9, 10};
  const auto bytes = wdc(w).data;
  auto img = WdcImage::parse(bytes);
  ASSERT_TRUE(img) << img.error().message;
  EXPECT_TRUE(img->sections[0].encrypted_ids.empty());
  EXPECT_FALSE(img->sections[0].encrypted);
  EXPECT_EQ(img->sections[1].encrypted_ids, (std::vector<u32>{8, 9, 10}));
  EXPECT_TRUE(img->sections[1].encrypted);

  // WDC3 has no status blocks, keyed sections or not.
  auto w3 = dense_wdc(WDC3);
  w3.sections[0].key_hash = 42;
  const auto bytes3 = wdc(w3).data;
  auto img3 = WdcImage::parse(bytes3);
  ASSERT_TRUE(img3);
  EXPECT_TRUE(img3->sections[0].encrypted_ids.empty());

  // WDC4 with flag 0x2 lays its blocks out like WDC3.
  auto keyed = sparse_wdc(WDC4);
  // The sparse flag 1 has to stay set, hence the OR.
  keyed.flags |= 2;
  keyed.sections[0].relationships = relationship_block(1, {{3, 1}});
  auto as3 = sparse_wdc(WDC3);
  as3.sections[0].relationships = keyed.sections[0].relationships;
  auto a = wdc(keyed).data, b = wdc(as3).data;
  auto ia = WdcImage::parse(a), ib = WdcImage::parse(b);
  ASSERT_TRUE(ia && ib);
  // The images view two separate buffers, so the positions are compared as distances from the
  // start of each file.
  EXPECT_EQ(ia->sections[0].relationships.data() - a.data(), ib->sections[0].relationships.data() - b.data());
}

TEST(WdcImage, Accessors) {
  WdcImage img;
  // The image is put together by hand, without a file, so the accessors can meet a storage type
  // and block sizes that no builder has to produce.
  img.storage = {
      {3, 64, 0, StorageType::bitpacked, 0, 64, 0},          // 0: 64 bits at bit 3
      {0, 2, 8, StorageType::pallet, 0, 2, 0},               // 1: 2-bit index into two values
      {0, 0, 16, StorageType::common, 7, 0, 0},              // 2: default 7, ids 4 and 9
      {0, 1, 8, StorageType::pallet_array, 0, 1, 2},         // 3: one tuple of two
      {0, 0, 0, static_cast<StorageType>(9), 0, 0, 0},       // 4: unknown
  };
  const std::vector<u32> pallet{100, 200, 300, 400};
  const std::vector<std::pair<u32, u32>> common{{4, 40}, {9, 90}};
  DbBytes p, c;
  for (u32 v : pallet) p.u32_(v);
  for (auto [id, v] : common) c.u32_(id).u32_(v);
  img.pallet = p.data;
  img.common = c.data;
  // Offsets add up per kind of data. Field 3 starts at 8 because field 1 owns the first 8 pallet
  // bytes; the 16 bytes of field 2 are common data and do not move it.
  const auto offsets = img.field_additional_offsets();
  EXPECT_EQ(offsets, (std::vector<u32>{0, 0, 0, 8, 0}));

  // 64 bits starting at bit 3 end at bit 67 and touch nine bytes, one more than a single 8-byte
  // load covers. With eight bytes the result is 0, not a partial value.
  BitRecord r(9);
  r.put(3, 64, 0xF123456789ABCDEFull);
  EXPECT_EQ(img.field_raw(0, 0, 1, r.data, 0, offsets), 0xF123456789ABCDEFull);
  EXPECT_EQ(img.field_raw(0, 0, 1, std::span(r.data).first(8), 0, offsets), 0u);  // bytes past the record
  BitRecord idx(1);
  idx.put(0, 2, 1);
  EXPECT_EQ(img.field_raw(1, 0, 1, idx.data, 0, offsets), 200u);
  BitRecord past(1);
  // Index 2 would be byte 8, where 300 is stored for field 3. The limit is the field's own 8
  // bytes, not the end of the pallet.
  past.put(0, 2, 2);  // index 2: past the field's two values, inside the block of the next field
  EXPECT_EQ(img.field_raw(1, 0, 1, past.data, 0, offsets), 0u);
  // Index 1 needs bytes 4 to 7, and four bytes are left. The full pallet is put back afterwards
  // for field 3.
  img.pallet = std::span(p.data).first(4);  // the field's block passes the pallet data
  EXPECT_EQ(img.field_raw(1, 0, 1, idx.data, 0, offsets), 0u);
  img.pallet = p.data;
  // Common values are looked up by record id, so the record may be empty: id 9 finds 90, and id 5
  // is not listed and takes the default 7.
  EXPECT_EQ(img.field_raw(2, 0, 1, {}, 9, offsets), 90u);
  EXPECT_EQ(img.field_raw(2, 0, 1, {}, 5, offsets), 7u);
  BitRecord one(1);
  one.put(0, 1, 0);
  // Tuple 0, element 1 of 2: the field's block starts at byte 8 and the element lies 4 bytes on,
  // at 12, which holds 400.
  EXPECT_EQ(img.field_raw(3, 1, 2, one.data, 0, offsets), 400u);
  EXPECT_EQ(img.field_raw(4, 0, 1, one.data, 0, offsets), 0u);
  EXPECT_EQ(img.field_raw(5, 0, 1, one.data, 0, offsets), 0u);  // no such field

  EXPECT_EQ(img.elem_bit_width(0, 1), 64u);
  // The field's 64 bits are shared by the elements, so two elements get 32 bits each.
  EXPECT_EQ(img.elem_bit_width(0, 2), 32u);
  EXPECT_EQ(img.elem_bit_width(1, 1), 32u);  // pallet values are 32-bit whatever the index width
  EXPECT_EQ(img.elem_bit_width(2, 1), 32u);
  EXPECT_EQ(img.elem_bit_width(7, 1), 0u);
  // From byte 4, entry 1 x 1 + 1 = 2 lies 8 bytes further, at byte 12, again 400. The next call
  // uses the largest index and must give 0 instead of reading outside the pallet.
  EXPECT_EQ(img.pallet_value(4, 1, 1, 1), 400u);
  EXPECT_EQ(img.pallet_value(0, 0xFFFFFFFFu, 0, 32), 0u);
  EXPECT_EQ(img.common_value(0, 16, 4, 1), 40u);
  // A 16-byte block at offset 8 would end at 24, past the 16 bytes present. The default 1 comes
  // back although the pair for id 9 itself lies within the data.
  EXPECT_EQ(img.common_value(8, 16, 9, 1), 1u);  // block past the common data
}

}  // namespace
