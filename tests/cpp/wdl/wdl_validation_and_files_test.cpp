/*
 * Checks which combinations of array sizes a WDL accepts, and how one is loaded from and saved to
 * a filesystem. The rule test builds entities from bare element counts and compares the complete
 * list of messages, order included. The file tests pass one small byte image through an in-memory
 * filesystem, then look at what was stored and at what the entity holds after a failure. Different
 * eras are used because their optional arrays differ.
 */
#include "wdl/wdl_test_preamble.h"
#include "wdt/fake_file_system.h"

namespace {

// Filled by position: {4096, 2, 2, 0, 3} means 4096 slots, two of them nonzero, two heightmaps, no
// hole masks and three extras. Reordering the fields would silently change the cases.
struct Counts {
  std::size_t slots = 0, nonzero = 0, heightmaps = 0, holes = 0, extra = 0;  // extra: meshes or masks
};

// The nonzero count must not exceed the slot count, as the loop indexes the table without a bounds
// check.
template <class W>
W with_counts(Counts c) {
  W w;
  w.tile_offsets.assign(c.slots, 0);
  for (std::size_t i = 0; i < c.nonzero; ++i) w.tile_offsets[i] = 1;
  w.heightmaps.resize(c.heightmaps);
  // Because the type of w depends on W, a member an era lacks makes the condition false rather
  // than ill-formed, so that era ignores the count.
  if constexpr (requires { w.holes; }) w.holes.resize(c.holes);
  if constexpr (requires { w.ocean_masks; }) w.ocean_masks.resize(c.extra);
  if constexpr (requires { w.occlusion_meshes; }) w.occlusion_meshes.resize(c.extra);
  return w;
}

// Lists the issues in report order and ties the two entry points together: ensure_valid must
// succeed exactly when validate lists nothing. That equivalence counts on each issue being an
// error, hence the severity check.
template <class W>
std::vector<std::string> findings(const W& w) {
  std::vector<std::string> out;
  auto report = w.validate();
  for (const auto& i : report.issues) {
    EXPECT_EQ(i.severity, ValidationSeverity::error);
    out.push_back(i.path + ": " + i.message);
  }
  EXPECT_EQ(w.ensure_valid().has_value(), out.empty());
  return out;
}

const std::string size_rule(std::size_t s) {
  return fmt::format(
      "tile_offsets: the MAOF table holds {} offsets, not 64*64 \u2014 resize tile_offsets to 4096 (0 = tile absent)", s);
}
const std::string count_rule(std::size_t n, std::size_t h) {
  return fmt::format("heightmaps: {} nonzero tile_offsets slots but {} heightmaps \u2014 the i-th nonzero slot owns the "
                     "i-th heightmap, so the counts must match",
                     n, h);
}
const std::string holes_rule(std::size_t m, std::size_t h) {
  return fmt::format("holes: {} hole masks but {} heightmaps \u2014 hole masks are all-or-nothing (empty, or one per "
                     "heightmap)",
                     m, h);
}

}  // namespace

TEST(WdlValidation, Rules) {
  using V = std::vector<std::string>;
  // Messages are expected in the order size, count, hole masks. A wrong table size matters only
  // once there is a nonzero slot or a heightmap: ten zero slots pass, while no slots with two
  // heightmaps break both the size and the count rule. Extras may be fewer than the heightmaps but
  // not more.
  struct Case {
    const char* name;
    Counts counts;
    V legion;
  } cases[] = {
      {"default", {}, {}},
      {"zero table", {4096, 0, 0}, {}},
      {"small zero table", {10, 0, 0}, {}},
      {"small table in use", {10, 1, 1}, {size_rule(10)}},
      {"no table", {0, 0, 2}, {size_rule(0), count_rule(0, 2)}},
      {"extra slot", {4096, 3, 2}, {count_rule(3, 2)}},
      {"slots without heightmaps", {4096, 2, 0}, {count_rule(2, 0)}},
      {"no holes", {4096, 2, 2, 0}, {}},
      {"all holes", {4096, 2, 2, 2}, {}},
      {"one hole short", {4096, 2, 2, 1}, {holes_rule(1, 2)}},
      {"holes alone", {0, 0, 0, 3}, {holes_rule(3, 0)}},
      {"masks over", {4096, 2, 2, 0, 3}, {"ocean_masks: 3 ocean masks but only 2 heightmaps"}},
      {"masks equal", {4096, 2, 2, 0, 2}, {}},
      {"three rules", {0, 0, 2, 1}, {size_rule(0), count_rule(0, 2), holes_rule(1, 2)}},
  };
  for (const auto& c : cases) EXPECT_EQ(findings(with_counts<Legion>(c.counts)), c.legion) << c.name;

  // The older eras check occlusion meshes, and 1.12.1 has no hole masks.
  EXPECT_EQ(findings(with_counts<Vanilla>({0, 0, 0, 0, 1})), V{"occlusion_meshes: 1 occlusion meshes but only 0 heightmaps"});
  EXPECT_EQ(findings(with_counts<Tbc>({0, 0, 0, 1, 1})),
            (V{holes_rule(1, 0), "occlusion_meshes: 1 occlusion meshes but only 0 heightmaps"}));
  auto e = with_counts<Legion>({0, 0, 2, 1}).ensure_valid();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, ErrorCode::InvalidEntityState);
}

namespace {

const char* const wdl_path = "world\\maps\\demo\\demo.wdl";

// The XXXX chunk is part of the image so that comparing written bytes with it also covers that
// chunk's round trip.
Bytes small_wdl(u32 version = 18) {
  return wdl_file({mver_chunk(version), maof_table(), mare_chunk(3), chunk("XXXX")}, {64});
}

}  // namespace

TEST(WdlFiles, ReadChecksTheVersionAndReplacesContents) {
  FakeFileSystem fs;
  fs.put(wdl_path, small_wdl());
  Legion w;
  ASSERT_TRUE(w.read_from(fs, FileKey(wdl_path)));
  // Reading into an entity that already has contents must give the same result as reading into a
  // new one; appended heightmaps would break the equality.
  Legion twice = w;
  ASSERT_TRUE(twice.read_from(fs, FileKey(wdl_path)));
  EXPECT_EQ(twice, w);

  auto missing = w.read_from(fs, FileKey("world\\maps\\other\\other.wdl"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::FileNotFound);
  EXPECT_EQ(w, twice);  // untouched

  fs.put(wdl_path, small_wdl(17));
  auto r = w.read_from(fs, FileKey(wdl_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::FormatVersionMismatch);
  EXPECT_EQ(r.error().message, "WDL MVER is 17, expected 18");
  // The version is judged after parsing, so unlike a missing file, a mismatch leaves the newly
  // read contents in the entity.
  EXPECT_EQ(w.mver, 17u);
  EXPECT_EQ(w.heightmaps.size(), 1u);

  // Bytes in hand are not version checked.
  Legion b;
  EXPECT_TRUE(b.read(small_wdl(17)));
}

TEST(WdlFiles, WriteStoresUnderTheResolvedPath) {
  FakeFileSystem fs;
  fs.put(wdl_path, small_wdl());
  Legion w;
  ASSERT_TRUE(w.read_from(fs, FileKey(wdl_path)));
  ASSERT_TRUE(w.write_to(fs, FileKey("World/Maps/Demo/Demo.wdl")));
  EXPECT_EQ(fs.added.at(normalize_path(wdl_path)), small_wdl().data);

  // This filesystem has no listfile to turn an id into a path, so the save cannot name its target.
  auto r = w.write_to(fs, FileKey(FileDataID(77)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(r.error().message, "saving a WDL needs a path for the file key");
  r = w.write_to(fs, FileKey("/World/Maps/Demo/Other.wdl"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidPath);
  EXPECT_FALSE(fs.added.count("world\\maps\\demo\\other.wdl"));

  FakeFileSystem casc;
  casc.casc = true;
  // With a listfile entry the same id resolves, and the file goes to the path listed for it.
  casc.listfile[77] = normalize_path("world\\maps\\x\\x.wdl");
  ASSERT_TRUE(w.write_to(casc, FileKey(FileDataID(77))));
  EXPECT_EQ(casc.add_order, std::vector<std::string>{"world\\maps\\x\\x.wdl"});

  // A new WDL that fails validation is refused before anything is stored.
  Tbc bad;
  // Size and count rules hold here (4096 slots, two nonzero, two heightmaps); one hole mask for
  // two heightmaps is the only broken rule.
  bad.tile_offsets.assign(4096, 0);
  bad.tile_offsets[0] = bad.tile_offsets[1] = 1;
  bad.heightmaps.resize(2);
  bad.holes.resize(1);
  FakeFileSystem empty;
  r = bad.write_to(empty, FileKey(wdl_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  EXPECT_TRUE(empty.add_order.empty());

  empty.project = false;
  // A default WDL passes validation, so this error comes from the filesystem without a project
  // directory.
  r = Legion{}.write_to(empty, FileKey(wdl_path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::NotSupported);
}
