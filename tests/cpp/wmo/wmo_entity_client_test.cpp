/*
 * Reads a WMO from an MPQ-style client on disk, edits one group, saves it and reads it again
 * through the same FileSystem. The save goes to the project directory, which then takes precedence
 * over the client's own files. Byte comparisons between the two directories show that the edit
 * changes the one group file it touches.
 */
#include <gtest/gtest.h>

#include "formats/wmo/wmo.h"
#include "fs/file_system.h"
#include "wmo_entity_fixtures.h"

namespace {

using namespace wmo_entity_test;
namespace v = ostrel::versions;
using ostrel::formats::wmo::detail::WMO;
using ostrel::fs::FileSystem;

TEST(WmoEntityClient, ReadEditAndWriteThroughALooseFileClient) {
  TempDir t;
  // A client whose lichking.MPQ is a directory of loose files.
  const auto loose = t / "client/Data/lichking.MPQ/World/wmo/Dungeon";
  // The unknown chunk and the three trailing bytes are there for the byte comparison below: a save
  // that dropped what the reader does not understand would change the root.
  put_file(loose / "Keep.wmo", root_file({.groups = 3, .unknown_chunk = true, .trailing = 3}));
  for (ostrel::u32 i = 0; i < 3; ++i)
    put_file(loose / ostrel::format("Keep_{:03}.wmo", i), group_file(100 + i, 17, i + 1));
  std::filesystem::create_directories(t / "client/Data/enUS");

  auto opened = FileSystem::open(
      {.client_path = t / "client", .version = v::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(opened) << opened.error().message;
  FileSystem fs = std::move(*opened);

  WMO<v::vanilla> w;
  auto read = w.read(fs, FileKey("World/WMO/Dungeon/Keep.wmo"));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(w.groups.size(), 3u);
  for (ostrel::u32 i = 0; i < 3; ++i) {
    // Unique id 100 + i and i + 1 vertices differ per file, so groups read in the wrong order
    // would show up in both checks.
    EXPECT_EQ(w.groups[i].body.header.unique_id, 100 + i);
    EXPECT_EQ(w.groups[i].body.vertices.size(), i + 1);
  }
  EXPECT_TRUE(w.validate().issues.empty());

  w.groups[1].body.header.unique_id = 7;
  // The key is spelled differently from the one used to read, and the project files come out under
  // the lower-case path.
  auto written = w.write(fs, FileKey("world\\wmo\\dungeon\\keep.wmo"));
  ASSERT_TRUE(written) << written.error().message;

  const auto project = t / "project/world/wmo/dungeon";
  EXPECT_EQ(file_bytes(project / "keep.wmo"), file_bytes(loose / "Keep.wmo"));
  EXPECT_EQ(file_bytes(project / "keep_000.wmo"), file_bytes(loose / "Keep_000.wmo"));
  EXPECT_EQ(file_bytes(project / "keep_002.wmo"), file_bytes(loose / "Keep_002.wmo"));
  EXPECT_NE(file_bytes(project / "keep_001.wmo"), file_bytes(loose / "Keep_001.wmo"));

  // The overlay now answers first.
  WMO<v::vanilla> again;
  ASSERT_TRUE(again.read(fs, FileKey("world/wmo/dungeon/keep.wmo")));
  ASSERT_EQ(again.groups.size(), 3u);
  // The loose file still holds 101 here, so 7 can come from nowhere but the project copy.
  EXPECT_EQ(again.groups[1].body.header.unique_id, 7u);

  // An MPQ client has no FileDataIDs to name a root by.
  auto no_path = w.write(fs, FileKey(FileDataID(12)));
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().code, ErrorCode::PathNotResolvable);
}

}  // namespace
