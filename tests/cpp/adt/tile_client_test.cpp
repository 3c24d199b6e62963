// Tiles read from and saved to a real client: MPQ archives built with
// StormLib and a project directory over them.
#include <gtest/gtest.h>

#include "adt_fixtures.h"
#include "formats/adt/adt.h"
#include "fs/file_system.h"
#include "fs/fs_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats::adt;
using adt_test::Bytes;
using adt_test::Era;
using fs::testing::make_archive;
using fs::testing::TempTree;

namespace {

// The length is passed with the pointer, so zero bytes inside a tile do not end the string early.
std::string text(const Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Opens the client folder of the temporary tree, with the project directory over it unless
// with_project is false. A failed open throws, which ends the calling test with the error's
// message, because there is no file system to hand back.
fs::FileSystem open_client(const TempTree& t, ClientVersion v, bool with_project = true) {
  auto opened = with_project
                    ? fs::FileSystem::open({.client_path = t / "client", .version = v, .project_directory = t / "project"})
                    : fs::FileSystem::open({.client_path = t / "client", .version = v});
  if (!opened) throw std::runtime_error(opened.error().message);
  return std::move(*opened);
}

template <class Tile>
std::vector<Bytes> files_of(const Tile& t, AlphaFormat alpha) {
  // Two tiles count as equal here when these four kinds of file come out byte for byte the same;
  // obj1 and lod data are not compared. Each result is dereferenced unchecked, so the tile must be
  // one that can be written.
  std::vector<Bytes> out;
  for (FileKind k : {FileKind::monolithic, FileKind::root, FileKind::tex0, FileKind::obj0})
    out.push_back(*t.write_file(k, alpha));
  return out;
}

}  // namespace

TEST(TileClient, MonolithicTileFromTheArchiveChainAndBack) {
  TempTree t;
  make_archive(t / "client/Data/common.MPQ",
               {{"World\\Maps\\Test\\Test_30_30.adt", text(adt_test::tile_file(Era::wotlk, 0, 256))}});
  std::filesystem::create_directories(t / "client/Data/enUS");
  std::filesystem::create_directories(t / "project");
  auto fs = open_client(t, versions::wotlk);

  ADT<versions::wotlk> tile;
  auto r = tile.read(fs, FileKey("World/Maps/Test/Test_30_30.adt"), AlphaFormat::highres_8bit);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(tile.chunks.size(), 256u);
  // The fixture numbers area ids from 100, so chunk 255 carries 100 + 255 = 355.
  EXPECT_EQ(tile.chunks[255].header.area_id, 355u);
  EXPECT_EQ(tile.alpha_format, AlphaFormat::highres_8bit);

  // The archive's copy has 100 here, so reading 4242 later shows that the saved file was used.
  tile.chunks[0].header.area_id = 4242;
  ASSERT_TRUE(tile.write(fs, FileKey("World/Maps/Test/Test_30_30.adt"), AlphaFormat::highres_8bit));
  // The key was spelt with capitals, yet the file is stored under its lower-case name.
  EXPECT_TRUE(std::filesystem::exists(t / "project/world/maps/test/test_30_30.adt"));

  // The project directory now shadows the archive.
  ADT<versions::wotlk> back;
  ASSERT_TRUE(back.read(fs, FileKey("world\\maps\\test\\test_30_30.adt"), AlphaFormat::highres_8bit));
  EXPECT_EQ(back.chunks[0].header.area_id, 4242u);
  EXPECT_EQ(files_of(back, AlphaFormat::highres_8bit), files_of(tile, AlphaFormat::highres_8bit));
}

TEST(TileClient, SplitTileAcrossArchiveAndProjectDirectory) {
  TempTree t;
  make_archive(t / "client/Data/world.MPQ",
               {{"World\\Maps\\Test\\Test_1_2.adt", text(adt_test::tile_file(Era::cata, 1, 256))},
                {"World\\Maps\\Test\\Test_1_2_tex0.adt", text(adt_test::tile_file(Era::cata, 2, 256))}});
  std::filesystem::create_directories(t / "client/Data/enUS");
  // The object file exists only in the project directory, while the root and texture files exist
  // only in the archive, so a complete tile needs both sources.
  fs::testing::write_file(t / "project/world/maps/test/test_1_2_obj0.adt", text(adt_test::tile_file(Era::cata, 3, 256)));
  auto fs = open_client(t, versions::cata);

  ADT<versions::cata> tile;
  auto r = tile.read(fs, FileKey("World/Maps/Test/Test_1_2.adt"), AlphaFormat::lowres_4bit);
  ASSERT_TRUE(r) << r.error().message;
  // Layers come from the archive's tex0 file; the references and placements below come from the
  // project's obj0 file.
  EXPECT_EQ(tile.chunks[9].layers.size(), 3u);
  EXPECT_EQ(tile.chunks[9].doodad_refs.size(), 2u);
  EXPECT_EQ(tile.doodad_placements.size(), 2u);
  EXPECT_TRUE(tile.obj1_data.empty());

  ASSERT_TRUE(tile.write(fs, FileKey("World/Maps/Test/Test_1_2.adt"), AlphaFormat::lowres_4bit));
  for (const char* name : {"test_1_2.adt", "test_1_2_tex0.adt", "test_1_2_obj0.adt"})
    EXPECT_TRUE(std::filesystem::exists(t / "project/world/maps/test" / name)) << name;
  // The tile had no obj1 data, so the save must not leave an empty obj1 file behind.
  EXPECT_FALSE(std::filesystem::exists(t / "project/world/maps/test/test_1_2_obj1.adt"));

  ADT<versions::cata> back;
  ASSERT_TRUE(back.read(fs, FileKey("World/Maps/Test/Test_1_2.adt"), AlphaFormat::lowres_4bit));
  EXPECT_EQ(files_of(back, AlphaFormat::lowres_4bit), files_of(tile, AlphaFormat::lowres_4bit));
}

TEST(TileClient, SavingWithoutAProjectDirectory) {
  TempTree t;
  make_archive(t / "client/Data/common.MPQ", {{"x.txt", "x"}});
  std::filesystem::create_directories(t / "client/Data/enUS");
  auto fs = open_client(t, versions::wotlk, false);
  ADT<versions::wotlk> tile;
  auto r = tile.write(fs, FileKey("world\\maps\\a\\a_1_1.adt"), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::NotSupported);
  // The same key now fails differently: the client opens normally, but its archive holds only
  // x.txt.
  r = tile.read(fs, FileKey("world\\maps\\a\\a_1_1.adt"), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::FileNotFound);
}
