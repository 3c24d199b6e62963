/*
 * Checks that a root WDT entity survives reading and writing byte for byte in three era layouts.
 * The helpers build small payloads and one full image; parsed turns an image into an entity, the
 * tests inspect or edit it, and written turns it back into bytes. The journal links both
 * directions: reading adds one entry per chunk, holding the member slot it filled or -1 if the
 * chunk was kept raw, and writing replays those entries. An entity built from scratch is written
 * in a fixed order instead.
 */
#include <gtest/gtest.h>

#include "formats/wdt/wdt_root.h"
#include "support/bytes.h"
#include "wdt/chunk_list.h"
#include "wdt/entity_io.h"

using namespace ostrel;
using namespace ostrel::formats;
using ostrel::test::Bytes;
using ostrel::test::chunk_ids;
using ostrel::test::parsed;
using ostrel::test::written;

namespace {

using RootVanilla = wdt::root::detail::WDTRoot<versions::vanilla>;
using RootBfa = wdt::root::detail::WDTRoot<versions::bfa>;
using RootSl = wdt::root::detail::WDTRoot<versions::shadowlands>;

Bytes u32_payload(u32 v) { return Bytes().u32(v); }

// Eight consecutive words fill the 32-byte MPHD, so a field's value tells which word it was read
// from: with first = 0x200 the last word is 0x207.
Bytes header_payload(u32 first) {
  Bytes b;
  for (u32 i = 0; i < 8; ++i) b.u32(first + i);
  return b;
}

// A record is two u32 words, 8 bytes. The first word repeats the pattern 1, 0, 0, so the table is
// not uniform and a shifted record shows up in the byte comparison.
Bytes tiles_payload(std::size_t n) {
  Bytes b;
  for (std::size_t i = 0; i < n; ++i) b.u32(i % 3 == 0 ? 1 : 0).u32(0);
  return b;
}

// 4 + 4 + 56 bytes make exactly one 64-byte MODF record with the id as its second word. Another
// total would be refused as not a multiple of the element size.
Bytes placement_payload(u32 unique_id) {
  Bytes b;
  b.u32(0).u32(unique_id).zeros(56);
  return b;
}

// Every chunk of the format, an unknown one, a repeated MAIN and trailing
// bytes, in an unusual order; each era rewrites it byte for byte.
Bytes full_file() {
  Bytes b;
  // Two 32-byte records. Putting this chunk ahead of MVER shows that reading does not depend on
  // MVER coming first.
  b.chunk_reversed("MAID", Bytes().zeros(32 * 2));
  b.chunk_reversed("MVER", u32_payload(18));
  b.chunk_reversed("XXXX", Bytes().text("kept"));
  b.chunk_reversed("MPHD", header_payload(0x200));
  b.chunk_reversed("MAIN", tiles_payload(4096));
  b.chunk_reversed("MANM", Bytes().bytes({9, 8, 7}));
  b.chunk_reversed("MWMO", Bytes().text("world\\wmo\\a.wmo").zeros(1));
  b.chunk_reversed("MODF", placement_payload(77));
  // The repeat has 2 records against 4096 in the first MAIN, so a reader that let the later chunk
  // win would fail the tile count check.
  b.chunk_reversed("MAIN", tiles_payload(2));
  // Two bytes are too few for the 8-byte chunk header, so they can only be a tail and not the
  // start of another chunk.
  b.bytes({0xAA, 0xBB});
  return b;
}

}  // namespace

TEST(WdtRoot, FullFileRewritesPerEraWithItsSlots) {
  const Bytes file = full_file();
  // Reduces the journal to its slot numbers, in file order. It is generic because each era's root
  // is a separate type.
  auto slots = [](const auto& r) {
    std::vector<i32> s;
    for (const auto& e : r.journal) s.push_back(e.member);
    return s;
  };
  {
    auto r = parsed<RootVanilla>(file);
    EXPECT_EQ(r.tiles.size(), 4096u);
    EXPECT_EQ(r.header.flags, 0x200u);
    EXPECT_EQ(r.header.something, 0x201u);
    // The older header names just its first two words, so unused[5] is word 7, which
    // header_payload set to 0x200 + 7. The next era reads the same word as pd4_fdid.
    EXPECT_EQ(r.header.unused[5], 0x207u);
    EXPECT_EQ(r.global_wmo_name.entries().at(0).value, "world\\wmo\\a.wmo");
    ASSERT_EQ(r.global_wmo.size(), 1u);
    EXPECT_EQ(r.global_wmo[0].unique_id, 77u);
    // MAID and MANM are not of this era; the second MAIN is a copy.
    EXPECT_EQ(slots(r), (std::vector<i32>{-1, 3, -1, 4, 5, -1, 6, 7, -1}));
    // The four raw chunks are MAID, XXXX, MANM and the second MAIN, one for each -1 in the slots
    // above.
    EXPECT_EQ(r.unknown.size(), 4u);
    EXPECT_EQ(written(r), file.data);
  }
  {
    auto r = parsed<RootBfa>(file);
    EXPECT_EQ(r.map_fdids.size(), 2u);
    EXPECT_EQ(r.header.lgt_fdid, 0x201u);
    EXPECT_EQ(r.header.pd4_fdid, 0x207u);
    // MAID is now a member and takes slot 3, which moves MVER from 3 to 4 and the later members up
    // by one. Slot numbers therefore mean something only within one era.
    EXPECT_EQ(slots(r), (std::vector<i32>{3, 4, -1, 5, 6, -1, 7, 8, -1}));
    EXPECT_EQ(written(r), file.data);
  }
  {
    auto r = parsed<RootSl>(file);
    EXPECT_EQ(r.map_anima.bytes, test::to_bytes({9, 8, 7}));
    // MANM takes slot 4 and pushes MVER to 5, although a fresh entity writes MANM last. The slot
    // number is an identity, not a position in the output.
    EXPECT_EQ(slots(r), (std::vector<i32>{3, 5, -1, 6, 7, 4, 8, 9, -1}));
    EXPECT_EQ(r.trailing, test::to_bytes({0xAA, 0xBB}));
    EXPECT_EQ(written(r), file.data);
    // A copy has to carry the journal, the raw chunks and the trailing bytes as well as the
    // members, or its output would differ from the file.
    RootSl copy = r;
    EXPECT_EQ(written(copy), file.data);
  }
}

TEST(WdtRoot, DefaultsWriteTheRequiredChunksOnly) {
  Bytes want;
  // MAIN is required, so it is written even with no records. The sizes are 12 for MVER, 40 for
  // MPHD and 8 for the bare MAIN header, 60 in all.
  want.chunk_reversed("MVER", u32_payload(18)).chunk_reversed("MPHD", Bytes().zeros(32)).chunk_reversed("MAIN", Bytes());
  EXPECT_EQ(written(RootVanilla{}), want.data);
  EXPECT_EQ(written(RootBfa{}), want.data);
  EXPECT_EQ(written(RootSl{}), want.data);
  EXPECT_EQ(want.size(), 60u);
}

TEST(WdtRoot, FreshOrderPerEra) {
  RootSl sl;
  sl.map_anima.bytes = test::to_bytes({1});
  // MWMO and MAID are still empty here, and an empty optional member of a fresh entity gets no
  // chunk at all.
  sl.global_wmo.resize(1);
  EXPECT_EQ(chunk_ids(written(sl)), (std::vector<std::string>{"MVER", "MPHD", "MAIN", "MODF", "MANM"}));
  sl.global_wmo_name.add("a.wmo");
  sl.map_fdids.resize(4096);
  EXPECT_EQ(chunk_ids(written(sl)),
            (std::vector<std::string>{"MVER", "MPHD", "MAIN", "MAID", "MWMO", "MODF", "MANM"}));

  RootVanilla v;
  v.tiles.resize(4096);
  auto bytes = written(v);
  auto chunks = test::list_reversed_chunks(bytes);
  ASSERT_EQ(chunks.size(), 3u);
  // 4096 records of 8 bytes.
  EXPECT_EQ(chunks[2].size, 32768u);
}

TEST(WdtRoot, EditsKeepJournalPlacesAndAppendNewMembers) {
  Bytes file;
  file.chunk_reversed("MVER", u32_payload(18));
  file.chunk_reversed("MPHD", header_payload(0));
  file.chunk_reversed("MAIN", Bytes());
  file.chunk_reversed("MODF", placement_payload(5));
  file.chunk_reversed("MWMO", Bytes());
  file.bytes({1, 2, 3});

  // Emptied MODF keeps its place, with size 0.
  auto r = parsed<RootBfa>(file);
  // Compare the fresh case, where an empty member is left out: a journal entry keeps the chunk
  // alive. The empty MWMO counts among the five chunks for the same reason.
  r.global_wmo.clear();
  auto out = written(r);
  auto chunks = test::list_reversed_chunks(out);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_EQ(chunks[3].id, "MODF");
  EXPECT_EQ(chunks[3].size, 0u);

  // New members come after every journaled chunk and before the trailing bytes.
  Bytes bare;
  // MAIN stands before MPHD, the reverse of the fresh order, so the check below can tell a journal
  // replay from a default write.
  bare.chunk_reversed("MVER", u32_payload(18)).chunk_reversed("MAIN", Bytes()).chunk_reversed("MPHD", header_payload(0));
  bare.bytes({7});
  auto b = parsed<RootBfa>(bare);
  b.map_fdids.resize(3);
  b.global_wmo.resize(1);
  out = written(b);
  EXPECT_EQ(chunk_ids(out), (std::vector<std::string>{"MVER", "MAIN", "MPHD", "MAID", "MODF"}));
  // Each added chunk costs an 8-byte header: 3 MAID records are 96 bytes and 1 MODF record is 64.
  EXPECT_EQ(out.size(), bare.size() + 8 + 96 + 8 + 64);
  EXPECT_EQ(out.back(), std::byte{7});
}

TEST(WdtRoot, ReadErrors) {
  // Size checks run while chunks are parsed, and the search for required chunks comes after them.
  // That is why a 33-byte MAID reports its size although MVER is absent too. Absent chunks are
  // reported one at a time, in the order MVER, MPHD, MAIN. Offsets point at the chunk header: 12
  // bytes of MVER plus 40 of MPHD put MAIN at 0x34.
  struct Case {
    const char* name;
    Bytes data;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"empty", Bytes(), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"trailing only", Bytes().bytes({1, 2, 3}), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"no MPHD", Bytes().chunk_reversed("MVER", u32_payload(18)).chunk_reversed("MAIN", Bytes()),
       ErrorCode::ChunkMissing, "required chunk MPHD is absent"},
      {"no MPHD nor MAIN", Bytes().chunk_reversed("MVER", u32_payload(18)), ErrorCode::ChunkMissing,
       "required chunk MPHD is absent"},
      {"short MPHD",
       Bytes().chunk_reversed("MVER", u32_payload(18)).chunk_reversed("MPHD", Bytes().zeros(16)).chunk_reversed("MAIN", Bytes()),
       ErrorCode::ChunkSizeMismatch, "chunk MPHD at offset 0xc: size 16 != expected 32"},
      {"MAIN overrun",
       Bytes().chunk_reversed("MVER", u32_payload(18)).chunk_reversed("MPHD", header_payload(0)).text("NIAM").u32(32768).zeros(8),
       ErrorCode::ChunkTruncated, "chunk MAIN at offset 0x34: size 32768 overruns the buffer"},
      {"MAIN not whole",
       Bytes().chunk_reversed("MVER", u32_payload(18)).chunk_reversed("MAIN", Bytes().zeros(12)),
       ErrorCode::ChunkSizeMismatch, "chunk MAIN at offset 0xc: size 12 is not a multiple of the 8-byte element"},
      {"MAID not whole", Bytes().chunk_reversed("MAID", Bytes().zeros(33)), ErrorCode::ChunkSizeMismatch,
       "chunk MAID at offset 0x0: size 33 is not a multiple of the 32-byte element"},
      {"MODF not whole", Bytes().chunk_reversed("MODF", Bytes().zeros(63)), ErrorCode::ChunkSizeMismatch,
       "chunk MODF at offset 0x0: size 63 is not a multiple of the 64-byte element"},
      {"MVER short", Bytes().chunk_reversed("MVER", Bytes().zeros(2)), ErrorCode::ChunkSizeMismatch,
       "chunk MVER at offset 0x0: size 2 != expected 4"},
  };
  for (const auto& c : cases) {
    RootBfa r;
    auto res = r.read(c.data);
    ASSERT_FALSE(res) << c.name;
    EXPECT_EQ(res.error().code, c.code) << c.name;
    EXPECT_EQ(res.error().message, c.message) << c.name;
  }
  // MAID is just preserved by the era before 8.1, so it cannot fail there.
  RootVanilla v;
  EXPECT_EQ(v.read(Bytes().chunk_reversed("MAID", Bytes().zeros(33))).error().message, "required chunk MVER is absent");
}

TEST(WdtRoot, ReadReplacesPreviousContents) {
  Bytes a = full_file();
  Bytes b;
  b.chunk_reversed("MVER", u32_payload(17)).chunk_reversed("MPHD", header_payload(1)).chunk_reversed("MAIN", Bytes());
  RootSl r = parsed<RootSl>(a);
  // The second file lacks most chunks of the first, so any member, raw chunk or journal entry left
  // over would show up in the rewritten bytes.
  ASSERT_TRUE(r.read(b));
  EXPECT_EQ(r.mver, 17u);  // read does not check the version
  EXPECT_TRUE(r.unknown.empty());
  EXPECT_EQ(r.journal.size(), 3u);
  EXPECT_TRUE(r.map_anima.bytes.empty());
  EXPECT_EQ(written(r), b.data);
}

TEST(WdtRoot, ValidationRules) {
  // Empty tables are valid, so the 64*64 rule applies only once a table has records: 0 and 4096
  // pass, 4095 does not.
  EXPECT_TRUE(RootVanilla{}.validate().issues.empty());
  EXPECT_TRUE(RootSl{}.ensure_valid());

  RootVanilla v;
  v.mver = 17;
  v.tiles.resize(4095);
  v.global_wmo.resize(2);
  auto report = v.validate();
  // One pass collects all three problems in a fixed order instead of stopping at the first, while
  // ensure_valid folds them into a single error code.
  ASSERT_EQ(report.issues.size(), 3u);
  EXPECT_EQ(report.issues[0].path, "mver");
  EXPECT_EQ(report.issues[0].message, "value 17 != required 18");
  EXPECT_EQ(report.issues[1].path, "tiles");
  EXPECT_EQ(report.issues[1].message, "the MAIN table holds 4095 records, not 64*64");
  EXPECT_EQ(report.issues[2].path, "global_wmo");
  EXPECT_EQ(report.issues[2].message, "2 global WMO placements; a map has at most one");
  for (const auto& i : report.issues) EXPECT_EQ(i.severity, ValidationSeverity::error);
  EXPECT_EQ(v.ensure_valid().error().code, ErrorCode::InvalidEntityState);

  RootBfa b;
  b.tiles.resize(4096);
  b.map_fdids.resize(10);
  // One placement is the allowed maximum, so the short MAID table is the only issue expected.
  b.global_wmo.resize(1);
  report = b.validate();
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].path, "map_fdids");
  EXPECT_EQ(report.issues[0].message, "the MAID table holds 10 records, not 64*64");
  b.map_fdids.resize(4096);
  EXPECT_TRUE(b.validate().issues.empty());
}
