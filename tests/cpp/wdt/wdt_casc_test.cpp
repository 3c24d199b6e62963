// A map description on a CASC client whose listfile has no names for the
// satellites: edited satellites must come back through their FileDataIDs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "casc/storage_builder.h"
#include "formats/wdt/wdt.h"
#include "fs/file_system.h"
#include "wdt/map_file_bytes.h"

using namespace ostrel;
using namespace ostrel::test::map_files;
namespace fx = casc_fixture;
namespace stdfs = std::filesystem;

namespace {

// Wraps the whole content as a single raw chunk under the given id. The casts bridge std::byte in
// the builder and std::uint8_t in the storage fixture.
fx::FileSpec stored(u32 fdid, const ostrel::test::Bytes& content) {
  fx::FileSpec f;
  f.fdid = fdid;
  f.chunks = {fx::raw(fx::Bytes(reinterpret_cast<const std::uint8_t*>(content.data.data()),
                                reinterpret_cast<const std::uint8_t*>(content.data.data()) + content.data.size()))};
  return f;
}

}  // namespace

TEST(WdtCasc, EditedSatellitesReadBackThroughTheHeaderIds) {
  auto dir = fx::scratch_dir("wdt-casc");
  fx::ScopedTmpdir tmp(fx::scratch_dir("wdt-casc-tmp"));
  fx::StorageSpec spec;
  // The header links ids 11 and 12, and the listfile below names only 10, so both satellites start
  // out reachable by id alone.
  spec.files = {stored(10, main_file(18, {.lgt = 11, .occ = 12})), stored(11, lgt_file()), stored(12, occ_file())};
  auto built = fx::build_storage(dir / "client", spec);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the filesystem opens it.
  std::ofstream(dir / "listfile.csv") << "10;World/Maps/Demo/Demo.wdt\n";
  auto fs = fs::FileSystem::open({.client_path = built.root,
                                  .version = versions::shadowlands,
                                  .project_directory = dir / "project",
                                  .listfile_csv = dir / "listfile.csv"});
  ASSERT_TRUE(fs) << fs.error().message;

  formats::wdt::detail::WDT<versions::shadowlands> w;
  auto r = w.read(*fs, FileKey(FileDataID(10)));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(w.lights.point_lights.size(), 1u);
  // One satellite grows and the other loses its indices but keeps its heights, so both differ from
  // the stored files.
  w.lights.point_lights.resize(3);
  w.occlusion.indices.clear();
  r = w.write(*fs, FileKey(FileDataID(10)));
  ASSERT_TRUE(r) << r.error().message;

  // A fresh entity shows that ids 11 and 12 now lead to the edited files, not to the ones in the
  // client storage.
  formats::wdt::detail::WDT<versions::shadowlands> back;
  r = back.read(*fs, FileKey(FileDataID(10)));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(back.lights.point_lights.size(), 3u);
  EXPECT_TRUE(back.occlusion.indices.empty());
  std::stringstream csv;
  csv << std::ifstream(dir / "listfile.csv").rdbuf();
  // The save appends a line for each satellite, 12 before 11, in lower case with forward slashes,
  // and leaves the spelling of the existing line alone. The filesystem is still open here, so the
  // lines are written by the save and not on closing.
  EXPECT_EQ(csv.str(), "10;World/Maps/Demo/Demo.wdt\n12;world/maps/demo/demo_occ.wdt\n11;world/maps/demo/demo_lgt.wdt\n");
}

// A map read by a FileDataID the listfile has no name for cannot be shown to
// be the file a path names: saved under a path it is a new map, whose
// satellites get their own FileDataIDs, and an edit of it leaves the
// original's satellites, and the listfile's lines for them, as they were.
// Without a CSV those FileDataIDs would name other files after a reopen: the
// save is refused and stores nothing.
TEST(WdtCasc, ACopyOfAMapReadByAnUnnamedIdKeepsTheOriginalsSatellites) {
  // Three distinct heights make it possible to tell the original's data from the copy's, whose
  // first height becomes 999.
  ostrel::test::Bytes occ;
  occ.chunk_reversed("MVER", ostrel::test::Bytes().u32(18));
  occ.chunk_reversed("MAOI", ostrel::test::Bytes().u16(1).u16(2).u32(0).u32(3));
  occ.chunk_reversed("MAOH", ostrel::test::Bytes().u16(11).u16(12).u16(13));
  const std::vector<i16> original_heights{11, 12, 13};
  const char* const copy_main = "World/Maps/Copy/Copy.wdt";
  // The outcome depends on whether a CSV exists, not on whether it names the map: both cases with
  // a CSV must save the copy with satellites of its own.
  struct Case {
    const char* what;
    std::optional<std::string> csv;  // none: no listfile CSV
  } cases[] = {
      {"no listfile CSV (refused)", std::nullopt},
      {"a CSV without the map's line", "99;World/Other/Other.wdt\n"},
      {"a CSV that names the map", "10;World/Maps/Demo/Demo.wdt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto dir = fx::scratch_dir("wdt-casc-copy");
    fx::ScopedTmpdir tmp(fx::scratch_dir("wdt-casc-copy-tmp"));
    fx::StorageSpec spec;
    spec.files = {stored(10, main_file(18, {.lgt = 11, .occ = 12})), stored(11, lgt_file()), stored(12, occ)};
    auto built = fx::build_storage(dir / "client", spec);
    std::optional<stdfs::path> csv_path;
    if (c.csv) {
      csv_path = dir / "listfile.csv";
      std::ofstream(*csv_path) << *c.csv;
    }
    auto fs = fs::FileSystem::open({.client_path = built.root,
                                    .version = versions::shadowlands,
                                    .project_directory = dir / "project",
                                    .listfile_csv = csv_path});
    ASSERT_TRUE(fs) << fs.error().message;

    formats::wdt::detail::WDT<versions::shadowlands> w;
    auto r = w.read(*fs, FileKey(FileDataID(10)));
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(w.occlusion.heights, original_heights);
    // The copy carries over the header read from the original, with ids 11 and 12 in it. Writing
    // through those ids would replace the original's satellites.
    auto copy = w;
    copy.occlusion.heights[0] = 999;
    copy.lights.point_lights.resize(2);
    r = copy.write(*fs, FileKey(copy_main));
    if (!c.csv) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, ErrorCode::NotSupported);
      EXPECT_EQ(r.error().message,
                "_occ satellite: saving 'world\\maps\\copy\\copy_occ.wdt' needs a listfile CSV to keep the "
                "FileDataIDs of the new files: another file of the save names it by its FileDataID, and without a "
                "CSV that id names another file once the client is reopened");
      // A refusal must leave no trace on disk or in the open filesystem: no project files, no id
      // for the copy's path, and the original still readable.
      EXPECT_FALSE(stdfs::exists(dir / "project/world"));
      EXPECT_FALSE(fs->resolve(FileKey(copy_main)).fdid);
      formats::wdt::detail::WDT<versions::shadowlands> first;
      ASSERT_TRUE(first.read(*fs, FileKey(FileDataID(10))));
      EXPECT_EQ(first.occlusion.heights, original_heights);
      // The checks below are for a save that succeeded.
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;

    formats::wdt::detail::WDT<versions::shadowlands> first;
    r = first.read(*fs, FileKey(FileDataID(10)));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(first.occlusion.heights, original_heights);
    EXPECT_EQ(first.lights.point_lights.size(), 1u);
    // In contrast to saving under the map's own name, ids 11 and 12 must stay nameless. A path
    // registered for them would redirect the original's header to the copy's files.
    EXPECT_FALSE(fs->resolve(FileKey(FileDataID(11))).path);
    EXPECT_FALSE(fs->resolve(FileKey(FileDataID(12))).path);

    formats::wdt::detail::WDT<versions::shadowlands> back;
    r = back.read(*fs, FileKey(copy_main));
    ASSERT_TRUE(r) << r.error().message;
    // Reading by path follows the copy's own header, so the edited values prove that its new ids
    // lead to its new files.
    EXPECT_EQ(back.occlusion.heights, (std::vector<i16>{999, 12, 13}));
    EXPECT_EQ(back.lights.point_lights.size(), 2u);
    // Ids given to new files are expected from 1000000000 up, well apart from the 10 to 12 used in
    // the storage.
    EXPECT_GE(back.root.header.occ_fdid, 1000000000u);
    EXPECT_GE(back.root.header.lgt_fdid, 1000000000u);
    EXPECT_EQ(fs->resolve(FileKey(FileDataID(back.root.header.occ_fdid))).path, "world\\maps\\copy\\copy_occ.wdt");

    if (csv_path) {
      std::stringstream csv;
      csv << std::ifstream(*csv_path).rdbuf();
      const std::string text = csv.str();
      // Existing lines must survive unchanged, with additions only after them.
      EXPECT_TRUE(text.starts_with(*c.csv)) << text;
      // The leading newline ties the match to the start of a line; a bare "11;" would also be
      // found in an id such as 1000000011. It can't miss an appended line, since both CSV texts
      // end with a newline.
      EXPECT_EQ(text.find("\n11;"), std::string::npos) << text;
      EXPECT_EQ(text.find("\n12;"), std::string::npos) << text;
    }
  }
}
