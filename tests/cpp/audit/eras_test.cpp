// Every versioned driver under each of the eleven releases, the era it
// picked shown by the chunks that era does not model.
#include "adt/adt_fixtures.h"
#include "audit_client.h"
#include "m2/model_files_fixtures.h"
#include "wdl/wdl_fixture.h"

namespace {

using namespace audit_test;
using ostrel::targeted_versions;

// MAID is modelled from 8.3.7, MANM from 9.2.7.
ByteVec wdt_with_ids() { return main_wdt({.flags = 0x200, .chunks = {{"MAID", Bytes().zeros(32)}, {"MANM", {}}}}); }

// MAOC is modelled before 7.3.5, MAHO from 2.4.3, MAOE from 7.3.5.
ByteVec wdl_with_tile_chunks() {
  using namespace ostrel::test;
  // All three tile chunks sit in one file, so the same bytes must give a different unknown list as
  // the release changes.
  return wdl_file({mver_chunk(), maof_table(), mare_chunk(1), chunk("MAOC", Bytes().u8(7).u8(7)), maoe_chunk(1),
                   maho_chunk(1)},
                  {3})
      .data;
}

// A group whose body holds one sub-chunk of every group era from 4.3.4 on.
ByteVec group_with_era_chunks() {
  // The sub-chunks follow 68 zero bytes that stand for the fixed group header. They must stay in
  // order of the release that introduced them, because the expected unknown list is a suffix of
  // that order.
  Bytes mogp;
  mogp.zeros(68);
  mogp.chunk_reversed("MOTA", Bytes().u8(1).u8(2));      // 4.3.4
  mogp.chunk_reversed("MDAL", Bytes().u32(0xFF102030));  // 5.4.8
  mogp.chunk_reversed("MOPL", Bytes().zeros(16));         // 6.2.4
  mogp.chunk_reversed("MOLS", Bytes().u8(9));             // 7.3.5
  mogp.chunk_reversed("MPVR", Bytes().u16(4));            // 8.3.7
  mogp.chunk_reversed("MAVR", Bytes().u16(5));            // 9.2.7
  mogp.chunk_reversed("MOQG", Bytes().u32(6));            // 10.2.7
  Bytes f;
  f.chunk_reversed("MVER", Bytes().u32(17));
  f.chunk_reversed("MOGP", mogp);
  return f.data;
}

// Drops the first skip names, which are those a release already models. The min keeps the start
// iterator inside the vector when skip exceeds the size; skipping 7 of 7 gives an empty list.
std::vector<std::string> from(std::vector<std::string> all, std::size_t skip) {
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end()};
}

// Maps an index into targeted_versions to the tile layout: 0 to 2 pick their own era, 3 to 6 share
// cata, and 7 upwards use bfa. Index 5, which is 6.2.4, therefore gets a cata tile.
adt_test::Era tile_era(std::size_t release) {
  constexpr adt_test::Era eras[] = {adt_test::Era::vanilla, adt_test::Era::tbc, adt_test::Era::wotlk};
  return release < 3 ? eras[release] : release < 7 ? adt_test::Era::cata : adt_test::Era::bfa;
}

TEST(AuditEras, EveryDriverRunsTheRoundTripOfItsRelease) {
  MpqClient client;
  client.put("world/maps/m/m.wdt", wdt_with_ids());
  client.put("world/maps/m/m.wdl", wdl_with_tile_chunks());
  client.put("world/wmo/keep.wmo", wmo_entity_test::root_file({.groups = 1}));
  client.put("world/wmo/keep_000.wmo", group_with_era_chunks());
  // Tiles differ by era, so each release gets a map directory of its own with a WDT named after
  // it. The WDT, WDL and group files above are shared by all releases.
  for (std::size_t i = 0; i < targeted_versions.size(); ++i) {
    const std::string dir = ostrel::format("world/maps/e{}/", i);
    client.put(dir + ostrel::format("e{}.wdt", i), wdt_with_ids());
    const auto era = tile_era(i);
    // The first three releases keep a tile in one file; from index 3 on it is split into a root, a
    // tex0 and an obj0 file, and all three have to be present.
    if (i < 3) {
      client.put(dir + "e_1_1.adt", adt_test::tile_file(era, 0, 2, false));
    } else {
      client.put(dir + "e_1_1.adt", adt_test::tile_file(era, 1, 2, false));
      client.put(dir + "e_1_1_tex0.adt", adt_test::tile_file(era, 2, 2, false));
      client.put(dir + "e_1_1_obj0.adt", adt_test::tile_file(era, 3, 2, false));
    }
  }
  // One monolithic model per layout era; 7.3.5 reads a bare MD20 too.
  const ClientVersion model_eras[] = {v::vanilla, v::tbc, v::wotlk, v::cata, v::cata, v::wod, v::legion};
  // Only the file name after the last backslash is kept, so a model and its companion files land
  // together in one directory per index. Indices 3 and 4 both hold a cata model, which means 5.4.8
  // is tested on the 4.3.4 layout.
  for (std::size_t i = 0; i < std::size(model_eras); ++i)
    for (const auto& [path, bytes] : ostrel::m2_test::monolithic_client(model_eras[i]).files)
      client.put(ostrel::format("world/models/e{}/{}", i, path.substr(path.rfind('\\') + 1)), bytes);
  FileSystem fs = client.open();

  const std::vector<std::string> group_chunks{"MOTA", "MDAL", "MOPL", "MOLS", "MPVR", "MAVR", "MOQG"};
  // Group eras: how many of those each release models.
  const std::size_t group_models[] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7};
  const std::vector<std::vector<std::string>> wdt_unknown = {
      {"MAID", "MANM"}, {"MAID", "MANM"}, {"MAID", "MANM"}, {"MAID", "MANM"}, {"MAID", "MANM"}, {"MAID", "MANM"},
      {"MAID", "MANM"}, {"MANM"},         {},               {},               {}};
  const std::vector<std::vector<std::string>> wdl_unknown = {{"MAOE", "MAHO"}, {"MAOE"}, {"MAOE"}, {"MAOE"},
                                                             {"MAOE"},         {"MAOE"}, {"MAOC"}, {"MAOC"},
                                                             {"MAOC"},         {"MAOC"}, {"MAOC"}};
  // The same index selects the release, its expected lists and its directories, so the tables must
  // stay in the order of targeted_versions.
  for (std::size_t i = 0; i < targeted_versions.size(); ++i) {
    const ClientVersion release = targeted_versions[i];
    SCOPED_TRACE(release.major);
    EXPECT_EQ(Auditor::roundtrip(fs, "world/maps/m/m.wdt", release), report(true, "", "", wdt_unknown[i]));
    EXPECT_EQ(Auditor::roundtrip(fs, "world/maps/m/m.wdl", release), report(true, "", "", wdl_unknown[i]));
    EXPECT_EQ(Auditor::roundtrip(fs, "world/wmo/keep.wmo", release),
              report(true, "", "", from(group_chunks, group_models[i])));
    EXPECT_EQ(Auditor::roundtrip(fs, ostrel::format("world/maps/e{}/e_1_1.adt", i), release), report(true, ""));
    // There are seven model directories, so releases past index 6 are pointed at the Legion model,
    // which they must refuse.
    const std::string model = ostrel::format("world/models/e{}/wolf.m2", std::min<std::size_t>(i, 6));
    // Only the start of the message is compared here; the model tests check the full text.
    if (i < 7)
      EXPECT_EQ(Auditor::roundtrip(fs, model, release), report(true, ""));
    else
      EXPECT_TRUE(Auditor::roundtrip(fs, model, release).error.starts_with("bare MD20 model under a BfA+ target"));
  }
}

}  // namespace
