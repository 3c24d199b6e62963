/*
 * Pins how equality works for records that derive from absent bases: the static assertions say
 * which types may be compared at all, and the test changes one field in each record to see
 * equality turn false.
 */
#include <gtest/gtest.h>

#include <concepts>

#include "core/common_records.h"

using namespace ostrel;
using formats::absent;

namespace {

struct Group {
  int x = 0;
  friend bool operator==(const Group&, const Group&) = default;
};
struct Other {
  int z = 0;
  friend bool operator==(const Other&, const Other&) = default;
};

// Without an == of its own, one absent base once made every instance equal.
struct NoEquality : absent<Group> {
  int y = 0;
};
struct OneAbsent : absent<Group> {
  int y = 0;
  friend bool operator==(const OneAbsent&, const OneAbsent&) = default;
};
struct TwoAbsent : absent<Group>, absent<Other> {
  int y = 0;
  friend bool operator==(const TwoAbsent&, const TwoAbsent&) = default;
};

static_assert(std::equality_comparable<absent<Group>>);
static_assert(!std::equality_comparable<NoEquality>);
// Absent bases of different records are unrelated types, so mixing them up in a comparison must
// not compile.
static_assert(!std::equality_comparable_with<absent<Group>, absent<Other>>);

}  // namespace

TEST(Absent, DefaultedEqualityComparesTheMembers) {
  OneAbsent a, b;
  TwoAbsent c, d;
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, d);
  b.y = 1;
  d.y = 1;
  EXPECT_NE(a, b);
  EXPECT_NE(c, d);
}
