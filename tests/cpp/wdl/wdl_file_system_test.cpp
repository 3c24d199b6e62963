/*
 * Reads a WDL through an opened client, saves it into the project directory and compares the saved
 * bytes with the fixture. The client tree is put on disk before the file system is opened over it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "formats/wdl/wdl.h"
#include "fs/file_system.h"
#include "fs/fs_fixtures.h"
#include "wdl/wdl_fixture.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::test;
using ostrel::fs::testing::TempTree;
namespace fsys = std::filesystem;

TEST(WdlFileSystem, ReadAndWriteThroughTheClient) {
  TempTree t;
  const Bytes file = wdl_file({mver_chunk(), maof_table(), mare_chunk(1), maho_chunk(1)}, {100});
  // common.MPQ is a plain directory here, with the WDL as a loose file below it.
  const fsys::path p = t / "client/Data/common.MPQ/World/Maps/Demo/Demo.wdl";
  fsys::create_directories(p.parent_path());
  {
    // The inner scope closes the stream, which flushes the bytes before the client is opened.
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data.data()), static_cast<std::streamsize>(file.size()));
  }
  fsys::create_directories(t / "client/Data/enUS");
  auto fs = ostrel::fs::FileSystem::open(
      {.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(fs) << fs.error().message;

  wdl::detail::WDL<versions::tbc> w;
  auto r = w.read(*fs, FileKey("world/maps/demo/demo.wdl"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(w.holes.size(), 1u);
  // This key differs from the one read in case and separators, yet the file lands under the
  // lower-case path.
  ASSERT_TRUE(w.write(*fs, FileKey("World\\Maps\\Demo\\Demo.wdl")));
  std::ifstream in(t / "project/world/maps/demo/demo.wdl", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(s.size(), file.size());
  EXPECT_EQ(std::memcmp(s.data(), file.data.data(), file.size()), 0);

  auto no_path = w.write(*fs, FileKey(FileDataID(9)));
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().message, "saving a WDL needs a path for the file key");
}
