// Generated table and record types: wiring, copies and moves, the ten
// record-vector operations, the record vector itself, equality, and the
// record layouts of libstdc++.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>

#include "db_tables.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;
using ostrel::db::LayoutOf;

// The core reaches the records through an untyped pointer to the vector in the same table object,
// so a copy or a move has to point it at the new object. The ops and columns are compared by
// address: they belong to the layout and are shared by its tables, not copied into each one.
template <class T>
void expect_wired(const T& t) {
  EXPECT_EQ(t.core.records, static_cast<const void*>(&t.records));
  EXPECT_EQ(t.core.ops, &LayoutOf<typename T::record_type>::ops);
  EXPECT_EQ(t.core.info.name, LayoutOf<typename T::record_type>::info.name);
  EXPECT_EQ(t.core.info.columns.data(), LayoutOf<typename T::record_type>::info.columns.data());
}

TEST(TableTypes, ConstructionWiresTheTableToItself) {
  MapVanilla a, b;
  expect_wired(a);
  EXPECT_EQ(a.core.info.version, versions::vanilla);
  EXPECT_EQ(a.core.info.name, "Map");
  EXPECT_EQ(a.core.info.columns.size(), 18u);
  // A magic of 0 means the table has not been read, so a write has to choose its format.
  EXPECT_EQ(a.core.state.magic, 0u);
  EXPECT_TRUE(a.records.empty());
  EXPECT_EQ(a.core.ops, b.core.ops);
  EXPECT_NE(a.core.records, b.core.records);

  ChatChannelsVanilla v;
  ChatChannelsTbc t;
  EXPECT_EQ(v.core.info.version, versions::vanilla);
  EXPECT_EQ(t.core.info.version, versions::tbc);
  // Each version of a table has its own record type and therefore its own ops, even where the
  // table name is the same.
  EXPECT_NE(static_cast<const void*>(v.core.ops), static_cast<const void*>(t.core.ops));
}

TEST(TableTypes, CopyIsDeepAndWiredToTheCopy) {
  // Held by pointer so that the source can be destroyed while the copy is still in use.
  auto source = std::make_unique<GMSurveyCata>();
  source->records.emplace_back().question = "how?";
  source->core.state.magic = db::magic_wdb2;
  source->core.state.wdb2_copy_table = {std::byte{1}, std::byte{2}};
  GMSurveyCata copy(*source);
  expect_wired(copy);
  EXPECT_EQ(copy.records, source->records);
  EXPECT_EQ(copy.core.state.wdb2_copy_table, source->core.state.wdb2_copy_table);
  // Equal contents at different addresses: the saved state is copied too, not shared.
  EXPECT_NE(copy.core.state.wdb2_copy_table.data(), source->core.state.wdb2_copy_table.data());
  copy.records.emplace_back();
  EXPECT_EQ(source->records.size(), 1u);
  const auto expected = source->core.write(db::EncryptedPolicy::Preserve);
  ASSERT_TRUE(expected);
  // The expected bytes were taken before this. From here on, a pointer in the copy that still led
  // to the source would dangle, and the write below would run into it. The extra record is popped
  // first so that both tables hold the same data.
  source.reset();
  copy.records.pop_back();
  EXPECT_EQ(copy.core.write(db::EncryptedPolicy::Preserve), expected);

  GMSurveyCata fresh;
  GMSurveyCata fresh_copy(fresh);
  expect_wired(fresh_copy);
  EXPECT_EQ(fresh_copy.core.state.magic, 0u);
}

TEST(TableTypes, MoveTakesRecordsAndLeavesAWiredEmptyTable) {
  // The source is given records, a copy table and a string block, so the checks can tell what is
  // taken over from what is merely copied.
  GMSurveyCata source;
  source.records.resize(3);
  source.core.state.magic = db::magic_wdb2;
  source.core.state.wdb2_copy_table = {std::byte{9}};
  (void)source.core.state.strings.read(bytes_of(std::string("\0a\0", 3)));
  GMSurveyCata moved(std::move(source));
  expect_wired(moved);
  EXPECT_EQ(moved.records.size(), 3u);
  EXPECT_EQ(moved.core.state.wdb2_copy_table.size(), 1u);
  // A moved-from table must stay usable, so its core still points at its own vector, now empty,
  // and not at the one in the new table. The size is asked through ops to follow that pointer.
  expect_wired(source);
  EXPECT_EQ(source.core.ops->size(source.core.records), 0u);
  EXPECT_TRUE(source.core.state.wdb2_copy_table.empty());
  // The block goes with the records; leaving it behind would pair an empty table with strings it
  // no longer uses.
  EXPECT_EQ(source.core.state.strings, formats::StringBlock());
  EXPECT_EQ(moved.core.state.strings.size(), 3u);
  EXPECT_EQ(source.core.state.magic, db::magic_wdb2);  // scalars are copied
}

TEST(TableTypes, SupertypesAreUnwired) {
  db::tables::Map_ super;
  db::tables::Map_ copy(super);
  // Copying a supertype must not invent wiring, so the copy is checked along with the original.
  for (const db::TableBase* t : {static_cast<const db::TableBase*>(&super), static_cast<const db::TableBase*>(&copy)}) {
    EXPECT_EQ(t->core.records, nullptr);
    EXPECT_EQ(t->core.ops, nullptr);
  }
  // The bytes start with a valid magic but no full header. The error is still about the table
  // itself, so the wiring is checked before the input.
  auto read = super.core.read(bytes_of("WDBC"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(read.error().message,
            "this table base carries no records: construct a concrete table class, not the TableBase supertype");
  EXPECT_EQ(super.core.write(db::EncryptedPolicy::Preserve).error().code, ErrorCode::InvalidEntityState);
  // validate() returns a report and has no way to fail, so a base without records simply has no
  // issues.
  EXPECT_TRUE(super.core.validate().issues.empty());
}

TEST(RecordOps, AppendsCopyBeforeTheyRelocate) {
  MapVanilla t;
  const auto* ops = t.core.ops;
  // add() returns the index of the new record, which is the size before the call.
  EXPECT_EQ(ops->add(&t.records), 0u);
  // This reference is good only until the shrink below, which may move the records.
  auto& first = t.records[0];
  first.directory = std::string(100, 'd');  // beyond the small-string buffer
  first.map_name.values[7] = std::string(50, 'n');
  first.map_name.flags = 0xFF;
  // With capacity equal to size, the next append has to reallocate. The record to duplicate lives
  // in the old storage, so it must be copied before that storage is released; the long strings
  // make a late copy visible.
  t.records.shrink_to_fit();
  ASSERT_EQ(t.records.capacity(), t.records.size());
  ops->duplicate(&t.records, 0);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[1], t.records[0]);
  t.records.shrink_to_fit();
  ops->push_back(&t.records, ops->at_const(&t.records, 1));  // one of its own records, at exhausted capacity
  ASSERT_EQ(t.records.size(), 3u);
  EXPECT_EQ(t.records[2], t.records[0]);
  EXPECT_EQ(t.records[2].directory.size(), 100u);
  EXPECT_EQ(ops->add(&t.records), 3u);
  // The record from add() is a default one and takes nothing over from its neighbours.
  EXPECT_EQ(t.records[3], d::MapRecord<versions::vanilla>{});
}

TEST(RecordOps, EraseAssignClearReserve) {
  GMSurveyCata t;
  const auto* ops = t.core.ops;
  for (const char* q : {"a", "b", "c"}) t.records.emplace_back().question = q;
  // The records behind the erased one move down in order. Erasing the last one, below, has nothing
  // to move.
  ops->erase(&t.records, 0);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[0].question, "b");
  EXPECT_EQ(t.records[1].question, "c");
  ops->erase(&t.records, 1);
  ASSERT_EQ(t.records.size(), 1u);
  EXPECT_EQ(t.records[0].question, "b");

  ops->assign(&t.records, 0, ops->at_const(&t.records, 0));  // itself: unchanged
  EXPECT_EQ(t.records[0].question, "b");
  d::GMSurveyQuestionsRecord<versions::cata> other;
  other.question = "z";
  other.id = 4;
  ops->assign(&t.records, 0, &other);
  EXPECT_EQ(t.records[0], other);

  ops->reserve(&t.records, 16);
  const auto capacity = t.records.capacity();
  const void* before = ops->at_const(&t.records, 0);
  ops->reserve(&t.records, 8);  // not above the capacity: nothing moves
  EXPECT_EQ(ops->at_const(&t.records, 0), before);
  ops->clear(&t.records);
  EXPECT_EQ(ops->size(&t.records), 0u);
  // clear() destroys the records but keeps the storage, so refilling up to that capacity needs no
  // new allocation.
  EXPECT_EQ(t.records.capacity(), capacity);
  EXPECT_EQ(ops->add(&t.records), 0u);
  // That many records overflow any byte size, so the request is refused before anything changes,
  // and the one record is still there.
  EXPECT_THROW(ops->reserve(&t.records, std::numeric_limits<u64>::max()), std::length_error);
  EXPECT_EQ(t.records.size(), 1u);
}

TEST(RecordOps, NumericRecordsAndLayoutsWithoutIds) {
  CombatRatingsTbc t;
  const auto* ops = t.core.ops;
  // -1 stands for a layout without an id column; code that uses id_slot as an index has to test
  // for it first.
  EXPECT_EQ(ops->id_slot, -1);
  for (float v : {1.0f, 2.0f, 3.0f}) t.records.emplace_back().data = v;
  // 1, 2, 3 becomes 1, 2, 3, 2, because a duplicate goes to the end and not beside its source.
  // Erasing the first leaves 2, 3, 2.
  ops->duplicate(&t.records, 1);
  ops->erase(&t.records, 0);
  ASSERT_EQ(ops->size(&t.records), 3u);
  EXPECT_EQ(t.records[0].data, 2.0f);
  EXPECT_EQ(t.records[2].data, 2.0f);
}

// The typed vector over records with strings and over records of bytes:
// appends of its own records at exhausted capacity, exact copies, shrinking
// and growing, erasure.
template <class Table, class Set>
void exercise_record_vector(Set set, auto get) {
  using R = typename Table::record_type;
  db::RecordVector<R> v;
  // set() stores a number in a record and get() reads it back, with 0 for a fresh record. The
  // vector starts as 1, 2, 3 and after the two appends below holds 1, fresh, 3, 1, 2.
  for (int i = 1; i <= 3; ++i) set(v.emplace_back(), i);
  v.shrink_to_fit();
  v.push_back(v[0]);  // a copy of its own record while it reallocates
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(get(v[3]), get(v[0]));
  v.shrink_to_fit();
  v.push_back(std::move(v[1]));  // moved from its own storage while it reallocates
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(get(v[4]), 2);
  EXPECT_EQ(v[1], R{});  // left a record again

  const db::RecordVector<R> copy(v);
  EXPECT_EQ(copy, v);
  // A copy is allocated to fit, without the source's spare room.
  EXPECT_EQ(copy.capacity(), copy.size());

  // Removes the record emptied by the move, leaving 1, 3, 1, 2. The returned iterator points at
  // the one that took its place.
  EXPECT_EQ(v.erase(v.begin() + 1), v.begin() + 1);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(get(v[1]), 3);
  EXPECT_EQ(get(v[3]), 2);
  v.resize(2);
  // Growing again puts a record where an erased one lived, and it must come out fresh instead of
  // showing the old value.
  v.resize(3);
  EXPECT_EQ(v[2], R{});
  EXPECT_EQ(get(v.back()), 0);
  R made;
  set(made, 9);
  EXPECT_EQ(get(v.emplace_back(made)), 9);
  EXPECT_EQ(get(made), 9);  // the argument is copied, not taken

  db::RecordVector<R> moved(std::move(v));
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_TRUE(v.empty());
  // Assigning to a moved-from vector must work, as it is still a valid empty one.
  v = copy;
  EXPECT_EQ(v, copy);
  v.clear();
  EXPECT_TRUE(v.empty());
}

TEST(RecordVector, OwnRecordsCopiesAndErasure) {
  // Forty letters put the text beyond the small-string buffer, so each record owns heap memory.
  // The number follows them, which is why get() starts at position 40.
  exercise_record_vector<GMSurveyCata>(
      [](auto& r, int i) { r.question = std::string(40, static_cast<char>('a' + i)) + std::to_string(i); },
      [](const auto& r) { return r.question.empty() ? 0 : std::stoi(r.question.substr(40)); });
  // This record holds only a number and owns nothing, so the same steps run over a type that can
  // be moved as plain bytes.
  exercise_record_vector<CombatRatingsTbc>([](auto& r, int i) { r.data = static_cast<float>(i); },
                                           [](const auto& r) { return static_cast<int>(r.data); });
}

// Records are made without zeroing them first: one made where others lived
// (whatever bytes they left) must still come out value-initialised, through
// every way a record is added.
TEST(RecordVector, RecordsMadeOverUsedStorageAreValueInitialised) {
  using R = d::MapRecord<versions::wotlk>;
  // Leaves four records' worth of used storage behind: clear() keeps the capacity, so the next
  // records are made on top of these bytes. Long strings, set flags and non-zero numbers make any
  // member that is not initialised show up.
  auto used = [](MapWotlk& t) {
    t.records.clear();
    for (int i = 1; i <= 4; ++i) {
      R& r = t.records.emplace_back();
      r.id = i;
      r.directory = std::string(40, 'd');
      r.flags = -i;
      r.map_name.values[3] = std::string(30, 'n');
      r.map_name.flags = 0xffffffffu;
      r.map_description1.values[15] = "short";
      r.minimap_icon_scale = 1.5f;
      r.corpse = {2.0f, 3.0f};
      r.max_players = 40;
    }
    t.records.clear();
  };
  const R fresh{};
  // The reference record is checked by itself first; if it were wrong in the same way as the
  // others, the comparisons below would still pass.
  EXPECT_EQ(fresh.map_name.flags, 0u);
  EXPECT_TRUE(fresh.map_name.values[3].empty());
  MapWotlk t;
  used(t);
  t.records.emplace_back();
  EXPECT_EQ(t.records[0], fresh);
  // The storage is dirtied again before each way of adding a record, since the one before has
  // already cleaned part of it.
  used(t);
  t.records.resize(3);
  for (const R& r : t.records) EXPECT_EQ(r, fresh);
  used(t);
  EXPECT_EQ(t.core.ops->add(&t.records), 0u);
  EXPECT_EQ(t.records[0], fresh);
  EXPECT_EQ(t.records[0].corpse[1], 0.0f);
}

// Stores of 32 MiB and more live in their own mapping, smaller ones on the
// heap: records must survive every move between the two.
TEST(RecordVector, RecordsCrossBetweenHeapAndMappedStorage) {
  using R = d::MapRecord<versions::tbc>;  // 3248 bytes: 10,331 of them fill 32 MiB
  // The smallest count that reaches the limit: 33,554,432 / 3248 rounds down to 10,330, plus 1.
  // 10,330 records take 33,551,840 bytes and stay on the heap; 10,331 take 33,555,088.
  constexpr std::size_t mapped = (std::size_t{32} << 20) / sizeof(R) + 1;
  // Id and text both follow from the index, so intact() can find a lost, swapped or half-moved
  // record. The text has at least 26 characters and so is meant to need memory of its own.
  auto fill = [](R& r, std::size_t i) {
    r.id = static_cast<i32>(i);
    r.directory = "maps/" + std::to_string(i) + std::string(20, 'x');
  };
  auto intact = [](const db::RecordVector<R>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i].id != static_cast<i32>(i) || v[i].directory != "maps/" + std::to_string(i) + std::string(20, 'x'))
        return false;
    return true;
  };
  db::RecordVector<R> v;
  v.reserve(mapped - 1);  // just below: the heap
  for (std::size_t i = 0; i < mapped - 1; ++i) fill(v.emplace_back(), i);
  fill(v.emplace_back(), mapped - 1);  // grows into a mapping
  ASSERT_EQ(v.size(), mapped);
  // Storage from a mapping has to meet the alignment of the record just as heap storage does.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % alignof(R), 0u);
  EXPECT_TRUE(intact(v));
  v.shrink_to_fit();  // still mapped, and full
  v.push_back(v[5]);  // its own record while it grows from one mapping to another
  // Growth leaves room for more than the one record, so a run of appends does not remap each time.
  EXPECT_GT(v.capacity(), v.size());
  EXPECT_EQ(v.back().directory, v[5].directory);
  // The copy of record 5 breaks the rule that id equals index, which the later intact() checks
  // rely on.
  v.pop_back();

  const db::RecordVector<R> copy(v);
  EXPECT_EQ(copy, v);
  v.resize(100);
  v.shrink_to_fit();  // back to the heap
  EXPECT_TRUE(intact(v));
  // The small heap store is replaced by one large enough to be mapped again, this time through
  // assignment.
  v = copy;
  EXPECT_TRUE(intact(v));
  v.clear();
  v.shrink_to_fit();
  // With no records left, shrinking gives up the storage altogether.
  EXPECT_EQ(v.capacity(), 0u);
}

TEST(Records, Equality) {
  using Record = d::MapRecord<versions::tbc>;
  Record a, b;
  EXPECT_EQ(a, b);
  // One change per entry, each made to a fresh record, so a member left out of the comparison
  // fails under its own index. The array entries change a late element, to catch a comparison that
  // stops after the first.
  const auto changes = std::vector<void (*)(Record&)>{
      [](Record& r) { r.directory = "x"; },
      [](Record& r) { r.minimap_icon_scale = 0.5f; },
      [](Record& r) { r.corpse[1] = 1.0f; },
      [](Record& r) { r.map_name.values[15] = "x"; },
      [](Record& r) { r.map_name.flags = 1; },
      [](Record& r) { r.expansion_id = -1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Record c;
    changes[i](c);
    EXPECT_NE(c, a) << i;
  }
  Record nan;
  // Numbers compare as floats, not as bytes: a record holding NaN differs even from itself, and
  // -0.0 equals 0.0 although the bits differ. A switch to memcmp would break both.
  nan.minimap_icon_scale = std::nanf("");
  EXPECT_NE(nan, nan);
  Record neg;
  neg.minimap_icon_scale = -0.0f;
  EXPECT_EQ(neg, a);
  Record n1, n2;
  // The texts differ only after the NUL, so the whole length has to be compared, not just the C
  // string.
  n1.directory = std::string("a\0b", 3);
  n2.directory = std::string("a\0c", 3);
  EXPECT_NE(n1, n2);
  EXPECT_TRUE(db::rowbase::Map{} == db::rowbase::Map{});
}

#if defined(__GLIBCXX__) && defined(__x86_64__)
// The sizes depend on how the library lays out std::string, 32 bytes here, so the test is built
// only for this library and processor.
TEST(Records, LayoutsOnLibstdcxx) {
  using MapV = d::MapRecord<versions::vanilla>;
  EXPECT_EQ(sizeof(MapV), 888u);
  EXPECT_EQ(offsetof(MapV, map_name), 48u);
  // Eight strings of 32 bytes follow the start at 48, so the flags sit at 48 + 256 = 304.
  EXPECT_EQ(offsetof(MapV, map_name) + offsetof(db::LocString<8>, flags), 304u);
  EXPECT_EQ(sizeof(d::MapRecord<versions::tbc>), 3248u);
  using Base = d::CharBaseInfoRecord<versions::vanilla>;
  EXPECT_EQ(sizeof(Base), 2u);
  EXPECT_EQ(alignof(Base), 1u);
  using RF7 = d::ResearchFieldRecord<versions::legion>;
  using RF8 = d::ResearchFieldRecord<versions::bfa>;
  // The two versions hold the same members in a different order, so an offset from one layout must
  // never be used with the other.
  EXPECT_EQ(offsetof(RF7, slot), 32u);
  EXPECT_EQ(offsetof(RF7, id), 36u);
  EXPECT_EQ(offsetof(RF8, id), 32u);
  EXPECT_EQ(offsetof(RF8, slot), 36u);
  EXPECT_EQ(sizeof(d::PathRecord<versions::the_war_within>), 16u);
  EXPECT_EQ(sizeof(d::PathRecord<versions::legion>), 12u);
  using T11 = d::TalentRecord<versions::the_war_within>;
  // The gaps between these offsets give the space each member takes: 36 bytes from 76, 12 from 112
  // and 4 from 124, which ends the record at 128 with no tail padding.
  EXPECT_EQ(offsetof(T11, spell_rank), 76u);
  EXPECT_EQ(offsetof(T11, prereq_talent), 112u);
  EXPECT_EQ(offsetof(T11, prereq_rank), 124u);
  EXPECT_EQ(sizeof(T11), 128u);

  // The slot table repeats by hand-checkable numbers what offsetof gave above: the name column
  // starts at 48, steps 32 bytes per string and has its flags at 304. Untyped code reaches the
  // members only through these values, so a mismatch would touch the wrong memory.
  const auto& slots = LayoutOf<MapV>::ops.slots;
  EXPECT_EQ(slots[4].offset, 48u);
  EXPECT_EQ(slots[4].mask_offset, 304u);
  EXPECT_EQ(slots[4].stride, 32u);
  EXPECT_EQ(slots[4].kind, db::SlotKind::LocString);
  EXPECT_EQ(LayoutOf<MapV>::ops.id_slot, 0);
  const auto& sound = LayoutOf<d::SoundEntriesRecord<versions::vanilla>>::ops.slots[3];  // file: ten strings
  EXPECT_EQ(sound.stride, 32u);
  // Ten strings of 32 bytes, matching the stride above.
  EXPECT_EQ(sizeof(d::SoundEntriesRecord<versions::vanilla>::file), 320u);
  // id_slot counts columns and is not a byte offset: the id is column 2 here, though it lies at
  // byte 36.
  EXPECT_EQ(LayoutOf<RF7>::ops.id_slot, 2);
  EXPECT_EQ(LayoutOf<d::UiModelSceneCameraRecord<versions::legion>>::ops.id_slot, 14);
  EXPECT_EQ(LayoutOf<d::GarrTypeRecord<versions::shadowlands>>::ops.slots[0].kind, db::SlotKind::Int8);
  EXPECT_EQ(LayoutOf<d::GuildColorBackgroundRecord<versions::cata>>::ops.slots[4].stride, 1u);
  // One byte, in line with the stride of 1 in its slot; a wider step would run into the member
  // after it.
  EXPECT_EQ(sizeof(d::GuildColorBackgroundRecord<versions::cata>::padding_6_0_1_18179_004), 1u);
}
#endif

}  // namespace
