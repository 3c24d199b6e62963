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
  spec.files = {stored(10, main_file(18, {.lgt = 11, .occ = 12})), stored(11, lgt_file()), stored(12, occ_file())};
  auto built = fx::build_storage(dir / "client", spec);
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
  w.lights.point_lights.resize(3);
  w.occlusion.indices.clear();
  r = w.write(*fs, FileKey(FileDataID(10)));
  ASSERT_TRUE(r) << r.error().message;

  formats::wdt::detail::WDT<versions::shadowlands> back;
  r = back.read(*fs, FileKey(FileDataID(10)));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(back.lights.point_lights.size(), 3u);
  EXPECT_TRUE(back.occlusion.indices.empty());
  std::stringstream csv;
  csv << std::ifstream(dir / "listfile.csv").rdbuf();
  EXPECT_EQ(csv.str(), "10;World/Maps/Demo/Demo.wdt\n12;world/maps/demo/demo_occ.wdt\n11;world/maps/demo/demo_lgt.wdt\n");
}
