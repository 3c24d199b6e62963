/*
 * Takes a map description and its occlusion satellite through a real filesystem object over
 * temporary directories. The map is read from the client, saved unchanged into the project
 * directory, then edited and saved again, so later steps depend on the files left by earlier ones.
 * Failed reads and saves come last.
 */
#include <gtest/gtest.h>

#include "formats/wdt/wdt.h"
#include "fs/file_system.h"
#include "fs/fs_fixtures.h"
#include "support/bytes.h"
#include "support/files.h"

using namespace ostrel;
using namespace ostrel::formats;
using ostrel::fs::testing::TempTree;
using ostrel::test::Bytes;
using ostrel::test::file_bytes;
using ostrel::test::put_file;
namespace fsys = std::filesystem;

// A client whose common archive is a loose-file directory.
TEST(WdtFileSystem, SatellitesAreReadAndWrittenThroughTheClient) {
  TempTree t;
  Bytes main;
  // Trailing bytes here, and MAOI ahead of MVER in the satellite, are irregularities that an
  // unchanged save must reproduce exactly.
  main.chunk_reversed("MVER", Bytes().u32(18)).chunk_reversed("MPHD", Bytes().zeros(32));
  main.chunk_reversed("MAIN", Bytes().u32(1).u32(0)).bytes({1, 2});
  Bytes occ;
  occ.chunk_reversed("MAOI", Bytes()).chunk_reversed("MVER", Bytes().u32(18)).chunk_reversed("MAOH", Bytes().zeros(4));
  const fsys::path loose = t / "client/Data/common.MPQ/World/Maps/Demo";
  put_file(loose / "Demo.wdt", main.data);
  put_file(loose / "Demo_occ.wdt", occ.data);
  fsys::create_directories(t / "client/Data/enUS");

  auto fs = ostrel::fs::FileSystem::open(
      {.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(fs) << fs.error().message;

  wdt::detail::WDT<versions::wod> w;
  auto r = w.read(*fs, FileKey("World\\Maps\\Demo\\Demo.wdt"));
  ASSERT_TRUE(r) << r.error().message;
  // Four bytes of MAOH hold two 16-bit heights.
  EXPECT_EQ(w.occlusion.heights.size(), 2u);
  EXPECT_TRUE(w.lights.journal.empty());

  ASSERT_TRUE(w.write(*fs, FileKey("World/Maps/Demo/Demo.wdt")));
  EXPECT_EQ(file_bytes(t / "project/world/maps/demo/demo.wdt"), main.data);
  EXPECT_EQ(file_bytes(t / "project/world/maps/demo/demo_occ.wdt"), occ.data);
  // The lights were neither read from a file nor filled in, so saving must not create a file for
  // them.
  EXPECT_FALSE(fsys::exists(t / "project/world/maps/demo/demo_lgt.wdt"));

  // The project copy is read back first.
  w.lights.legacy_point_lights.resize(1);
  ASSERT_TRUE(w.write(*fs, FileKey("World/Maps/Demo/Demo.wdt")));
  wdt::detail::WDT<versions::wod> again;
  ASSERT_TRUE(again.read(*fs, FileKey("world\\maps\\demo\\demo.wdt")));
  EXPECT_EQ(again.lights.legacy_point_lights.size(), 1u);

  auto missing = again.read(*fs, FileKey("world\\maps\\none\\none.wdt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::FileNotFound);
  // The failed read leaves the earlier contents in place.
  EXPECT_EQ(again.lights.legacy_point_lights.size(), 1u);

  // An id alone gives this client no path to save under.
  auto no_path = wdt::detail::WDT<versions::vanilla>{}.write(*fs, FileKey(FileDataID(3)));
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().code, ErrorCode::PathNotResolvable);
}
