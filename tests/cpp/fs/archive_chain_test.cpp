/*
 * Checks how a client version and a locale are turned into an ordered chain of archives. The tests
 * lay out empty files in a temporary Data directory, so that only names, places and the difference
 * between file and directory can matter. The expand helper picks the table for the version, runs
 * expand_chain on it and passes the members to member_names, which flattens them into short
 * strings. A test then compares these with a literal list, where the order counts as much as the
 * names.
 */
#include "fs/mpq/archive_chain.h"
#include "fs_fixtures.h"

namespace ostrel::fs::detail {
namespace {

namespace fsys = std::filesystem;
using testing::TempTree;
using testing::write_file;

// Gives each member as one string: its path relative to Data with forward slashes, then "/" for a
// loose directory, then " +" and the name for a member attached as a patch. An update archive
// attached to base reads "wow-update-13164.MPQ +base".
std::vector<std::string> member_names(const std::vector<ChainMember>& members, const fsys::path& data) {
  std::vector<std::string> out;
  for (const auto& m : members) {
    std::string text = m.path.lexically_relative(data).generic_string();
    if (m.loose_directory) text += "/";
    if (m.attach_as_patch) text += " +" + m.name;
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> expand(const fsys::path& data, ClientVersion v, Locale locale) {
  const MpqChainSpec* spec = find_chain_spec(v);
  EXPECT_NE(spec, nullptr);
  // EXPECT_NE records a failure but does not leave the function, so this return keeps the null
  // pointer from being dereferenced. A test that expects an empty chain still fails through the
  // recorded expectation.
  if (!spec) return {};
  auto members = expand_chain(*spec, data, locale);
  EXPECT_TRUE(members);
  return member_names(*members, data);
}

TEST(MpqArchiveChain, TableSelection) {
  struct Case {
    ClientVersion version;
    std::optional<u32> table_build;
  };
  // A known build decides alone: 9.9.9 with build 12340 still gets the 12340 table. With build 0
  // or an unknown build such as 99999 the three version numbers decide, so 3.3.5 finds a table and
  // 3.3.4 finds none.
  const Case cases[] = {
      {{1, 12, 1, 5875}, 5875},   {{2, 4, 3, 8606}, 8606},     {{3, 3, 5, 12340}, 12340},
      {{4, 3, 4, 15595}, 15595},  {{5, 4, 8, 18414}, 18414},   {{9, 9, 9, 12340}, 12340},
      {{3, 3, 5, 0}, 12340},      {{3, 3, 4, 0}, std::nullopt}, {{6, 2, 4, 21742}, std::nullopt},
      {{1, 12, 1, 99999}, 5875},
  };
  for (const auto& c : cases) {
    const MpqChainSpec* spec = find_chain_spec(c.version);
    if (c.table_build) {
      // ASSERT rather than EXPECT, because the next line dereferences the pointer.
      ASSERT_NE(spec, nullptr) << c.version.build;
      EXPECT_EQ(spec->version.build, *c.table_build);
    } else {
      EXPECT_EQ(spec, nullptr) << c.version.major << "." << c.version.minor << "." << c.version.patch;
    }
  }
  // These counts equal the numbers of names per version in EveryTableInOrder, 11 + 2 for vanilla
  // and 15 + 10 for mop. A row added to a table has to be added in both tests.
  EXPECT_EQ(find_chain_spec(versions::vanilla)->entry_count, 13u);
  EXPECT_EQ(find_chain_spec(versions::tbc)->entry_count, 6u);
  EXPECT_EQ(find_chain_spec(versions::wotlk)->entry_count, 10u);
  EXPECT_EQ(find_chain_spec(versions::cata)->entry_count, 17u);
  EXPECT_EQ(find_chain_spec(versions::mop)->entry_count, 25u);
}

TEST(MpqArchiveChain, NameHelpers) {
  // A name that is a prefix of another sorts before it, which puts the plain patch archive ahead
  // of the numbered ones.
  EXPECT_TRUE(iless("patch", "patch-2"));
  EXPECT_TRUE(iless("patch-2", "patch-enUS"));
  EXPECT_TRUE(iless("PATCH-2", "patch-3"));
  // Names that differ only in case are equal, so neither is less than the other.
  EXPECT_FALSE(iless("Patch", "pATCH"));
  EXPECT_TRUE(iless("\x80", "a"));  // high bytes sort first
  EXPECT_FALSE(iless("ab", "a"));
  EXPECT_EQ(strip_mpq_suffix("base.MPQ"), "base");
  EXPECT_EQ(strip_mpq_suffix("base.mpq"), "base");
  // The suffix alone leaves an empty name, which is a result and not a failure; nullopt is kept
  // for names without the suffix, such as "MPQ" with no dot.
  EXPECT_EQ(strip_mpq_suffix(".MpQ"), "");
  EXPECT_EQ(strip_mpq_suffix("base.mpqx"), std::nullopt);
  EXPECT_EQ(strip_mpq_suffix("MPQ"), std::nullopt);
}

TEST(MpqArchiveChain, EveryTableInOrder) {
  struct Case {
    ClientVersion version;
    std::vector<std::string> data;    // in the Data directory
    std::vector<std::string> locale;  // in Data/deDE
  };
  const std::vector<Case> cases = {
      {versions::vanilla,
       {"base.MPQ", "dbc.MPQ", "fonts.MPQ", "interface.MPQ", "misc.MPQ", "model.MPQ", "sound.MPQ", "speech.MPQ",
        "terrain.MPQ", "texture.MPQ", "wmo.MPQ"},
       {"locale-deDE.MPQ", "speech-deDE.MPQ"}},
      {versions::tbc,
       {"common.MPQ", "expansion.MPQ"},
       {"locale-deDE.MPQ", "speech-deDE.MPQ", "expansion-locale-deDE.MPQ", "expansion-speech-deDE.MPQ"}},
      {versions::wotlk,
       {"common.MPQ", "common-2.MPQ", "expansion.MPQ", "lichking.MPQ"},
       {"locale-deDE.MPQ", "speech-deDE.MPQ", "expansion-locale-deDE.MPQ", "expansion-speech-deDE.MPQ",
        "lichking-locale-deDE.MPQ", "lichking-speech-deDE.MPQ"}},
      {versions::cata,
       {"base-Win.MPQ", "base-Mac.MPQ", "art.MPQ", "sound.MPQ", "world.MPQ", "world2.MPQ", "expansion1.MPQ",
        "expansion2.MPQ", "expansion3.MPQ"},
       {"locale-deDE.MPQ", "speech-deDE.MPQ", "expansion1-locale-deDE.MPQ", "expansion1-speech-deDE.MPQ",
        "expansion2-locale-deDE.MPQ", "expansion2-speech-deDE.MPQ", "expansion3-locale-deDE.MPQ",
        "expansion3-speech-deDE.MPQ"}},
      {versions::mop,
       {"base-Win.MPQ", "base-Mac.MPQ", "art.MPQ", "interface.MPQ", "itemtexture.MPQ", "misc.MPQ", "model.MPQ",
        "sound.MPQ", "texture.MPQ", "world.MPQ", "world2.MPQ", "expansion1.MPQ", "expansion2.MPQ", "expansion3.MPQ",
        "expansion4.MPQ"},
       {"locale-deDE.MPQ", "speech-deDE.MPQ", "expansion1-locale-deDE.MPQ", "expansion1-speech-deDE.MPQ",
        "expansion2-locale-deDE.MPQ", "expansion2-speech-deDE.MPQ", "expansion3-locale-deDE.MPQ",
        "expansion3-speech-deDE.MPQ", "expansion4-locale-deDE.MPQ", "expansion4-speech-deDE.MPQ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.build);
    // A fresh tree for each version keeps the archives of one case out of the chain of the next.
    TempTree t;
    const auto data = t / "Data";
    std::vector<std::string> expected;
    // Made in reverse, so that the order cannot come from the directory listing.
    for (auto it = c.locale.rbegin(); it != c.locale.rend(); ++it) write_file(data / "deDE" / *it, "");
    for (auto it = c.data.rbegin(); it != c.data.rend(); ++it) write_file(data / *it, "");
    // The whole Data part precedes the locale part in each of these tables, so the two lists are
    // simply joined.
    for (const auto& name : c.data) expected.push_back(name);
    for (const auto& name : c.locale) expected.push_back("deDE/" + name);
    EXPECT_EQ(expand(data, c.version, Locale::deDE), expected);
  }
}

TEST(MpqArchiveChain, WotlkOrderWithAllPatches) {
  TempTree t;
  const auto data = t / "Data";
  for (const char* name : {"common.MPQ", "common-2.MPQ", "expansion.MPQ", "lichking.MPQ", "patch.MPQ",
                           "patch-2.MPQ", "patch-3.MPQ", "enUS/locale-enUS.MPQ", "enUS/speech-enUS.MPQ",
                           "enUS/expansion-locale-enUS.MPQ", "enUS/expansion-speech-enUS.MPQ",
                           "enUS/lichking-locale-enUS.MPQ", "enUS/lichking-speech-enUS.MPQ", "enUS/patch-enUS.MPQ",
                           "enUS/patch-enUS-2.MPQ", "enUS/patch-enUS-3.MPQ"})
    write_file(data / name, "");
  // Patches come after the last base archive, the locale ones included, and the patches in Data
  // come before those in the locale directory.
  const std::vector<std::string> expected = {
      "common.MPQ", "common-2.MPQ", "expansion.MPQ", "lichking.MPQ", "enUS/locale-enUS.MPQ",
      "enUS/speech-enUS.MPQ", "enUS/expansion-locale-enUS.MPQ", "enUS/expansion-speech-enUS.MPQ",
      "enUS/lichking-locale-enUS.MPQ", "enUS/lichking-speech-enUS.MPQ", "patch.MPQ", "patch-2.MPQ", "patch-3.MPQ",
      "enUS/patch-enUS.MPQ", "enUS/patch-enUS-2.MPQ", "enUS/patch-enUS-3.MPQ"};
  EXPECT_EQ(expand(data, versions::wotlk, Locale::enUS), expected);
}

TEST(MpqArchiveChain, PatchScanRules) {
  TempTree t;
  const auto data = t / "Data";
  // Four of these must be left out: a number of two digits, a locale patch lying in Data itself,
  // another extension, and a name that merely begins with "patch". The upper-case name is accepted
  // and keeps its spelling in the result.
  for (const char* name : {"common.MPQ", "PATCH-2.mpq", "patch-10.MPQ", "patch-enUS.MPQ", "patch.txt",
                           "patchy.MPQ", "enUS/patch-enUS-4.MPQ"})
    write_file(data / name, "");
  fsys::create_directories(data / "patch-3.MPQ");  // a directory stands in for the archive
  EXPECT_EQ(expand(data, versions::wotlk, Locale::enUS),
            (std::vector<std::string>{"common.MPQ", "PATCH-2.mpq", "patch-3.MPQ/", "enUS/patch-enUS-4.MPQ"}));
}

TEST(MpqArchiveChain, LooseDirectoryTakesTheArchivesPlace) {
  TempTree t;
  const auto data = t / "Data";
  write_file(data / "dbc.MPQ", "");
  // The directory carries an archive's name and must come first, where the table has base.MPQ, not
  // after the real archives.
  fsys::create_directories(data / "base.MPQ");
  write_file(data / "enUS/locale-enUS.MPQ", "");
  EXPECT_EQ(expand(data, versions::vanilla, Locale::enUS),
            (std::vector<std::string>{"base.MPQ/", "dbc.MPQ", "enUS/locale-enUS.MPQ"}));
}

TEST(MpqArchiveChain, CaseDifferingPatchNamesKeepDirectoryOrder) {
  TempTree t;
  const auto data = t / "Data";
  write_file(data / "patch.MPQ", "");
  write_file(data / "PATCH.MPQ", "");
  // The two names compare equal under iless, so the listing itself supplies the expected order.
  // Where the file system ignores case there is just one file, and the comparison still holds.
  std::vector<std::string> listed;
  for (const auto& e : fsys::directory_iterator(data)) listed.push_back(e.path().filename().string());
  EXPECT_EQ(expand(data, versions::tbc, Locale::enUS), listed);
}

TEST(MpqArchiveChain, UpdateScanRules) {
  TempTree t;
  const auto data = t / "Data";
  // Left out are a number with a letter behind it, an empty number, an underscore in the prefix,
  // and numbers too large for 32 bits: 4294967296 is exactly one past the maximum.
  for (const char* name : {"base-Win.MPQ", "wow-update-base-15211.MPQ", "wow-update-13164.MPQ",
                           "WOW-UPDATE-base-15100.mpq", "wow-update-base-15050a.MPQ", "wow-update-base-.MPQ",
                           "wow_update-base-15000.MPQ", "wow-update-base-99999999999.MPQ",
                           "wow-update-base-4294967296.MPQ", "deDE/locale-deDE.MPQ",
                           "deDE/wow-update-deDE-15050.MPQ", "deDE/wow-update-deDE-15211.MPQ"})
    write_file(data / name, "");
  // Unlike a patch archive in PatchScanRules, an update archive cannot be replaced by a directory.
  fsys::create_directories(data / "wow-update-base-15300.MPQ");
  // Updates are sorted by number across both directories: 13164, 15050, 15100, 15211. On the tie
  // at 15211 the one in Data comes first. An update without a target in its name is attached to
  // base.
  EXPECT_EQ(expand(data, versions::cata, Locale::deDE),
            (std::vector<std::string>{"base-Win.MPQ", "deDE/locale-deDE.MPQ", "wow-update-13164.MPQ +base",
                                      "deDE/wow-update-deDE-15050.MPQ +deDE", "WOW-UPDATE-base-15100.mpq +base",
                                      "wow-update-base-15211.MPQ +base", "deDE/wow-update-deDE-15211.MPQ +deDE"}));
}

TEST(MpqArchiveChain, NothingPresentIsAnEmptyChain) {
  // Nothing is created below the tree, so a missing Data directory has to give an empty chain and
  // not an error, which expand would report.
  TempTree t;
  for (ClientVersion v : {versions::vanilla, versions::tbc, versions::wotlk, versions::cata, versions::mop})
    EXPECT_TRUE(expand(t / "Data", v, Locale::enUS).empty());
}

}  // namespace
}  // namespace ostrel::fs::detail
