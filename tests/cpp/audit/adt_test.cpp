/*
 * Tests the audit of terrain tiles, first through two helpers and then through Auditor::roundtrip
 * on fake MPQ and CASC clients. The audit derives the path of the map's WDT from the tile path and
 * reads that WDT before the tile, so a WDT problem decides the outcome first. The tile and its
 * split files are then read and rewritten. A report is a pass with an empty stage, a pass whose
 * stage names a skip, or a failure with its stage and message.
 */
#include "adt/adt_fixtures.h"
#include "audit/adt.h"
#include "audit_client.h"

namespace {

using namespace audit_test;
using ostrel::audit::detail::alpha_format_for;
using ostrel::audit::detail::wdt_path_for_tile;
using ostrel::formats::adt::AlphaFormat;
using adt_test::Era;

// The WDT name repeats the last directory of the tile path. The result is empty when there is no
// such directory or its name is empty, as after a leading or doubled backslash.
TEST(AuditAdt, TheWdtLiesInTheTilesMapDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"world\\maps\\azeroth\\azeroth_32_48.adt", "world\\maps\\azeroth\\azeroth.wdt"},
      {"azeroth\\azeroth_32_48.adt", "azeroth\\azeroth.wdt"},
      {"azeroth_32_48.adt", ""},
      {"\\azeroth_32_48.adt", ""},
      {"world\\\\azeroth_32_48.adt", ""},
  };
  for (const auto& [tile, wdt] : cases) EXPECT_EQ(wdt_path_for_tile(tile), wdt) << tile;
}

// Either bit 0x4 or bit 0x80 is enough for 8-bit alpha. The value 0xFFFFFF7B sets every bit except
// those two and must still give 4-bit, so no other bit may influence the choice.
TEST(AuditAdt, EightBitAlphaOnlyForBigAlphaOrHeightTexturing) {
  const std::pair<u32, AlphaFormat> cases[] = {
      {0, AlphaFormat::lowres_4bit},     {0x4, AlphaFormat::highres_8bit},       {0x80, AlphaFormat::highres_8bit},
      {0x84, AlphaFormat::highres_8bit}, {0x3, AlphaFormat::lowres_4bit},        {0xFFFFFF7B, AlphaFormat::lowres_4bit},
  };
  for (const auto& [flags, want] : cases) EXPECT_EQ(alpha_format_for(flags), want) << flags;
}

TEST(AuditAdt, OutcomesOfTheWdtAndTileReads) {
  // Each map directory sets up one state of the WDT: big has a usable one, nowdt has none, void an
  // empty one, head one without MPHD, and split a usable one beside split tiles.
  MpqClient client;
  client.put("world/maps/big/big.wdt", main_wdt({.flags = 0x4}));
  client.put("world/maps/big/big_1_1.adt", adt_test::tile_file(Era::wotlk, 0, 4, false));
  // An empty tile beside a usable WDT is a skip, whereas big_1_3.adt, which is never stored, is a
  // read failure.
  client.put("world/maps/big/big_1_2.adt", {});
  client.put("world/maps/nowdt/nowdt_1_1.adt", adt_test::tile_file(Era::wotlk, 0, 4, false));
  client.put("world/maps/void/void.wdt", {});
  client.put("world/maps/void/void_1_1.adt", adt_test::tile_file(Era::wotlk, 0, 4, false));
  client.put("world/maps/head/head.wdt", main_wdt({.mphd = false}));
  client.put("world/maps/head/head_1_1.adt", adt_test::tile_file(Era::wotlk, 0, 4, false));
  client.put("world/maps/split/split.wdt", main_wdt({}));
  // This root has no _tex0 or _obj0 beside it and must pass all the same; split_1_2 is the tile
  // with both companions.
  client.put("world/maps/split/split_1_1.adt", adt_test::tile_file(Era::cata, 1, 4, false));
  client.put("world/maps/split/split_1_2.adt", adt_test::tile_file(Era::cata, 1, 4, false));
  client.put("world/maps/split/split_1_2_tex0.adt", adt_test::tile_file(Era::cata, 2, 4, false));
  client.put("world/maps/split/split_1_2_obj0.adt", adt_test::tile_file(Era::cata, 3, 4, false));
  FileSystem fs = client.open();

  struct Case {
    const char* path;
    ClientVersion version;
    RoundtripReport want;
  };
  // The nowdt_9_9.adt row names a tile that was never stored. It still reports the missing WDT,
  // which shows that the WDT is looked up before the tile.
  const Case cases[] = {
      {"big_1_1.adt", v::wotlk,
       report(false, "wdt locate", "the tile path has no map directory to derive the WDT from")},
      {"world/maps/big/big_1_1.adt", v::wotlk, report(true, "")},
      {"world/maps/big/big_1_2.adt", v::wotlk, report(true, "skipped:empty-file")},
      {"world/maps/big/big_1_3.adt", v::wotlk,
       report(false, "read", "'world\\maps\\big\\big_1_3.adt' was not found in the MPQ chain")},
      {"world/maps/nowdt/nowdt_1_1.adt", v::wotlk, report(true, "skipped:no-map-wdt")},
      {"world/maps/nowdt/nowdt_9_9.adt", v::wotlk, report(true, "skipped:no-map-wdt")},
      {"world/maps/void/void_1_1.adt", v::wotlk, report(true, "skipped:no-map-wdt")},
      {"world/maps/head/head_1_1.adt", v::wotlk,
       report(false, "wdt parse", "world\\maps\\head\\head.wdt: required chunk MPHD is absent")},
      {"world/maps/split/split_1_1.adt", v::cata, report(true, "")},
      {"world/maps/split/split_1_2.adt", v::cata, report(true, "")},
      {"world/maps/split/split_1_2.adt", v::mop, report(true, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Auditor::roundtrip(fs, c.path, c.version), c.want);
  }

  // The move leaves fs without its storage, and fs is what the next audit uses. This must come
  // after the loop, which needs fs open. The error names the WDT because that is the first file
  // read.
  FileSystem closed = std::move(fs);
  EXPECT_EQ(Auditor::roundtrip(fs, "world/maps/big/big_1_1.adt", v::wotlk),
            report(false, "wdt read", "world\\maps\\big\\big.wdt: the filesystem is closed"));
}

// One encrypted part is enough to skip a whole tile, be it the root, _tex0 or _obj1. The _lod file
// of the fourth tile is 13 arbitrary bytes and must not fail the audit, so its content cannot be
// parsed as chunks.
TEST(AuditAdt, EncryptedSplitFilesSkipAndRawOnesNeverFail) {
  const auto root = adt_test::tile_file(Era::bfa, 1, 2, false);
  const auto tex = adt_test::tile_file(Era::bfa, 2, 2, false);
  const auto obj = adt_test::tile_file(Era::bfa, 3, 2, false);
  CascClient client({
      {100, "world/maps/c/c.wdt", main_wdt({})},
      {110, "world/maps/c/c_1_1.adt", sealed(110), true},
      {120, "world/maps/c/c_1_2.adt", root},
      {121, "world/maps/c/c_1_2_tex0.adt", sealed(121), true},
      {130, "world/maps/c/c_1_3.adt", root},
      {131, "world/maps/c/c_1_3_obj1.adt", sealed(131), true},
      {140, "world/maps/c/c_1_4.adt", root},
      {141, "world/maps/c/c_1_4_tex0.adt", tex},
      {142, "world/maps/c/c_1_4_obj0.adt", obj},
      {143, "world/maps/c/c_1_4_lod.adt", ByteVec(13, std::byte{0xEE})},
  });
  FileSystem fs = client.open();
  for (const char* path : {"world/maps/c/c_1_1.adt", "world/maps/c/c_1_2.adt", "world/maps/c/c_1_3.adt"})
    EXPECT_EQ(Auditor::roundtrip(fs, path, v::shadowlands), report(true, "skipped:encrypted")) << path;
  EXPECT_EQ(Auditor::roundtrip(fs, "world/maps/c/c_1_4.adt", v::shadowlands), report(true, ""));
  // No stored file or listfile row has this path, so opening by name fails. That is a read failure
  // and not a skip, unlike the encrypted tiles.
  EXPECT_EQ(Auditor::roundtrip(fs, "world/maps/c/c_1_5.adt", v::shadowlands),
            report(false, "read",
                   "'world/maps/c/c_1_5.adt' could not be opened by name \u2014 this client's root manifest likely "
                   "has no name hashes; resolve the path through a listfile"));
}

// The rewrite of a tile keeps only what the tile models: the audit names
// every chunk of a file as read that its rewrite lost, and fails the tile
// when those held bytes. A file that is not a tile fails at its read.
TEST(AuditAdt, ChunksTheRewriteLosesAreNamedAndFailTheTile) {
  using adt_test::chunk;
  // A clean tile with one more chunk after its own, where the trailing
  // bytes were.
  auto with = [](adt_test::Bytes file, std::string_view id, std::size_t size) {
    // Cutting the last three bytes makes the added chunk start right where the file's own chunks
    // end. The file is taken by value, so clean_mono stays unchanged for the other tiles built
    // from it.
    file.resize(file.size() - 3);
    return adt_test::cat({file, chunk(id, adt_test::Bytes(size, std::byte{7}))});
  };
  const auto clean_mono = adt_test::tile_file(Era::wotlk, 0, 2, false);
  MpqClient client;
  client.put("world/maps/m/m.wdt", main_wdt({}));
  // The loss is counted in payload bytes: this chunk is reported as 4 bytes, without its header.
  // That is why the empty chunk of m_1_3.adt counts as no loss and passes.
  client.put("world/maps/m/m_1_1.adt", with(clean_mono, "ZZZZ", 4));
  // Leaving out the last argument yields a file with extra chunks the tile does not model. The
  // message folds repeats into "MCXX x2", while the chunk list keeps one entry per occurrence.
  client.put("world/maps/m/m_1_2.adt", adt_test::tile_file(Era::wotlk, 0, 2));
  client.put("world/maps/m/m_1_3.adt", with(clean_mono, "ZZZZ", 0));
  client.put("world/maps/m/m_1_4.adt", with(clean_mono, "MTXF", 8));
  // Well-formed chunks alone do not make a tile: without MHDR the audit stops at the read stage
  // and never reaches the comparison of chunks.
  client.put("world/maps/m/m_1_5.adt",
             adt_test::cat({chunk("MVER", adt_test::Builder().u32(18)), chunk("MAOF", adt_test::Bytes(64 * 64 * 4)),
                            chunk("MARE", adt_test::Bytes(1090))}));
  client.put("world/maps/s/s.wdt", main_wdt({}));
  client.put("world/maps/s/s_1_1.adt", adt_test::tile_file(Era::cata, 1, 2, false));
  // The stage of a loss in a split file carries that file's suffix, here "lost chunks (_tex0)".
  client.put("world/maps/s/s_1_1_tex0.adt", with(adt_test::tile_file(Era::cata, 2, 2, false), "YYYY", 2));
  client.put("world/maps/s/s_1_1_obj0.adt", adt_test::tile_file(Era::cata, 3, 2, false));
  // These bytes and the _lod bytes below form no chunks. The expected report names only YYYY from
  // _tex0, so neither file may add a finding.
  client.put("world/maps/s/s_1_1_obj1.adt", adt_test::Bytes(9, std::byte{1}));
  client.put("world/maps/s/s_1_1_lod.adt", adt_test::Bytes(5, std::byte{2}));
  FileSystem fs = client.open();

  struct Case {
    const char* path;
    ClientVersion version;
    RoundtripReport want;
  };
  const Case cases[] = {
      {"world/maps/m/m_1_1.adt", v::wotlk,
       report(false, "lost chunks", "the rewrite loses 4 bytes of the file's chunks: ZZZZ", {"ZZZZ"})},
      {"world/maps/m/m_1_2.adt", v::wotlk,
       report(false, "lost chunks", "the rewrite loses 29 bytes of the file's chunks: MZZZ, MCXX x2",
              {"MZZZ", "MCXX", "MCXX"})},
      // An empty chunk loses no bytes; it is named all the same.
      {"world/maps/m/m_1_3.adt", v::wotlk, report(true, "", "", {"ZZZZ"})},
      // A second MTXF: the tile keeps one.
      {"world/maps/m/m_1_4.adt", v::wotlk,
       report(false, "lost chunks", "the rewrite loses 8 bytes of the file's chunks: MTXF", {"MTXF"})},
      {"world/maps/m/m_1_5.adt", v::wotlk, report(false, "read", "the file is no terrain tile: it holds no MHDR chunk")},
      {"world/maps/s/s_1_1.adt", v::cata,
       report(false, "lost chunks (_tex0)", "the rewrite loses 2 bytes of the file's chunks: YYYY", {"YYYY"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Auditor::roundtrip(fs, c.path, c.version), c.want);
  }
}

}  // namespace
