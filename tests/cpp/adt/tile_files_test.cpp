/*
 * Runs the tile's load and save routines against an in-memory file system, so that tests can log
 * the order of reads, inject errors per path and see what was stored. Loading is checked for the
 * names derived from the root path, for optional split files, and for leaving the tile untouched
 * on failure. Saving is checked for the files it produces and for storing them as one batch. Tiles
 * are compared through the bytes they write, not member by member.
 */
#include <gtest/gtest.h>

#include <map>

#include "adt_fixtures.h"
#include "adt_test_names.h"
#include "formats/adt/adt_files.h"

using adt_test::Era;

namespace {

// The four filesystem calls the tile uses, over an in-memory file map.
struct FakeFs {
  // Keys are compared exactly, so entries must be spelt as the keys that look them up: lower case
  // with backslashes, unless a test sets the path by hand.
  std::map<std::string, Bytes> files;
  std::map<uint32_t, std::string> listfile;
  // A path listed here counts as existing, but reading it returns the given error.
  std::map<std::string, Error> read_failures;
  std::map<std::string, Error> add_failures;
  // Reads are logged even when they fail, with "?" for a key that has no path; added lists only
  // files that were really stored, in order.
  std::vector<std::string> reads, added;

  // A path in the key wins over its FileDataID, which is looked up in the listfile only when there
  // is no path.
  std::optional<std::string> path_of(const FileKey& k) const {
    if (k.path) return k.path;
    if (k.fdid && listfile.count(k.fdid->value)) return listfile.at(k.fdid->value);
    return std::nullopt;
  }
  Expected<Bytes> read_file(const FileKey& k) {
    auto p = path_of(k);
    reads.push_back(p.value_or("?"));
    // An injected failure comes before the lookup in files, so it applies whether or not the file
    // has contents.
    if (p && read_failures.count(*p)) return std::unexpected(read_failures.at(*p));
    if (!p || !files.count(*p)) return fail(ErrorCode::FileNotFound, "not found");
    return files.at(*p);
  }
  bool exists(const FileKey& k) {
    auto p = path_of(k);
    // Paths with an injected read failure exist too. Otherwise a caller that looks before it reads
    // would skip the file and never meet the error.
    return p && (files.count(*p) || read_failures.count(*p));
  }
  // Keeps the FileDataID and fills in the path, which stays empty when the listfile does not know
  // the id.
  FileKey resolve(const FileKey& k) const {
    FileKey out = k;
    out.path = path_of(k);
    return out;
  }
  Expected<FileDataID> add_file(std::string_view path, std::span<const std::byte> bytes) {
    // Normalizing first means that add_failures must be keyed by the normalized path.
    std::string p = normalize_path(path);
    if (add_failures.count(p)) return std::unexpected(add_failures.at(p));
    files[p] = Bytes(bytes.begin(), bytes.end());
    added.push_back(p);
    return FileDataID{0};
  }
  // A save of several files: stored together at the commit, or not at all.
  std::map<std::string, Bytes> staged;
  // Holds the bytes in staged and records only the key in the batch. Nothing reaches files or
  // added before the commit, so a save that fails halfway leaves both unchanged.
  Expected<FileDataID> stage_file(std::string_view path, std::span<const std::byte> bytes,
                                  fs::Staging& batch) {
    std::string p = normalize_path(path);
    if (add_failures.count(p)) return std::unexpected(add_failures.at(p));
    staged[p] = Bytes(bytes.begin(), bytes.end());
    batch.files.push_back({p, {}, {}, {}});
    return FileDataID{0};
  }
  Expected<void> commit_staged(fs::Staging& batch) {
    // The batch order becomes the order in added, which is how the tests see the order in which a
    // tile stages its files.
    for (const auto& f : batch.files) {
      files[f.key] = std::move(staged[f.key]);
      staged.erase(f.key);
      added.push_back(f.key);
    }
    batch.files.clear();
    return {};
  }
  std::vector<std::string> discard_staged(fs::Staging& batch) noexcept {
    // Drops only the keys of this batch; files committed earlier stay.
    for (const auto& f : batch.files) staged.erase(f.key);
    batch.files.clear();
    return {};
  }
  Expected<void> ensure_fdid_kept(std::string_view) const { return {}; }
};

// The header flag bit expected on every chunk after a read, including those the file did not
// contain.
constexpr uint32_t do_not_fix = 0x8000;

template <ClientVersion V>
std::vector<Bytes> all_files(const ADT<V>& t) {
  // A snapshot for comparing tiles by their output. It leaves out obj1 and lod data, which tests
  // check separately where it matters.
  std::vector<Bytes> out;
  for (FileKind k : {FileKind::monolithic, FileKind::root, FileKind::tex0, FileKind::obj0})
    out.push_back(*t.write_file(k, AlphaFormat::lowres_4bit));
  return out;
}

}  // namespace

TEST(TileFiles, MonolithicTileGetsAllItsChunks) {
  FakeFs fs;
  // Only 200 of the 256 chunks are in the file, so the read has to supply the other 56.
  fs.files["world\\maps\\a\\a_1_2.adt"] = adt_test::tile_file(Era::wotlk, 0, 200);
  ADT<versions::wotlk> t;
  // Something from before the read: the tile must be replaced, not added to, so the first texture
  // afterwards is the file's own.
  t.textures.add("stale.blp");
  ASSERT_TRUE(detail::read_tile(t, fs, FileKey("World/Maps/a/a_1_2.adt"), AlphaFormat::highres_8bit));
  EXPECT_EQ(t.alpha_format, AlphaFormat::highres_8bit);
  ASSERT_EQ(t.chunks.size(), 256u);
  EXPECT_EQ(t.chunks[199].header.area_id, 299u);
  // Chunk 199 is the last from the file, with area 100 + 199 = 299; chunk 200 is the first filled
  // in by default, with area 0.
  EXPECT_EQ(t.chunks[200].header.area_id, 0u);
  for (const auto& c : t.chunks) EXPECT_EQ(c.header.flags & do_not_fix, do_not_fix);
  EXPECT_EQ(t.textures.entries()[0].value, "tileset\\a.blp");

  ADT<versions::wotlk> again;
  ASSERT_TRUE(detail::read_tile(again, fs, FileKey("world\\maps\\a\\a_1_2.adt"), AlphaFormat::highres_8bit));
  EXPECT_EQ(all_files(again), all_files(t));

  auto r = detail::read_tile(t, fs, FileKey("missing.adt"), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::FileNotFound);
  EXPECT_EQ(r.error().message, "not found");
}

TEST(TileFiles, SplitTileReadsItsFilesByDerivedNames) {
  FakeFs fs;
  fs.files["m\\m_1_1.adt"] = adt_test::tile_file(Era::cata, 1, 256);
  fs.files["m\\m_1_1_tex0.adt"] = adt_test::tile_file(Era::cata, 2, 256);
  fs.files["m\\m_1_1_obj0.adt"] = adt_test::tile_file(Era::cata, 3, 256);
  // These bytes are not a chunk stream. The obj1 and lod files are kept as raw data, so they load
  // without being parsed.
  fs.files["m\\m_1_1_obj1.adt"] = Builder().text("obj1 bytes");
  fs.files["m\\m_1_1_lod.adt"] = Builder().text("lod");
  ADT<versions::cata> t;
  ASSERT_TRUE(detail::read_tile(t, fs, FileKey("m/m_1_1.adt"), AlphaFormat::lowres_4bit));
  EXPECT_EQ(fs.reads, (std::vector<std::string>{"m\\m_1_1.adt", "m\\m_1_1_tex0.adt", "m\\m_1_1_obj0.adt",
                                                "m\\m_1_1_obj1.adt", "m\\m_1_1_lod.adt"}));
  EXPECT_EQ(t.chunks[5].layers.size(), 3u);
  EXPECT_EQ(t.chunks[5].object_refs.size(), 1u);
  EXPECT_EQ(t.chunks[5].header.area_id, 105u);
  EXPECT_EQ(t.obj1_data, Bytes(Builder().text("obj1 bytes")));
  EXPECT_EQ(t.lod_data.size(), 3u);

  // Only the root file there: the tile lacks the rest, without error.
  FakeFs only_root;
  only_root.files["m\\m_1_1.adt"] = fs.files["m\\m_1_1.adt"];
  ADT<versions::cata> r;
  // Left over from an earlier load; a successful read without an obj1 file has to clear it.
  r.obj1_data = {std::byte{1}};
  ASSERT_TRUE(detail::read_tile(r, only_root, FileKey("m\\m_1_1.adt"), AlphaFormat::lowres_4bit));
  EXPECT_TRUE(r.chunks[5].layers.empty());
  EXPECT_TRUE(r.textures.entries().empty());
  EXPECT_TRUE(r.obj1_data.empty());
  // A full height grid is 9 x 9 outer plus 8 x 8 inner points, 81 + 64 = 145.
  EXPECT_EQ(r.chunks[5].heights.size(), 145u);

  // An extension spelt in capitals is still an extension.
  FakeFs caps;
  FileKey raw_key;
  // Setting the member directly keeps the capitals, which the FileKey constructor would have
  // turned into lower case.
  raw_key.path = "m\\M_1_1.ADT";
  caps.files["m\\M_1_1.ADT"] = fs.files["m\\m_1_1.adt"];
  caps.files["m\\m_1_1_tex0.adt"] = fs.files["m\\m_1_1_tex0.adt"];
  ASSERT_TRUE(detail::read_tile(r, caps, raw_key, AlphaFormat::lowres_4bit));
  // The extension is removed before the suffix is added, and the derived name is lower case:
  // M_1_1.ADT leads to m_1_1_tex0.adt, not to m_1_1.adt_tex0.adt.
  EXPECT_EQ(caps.reads.at(1), "m\\m_1_1_tex0.adt");
  EXPECT_EQ(r.chunks[5].layers.size(), 3u);
}

TEST(TileFiles, SplitTileFailures) {
  const Bytes root = adt_test::tile_file(Era::bfa, 1, 4);
  struct Case {
    const char* name;
    std::string failing;
    Error failure;
    // False when the read must succeed in spite of the failure.
    bool reported;
    std::string message;
  } cases[] = {
      {"tex0 unreadable", "t\\t_tex0.adt", Error{ErrorCode::EncryptedContent, "key 12 unknown", 7}, true,
       "_tex0 split file: key 12 unknown"},
      {"obj0 unreadable", "t\\t_obj0.adt", Error{ErrorCode::IoError, "disk", 5}, true, "_obj0 split file: disk"},
      {"obj1 unreadable", "t\\t_obj1.adt", Error{ErrorCode::IoError, "disk", 5}, true, "_obj1 split file: disk"},
      {"lod gone between the lookup and the read", "t\\t_lod.adt", Error{ErrorCode::FileNotFound, "gone", 0}, false,
       ""},
  };
  // Apart from the root, only the failing path exists in each case. The missing split files cause
  // no error, so whatever is reported comes from the injected one.
  for (const auto& c : cases) {
    FakeFs fs;
    fs.files["t\\t.adt"] = root;
    fs.read_failures[c.failing] = c.failure;
    ADT<versions::bfa> t;
    auto r = detail::read_tile(t, fs, FileKey("t\\t.adt"), AlphaFormat::lowres_4bit);
    // A lod file that passes the lookup and then reads as FileNotFound is treated like one that
    // was never there.
    if (!c.reported) {
      EXPECT_TRUE(r) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    // The code and native error pass through unchanged; only the message gains a prefix naming the
    // split file.
    EXPECT_EQ(r.error().code, c.failure.code) << c.name;
    EXPECT_EQ(r.error().native_error, c.failure.native_error) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }

  FakeFs fs;
  ADT<versions::bfa> t;
  // The listfile is empty, so id 42 has no path and the split names cannot be derived. The read
  // stops before touching any file.
  auto r = detail::read_tile(t, fs, FileKey(FileDataID{42}), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(r.error().message, "loading a split ADT needs the root file path");
  EXPECT_TRUE(fs.reads.empty());

  // A split file that does not parse fails with its own error.
  fs.files["t\\t.adt"] = root;
  fs.files["t\\t_tex0.adt"] = chunk("MAMP", Builder().u16(1));
  r = detail::read_tile(t, fs, FileKey("t\\t.adt"), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  // Unlike a failed read, a parse error carries no split file prefix; the offset counts from the
  // start of the tex0 file.
  EXPECT_EQ(r.error().message, "chunk MAMP at offset 0x0: size 2 != expected 4");
}

TEST(TileFiles, FailedReadsLeaveTheTileAsItWas) {
  FakeFs fs;
  fs.files["m\\m.adt"] = adt_test::tile_file(Era::wotlk, 0, 256);
  fs.files["t\\t.adt"] = adt_test::tile_file(Era::bfa, 1, 256);
  fs.files["t\\t_tex0.adt"] = adt_test::tile_file(Era::bfa, 2, 256);
  fs.files["t\\t_obj1.adt"] = Builder().text("obj1");
  // The u tile shares its root with the t tile, which loads, so only its texture file can make the
  // read fail.
  fs.files["u\\u.adt"] = fs.files["t\\t.adt"];
  fs.files["u\\u_tex0.adt"] = chunk("MAMP", Builder().u16(1));
  Bytes truncated = fs.files["m\\m.adt"];
  truncated.resize(truncated.size() / 2);
  fs.files["x\\x.adt"] = truncated;

  ADT<versions::wotlk> mono;
  ASSERT_TRUE(detail::read_tile(mono, fs, FileKey("m\\m.adt"), AlphaFormat::highres_8bit));
  // Taken after a good load. The failing reads below ask for another alpha format, so a format
  // stored too early would show as well.
  const auto mono_files = all_files(mono);
  EXPECT_FALSE(detail::read_tile(mono, fs, FileKey("x\\x.adt"), AlphaFormat::lowres_4bit));
  EXPECT_FALSE(detail::read_tile(mono, fs, FileKey("gone.adt"), AlphaFormat::lowres_4bit));
  EXPECT_EQ(mono.alpha_format, AlphaFormat::highres_8bit);
  EXPECT_EQ(all_files(mono), mono_files);

  // The root parses, the texture file does not: nothing of either is taken.
  ADT<versions::bfa> split;
  ASSERT_TRUE(detail::read_tile(split, fs, FileKey("t\\t.adt"), AlphaFormat::lowres_4bit));
  const auto split_files = all_files(split);
  EXPECT_FALSE(detail::read_tile(split, fs, FileKey("u\\u.adt"), AlphaFormat::highres_8bit));
  EXPECT_EQ(split.alpha_format, AlphaFormat::lowres_4bit);
  EXPECT_EQ(all_files(split), split_files);
  EXPECT_EQ(split.obj1_data, Bytes(Builder().text("obj1")));
}

TEST(TileFiles, SavingRoutesEveryFile) {
  ADT<versions::cata> t;
  // Writing a cata tile yields several files; obj1 and lod appear only when the tile has data for
  // them, so three are expected first and five later.
  t.chunks.resize(256);
  FakeFs fs;
  ASSERT_TRUE(detail::write_tile(t, fs, FileKey("maps/m/m_32_48.adt"), AlphaFormat::lowres_4bit));
  EXPECT_EQ(fs.added, (std::vector<std::string>{"maps\\m\\m_32_48.adt", "maps\\m\\m_32_48_tex0.adt",
                                                "maps\\m\\m_32_48_obj0.adt"}));
  t.obj1_data = {std::byte{1}};
  t.lod_data = {std::byte{2}};
  FakeFs custom;
  // A path without an extension is used as it stands for the root file, and the suffixes are
  // appended to it.
  ASSERT_TRUE(detail::write_tile(t, custom, FileKey("custom\\tile"), AlphaFormat::lowres_4bit));
  EXPECT_EQ(custom.added, (std::vector<std::string>{"custom\\tile", "custom\\tile_tex0.adt", "custom\\tile_obj0.adt",
                                                    "custom\\tile_obj1.adt", "custom\\tile_lod.adt"}));
  EXPECT_EQ(custom.files["custom\\tile_lod.adt"], t.lod_data);

  FakeFs failing;
  // The root file is staged before tex0 fails, so this shows that a file already staged is not
  // stored either. The error comes back without a prefix.
  failing.add_failures["a\\b_tex0.adt"] = Error{ErrorCode::IoError, "full", 28};
  auto r = detail::write_tile(t, failing, FileKey("a\\b.adt"), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (Error{ErrorCode::IoError, "full", 28}));
  EXPECT_TRUE(failing.added.empty()) << "a tile's files are stored together or not at all";

  ADT<versions::wotlk> w;
  FakeFs one;
  // A wotlk tile is one file, so a name ending in _tex0 gets no special treatment and no siblings.
  ASSERT_TRUE(detail::write_tile(w, one, FileKey("x\\y_tex0"), AlphaFormat::lowres_4bit));
  EXPECT_EQ(one.added, (std::vector<std::string>{"x\\y_tex0"}));
  r = detail::write_tile(w, one, FileKey(FileDataID{9}), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(r.error().message, "saving an ADT needs a path");
  r = detail::write_tile(w, one, FileKey("/x/y.adt"), AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidPath);
  // Still the one file from the first save; neither refused key stored anything.
  EXPECT_EQ(one.added.size(), 1u);
}

TEST(TileFiles, SavedTileReadsBackToTheSameFiles) {
  FakeFs fs;
  fs.files["m\\m_1_1.adt"] = adt_test::tile_file(Era::bfa, 1, 256);
  fs.files["m\\m_1_1_tex0.adt"] = adt_test::tile_file(Era::bfa, 2, 256);
  fs.files["m\\m_1_1_obj0.adt"] = adt_test::tile_file(Era::bfa, 3, 256);
  ADT<versions::bfa> t;
  ASSERT_TRUE(detail::read_tile(t, fs, FileKey("m\\m_1_1.adt"), AlphaFormat::highres_8bit));
  FakeFs out;
  ASSERT_TRUE(detail::write_tile(t, out, FileKey("m\\m_1_1.adt"), AlphaFormat::highres_8bit));
  ADT<versions::bfa> back;
  ASSERT_TRUE(detail::read_tile(back, out, FileKey("m\\m_1_1.adt"), AlphaFormat::highres_8bit));
  FakeFs again;
  ASSERT_TRUE(detail::write_tile(back, again, FileKey("m\\m_1_1.adt"), AlphaFormat::highres_8bit));
  // The second save is compared with the first, not with the fixture's bytes, so the writer is
  // free to lay out chunks differently from the fixture.
  EXPECT_EQ(again.files, out.files);
}
