// The erased sink and source: how each slot kind stores, widens and cuts a
// value, and the id operations the readers build on.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "db_tables.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;

// One row: `stored` goes in through `set_int`, then both getters are checked. `get_int` is what
// the cell holds, widened by the field's own signedness; `get_slot` is the low 32 bits of that
// widened value, so an i8 holding -56 gives 0xFFFFFFC8.
struct IntCase {
  const char* layout;
  const char* column;
  i64 stored;
  i64 get_int;
  u32 get_slot;
};

// `T` alone decides which layout is tested; `c.layout` only labels a failure, so a row has to be
// passed with the matching type.
template <class T>
void check_int_case(const IntCase& c) {
  T t;
  auto sink = sink_of(t);
  auto source = source_of(t);
  // The setters address an existing record, so record 0 is added before the write.
  sink.add();
  const std::size_t col = column(t.core.info, c.column);
  sink.set_int(0, col, 0, c.stored);
  EXPECT_EQ(source.get_int(0, col, 0), c.get_int) << c.layout << "." << c.column << " <- " << c.stored;
  EXPECT_EQ(source.get_slot(0, col, 0), c.get_slot) << c.layout << "." << c.column << " <- " << c.stored;
}

TEST(ErasedRecords, IntegerSlotsCutAndWiden) {
  const IntCase map_cases[] = {
      {"Map 7.3.5", "instance_type", 300, 44, 44},                     // u8: low 8 bits
      {"Map 7.3.5", "instance_type", -1, 255, 255},                    // u8: zero-extended
      {"Map 7.3.5", "loading_screen_id", -1, -1, 0xFFFFFFFFu},         // i16: sign-extended
      {"Map 7.3.5", "loading_screen_id", 0x18000, -32768, 0xFFFF8000}, // i16: low 16 bits
      {"Map 7.3.5", "area_table_id", -1, 0xFFFF, 0xFFFF},              // u16
      {"Map 7.3.5", "id", 0x1FFFFFFFFll, -1, 0xFFFFFFFFu},             // i32: low 32 bits
  };
  // Worked row: 300 is 0x12C, the u8 cell keeps 0x2C, and both getters give 44.
  for (const auto& c : map_cases) check_int_case<MapLegion>(c);
  const IntCase loadout_cases[] = {
      {"CharacterLoadout 7.3.5", "chr_class_id", 200, -56, 0xFFFFFFC8u},                          // i8
      {"CharacterLoadout 7.3.5", "racemask", -2, -2, 0xFFFFFFFEu},                                // i64: low 32
      {"CharacterLoadout 7.3.5", "racemask", 0x123456789ll, 0x123456789ll, 0x23456789u},
  };
  for (const auto& c : loadout_cases) check_int_case<CharacterLoadoutLegion>(c);
  // `get_int` returns an i64, so a u64 cell with every bit set reads as -1.
  check_int_case<AzeriteLevelBfa>({"AzeriteLevelInfo 8.3.7", "level_xp", -1, -1, 0xFFFFFFFFu});  // u64: all bits
  check_int_case<PathTww>({"Path 11.2.7", "flags", 0x80000000ll, i32(0x80000000u), 0x80000000u});
}

TEST(ErasedRecords, KindsAnOperationDoesNotServeStayUntouched) {
  CombatRatingsTbc t;
  auto sink = sink_of(t);
  auto source = source_of(t);
  sink.add();
  sink.set_float(0, 0, 0, 1.0f);
  // The slot of a float cell is its bit pattern, not a converted number: 1.0f gives 0x3F800000.
  EXPECT_EQ(source.get_slot(0, 0, 0), 0x3F800000u);
  EXPECT_EQ(source.get_int(0, 0, 0), 0);
  sink.set_int(0, 0, 0, 7);  // an integer into a float cell: nothing
  EXPECT_EQ(t.records[0].data, 1.0f);

  MapLegion m;
  auto msink = sink_of(m);
  auto msource = source_of(m);
  msink.add();
  msink.set_float(0, column(m.core.info, "id"), 0, 2.5f);  // a float into an integer cell: nothing
  msink.set_int(0, column(m.core.info, "directory"), 0, 9);
  msink.set_string(0, column(m.core.info, "id"), 0, "x");
  // Comparing with a default record also catches a refused write that landed in some other field.
  EXPECT_EQ(m.records[0], d::MapRecord<versions::legion>{});
  EXPECT_EQ(msource.get_string(0, column(m.core.info, "id"), 0), "");
  EXPECT_EQ(msource.get_slot(0, column(m.core.info, "directory"), 0), 0u);
}

TEST(ErasedRecords, LocStringSlotsAndFlags) {
  ChatChannelsVanilla t;
  auto sink = sink_of(t);
  auto source = source_of(t);
  sink.add();
  const std::size_t name = column(t.core.info, "name");
  sink.set_string(0, name, 3, "drei");
  // For strings the element picks the language slot; for integers it is ignored, so writing at 5
  // and reading at 0 meet in the same flags word.
  sink.set_int(0, name, 5, 0x1234);  // any element reaches the flags word
  const auto& r = t.records[0];
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(r.name.values[i], i == 3 ? "drei" : "") << i;
  EXPECT_EQ(r.name.flags, 0x1234u);
  EXPECT_EQ(r.shortcut, db::LocString<8>{});
  EXPECT_EQ(source.get_string(0, name, 3), "drei");
  EXPECT_EQ(source.get_int(0, name, 0), 0x1234);
  EXPECT_EQ(source.get_slot(0, name, 0), 0u);
}

TEST(ErasedRecords, EmbeddedNulKeepsItsLength) {
  MapLegion t;
  auto sink = sink_of(t);
  sink.add();
  // The explicit length matters: built from the bare literal, the string would end at the NUL and
  // hold only "a".
  const std::string text("a\0b", 3);
  sink.set_string(0, column(t.core.info, "directory"), 0, text);
  EXPECT_EQ(t.records[0].directory, text);
  EXPECT_EQ(source_of(t).get_string(0, column(t.core.info, "directory"), 0).size(), 3u);
}

TEST(ErasedRecords, FindByIdAndClones) {
  MapLegion t;
  auto sink = sink_of(t);
  EXPECT_EQ(sink.find_by_id(5), 0u);  // empty: the record count
  // Id 9 occurs twice, at 1 and 2, and the first match wins; the missing 7 gives 3, the record
  // count.
  for (u32 id : {4u, 9u, 9u}) t.records.emplace_back().id = static_cast<i32>(id);
  EXPECT_EQ(sink.find_by_id(9), 1u);
  EXPECT_EQ(sink.find_by_id(7), 3u);

  // A field other than the id is filled so that the comparison below shows the clone carries the
  // whole record.
  t.records[1].directory = "world\\maps";
  sink.clone_with_id(1, 50);
  ASSERT_EQ(t.records.size(), 4u);
  auto expected = t.records[1];
  expected.id = 50;
  EXPECT_EQ(t.records[3], expected);
  EXPECT_EQ(sink.id_of(3), 50u);

  // A 64-bit value whose low half is the id is found by it.
  AzeriteLevelBfa a;
  auto asink = sink_of(a);
  asink.add();
  a.records[0].id = 5;
  EXPECT_EQ(asink.find_by_id(5), 0u);
}

TEST(ErasedRecords, LayoutsWithoutIdsAndNarrowIds) {
  CombatRatingsTbc t;
  auto sink = sink_of(t);
  EXPECT_EQ(sink.find_by_id(0), 0u);
  sink.add();
  t.records[0].data = 3.5f;
  // Without an id column a record's id reads as 0, so looking up 0 hits record 0 and looking up 1
  // gives the count. A result of 0 can thus mean a hit or an empty table; compare it with the
  // record count.
  EXPECT_EQ(sink.id_of(0), 0u);
  EXPECT_EQ(sink.find_by_id(0), 0u);
  EXPECT_EQ(sink.find_by_id(1), 1u);
  // The new id has no column to go to; the record is still copied.
  sink.clone_with_id(0, 77);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[1].data, 3.5f);

  GarrTypeShadowlands g;
  auto gsink = sink_of(g);
  gsink.add();
  // -1 in the signed 8-bit id widens to 0xFFFFFFFF, so lookups have to use 4294967295 and not 255.
  gsink.set_int(0, 0, 0, -1);
  EXPECT_EQ(gsink.id_of(0), 4294967295u);
  EXPECT_EQ(gsink.find_by_id(4294967295u), 0u);
  // 0x1FE is cut to 0xFE, which is -2 as an i8.
  gsink.clone_with_id(0, 0x1FE);  // an 8-bit id keeps the low byte
  EXPECT_EQ(g.records[1].id, i8(-2));
}

}  // namespace
