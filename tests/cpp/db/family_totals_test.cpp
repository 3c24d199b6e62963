// The generated family as a whole, counted from its registration data and its
// schema entries: a wrong derivation rule or a lost table shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/tables/registration.h"

namespace {

using namespace ostrel;
using namespace ostrel::db;
using namespace ostrel::db::registration;

// Names are compared by their characters, since equal names may sit at different addresses.
// Without `with_flags`, differences in `is_id`, `relation` and `non_inline` are ignored.
bool same_column(const Column& a, const Column& b, bool with_flags) {
  return std::strcmp(a.name, b.name) == 0 && a.kind == b.kind && a.bits == b.bits && a.is_signed == b.is_signed &&
         a.count == b.count && a.loc_slots == b.loc_slots &&
         (!with_flags || (a.is_id == b.is_id && a.relation == b.relation && a.non_inline == b.non_inline));
}

// Order counts: the same columns in another sequence are not equal. The size check comes first
// because the loop indexes both spans by `a`'s length.
bool same_columns(std::span<const Column> a, std::span<const Column> b, bool with_flags) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_column(a[i], b[i], with_flags)) return false;
  return true;
}

// "field_" + the four numbers of a build + a three-digit number: a column the schema has no name for.
bool generated_name(std::string_view name) {
  if (!name.starts_with("field_")) return false;
  name.remove_prefix(6);
  // Each pass takes one run of digits. The first four have to be followed by an underscore, the
  // fifth has to end the name with three digits: "field_1_2_3_4_005" passes, "field_1_2_3_4_05"
  // does not.
  for (int part = 0; part < 5; ++part) {
    auto end = name.find('_');
    std::string_view digits = name.substr(0, end);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (part == 4) return end == std::string_view::npos && digits.size() == 3;
    if (end == std::string_view::npos) return false;
    name.remove_prefix(end + 1);
  }
  return false;
}

// `counts` is keyed by the labels that the expectations spell out, so a label changed in one place
// has to change in the other. A label that was never counted has no entry.
struct Totals {
  std::map<std::string, u64> counts;
  std::array<u64, 11> tables_per_release{};
  std::array<u64, 11> layouts_per_key{};
  std::array<u64, 11> slot_kinds{};
  std::set<std::string> names;
  u64 most_columns = 0;
  std::string widest;
};

Totals count_family() {
  Totals t;
  auto& n = t.counts;
  for (const Part* part : parts()) {
    for (const TableEntry& table : part->tables) {
      ++n["tables"];
      // A table is counted once for each bit set in `existing`, so these eleven numbers add up to
      // more than the number of tables.
      for (std::size_t k = 0; k < 11; ++k)
        if (table.existing & (1u << k)) ++t.tables_per_release[k];
      const auto layouts = part->layouts_of(table);
      bool recurring = false;
      for (std::size_t a = 0; a < layouts.size(); ++a) {
        const LayoutEntry& layout = layouts[a];
        const TableInfo& info = *layout.info;
        ++n["layouts"];
        // Major versions have to lie in 1 to 11, as the array has eleven places.
        ++t.layouts_per_key[info.version.major - 1];
        ++n[layout.string_record ? "string records" : "numeric records"];
        // The strict comparison keeps the first layout met when two are equally wide.
        if (info.columns.size() > t.most_columns) {
          t.most_columns = info.columns.size();
          t.widest = std::string(info.name) + " " + std::to_string(info.version.major);
        }
        // Gathered over all columns first, so a layout counts once however many of its columns
        // carry the flag.
        bool has_id = false, has_relation = false;
        for (const Column& c : info.columns) {
          ++n["columns"];
          t.names.insert(c.name);
          std::string_view name = c.name;
          if (generated_name(name)) ++n["field_ names"];
          if (name.ends_with("_")) ++n["names ending in _"];
          has_id = has_id || c.is_id;
          has_relation = has_relation || c.relation;
          // A non-inline column that is not an id is counted as a relation without looking at
          // `relation`.
          if (c.non_inline) ++n[c.is_id ? "non-inline ids" : "non-inline relations"];
          if (c.relation && !c.non_inline) ++n["inline relations"];
          if (c.kind == ColumnKind::LocString) ++n[c.loc_slots == 8 ? "locstring8" : "locstring16"];
        }
        ++n[has_id ? "layouts with id" : "layouts without id"];
        if (has_relation) ++n["layouts with relation"];
        for (const ColumnEntry& c : part->columns_of(layout)) {
          ++t.slot_kinds[static_cast<std::size_t>(c.element)];
          if (c.accessor == AccessorKind::Array) ++n[c.count > 1 ? "arrays" : "one-element arrays"];
          // `no_text` marks a column without documentation and has to be skipped before the text
          // lookup.
          if (c.doc == no_text) continue;
          std::string_view doc = part->text(c.doc);
          std::string parts;
          // The text is taken apart from its end: mark, reference, then whatever is left as
          // comment. The mark has to go first, because a reference is recognised only if the text
          // ends in a period. "References X. (column name unverified)" shrinks to "References X.",
          // then to nothing, and counts as "reference and mark".
          if (doc.ends_with("(column name unverified)")) {
            parts = "mark";
            doc.remove_suffix(std::string_view("(column name unverified)").size());
            if (doc.ends_with(" ")) doc.remove_suffix(1);
          }
          auto ref = doc.rfind("References ");
          if (ref != std::string_view::npos && doc.ends_with(".")) {
            parts = parts.empty() ? "reference" : "reference and mark";
            doc = doc.substr(0, ref);
            if (doc.ends_with(" ")) doc.remove_suffix(1);
          }
          // Text left over here stood before the reference and the mark, so "comment" leads the
          // label.
          if (!doc.empty()) parts = parts.empty() ? "comment" : "comment and " + parts;
          ++n["documented"];
          ++n["doc: " + parts];
        }
        if (a > 0) {
          // Flag-only means equal to the layout just before when flags are ignored, but different
          // when they are compared.
          const auto& prev = *layouts[a - 1].info;
          if (same_columns(prev.columns, info.columns, false) && !same_columns(prev.columns, info.columns, true))
            ++n["flag-only changes"];
        }
        // The direct predecessor is left out: for `a` = 2 only layout 0 is compared. Writing `b +
        // 1 < a` rather than `b < a - 1` avoids unsigned wrap-around at `a` = 0.
        for (std::size_t b = 0; b + 1 < a; ++b)
          recurring = recurring || same_columns(layouts[b].info->columns, info.columns, true);
      }
      if (recurring) ++n["tables with a recurring layout"];
    }
  }
  return t;
}

// The walk over the family runs on the first call only; the tests share its result.
const Totals& totals() {
  static const Totals t = count_family();
  return t;
}

TEST(FamilyTotals, Counts) {
  const std::pair<const char*, u64> expected[] = {
      {"tables", 1221},
      {"layouts", 2836},
      {"columns", 23406},
      {"non-inline ids", 1553},
      {"non-inline relations", 481},
      {"inline relations", 298},
      {"layouts with relation", 779},
      {"layouts with id", 2799},
      {"layouts without id", 37},
      {"arrays", 1714},
      {"one-element arrays", 4},
      {"locstring8", 68},
      {"locstring16", 130},
      {"field_ names", 775},
      {"names ending in _", 39},
      {"tables with a recurring layout", 5},
      {"flag-only changes", 67},
      {"numeric records", 1775},
      {"string records", 1061},
      {"documented", 8707},
      {"doc: reference", 5784},
      {"doc: mark", 1916},
      {"doc: reference and mark", 920},
      {"doc: comment", 76},
      {"doc: comment and mark", 11},
  };
  for (const auto& [what, count] : expected) {
    // `find` is used because the map is const; a missing label is read as 0 and fails against its
    // expected count.
    auto it = totals().counts.find(what);
    EXPECT_EQ(it == totals().counts.end() ? 0 : it->second, count) << what;
  }
  // No other combination of documentation parts occurs.
  u64 split = 0;
  for (const auto& [what, count] : totals().counts)
    if (std::string_view(what).starts_with("doc: ")) split += count;
  // The five "doc: " rows above already add up to 8707, so an equal sum over all such labels
  // leaves no room for a sixth.
  EXPECT_EQ(split, 8707u);
  EXPECT_EQ(totals().names.size(), 4473u);
  EXPECT_EQ(totals().most_columns, 105u);
  EXPECT_EQ(totals().widest, "Spell 3");
}

TEST(FamilyTotals, PerRelease) {
  const std::array<u64, 11> tables{158, 185, 246, 331, 409, 165, 612, 716, 830, 987, 1087};
  // These add up to 2836, the layout count above, since a layout belongs to one major version.
  const std::array<u64, 11> layouts{158, 102, 105, 222, 170, 2, 612, 468, 375, 293, 329};
  EXPECT_EQ(totals().tables_per_release, tables);
  EXPECT_EQ(totals().layouts_per_key, layouts);
}

TEST(FamilyTotals, SlotKinds) {
  // int8 uint8 int16 uint16 int32 uint32 int64 uint64 float string locstring
  const std::array<u64, 11> kinds{1044, 2100, 451, 1515, 11471, 1675, 49, 6, 3250, 1647, 198};
  EXPECT_EQ(totals().slot_kinds, kinds);
}

// Registration units: the class names sorted by bytes and dealt round-robin,
// name order within a unit; every table of every part exactly once.
TEST(FamilyTotals, Units) {
  std::vector<std::string> sorted;
  for (const Part* part : parts())
    for (const TableEntry& table : part->tables) sorted.push_back(part->text(table.class_name));
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted.size(), 1221u);
  ASSERT_EQ(units().size(), 96u);
  for (std::size_t u = 1; u <= 96; ++u) {
    const Unit& unit = units()[u - 1];
    EXPECT_EQ(unit.number, u);
    // 1221 is 12 * 96 + 69, so the first 69 units get a thirteenth table.
    ASSERT_EQ(unit.tables.size(), u <= 69 ? 13u : 12u) << "unit " << u;
    // Unit `u` takes every 96th name starting at `u - 1`; the last one, `k` = 12 in unit 69, is
    // index 1220.
    for (std::size_t k = 0; k < unit.tables.size(); ++k)
      EXPECT_EQ(unit.tables[k].part->text(unit.tables[k].entry().class_name), sorted[k * 96 + u - 1])
          << "unit " << u << " table " << k;
  }
  // Unit 57 is also pinned by name. Byte order puts capitals before lower case, which is why a
  // name starting with "gt" comes last.
  EXPECT_STREQ(units()[56].tables[0].part->text(units()[56].tables[0].entry().class_name), "ArtifactPowerLink");
  EXPECT_STREQ(units()[56].tables[12].part->text(units()[56].tables[12].entry().class_name), "gtCombatRatings");
}

}  // namespace
