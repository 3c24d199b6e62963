#include <gtest/gtest.h>

#include <string_view>

#include "core/member_table.h"

using namespace ostrel;
using namespace ostrel::formats;

namespace {

struct Entity {
  u32 version = 0;
  u32 first = 0;
  u32 second = 0;
  u32 third = 0;
};

constexpr std::string_view fresh_order[] = {"THRD", "FRST"};

// Slots follow the rows (a skipped prelude keeps its place); the fresh rank
// follows the order list, ids outside it last.
constexpr auto slotted() {
  MemberTableBuilder<Entity, 4> b(fresh_order);
  b.skip();
  b.add(single_row<Entity, &Entity::first>("FRST"));
  b.add(single_row<Entity, &Entity::second>("SCND"));
  b.add(single_row<Entity, &Entity::third>("THRD"));
  return b;
}
static_assert(slotted().sound());
static_assert(slotted()[0].slot == 4 && slotted()[1].slot == 5 && slotted()[2].slot == 6);
static_assert(slotted()[0].fresh == 1 && slotted()[1].fresh == 2 && slotted()[2].fresh == 0);
static_assert(member_table<&slotted>.size() == 3);

// A row of a table without a journal: an id and what the table needs.
struct PlainRow {
  u32 id = 0;
  u32 kinds = 0;
};

template <bool Twice>
constexpr auto plain() {
  MemberTableBuilder<Entity, 4, PlainRow> b;
  b.add({fourcc("FRST"), 1});
  b.add({fourcc("SCND"), 2});
  b.add({Twice ? fourcc("FRST") : fourcc("THRD"), 4});
  return b;
}
static_assert(plain<false>().sound() && member_table<&plain<false>>.size() == 3);
static_assert(member_table<&plain<false>>[2].kinds == 4);

template <bool Twice>
constexpr auto slotted_with_repeat() {
  MemberTableBuilder<Entity, 4> b;
  b.add(single_row<Entity, &Entity::first>("FRST"));
  if constexpr (Twice)
    b.add(single_row<Entity, &Entity::second>("FRST"));
  else
    b.add(single_row<Entity, &Entity::second>("SCND"));
  return b;
}

TEST(MemberTableBuilder, RefusesAChunkIdListedTwice) {
  EXPECT_TRUE(slotted_with_repeat<false>().sound());
  EXPECT_FALSE(slotted_with_repeat<true>().sound());
  EXPECT_FALSE(plain<true>().sound());
}

}  // namespace
