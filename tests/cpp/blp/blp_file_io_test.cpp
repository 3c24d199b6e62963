/*
 * Takes BLP textures through the path-based read and write overloads on a real client tree in a
 * temporary directory. Reads find the archive's file or one saved earlier in the project
 * directory; writes go to the project directory only. The second test goes through the failures:
 * each must return its own error and leave both the entity and the disk unchanged.
 */
#include <gtest/gtest.h>

#include "blp_fixture.h"
#include "formats/blp/blp.h"
#include "fs/file_system.h"
#include "fs/fs_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats::blp;
using ostrel::fs::testing::make_archive;
using ostrel::fs::testing::read_text;
using ostrel::fs::testing::TempTree;
using ostrel::test::BlpFile;
using ostrel::test::pattern;

namespace {

std::string as_text(const std::vector<std::byte>& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// The filler around the level leaves gaps, so the comparisons also cover the recorded layout and
// not just the pixels.
std::vector<std::byte> texture_bytes() {
  BlpFile f;
  f.filler(2, 0x5A).level(0, pattern(16, 1)).filler(1, 0x6B);
  return f.bytes();
}

// Each call builds its own client inside the given tree, which must outlive the returned file
// system. Without a project directory there is nowhere to save.
Expected<fs::FileSystem> open_client(const TempTree& t, bool with_project) {
  make_archive(t / "client/Data/common.MPQ", {{"Textures\\a.blp", as_text(texture_bytes())}});
  std::filesystem::create_directories(t / "client/Data/enUS");
  if (with_project)
    return fs::FileSystem::open({.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  return fs::FileSystem::open({.client_path = t / "client", .version = versions::wotlk});
}

}  // namespace

TEST(BlpFileIo, ReadsAndWritesThroughTheFileSystem) {
  TempTree t;
  auto fs = open_client(t, true);
  ASSERT_TRUE(fs) << fs.error().message;
  BLP b;
  // The archive holds this file as Textures\a.blp, so the lookup must ignore case and the kind of
  // slash.
  ASSERT_TRUE(b.read(*fs, "Textures/A.blp").has_value());
  BLP direct;
  ASSERT_TRUE(direct.read(texture_bytes()).has_value());
  EXPECT_EQ(b, direct);

  // The edit makes the saved file differ from the archive's, so reading back the original would be
  // noticed.
  b.height = 8;
  ASSERT_TRUE(b.write(*fs, "Textures/B.blp").has_value());
  // The file is stored under a lower-case path, and its bytes equal those of the in-memory write.
  EXPECT_EQ(read_text(t / "project/textures/b.blp"), as_text(*b.write()));
  BLP again;
  ASSERT_TRUE(again.read(*fs, "textures\\b.blp").has_value());
  EXPECT_EQ(again, b);
}

TEST(BlpFileIo, FailuresPassThrough) {
  TempTree t;
  auto fs = open_client(t, true);
  ASSERT_TRUE(fs) << fs.error().message;
  BLP b;
  ASSERT_TRUE(b.read(texture_bytes()).has_value());
  const BLP before = b;
  auto missing = b.read(*fs, "Textures/none.blp");
  ASSERT_FALSE(missing.has_value());
  // The file system's own error is passed on whole, not wrapped in a BLP one.
  EXPECT_EQ(missing.error(), fs->read_file("Textures/none.blp").error());
  EXPECT_EQ(b, before);

  // An MPQ client has no listfile: a bare FileDataID names no path.
  auto by_id = b.write(*fs, FileKey(FileDataID{77}));
  ASSERT_FALSE(by_id.has_value());
  EXPECT_EQ(by_id.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(by_id.error().message, "saving a BLP needs a path for the file key");

  // An absolute key is refused, not stored under the project directory.
  auto absolute = b.write(*fs, FileKey("/abs/x.blp"));
  ASSERT_FALSE(absolute.has_value());
  EXPECT_EQ(absolute.error().code, ErrorCode::InvalidPath);
  EXPECT_FALSE(std::filesystem::exists(t / "project/abs"));

  // A texture that cannot be serialised stores nothing.
  BLP many = b;
  // One level more than the header can address, so serialising fails before anything reaches the
  // file system.
  many.mips.resize(17, pattern(4, 2));
  auto refused = many.write(*fs, "Textures/d.blp");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "a BLP addresses at most 16 mip levels, 17 stored");
  EXPECT_FALSE(std::filesystem::exists(t / "project/textures/d.blp"));

  TempTree t2;
  auto bare = open_client(t2, false);
  ASSERT_TRUE(bare) << bare.error().message;
  auto nowhere = b.write(*bare, "Textures/c.blp");
  ASSERT_FALSE(nowhere.has_value());
  // The same texture was writable in a client with a project directory, so the refusal is about
  // the missing directory.
  EXPECT_EQ(nowhere.error().code, ErrorCode::NotSupported);
}
