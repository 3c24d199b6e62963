/*
 * Audits small WDT and WDL files held in an MPQ client and compares each whole report with the
 * expected one. A report carries a success flag, the stage that failed or the reason for a skip, a
 * message, and the tags of unknown chunks. The case tables stop files at the read, parse, write
 * and compare stages, so the order of those stages is part of what is tested. The last test calls
 * rewrite_and_compare directly, with an entity whose writer is swapped for each case.
 */
#include "audit/map_files.h"
#include "audit_client.h"
#include "wdl/wdl_fixture.h"

namespace {

using namespace audit_test;
using ostrel::Expected;
using ostrel::audit::detail::rewrite_and_compare;

// Takes the buffer by value, so the source stays intact and several variants can come from one
// file. The four bytes must already exist, as nothing is resized.
ByteVec put_u32(ByteVec b, std::size_t at, u32 v) {
  std::memcpy(b.data() + at, &v, 4);
  return b;
}

TEST(AuditWdt, MainFilesRoundTripByteForByte) {
  MpqClient client;
  client.put("m/plain.wdt", main_wdt({.chunks = {{"XTRA", Bytes().u8(1)}}}));
  client.put("m/v99.wdt", main_wdt({.mver = 99}));
  client.put("m/headless.wdt", main_wdt({.mphd = false, .chunks = {{"XTRA", Bytes().u8(1)}}}));
  client.put("m/empty.wdt", {});
  ByteVec cut = main_wdt({});
  // MAIN starts at 12 (MVER) + 40 (MPHD) = 52 = 0x34 and announces 8 bytes, of which this leaves
  // 5.
  cut.resize(cut.size() - 3);
  client.put("m/cut.wdt", cut);
  FileSystem fs = client.open();

  struct Case {
    const char* path;
    RoundtripReport want;
  };
  // Version 99 still round-trips, and an empty file is a success with a skip reason, not a parse
  // failure.
  const Case cases[] = {
      {"m/plain.wdt", report(true, "", "", {"XTRA"})},
      {"m/v99.wdt", report(true, "")},
      {"m/headless.wdt", report(false, "parse", "required chunk MPHD is absent")},
      {"m/empty.wdt", report(true, "skipped:empty-file")},
      {"m/none.wdt", report(false, "read", "'m\\none.wdt' was not found in the MPQ chain")},
      {"m/cut.wdt", report(false, "parse", "chunk MAIN at offset 0x34: size 8 overruns the buffer")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Auditor::roundtrip(fs, c.path, v::wotlk), c.want);
  }
}

TEST(AuditWdl, HeightmapsRoundTripAndTheRestampShows) {
  using namespace ostrel::test;
  const ByteVec good = wdl_file({mver_chunk(), maof_table(), mare_chunk(1), maho_chunk(2)}, {3}, {0xEE, 0xEF}).data;
  // Slot 3 is therefore at 20 + 3 * 4 = 32 = 0x20, the divergence expected below.
  const std::size_t maof_slots = 12 + 8;
  // The heightmap really starts behind the 4096 slots, at 20 + 16384 = 0x4014. The writer stamps
  // that offset, so the slot's low byte differs while the file size does not.
  const ByteVec stale = put_u32(good, maof_slots + 3 * 4, 0x4000);
  // Two nonzero slots (3 and 9) now face one heightmap; two_maps is the reverse mismatch.
  const ByteVec extra_slot = put_u32(good, maof_slots + 9 * 4, 0x4000);
  const ByteVec two_maps = wdl_file({mver_chunk(), maof_table(), mare_chunk(1), mare_chunk(2)}, {3}).data;
  MpqClient client;
  client.put("m/good.wdl", good);
  client.put("m/stale.wdl", stale);
  client.put("m/extra.wdl", extra_slot);
  client.put("m/two.wdl", two_maps);
  // Seven bytes cannot hold even one 8-byte chunk header.
  client.put("m/tiny.wdl", ByteVec(7));
  client.put("m/bare.wdl", Bytes().chunk_reversed("MVER", Bytes().u32(18)).data);
  FileSystem fs = client.open();

  struct Case {
    const char* path;
    RoundtripReport want;
  };
  const Case cases[] = {
      {"m/good.wdl", report(true, "")},
      {"m/stale.wdl", report(false, "compare", "first divergence at 0x20 inside chunk MAOF (sizes 17544 vs 17544)")},
      {"m/extra.wdl", report(false, "write", "more nonzero tile_offsets slots than the 1 written heightmaps")},
      {"m/two.wdl", report(false, "write", "2 written heightmaps but only 1 nonzero tile_offsets slots")},
      {"m/tiny.wdl", report(false, "parse", "required chunk MVER is absent")},
      {"m/bare.wdl", report(false, "parse", "required chunk MAOF is absent")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Auditor::roundtrip(fs, c.path, v::wotlk), c.want);
  }

  // Releases of one era give one report.
  for (const auto& path : {"m/good.wdl", "m/stale.wdl"}) {
    EXPECT_EQ(Auditor::roundtrip(fs, path, v::shadowlands), Auditor::roundtrip(fs, path, v::dragonflight));
    for (const ClientVersion release : {v::tbc, v::cata, v::mop, v::wod})
      EXPECT_EQ(Auditor::roundtrip(fs, path, release), Auditor::roundtrip(fs, path, v::wotlk));
  }
}

// An entity whose writer does what the case asks.
struct FakeEntity : ostrel::formats::ChunkExtras {
  // Must be set before write() runs, because calling an empty std::function throws.
  std::function<Expected<ByteVec>()> writer;
  Expected<ByteVec> write() const { return writer(); }
};

TEST(AuditMapFiles, RewriteAndCompareCollectsFirstThenWritesThenCompares) {
  // MVER fills bytes 0 to 11 and the MAOF header 12 to 19, so the altered payload is at 20 = 0x14
  // of 24 bytes.
  const ByteVec file = Bytes().chunk_reversed("MVER", Bytes().u32(18)).chunk_reversed("MAOF", Bytes().u32(1)).data;
  FakeEntity entity;
  // The tag is expected in the failed case too, which proves that tags are collected before the
  // writer is called.
  entity.unknown.push_back({ostrel::formats::fourcc("XTRA"), {}});
  struct Case {
    const char* name;
    std::function<Expected<ByteVec>()> writer;
    RoundtripReport want;
  };
  const Case cases[] = {
      {"equal", [&] { return file; }, report(true, "", "", {"XTRA"})},
      {"altered", [&] { return put_u32(file, 20, 2); },
       report(false, "compare", "first divergence at 0x14 inside chunk MAOF (sizes 24 vs 24)", {"XTRA"})},
      {"failed", [] { return Expected<ByteVec>(ostrel::fail(ErrorCode::InvalidEntityState, "cannot")); },
       report(false, "write", "cannot", {"XTRA"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entity.writer = c.writer;
    RoundtripReport working;
    EXPECT_EQ(rewrite_and_compare(entity, file, working), c.want);
  }
}

}  // namespace
