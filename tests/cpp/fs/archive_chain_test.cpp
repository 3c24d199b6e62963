#include "fs/mpq/archive_chain.h"
#include "fs_fixtures.h"

namespace ostrel::fs::detail {
namespace {

namespace fsys = std::filesystem;
using testing::TempTree;
using testing::write_file;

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
  const Case cases[] = {
      {{1, 12, 1, 5875}, 5875},   {{2, 4, 3, 8606}, 8606},     {{3, 3, 5, 12340}, 12340},
      {{4, 3, 4, 15595}, 15595},  {{5, 4, 8, 18414}, 18414},   {{9, 9, 9, 12340}, 12340},
      {{3, 3, 5, 0}, 12340},      {{3, 3, 4, 0}, std::nullopt}, {{6, 2, 4, 21742}, std::nullopt},
      {{1, 12, 1, 99999}, 5875},
  };
  for (const auto& c : cases) {
    const MpqChainSpec* spec = find_chain_spec(c.version);
    if (c.table_build) {
      ASSERT_NE(spec, nullptr) << c.version.build;
      EXPECT_EQ(spec->version.build, *c.table_build);
    } else {
      EXPECT_EQ(spec, nullptr) << c.version.major << "." << c.version.minor << "." << c.version.patch;
    }
  }
  EXPECT_EQ(find_chain_spec(versions::vanilla)->entry_count, 13u);
  EXPECT_EQ(find_chain_spec(versions::tbc)->entry_count, 6u);
  EXPECT_EQ(find_chain_spec(versions::wotlk)->entry_count, 10u);
  EXPECT_EQ(find_chain_spec(versions::cata)->entry_count, 17u);
  EXPECT_EQ(find_chain_spec(versions::mop)->entry_count, 25u);
}

TEST(MpqArchiveChain, NameHelpers) {
  EXPECT_TRUE(iless("patch", "patch-2"));
  EXPECT_TRUE(iless("patch-2", "patch-enUS"));
  EXPECT_TRUE(iless("PATCH-2", "patch-3"));
  EXPECT_FALSE(iless("Patch", "pATCH"));
  EXPECT_TRUE(iless("\x80", "a"));  // high bytes sort first
  EXPECT_FALSE(iless("ab", "a"));
  EXPECT_EQ(strip_mpq_suffix("base.MPQ"), "base");
  EXPECT_EQ(strip_mpq_suffix("base.mpq"), "base");
  EXPECT_EQ(strip_mpq_suffix(".MpQ"), "");
  EXPECT_EQ(strip_mpq_suffix("base.mpqx"), std::nullopt);
  EXPECT_EQ(strip_mpq_suffix("MPQ"), std::nullopt);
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
  std::vector<std::string> listed;
  for (const auto& e : fsys::directory_iterator(data)) listed.push_back(e.path().filename().string());
  EXPECT_EQ(expand(data, versions::tbc, Locale::enUS), listed);
}

TEST(MpqArchiveChain, UpdateScanRules) {
  TempTree t;
  const auto data = t / "Data";
  for (const char* name : {"base-Win.MPQ", "wow-update-base-15211.MPQ", "wow-update-13164.MPQ",
                           "WOW-UPDATE-base-15100.mpq", "wow-update-base-15050a.MPQ", "wow-update-base-.MPQ",
                           "wow_update-base-15000.MPQ", "wow-update-base-99999999999.MPQ",
                           "wow-update-base-4294967296.MPQ", "deDE/locale-deDE.MPQ",
                           "deDE/wow-update-deDE-15050.MPQ", "deDE/wow-update-deDE-15211.MPQ"})
    write_file(data / name, "");
  fsys::create_directories(data / "wow-update-base-15300.MPQ");
  EXPECT_EQ(expand(data, versions::cata, Locale::deDE),
            (std::vector<std::string>{"base-Win.MPQ", "deDE/locale-deDE.MPQ", "wow-update-13164.MPQ +base",
                                      "deDE/wow-update-deDE-15050.MPQ +deDE", "WOW-UPDATE-base-15100.mpq +base",
                                      "wow-update-base-15211.MPQ +base", "deDE/wow-update-deDE-15211.MPQ +deDE"}));
}

TEST(MpqArchiveChain, NothingPresentIsAnEmptyChain) {
  TempTree t;
  for (ClientVersion v : {versions::vanilla, versions::tbc, versions::wotlk, versions::cata, versions::mop})
    EXPECT_TRUE(expand(t / "Data", v, Locale::enUS).empty());
}

}  // namespace
}  // namespace ostrel::fs::detail
