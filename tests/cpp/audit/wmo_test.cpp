/*
 * Audits WMO roots together with their group files, through one call to Auditor::roundtrip on the
 * root. The root is checked first, then the groups, and all of them feed one report: tags add up
 * along the way, a failure ends the audit and names the group, and an empty or encrypted group
 * turns the whole result into a skip. Groups are found by FileDataID when the GFID list covers
 * them and the release knows that chunk, otherwise by a numbered name beside the root. Further LOD
 * levels follow the same two ways.
 */
#include "audit_client.h"

namespace {

using namespace audit_test;
using wmo_entity_test::root_file;

// A group file with one unknown chunk in its MOGP body and one after it.
ByteVec group_with(const char* body_chunk, const char* top_chunk) {
  Bytes mogp;
  // Fills the MOGP header; sub-chunks begin behind these 68 bytes, so a chunk placed earlier would
  // be read as header fields.
  mogp.zeros(68);
  mogp.chunk_reversed(body_chunk, Bytes().text("b"));
  Bytes f;
  f.chunk_reversed("MVER", Bytes().u32(17));
  f.chunk_reversed("MOGP", mogp);
  f.chunk_reversed(top_chunk, Bytes().text("top"));
  return f.data;
}

TEST(AuditWmo, RootAndGroupsOnAnMpqClient) {
  MpqClient client;
  client.put("w/keep.wmo", root_file({.groups = 2, .unknown_chunk = true}));
  client.put("w/keep_000.wmo", group_with("QB00", "QT00"));
  client.put("w/keep_001.wmo", group_with("QB01", "QT01"));
  client.put("w/none.wmo", root_file({.groups = 0, .unknown_chunk = true}));
  client.put("w/gap.wmo", root_file({.groups = 3}));
  client.put("w/gap_000.wmo", group_with("QB00", "QT00"));
  client.put("w/gap_002.wmo", group_with("QB02", "QT02"));
  // The empty group 0 makes the whole WMO a skip, and the report then drops the root's ZZZZ tag as
  // well.
  client.put("w/hollow.wmo", root_file({.groups = 2, .unknown_chunk = true}));
  client.put("w/hollow_000.wmo", {});
  client.put("w/hollow_001.wmo", group_with("QB01", "QT01"));
  client.put("w/v99.wmo", root_file({.mver = 99, .groups = 1}));
  client.put("w/v99_000.wmo", wmo_entity_test::group_file(1, 99));
  // MOHD claims two groups, no MOGI lists them: the writer restamps the count.
  client.put("w/stale.wmo", Bytes()
                                .chunk_reversed("MVER", Bytes().u32(17))
                                .chunk_reversed("MOHD", Bytes().u32(0).u32(2).zeros(56))
                                .data);
  // An empty group would give a skip, as for hollow.wmo, but the root's divergence is what gets
  // reported.
  client.put("w/stale_000.wmo", {});
  FileSystem fs = client.open();

  struct Case {
    const char* path;
    RoundtripReport want;
  };
  // Tags come root first, then group by group, and within a group the top-level chunk precedes the
  // one in the MOGP body, although the file stores them the other way round. For gap.wmo the audit
  // stops at group 1: the tags of group 0 are kept and those of group 2 are never collected. In
  // stale.wmo the count is at 12 + 8 + 4 = 24 = 0x18.
  const Case cases[] = {
      {"w/keep.wmo", report(true, "", "", {"ZZZZ", "QT00", "QB00", "QT01", "QB01"})},
      {"w/none.wmo", report(true, "", "", {"ZZZZ"})},
      {"w/gap.wmo",
       report(false, "group 1 read", "'w\\gap_001.wmo' was not found in the MPQ chain", {"QT00", "QB00"})},
      {"w/hollow.wmo", report(true, "skipped:empty-file")},
      {"w/v99.wmo", report(true, "")},
      {"w/stale.wmo", report(false, "root compare", "first divergence at 0x18 inside chunk MOHD (sizes 84 vs 84)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Auditor::roundtrip(fs, c.path, v::wotlk), c.want);
  }
}

TEST(AuditWmo, GroupOneThousandTakesFourDigits) {
  MpqClient client;
  client.put("w/big.wmo", root_file({.groups = 1001}));
  // The width of 3 is a minimum: 7 gives 007 and 1000 gives 1000. Files exist for groups 0 to 999,
  // so the missing last one exposes the name the auditor asks for.
  for (u32 i = 0; i < 1000; ++i) client.put(ostrel::format("w/big_{:03}.wmo", i), wmo_entity_test::group_file(i));
  FileSystem fs = client.open();
  EXPECT_EQ(Auditor::roundtrip(fs, "w/big.wmo", v::wotlk),
            report(false, "group 1000 read", "'w\\big_1000.wmo' was not found in the MPQ chain"));
}

TEST(AuditWmo, GroupFileIdsAreUsedOnlyWhenTheyCoverEveryGroup) {
  MpqClient client;
  // One id for two groups does not cover them, so both are looked up by name and the audit
  // succeeds.
  client.put("w/short.wmo", root_file({.groups = 2, .gfid = std::vector<u32>{7}}));
  client.put("w/short_000.wmo", wmo_entity_test::group_file(1));
  client.put("w/short_001.wmo", wmo_entity_test::group_file(2));
  client.put("w/full.wmo", root_file({.groups = 2, .gfid = std::vector<u32>{7, 8}}));
  // Only group 0 exists by name. The Legion audit still fails at group 0, which shows that a
  // covering list is not backed up by a search by name.
  client.put("w/full_000.wmo", wmo_entity_test::group_file(1));
  FileSystem fs = client.open();
  EXPECT_EQ(Auditor::roundtrip(fs, "w/short.wmo", v::legion), report(true, ""));
  // By FileDataID, which a path-addressed client cannot resolve.
  EXPECT_EQ(Auditor::roundtrip(fs, "w/full.wmo", v::legion),
            report(false, "group 0 read",
                   "MPQ storage is path-addressed; resolve the FileDataID to a path through a listfile first"));
  // Before 7.3.5 the list is an unknown chunk and groups go by path.
  EXPECT_EQ(Auditor::roundtrip(fs, "w/full.wmo", v::wod),
            report(false, "group 1 read", "'w\\full_001.wmo' was not found in the MPQ chain", {"GFID"}));
}

TEST(AuditWmo, GroupsByFileDataIdOnCasc) {
  // The list runs level by level: entry i belongs to group i % groups at level i / groups. In
  // lod.wmo entries 2 and 3 are level 1, where the 0 for group 0 is passed over. In lost.wmo entry
  // 1 is group 0 at level 1, and a nonzero id that resolves to nothing is a failure.
  CascClient client({
      {500, "world/wmo/keep.wmo", root_file({.groups = 2, .gfid = std::vector<u32>{600, 601}})},
      {600, "", group_with("QB00", "QT00")},
      {601, "", wmo_entity_test::group_file(2)},
      // A second LOD level listed: its groups are audited like the first's,
      // but for those it has no file for.
      {510, "world/wmo/lod.wmo", root_file({.groups = 2, .gfid = std::vector<u32>{601, 600, 0, 601}})},
      {511, "world/wmo/lost.wmo", root_file({.groups = 1, .gfid = std::vector<u32>{601, 999}})},
      {520, "world/wmo/locked.wmo", root_file({.groups = 2, .gfid = std::vector<u32>{600, 621}})},
      {621, "", sealed(621), true},
  });
  FileSystem fs = client.open();
  // The path differs in case from the stored one and must still be found.
  EXPECT_EQ(Auditor::roundtrip(fs, "World/WMO/Keep.wmo", v::shadowlands), report(true, "", "", {"QT00", "QB00"}));
  EXPECT_EQ(Auditor::roundtrip(fs, "world/wmo/lod.wmo", v::shadowlands), report(true, "", "", {"QT00", "QB00"}));
  EXPECT_EQ(Auditor::roundtrip(fs, "world/wmo/lost.wmo", v::shadowlands),
            report(false, "group 0 lod 1 read", "FileDataID 999 was not found in the CASC storage"));
  // Group 0 was readable and has unknown chunks, yet the skip carries no tags.
  EXPECT_EQ(Auditor::roundtrip(fs, "world/wmo/locked.wmo", v::shadowlands), report(true, "skipped:encrypted"));
}

// Without a GFID that covers the groups, the LOD levels the header counts
// are found by name beside the root, where they exist.
TEST(AuditWmo, LodGroupsByName) {
  MpqClient client;
  client.put("w/keep.wmo", root_file({.groups = 2, .num_lod = 3}));
  client.put("w/keep_000.wmo", wmo_entity_test::group_file(1));
  client.put("w/keep_001.wmo", wmo_entity_test::group_file(2));
  client.put("w/keep_001_lod1.wmo", group_with("QB00", "QT00"));
  // Six bytes are too few for a chunk header, so this file fails to parse as soon as it is
  // visited. The tags of group 1 at level 1 are in that report, so all groups of one level come
  // before the next level.
  client.put("w/keep_000_lod2.wmo", ByteVec(6, std::byte{1}));
  client.put("w/fixed.wmo", root_file({.groups = 1, .header_flags = 0x20}));
  client.put("w/fixed_000.wmo", wmo_entity_test::group_file(1));
  client.put("w/fixed_000_lod2.wmo", group_with("QB00", "QT00"));
  // Would fail to parse if it were visited, so the success below proves the upper limit.
  client.put("w/fixed_000_lod3.wmo", ByteVec(6, std::byte{1}));  // past the three levels
  FileSystem fs = client.open();
  EXPECT_EQ(Auditor::roundtrip(fs, "w/keep.wmo", v::bfa),
            report(false, "group 0 lod 2 parse", "required chunk MVER is absent", {"QT00", "QB00"}));
  EXPECT_EQ(Auditor::roundtrip(fs, "w/fixed.wmo", v::bfa), report(true, "", "", {"QT00", "QB00"}));
  // The eras before 7.3.5 have no LOD groups.
  EXPECT_EQ(Auditor::roundtrip(fs, "w/keep.wmo", v::wod), report(true, ""));
}

}  // namespace
