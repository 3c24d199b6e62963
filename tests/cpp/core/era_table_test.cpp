/*
 * Checks that an era table maps a client release to the newest listed era not later than it,
 * falling back to the first, and that badly ordered lists are detected. The tests share one
 * constexpr table of three eras and two change points.
 */
#include <gtest/gtest.h>

#include "core/era_table.h"

using namespace ostrel;
using ostrel::formats::EraTable;

namespace {

constexpr ClientVersion eras[] = {versions::vanilla, versions::wotlk, versions::cata};
constexpr ClientVersion change_points[] = {{3, 0, 0, 0}, {4, 0, 0, 0}};
constexpr EraTable table{"MapChunk", eras, change_points};

TEST(EraTable, EraOfARelease) {
  struct Case {
    ClientVersion release, era;
  } cases[] = {
      {{0, 5, 3, 3368}, versions::vanilla},  // before every era: the first
      {versions::vanilla, versions::vanilla},
      {versions::tbc, versions::vanilla},
      {{3, 3, 5, 12339}, versions::vanilla},  // one build short of the era
      {versions::wotlk, versions::wotlk},
      {versions::cata, versions::cata},
      {versions::the_war_within, versions::cata},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.era_of(c.release), c.era) << c.release.major << "." << c.release.minor << "." << c.release.build;
    // Mapping to an era is not being one: tbc falls under vanilla, so has_era is false for it.
    EXPECT_EQ(table.has_era(c.release), c.release == c.era);
  }
}

TEST(EraTable, OrderedListsOnly) {
  constexpr ClientVersion backwards[] = {versions::cata, versions::wotlk};
  constexpr ClientVersion twice[] = {{3, 0, 0, 0}, {3, 0, 0, 0}};
  EXPECT_TRUE(table.ordered());
  EXPECT_FALSE((EraTable{"X", backwards, change_points}.ordered()));
  // Equal neighbours count as out of order, so the change points must rise strictly.
  EXPECT_FALSE((EraTable{"X", eras, twice}.ordered()));
  EXPECT_FALSE((EraTable{"X", {}, change_points}.ordered()));
}

}  // namespace
