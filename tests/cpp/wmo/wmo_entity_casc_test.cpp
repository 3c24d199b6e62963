/*
 * Builds a small CASC storage on disk and drives whole WMO reads and writes through a real
 * FileSystem opened on it. Both tests start from the same client, a root that names its two groups
 * by FileDataID, and differ in whether a listfile CSV is given at open. With the CSV, the save
 * gives the groups new ids, records them in it and reads back through the same FileSystem. Without
 * it, the save is refused and the project directory stays empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "casc/storage_builder.h"
#include "formats/wmo/wmo.h"
#include "fs/file_system.h"
#include "wmo_entity_fixtures.h"

namespace {

using namespace wmo_entity_test;
namespace v = ostrel::versions;
namespace fx = casc_fixture;
using ostrel::formats::wmo::detail::WMO;
using ostrel::fs::FileSystem;

// Describes one stored file known by its FileDataID, with no path set. The storage builder has its
// own byte type, so the content is copied across and becomes a single raw chunk.
fx::FileSpec stored(ostrel::u32 fdid, const ByteVec& content) {
  fx::FileSpec f;
  f.fdid = fdid;
  fx::Bytes b(content.size());
  std::memcpy(b.data(), content.data(), content.size());
  f.chunks = {fx::raw(std::move(b))};
  return f;
}

// A root (500) that lists its two groups (600, 601) by FileDataID.
fx::BuiltStorage two_group_client(const std::filesystem::path& dir) {
  fx::StorageSpec spec;
  spec.root_form = fx::RootForm::HeaderV1;
  spec.name_hashes = false;
  // The group list sits in the root itself, so a reader can find 600 and 601 without any path. The
  // groups' unique ids 1 and 2 tell them apart after a read.
  spec.files.push_back(stored(500, root_file({.groups = 2, .gfid = std::vector<ostrel::u32>{600, 601}})));
  spec.files.push_back(stored(600, group_file(1)));
  spec.files.push_back(stored(601, group_file(2)));
  return fx::build_storage(dir / "client", spec);
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A CASC client whose WMO lists its two groups by FileDataID; the listfile
// names only the root, so the groups' paths are new to it.
TEST(WmoEntityCasc, WrittenRootListsTheGroupsItWasStoredWith) {
  const auto name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const auto dir = fx::scratch_dir(name);
  fx::ScopedTmpdir tmp{fx::scratch_dir(std::string(name) + "-tmp")};
  auto built = two_group_client(dir);
  // This has to be on disk before the open below. It gives 500 the path from which the group names
  // are derived, so keep.wmo leads to keep_000.wmo and keep_001.wmo.
  std::ofstream(dir / "listfile.csv") << "500;world/wmo/keep.wmo\n";

  auto opened = FileSystem::open({.client_path = built.root,
                                  .version = v::shadowlands,
                                  .project_directory = dir / "project",
                                  .listfile_csv = dir / "listfile.csv"});
  ASSERT_TRUE(opened) << opened.error().message;
  FileSystem fs = std::move(*opened);

  WMO<v::shadowlands> w;
  auto read = w.read(fs, FileKey(FileDataID(500)));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(w.groups.size(), 2u);
  EXPECT_EQ(w.groups[1].body.header.unique_id, 2u);

  // Editing just the second group makes the reread tell two things apart: 1 shows an untouched
  // group was stored too, 9 shows the edit arrived in the right slot.
  w.groups[1].body.header.unique_id = 9;
  auto written = w.write(fs, FileKey(FileDataID(500)));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(w.root.group_fdids, (std::vector<ostrel::u32>{600, 601}));
  // The CSV is read straight from disk rather than through fs, so an id held just in memory would
  // not pass. The new ids start at 1000000000 and follow group order.
  const std::string listfile = slurp(dir / "listfile.csv");
  EXPECT_NE(listfile.find("1000000000;world/wmo/keep_000.wmo"), std::string::npos) << listfile;
  EXPECT_NE(listfile.find("1000000001;world/wmo/keep_001.wmo"), std::string::npos) << listfile;

  WMO<v::shadowlands> again;
  auto reread = again.read(fs, FileKey(FileDataID(500)));
  ASSERT_TRUE(reread) << reread.error().message;
  // Id 500 now leads to the saved root: the one in the storage still lists 600 and 601.
  EXPECT_EQ(again.root.group_fdids, (std::vector<ostrel::u32>{1000000000, 1000000001}));
  ASSERT_EQ(again.groups.size(), 2u);
  EXPECT_EQ(again.groups[0].body.header.unique_id, 1u);
  EXPECT_EQ(again.groups[1].body.header.unique_id, 9u);
}

// Without a listfile CSV the groups' new FileDataIDs would name other files
// once the client is reopened: a root that lists its groups by FileDataID is
// not saved, and nothing of it is stored.
TEST(WmoEntityCasc, WithoutAListfileCsvARootThatListsItsGroupsIsNotSaved) {
  const auto name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const auto dir = fx::scratch_dir(name);
  fx::ScopedTmpdir tmp{fx::scratch_dir(std::string(name) + "-tmp")};
  auto built = two_group_client(dir);
  auto opened =
      FileSystem::open({.client_path = built.root, .version = v::shadowlands, .project_directory = dir / "project"});
  ASSERT_TRUE(opened) << opened.error().message;
  FileSystem fs = std::move(*opened);

  WMO<v::shadowlands> w;
  ASSERT_TRUE(w.read(fs, FileKey(FileDataID(500))));
  // With no listfile to name 500, the key has to carry the path itself. Its mixed case and slashes
  // come out normalised in the error message.
  auto written = w.write(fs, FileKey("World/wmo/Keep.wmo"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ostrel::ErrorCode::NotSupported);
  EXPECT_EQ(written.error().message,
            "group 0: saving 'world\\wmo\\keep_000.wmo' needs a listfile CSV to keep the FileDataIDs of the new "
            "files: another file of the save names it by its FileDataID, and without a CSV that id names another "
            "file once the client is reopened");
  // The throwing form of is_empty fails on an absent directory, so the project directory must
  // exist and hold nothing.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "project"));
  EXPECT_FALSE(fs.resolve(FileKey("World/wmo/Keep.wmo")).fdid);
}

}  // namespace
