#include <gtest/gtest.h>

#include "formats/wdt/wdt.h"
#include "support/bytes.h"
#include "wdt/chunk_list.h"
#include "wdt/fake_file_system.h"
#include "wdt/map_file_bytes.h"

using namespace ostrel;
using namespace ostrel::formats;
using ostrel::test::Bytes;
using ostrel::test::chunk_ids;
using ostrel::test::FakeFileSystem;
using namespace ostrel::test::map_files;
using wdt::detail::WDT;

TEST(WdtMap, SatelliteFileNames) {
  using wdt::detail::wdt_satellite_file_name;
  struct Case {
    const char* main;
    const char* want;
  } cases[] = {
      {"world\\maps\\demo\\demo.wdt", "world\\maps\\demo\\demo_occ.wdt"},
      {"world\\maps\\demo", "world\\maps\\demo_occ.wdt"},
      {"demo.WDT", "demo_occ.wdt"},  // the extension is matched in any case
      {"demo.Wdt", "demo_occ.wdt"},
      {"wdt", "wdt_occ.wdt"},
      {".wdt", "_occ.wdt"},
      {"demo.wdl", "demo.wdl_occ.wdt"},
  };
  for (const auto& c : cases) EXPECT_EQ(wdt_satellite_file_name(c.main, "occ"), c.want) << c.main;
}

TEST(WdtMap, VanillaReadsTheMainFileOnly) {
  FakeFileSystem fs;
  fs.put(main_path, main_file());
  fs.put(sat("occ"), occ_file());
  WDT<versions::vanilla> w;
  ASSERT_TRUE(w.read_from(fs, FileKey(main_path)));
  EXPECT_EQ(w.root.tiles.size(), 1u);
  EXPECT_EQ(fs.resolve_calls, 0);
}

TEST(WdtMap, NamedSatellitesAreFoundNextToTheMainPath) {
  FakeFileSystem fs;
  fs.put(main_path, main_file());
  fs.put(sat("occ"), occ_file());
  fs.put(sat("fogs"), fogs_file());
  WDT<versions::wod> wod;
  ASSERT_TRUE(wod.read_from(fs, FileKey(main_path)));
  EXPECT_EQ(wod.occlusion.indices.size(), 1u);
  EXPECT_TRUE(wod.lights.journal.empty());  // absent satellite stays default
  EXPECT_EQ(wod.lights, decltype(wod.lights){});

  fs.put(sat("lgt"), lgt_file());
  WDT<versions::legion> legion;
  ASSERT_TRUE(legion.read_from(fs, FileKey(main_path)));
  EXPECT_EQ(legion.lights.point_lights.size(), 1u);
  EXPECT_EQ(legion.fogs.unknown.size(), 1u);  // VFOG is not of the 7.3.5 fog era
}

TEST(WdtMap, NamedSatellitesFollowTheListfilePath) {
  FakeFileSystem fs;
  fs.casc = true;
  fs.put(main_path, main_file(), 500);
  fs.put(sat("occ"), occ_file());
  WDT<versions::wod> w;
  ASSERT_TRUE(w.read_from(fs, FileKey(FileDataID(500))));
  EXPECT_EQ(w.occlusion.indices.size(), 1u);
}

TEST(WdtMap, NamedSatellitesFailWithoutPath) {
  // A storage that serves the main file by id but knows no path for it.
  struct IdOnly : FakeFileSystem {
    std::vector<std::byte> main;
    Expected<std::vector<std::byte>> read_file(const FileKey& key) {
      if (key.fdid && !key.path) return main;
      return FakeFileSystem::read_file(key);
    }
  } fs;
  fs.main = main_file().data;
  WDT<versions::legion> w;
  w.lights.point_lights.resize(3);
  auto r = w.read_from(fs, FileKey(FileDataID(700)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(r.error().message,
            "satellite files need the main path (pre-8.1 clients have no satellite FileDataIDs and the main key has "
            "no resolvable path)");
  EXPECT_EQ(w.root.tiles.size(), 1u);
  EXPECT_TRUE(w.lights.point_lights.empty());  // reset before the failure
}

TEST(WdtMap, FdidErasFindSatellitesByHeader) {
  FakeFileSystem fs;
  fs.casc = true;
  fs.put(main_path, main_file(18, {.lgt = 11, .occ = 0, .fogs = 12, .mpv = 13}), 10);
  fs.put("elsewhere\\lights.wdt", lgt_file(), 11);
  fs.put(sat("occ"), occ_file());  // not named by the header: not read
  fs.put("x\\mpv.wdt", mpv_file(), 13);
  // fogs_fdid 12 names no file: left empty without error.
  WDT<versions::bfa> w;
  auto r = w.read_from(fs, FileKey(main_path));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(w.occlusion.journal.empty());
  EXPECT_EQ(w.lights.point_lights.size(), 1u);
  EXPECT_TRUE(w.fogs.journal.empty());
  EXPECT_EQ(w.particulates.volume_data.size(), 1u);
  EXPECT_EQ(fs.resolve_calls, 0);

  WDT<versions::the_war_within> t;
  ASSERT_TRUE(t.read_from(fs, FileKey(FileDataID(10))));
  EXPECT_EQ(t.lights.point_lights.size(), 1u);
}

TEST(WdtMap, ReadFailures) {
  // Main file version, in every era.
  auto version_error = [](auto w) {
    FakeFileSystem fs;
    fs.put(main_path, main_file(17));
    fs.put(sat("occ"), Bytes().data);  // would fail if it were read
    return w.read_from(fs, FileKey(main_path));
  };
  for (auto r : {version_error(WDT<versions::vanilla>{}), version_error(WDT<versions::wod>{}),
                 version_error(WDT<versions::legion>{}), version_error(WDT<versions::bfa>{}),
                 version_error(WDT<versions::shadowlands>{}), version_error(WDT<versions::the_war_within>{})}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::FormatVersionMismatch);
    EXPECT_EQ(r.error().message, "WDT MVER is 17, expected 18");
  }

  // A missing main file leaves the entity untouched.
  FakeFileSystem fs;
  WDT<versions::wod> w;
  w.root.mver = 99;
  auto r = w.read_from(fs, FileKey(main_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::FileNotFound);
  EXPECT_EQ(w.root.mver, 99u);

  // Satellite errors keep code and native error, with the suffix in front.
  fs.put(main_path, main_file());
  fs.put(sat("occ"), occ_file());
  fs.put(sat("lgt"), Bytes().chunk_reversed("MPLT", Bytes().zeros(5)));
  r = w.read_from(fs, FileKey(main_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(r.error().message, "_lgt satellite: chunk MPLT at offset 0x0: size 5 is not a multiple of the 36-byte element");
  EXPECT_EQ(w.occlusion.indices.size(), 1u);

  fs.unreadable[normalize_path(sat("lgt"))] = make_error(ErrorCode::EncryptedContent, "key 1234 is missing", 42);
  r = w.read_from(fs, FileKey(main_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::EncryptedContent);
  EXPECT_EQ(r.error().message, "_lgt satellite: key 1234 is missing");
  EXPECT_EQ(r.error().native_error, 42u);
}

TEST(WdtMap, WriteStoresMainFileAndEngagedSatellites) {
  FakeFileSystem fs;
  fs.put(main_path, main_file());
  fs.put(sat("occ"), occ_file());
  fs.put(sat("lgt"), lgt_file());
  WDT<versions::legion> w;
  ASSERT_TRUE(w.read_from(fs, FileKey(main_path)));
  ASSERT_TRUE(w.write_to(fs, FileKey(main_path)));
  // Unchanged files come back byte for byte; the absent _fogs is not created.
  EXPECT_EQ(fs.add_order, (std::vector<std::string>{normalize_path(main_path), normalize_path(sat("occ")),
                                                    normalize_path(sat("lgt"))}));
  EXPECT_EQ(fs.added[normalize_path(main_path)], main_file().data);
  EXPECT_EQ(fs.added[normalize_path(sat("occ"))], occ_file().data);
  EXPECT_EQ(fs.added[normalize_path(sat("lgt"))], lgt_file().data);

  // A satellite read from a file and then emptied is still engaged.
  w.lights.point_lights.clear();
  fs.added.clear();
  fs.add_order.clear();
  ASSERT_TRUE(w.write_to(fs, FileKey(main_path)));
  EXPECT_EQ(fs.add_order.size(), 3u);

  // A new entity stores the main file only.
  fs.add_order.clear();
  ASSERT_TRUE(WDT<versions::the_war_within>{}.write_to(fs, FileKey(main_path)));
  EXPECT_EQ(fs.add_order, (std::vector<std::string>{normalize_path(main_path)}));
}

TEST(WdtMap, WriteFailures) {
  FakeFileSystem mpq;
  auto r = WDT<versions::wod>{}.write_to(mpq, FileKey(FileDataID(5)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(r.error().message, "saving a WDT needs a path for the main key");
  EXPECT_TRUE(mpq.add_order.empty());

  // An absolute key stores nothing, not even a satellite stored ahead of the main file.
  FakeFileSystem casc;
  casc.casc = true;
  WDT<versions::bfa> lit;
  lit.lights.point_lights.resize(1);
  r = lit.write_to(casc, FileKey("/world/maps/demo/demo.wdt"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidPath);
  EXPECT_TRUE(casc.add_order.empty());

  mpq.project = false;
  r = WDT<versions::vanilla>{}.write_to(mpq, FileKey(main_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::NotSupported);

  // A satellite that cannot be serialised fails with its suffix, and nothing
  // is stored: the main file and its satellites are saved together.
  FakeFileSystem fs;
  WDT<versions::wod> w;
  w.lights.journal.push_back(JournalEntry{fourcc("XXXX"), -1, 0});
  r = w.write_to(fs, FileKey(main_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(r.error().message, "_lgt satellite: journal references unknown chunk 0, only 0 preserved");
  EXPECT_TRUE(fs.add_order.empty());

  // Two satellites the header names by one FileDataID would share a file,
  // the one written last over the other: refused, nothing stored.
  FakeFileSystem shared;
  shared.casc = true;
  WDT<versions::bfa> both;
  both.root.header.occ_fdid = both.root.header.mpv_fdid = 12;
  both.occlusion.indices.resize(1);
  both.particulates.volume_data.resize(1);
  r = both.write_to(shared, FileKey(main_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(r.error().message,
            "_mpv satellite: the header names FileDataID 12 for the _occ satellite too, and one file cannot hold both");
  EXPECT_TRUE(shared.add_order.empty());
  both.particulates.volume_data.clear();  // an empty satellite is not stored
  EXPECT_TRUE(both.write_to(shared, FileKey(main_path)));
}

// A satellite the header does not name would be lost on re-read: writing
// stores it first and puts the FileDataID it got into the stored header.
TEST(WdtMap, FdidErasRecordNewSatelliteIdsInTheHeader) {
  FakeFileSystem fs;
  fs.casc = true;
  fs.put(main_path, main_file(18, {.lgt = 0, .occ = 0, .fogs = 0, .mpv = 31}), 30);
  fs.put("x\\mpv.wdt", mpv_file(), 31);
  WDT<versions::bfa> w;
  ASSERT_TRUE(w.read_from(fs, FileKey(FileDataID(30))));
  w.lights.point_lights.resize(2);
  ASSERT_TRUE(w.write_to(fs, FileKey(FileDataID(30))));
  EXPECT_EQ(w.root.header.lgt_fdid, 0u);  // the entity is not changed
  const std::string lgt = normalize_path(sat("lgt"));
  ASSERT_EQ(fs.add_order, (std::vector<std::string>{lgt, normalize_path(main_path), "x\\mpv.wdt"}));

  WDT<versions::bfa> again;
  ASSERT_TRUE(again.read_from(fs, FileKey(main_path)));
  EXPECT_NE(again.root.header.lgt_fdid, 0u);
  EXPECT_EQ(again.root.header.mpv_fdid, 31u);
  EXPECT_EQ(again.lights.point_lights.size(), 2u);

  // Where the filesystem gives no FileDataIDs, the header stays as it was.
  FakeFileSystem mpq;
  WDT<versions::bfa> m;
  m.lights.point_lights.resize(1);
  ASSERT_TRUE(m.write_to(mpq, FileKey(main_path)));
  WDT<versions::bfa> back;
  ASSERT_TRUE(back.root.read(mpq.added.at(normalize_path(main_path))));
  EXPECT_EQ(back.root.header.lgt_fdid, 0u);
  EXPECT_EQ(mpq.add_order.size(), 2u);
}

// Satellites the header names by FileDataID are stored where those ids read
// from: the listfile's path for the id, or the conventional path registered
// for it when the listfile has none. Each is edited, written and read back.
TEST(WdtMap, FdidErasStoreEditedSatellitesWhereTheirIdsRead) {
  const Fdids ids{.lgt = 11, .occ = 12, .fogs = 13, .mpv = 14};
  const std::pair<u32, Bytes> satellites[] = {{11, lgt_file()}, {12, occ_file()}, {13, fogs_file()}, {14, mpv_file()}};
  for (bool named_elsewhere : {true, false}) {
    SCOPED_TRACE(named_elsewhere ? "the listfile names each id elsewhere" : "the listfile has no name for the ids");
    FakeFileSystem fs;
    fs.casc = true;
    fs.put(main_path, main_file(18, ids), 10);
    for (const auto& [id, bytes] : satellites) {
      if (named_elsewhere)
        fs.put(fmt::format("elsewhere\\{}.wdt", id), bytes, id);
      else
        fs.unnamed[id] = bytes.data;
    }
    WDT<versions::shadowlands> w;
    ASSERT_TRUE(w.read_from(fs, FileKey(main_path)));
    w.occlusion.indices.resize(2);
    w.lights.point_lights.resize(3);
    w.fogs.fogs.resize(2);
    w.particulates.volume_data.resize(5);
    auto written = w.write_to(fs, FileKey(main_path));
    ASSERT_TRUE(written) << written.error().message;

    WDT<versions::shadowlands> back;
    ASSERT_TRUE(back.read_from(fs, FileKey(main_path)));
    EXPECT_EQ(back.root.header.lgt_fdid, 11u);  // the header keeps its ids
    EXPECT_EQ(back.occlusion.write(), w.occlusion.write());
    EXPECT_EQ(back.lights.write(), w.lights.write());
    EXPECT_EQ(back.fogs.write(), w.fogs.write());
    EXPECT_EQ(back.particulates.write(), w.particulates.write());
    EXPECT_EQ(fs.listfile.at(11), named_elsewhere ? "elsewhere\\11.wdt" : normalize_path(sat("lgt")));
  }

  // No name for the id, and the conventional path already has another id.
  FakeFileSystem fs;
  fs.casc = true;
  fs.put(main_path, main_file(18, {.lgt = 11}), 10);
  fs.unnamed[11] = lgt_file().data;
  fs.put(sat("lgt"), lgt_file(), 99);
  WDT<versions::shadowlands> w;
  ASSERT_TRUE(w.read_from(fs, FileKey(main_path)));
  w.lights.point_lights.resize(4);
  auto r = w.write_to(fs, FileKey(main_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::DuplicatePath);
  EXPECT_TRUE(r.error().message.starts_with("_lgt satellite: ")) << r.error().message;
}

// A copy saved under a new name never writes the satellites of the map it was
// read from: its own go under the naming convention for the new name, and its
// header names the FileDataIDs those paths get, so each map reads back its
// own. Whether the original's ids have listfile names or not; read by id or
// by path; read by an id the listfile has no name for, so that no key shows
// the new name to be the old; or built without a read, with a header that
// names another map's.
TEST(WdtMap, ASaveUnderANewNameKeepsTheOriginalsSatellites) {
  const std::string copy_main = "world\\maps\\copy\\copy.wdt";
  const std::string copy_occ = "world\\maps\\copy\\copy_occ.wdt";
  struct Case {
    const char* what;
    bool named;
    std::optional<FileKey> read_key;  // none: the header is copied without a read
    bool main_named = true;
  } cases[] = {
      {"read by id, ids named", true, FileKey(FileDataID(10))},
      {"read by id, ids unnamed", false, FileKey(FileDataID(10))},
      {"read by path, ids named", true, FileKey(main_path)},
      {"read by an unnamed id, ids unnamed", false, FileKey(FileDataID(10)), false},
      {"not read, ids named", true, std::nullopt},
      {"not read, ids unnamed", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.casc = true;
    if (c.main_named)
      fs.put(main_path, main_file(18, {.occ = 20}), 10);
    else
      fs.unnamed[10] = main_file(18, {.occ = 20}).data;
    if (c.named)
      fs.put(sat("occ"), occ_file(), 20);
    else
      fs.unnamed[20] = occ_file().data;
    WDT<versions::bfa> w;
    if (c.read_key) {
      ASSERT_TRUE(w.read_from(fs, *c.read_key));
    } else {
      ASSERT_TRUE(w.root.read(main_file(18, {.occ = 20})));
      ASSERT_TRUE(w.occlusion.read(occ_file()));
    }
    const auto original = w.occlusion.write();
    WDT<versions::bfa> copy = w;
    copy.occlusion.indices.resize(3);
    auto written = copy.write_to(fs, FileKey(copy_main));
    ASSERT_TRUE(written) << written.error().message;

    EXPECT_EQ(fs.add_order, (std::vector<std::string>{copy_occ, copy_main}));
    EXPECT_FALSE(fs.listfile.count(20) && fs.listfile.at(20) == copy_occ) << "the original's id keeps its file";
    WDT<versions::bfa> back;
    ASSERT_TRUE(back.read_from(fs, FileKey(copy_main)));
    EXPECT_NE(back.root.header.occ_fdid, 20u);
    EXPECT_EQ(fs.listfile.at(back.root.header.occ_fdid), copy_occ);
    EXPECT_EQ(back.occlusion.write(), copy.occlusion.write());
    WDT<versions::bfa> first;
    ASSERT_TRUE(first.read_from(fs, FileKey(FileDataID(10))));
    EXPECT_EQ(first.occlusion.write(), original);
    EXPECT_EQ(first.root.header.occ_fdid, 20u);
  }

  // Saved under the name it was read from, the edit goes where the id reads.
  FakeFileSystem fs;
  fs.casc = true;
  fs.put(main_path, main_file(18, {.occ = 20}), 10);
  fs.put(sat("occ"), occ_file(), 20);
  WDT<versions::bfa> w;
  ASSERT_TRUE(w.read_from(fs, FileKey(FileDataID(10))));
  w.occlusion.indices.resize(3);
  ASSERT_TRUE(w.write_to(fs, FileKey(main_path)));
  EXPECT_EQ(fs.add_order, (std::vector<std::string>{normalize_path(main_path), normalize_path(sat("occ"))}));
  WDT<versions::bfa> back;
  ASSERT_TRUE(back.read_from(fs, FileKey(FileDataID(10))));
  EXPECT_EQ(back.root.header.occ_fdid, 20u);
  EXPECT_EQ(back.occlusion.write(), w.occlusion.write());
}
