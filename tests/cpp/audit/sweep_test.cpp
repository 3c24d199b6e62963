// A sweep over a 9.2.7 CASC client holding every audited format.
#include <map>

#include "adt/adt_fixtures.h"
#include "audit_client.h"
#include "blp/blp_fixture.h"
#include "m2_casc_model.h"
#include "wdl/wdl_fixture.h"

namespace {

using namespace audit_test;

ByteVec group_file_with(u32 tag) { return wmo_entity_test::group_file(tag); }

// Audits every path the client enumerates and compares all reports at once, so an extra or a lost
// path fails the test as well as a wrong report.
TEST(AuditSweep, CascClientWithEveryFormat) {
  using adt_test::Era;
  ostrel::test::BlpFile texture;
  texture.level(0, ostrel::test::pattern(64, 1));
  const ByteVec wdt = main_wdt(
      {.flags = 0x200, .chunks = {{"MAID", Bytes().zeros(32)}, {"MANM", {}}, {"XTRA", Bytes().u8(1)}}});
  using namespace ostrel::test;
  std::vector<CascClient::File> files = casc_model({.skeleton = true});
  // The group files 2 and 3 have no path, so the enumeration does not list them; they are reached
  // through the ids in keep.wmo. Of the second tile, the root file 40 is readable and just its
  // texture file 41 is sealed.
  files.insert(files.end(), {
      {1, "world/wmo/keep.wmo", wmo_entity_test::root_file({.groups = 2, .gfid = std::vector<u32>{2, 3}})},
      {2, "", group_file_with(1)},
      {3, "", group_file_with(2)},
      {10, "textures/locked.blp", sealed(10), true},
      {11, "textures/open.blp", texture.bytes()},
      {20, "world/maps/sl/sl.wdt", wdt},
      {21, "world/maps/sl/sl.wdl", wdl_file({mver_chunk(), maof_table(), mare_chunk(1)}, {7}).data},
      {30, "world/maps/sl/sl_1_1.adt", adt_test::tile_file(Era::bfa, 1, 2, false)},
      {31, "world/maps/sl/sl_1_1_tex0.adt", adt_test::tile_file(Era::bfa, 2, 2, false)},
      {32, "world/maps/sl/sl_1_1_obj0.adt", adt_test::tile_file(Era::bfa, 3, 2, false)},
      {40, "world/maps/sl/sl_1_2.adt", adt_test::tile_file(Era::bfa, 1, 3, false)},
      {41, "world/maps/sl/sl_1_2_tex0.adt", sealed(41), true},
  });
  CascClient client(std::move(files));
  FileSystem fs = client.open();
  // The expected keys show the form of enumerated paths: backslashes, even though the files were
  // added with forward slashes.
  auto paths = fs.enumerate_paths();
  // An assertion, because the loop below dereferences the result.
  ASSERT_TRUE(paths) << paths.error().message;

  std::map<std::string, RoundtripReport> reports;
  for (const auto& p : *paths) reports[p] = Auditor::roundtrip(fs, p, v::shadowlands);
  // One sealed split file is enough to skip the whole tile: sl_1_2.adt is reported as encrypted
  // because of its tex0 file. Split files met on their own are skipped by name before their
  // content matters, so the sealed tex0 reports adt-split-file, not encrypted.
  const std::map<std::string, RoundtripReport> want{
      {"world\\wmo\\keep.wmo", report(true, "")},
      {"textures\\locked.blp", report(true, "skipped:encrypted")},
      {"textures\\open.blp", report(true, "")},
      {"world\\maps\\sl\\sl.wdt", report(true, "", "", {"XTRA"})},
      {"world\\maps\\sl\\sl.wdl", report(true, "")},
      {"world\\maps\\sl\\sl_1_1.adt", report(true, "")},
      {"world\\maps\\sl\\sl_1_1_tex0.adt", report(true, "skipped:adt-split-file")},
      {"world\\maps\\sl\\sl_1_1_obj0.adt", report(true, "skipped:adt-split-file")},
      {"world\\maps\\sl\\sl_1_2.adt", report(true, "skipped:encrypted")},
      {"world\\maps\\sl\\sl_1_2_tex0.adt", report(true, "skipped:adt-split-file")},
      {"creature\\wolf\\wolf.m2", report(true, "", "", {"XMOD", "XSK1", "XSK2"})},
      {"creature\\wolf\\wolf.skel", report(true, "skipped:unknown-format")},
  };
  EXPECT_EQ(reports, want);
}

}  // namespace
