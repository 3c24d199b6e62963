/*
 * Checks how Python class names are derived from the releases a format exists in and the change
 * points that cut them into eras. Expansions are passed as indexes into targeted_versions, also
 * when a family exists only from a later release on. The name takes the first and last target of
 * the era that holds the index, and the for_version signature is built around that name.
 */
#include "bindings/ostrel_py/era_names.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

namespace {

using ostrel::ClientVersion;
using ostrel::targeted_versions;
using namespace ostrel_py;

TEST(EraNames, ExpansionNameOfExactReleasesOnly) {
  EXPECT_EQ(expansion_name_of(targeted_versions[0]), "Vanilla");
  EXPECT_EQ(expansion_name_of(targeted_versions[1]), "Tbc");
  EXPECT_EQ(expansion_name_of(targeted_versions[10]), "TheWarWithin");
  // A build that is not a targeted release is not rounded to its expansion: it falls back to the
  // first name, as the empty version does.
  EXPECT_EQ(expansion_name_of(ClientVersion{2, 4, 3, 8605}), "Vanilla");
  EXPECT_EQ(expansion_name_of(ClientVersion{}), "Vanilla");
}

TEST(EraNames, WmoGroupWorkedExample) {
  // Nine change points make ten eras, but the eleven targets yield just eight names, because two
  // eras contain no target. Such an era must not shift the names of those after it.
  const std::array<ClientVersion, 9> cps{{{4, 0, 0, 0},
                                          {5, 0, 0, 0},
                                          {6, 0, 0, 0},
                                          {7, 0, 1, 20740},
                                          {8, 1, 0, 27826},
                                          {8, 3, 0, 33775},
                                          {9, 0, 1, 33978},
                                          {9, 2, 0, 42423},
                                          {10, 0, 0, 46181}}};
  const char* expected[] = {"WMOGroupVanillaToWotlk", "WMOGroupVanillaToWotlk", "WMOGroupVanillaToWotlk",
                            "WMOGroupCata",           "WMOGroupMop",            "WMOGroupWod",
                            "WMOGroupLegion",         "WMOGroupBfa",            "WMOGroupShadowlands",
                            "WMOGroupDragonflightPlus", "WMOGroupDragonflightPlus"};
  // Indexes 9 and 10 both lie past the last change point and share the Plus name.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(era_class_name("WMOGroup", i, cps, targeted_versions), expected[i]) << i;
  EXPECT_STREQ(for_version_signature(0, era_class_name("WMOGroup", 0, cps, targeted_versions)),
               "def for_version(expansion: typing.Literal[ostrel.Expansion.Vanilla]) -> WMOGroupVanillaToWotlk");
  // Index 11 is one past the last target: the label becomes <unknown> and the class falls back to
  // that of the first era.
  EXPECT_STREQ(for_version_signature(11, era_class_name("WMOGroup", 11, cps, targeted_versions)),
               "def for_version(expansion: typing.Literal[ostrel.Expansion.<unknown>]) -> WMOGroupVanillaToWotlk");
}

TEST(EraNames, LateFamiliesAndSingleTargetEras) {
  // The indexes below still count from the start of targeted_versions, not of this span, so its
  // first element is 5.
  const std::span<const ClientVersion> from_wod(targeted_versions.begin() + 5, targeted_versions.end());
  EXPECT_EQ(era_class_name("WDTOcclusion", 5, {}, from_wod), "WDTOcclusionWodPlus");
  EXPECT_EQ(era_class_name("WDTOcclusion", 10, {}, from_wod), "WDTOcclusionWodPlus");
  EXPECT_EQ(family_expansions(from_wod), (std::vector<int>{5, 6, 7, 8, 9, 10}));

  // An era holding only the last target takes the bare name.
  const std::array<ClientVersion, 2> fogs{{{8, 0, 0, 0}, {11, 0, 0, 0}}};
  const std::span<const ClientVersion> from_legion(targeted_versions.begin() + 6, targeted_versions.end());
  EXPECT_EQ(era_class_name("WDTFogs", 6, fogs, from_legion), "WDTFogsLegion");
  EXPECT_EQ(era_class_name("WDTFogs", 7, fogs, from_legion), "WDTFogsBfaToDragonflight");
  EXPECT_EQ(era_class_name("WDTFogs", 10, fogs, from_legion), "WDTFogsTheWarWithin");

  // One target only.
  const std::span<const ClientVersion> only_tww(targeted_versions.end() - 1, targeted_versions.end());
  // The era reaches the last target but also starts there, so no Plus is added.
  EXPECT_EQ(era_class_name("X", 10, {}, only_tww), "XTheWarWithin");

  std::string text = "a";
  // This is the piece between the expansion name and the class name in the signatures above.
  EXPECT_EQ(append_signature_tail(text), "a]) -> ");
}

}  // namespace
