/*
 * Builds small in-memory WMO values for several eras, breaks one rule at a time and states the
 * exact issues validation must give back, paths and messages included. Each table row pairs a
 * lambda that mutates a default WMO with its expected issue list, and run_cases takes the rows
 * together with validate_wmo. The helpers keep group infos and batch counts in step with their
 * vectors, so a row reports just the defect it plants. Separate tests cover untouched defaults,
 * the overall issue cap and how ensure_valid turns a report into success or an error.
 */
#include <gtest/gtest.h>

#include "formats/wmo/wmo.h"
#include "support/validation_table.h"

namespace {

using namespace validation_test;
namespace v = ostrel::versions;
using ostrel::formats::wmo::detail::WMO;

using WmoVanilla = WMO<v::vanilla>;
using WmoLegion = WMO<v::legion>;
using WmoShadowlands = WMO<v::shadowlands>;

// Wraps the member call in a free function, so that an instantiation for one era can be handed to
// run_cases as the validator.
template <class W>
ValidationReport validate_wmo(const W& w) {
  return w.validate();
}

// n groups with matching group infos (no names).
template <class W>
void with_groups(W& w, std::size_t n) {
  // Infos and groups must grow by the same n, or each row would also get a "root.group_infos"
  // count error.
  grow(w.root.group_infos, n);
  for (auto& gi : w.root.group_infos) gi.name_offset = -1;
  grow(w.groups, n);
}

// Appends one batch and sets the header count to the new total, so repeated calls stay consistent.
// The material is cut to 8 bits, which makes 0xFF the highest value it can carry.
template <class B>
void batch_with_material(B& body, unsigned material, unsigned flags = 0, unsigned large = 0) {
  auto& b = grow(body.batches);
  b.material_id = static_cast<ostrel::u8>(material);
  b.flags = static_cast<ostrel::u8>(flags);
  // Eras whose batch type has no material_id_large compile this away, and the large argument is
  // then silently ignored.
  if constexpr (requires { b.material_id_large; }) b.material_id_large = static_cast<ostrel::u16>(large);
  body.header.trans_batch_count = static_cast<ostrel::u16>(body.batches.size());
}

// Expands to path[0] through path[n-1], all with the same message, for rows where consecutive
// elements fail alike.
std::vector<ValidationIssue> repeated(const std::string& path, std::size_t n, const std::string& message) {
  std::vector<ValidationIssue> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(E(fmt::format("{}[{}]", path, i), message));
  return v;
}

// Lets a row join the repeated issues and a closing summary issue in one expression; order is
// kept, with b after a.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WmoValidation, DefaultWmoOfEveryEraIsClean) {
  EXPECT_TRUE(WMO<v::vanilla>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::cata>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::mop>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::wod>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::legion>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::bfa>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::shadowlands>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::dragonflight>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::the_war_within>{}.validate().issues.empty());
  EXPECT_TRUE(WMO<v::the_war_within>{}.ensure_valid().has_value());
}

TEST(WmoValidation, VanillaTable) {
  std::vector<Case<WmoVanilla>> cases = {
      {"group infos without groups",
       [](auto& w) {
         grow(w.root.group_infos, 3);
         for (auto& gi : w.root.group_infos) gi.name_offset = -1;
       },
       {E("root.group_infos", "count 3 != 0 group files held")}},
      {"own findings are prefixed and come before the cross checks",
       [](auto& w) {
         // Popping the last group leaves groups 0 and 1 against three infos, hence "3 != 2", while
         // the broken groups[1] survives. Its light reference is still 0, which is out of range
         // because there are no lights.
         with_groups(w, 3);
         w.root.mver = 16;
         w.groups[1].mver = 16;
         grow(w.groups[1].body.light_refs, 1);
         w.groups.pop_back();
       },
       {E("root.mver", "value 16 != required 17"), E("groups[1].mver", "value 16 != required 17"),
        E("root.group_infos", "count 3 != 2 group files held"),
        E("groups[1].body.light_refs[0]", "index 0 out of range: lights holds 0 element(s)")}},
      {"ten light references: eight then a summary",
       [](auto& w) {
         with_groups(w, 1);
         grow(w.root.lights, 12);
         grow(w.groups[0].body.light_refs, 10);
         // With 12 lights the valid indices are 0 to 11, so 12 is the first bad one. All ten
         // references fail: eight are listed and the summary, whose path has no index, covers the
         // other two.
         for (auto& r : w.groups[0].body.light_refs) r = 12;
       },
       repeated("groups[0].body.light_refs", 8, "index 12 out of range: lights holds 12 element(s)") +
           std::vector{E("groups[0].body.light_refs", "... and 2 more out-of-range indices into lights")}},
      {"doodad references",
       [](auto& w) {
         with_groups(w, 1);
         grow(w.groups[0].body.doodad_refs, 1);
       },
       {E("groups[0].body.doodad_refs[0]", "index 0 out of range: doodad_defs holds 0 element(s)")}},
      {"portal range fits",
       [](auto& w) {
         with_groups(w, 1);
         grow(w.root.portals, 1);
         grow(w.root.portal_refs, 12);
         // The range is half open: 10 + 2 = 12 equals the 12 references held, so it just fits.
         w.groups[0].body.header.portal_start = 10;
         w.groups[0].body.header.portal_count = 2;
       },
       {}},
      {"portal range overruns",
       [](auto& w) {
         with_groups(w, 1);
         grow(w.root.portals, 1);
         // One reference fewer than the row above, so the end of 12 passes the 11 held.
         grow(w.root.portal_refs, 11);
         w.groups[0].body.header.portal_start = 10;
         w.groups[0].body.header.portal_count = 2;
       },
       {E("groups[0].body.header", "portal range [10, 12) overruns the 11 portal references")}},
      {"portal range at the top of u16 does not wrap",
       [](auto& w) {
         with_groups(w, 1);
         // The end must be computed wider than 16 bits: 65535 + 1 would wrap to 0 and seem to fit
         // the empty reference list.
         w.groups[0].body.header.portal_start = 65535;
         w.groups[0].body.header.portal_count = 1;
       },
       {E("groups[0].body.header", "portal range [65535, 65536) overruns the 0 portal references")}},
      {"no portal count, no portal finding",
       [](auto& w) {
         with_groups(w, 1);
         // A start far past the empty list is accepted because a count of zero refers to nothing.
         w.groups[0].body.header.portal_start = 65535;
       },
       {}},
      {"poly materials: eight then a summary, collision faces exempt",
       [](auto& w) {
         with_groups(w, 1);
         grow(w.root.materials, 5);
         auto& body = w.groups[0].body;
         grow(body.vertices, 1);
         // Three indices for each of the 12 polys; one vertex is enough while the indices stay at
         // zero.
         grow(body.indices, 36);
         grow(body.polys, 12);
         for (auto& p : body.polys) p.material_id = 5;
         // 0xFF marks a collision face, which needs no material. That leaves 11 failing polys:
         // eight listed and three in the summary.
         body.polys[11].material_id = 0xFF;
       },
       repeated("groups[0].body.polys", 8, "material 5 out of range: 5 materials") +
           std::vector{E("groups[0].body.polys", "... and 3 more unresolvable materials")}},
      {"collision faces pass without materials",
       [](auto& w) {
         with_groups(w, 1);
         auto& body = w.groups[0].body;
         grow(body.vertices, 1);
         grow(body.indices, 3);
         grow(body.polys, 1).material_id = 0xFF;
       },
       {}},
      {"batch materials: no exemption and no cap",
       [](auto& w) {
         with_groups(w, 1);
         // On a batch 0xFF is an ordinary index, unlike on a poly, and all ten failures are listed
         // individually.
         for (int i = 0; i < 10; ++i) batch_with_material(w.groups[0].body, 0xFF);
       },
       repeated("groups[0].body.batches", 10, "material 255 out of range: 0 materials")},
  };
  run_cases(cases, validate_wmo<WmoVanilla>);
}

TEST(WmoValidation, LegionTable) {
  // Makes a mutation with four groups and n extra FileDataIDs. Against four groups, 8 is two full
  // levels and passes, 0 means the table is absent, 3 is an error and 9 only a warning. The inner
  // lambda copies n because it outlives this call.
  auto gfid = [](std::size_t n) {
    return [n](WmoLegion& w) {
      with_groups(w, 4);
      w.root.group_fdids.resize(w.root.group_fdids.size() + n);  // n may be 0: no record to hand back
    };
  };
  std::vector<Case<WmoLegion>> cases = {
      {"one FileDataID per group and LOD level", gfid(8), {}},
      {"no GFID", gfid(0), {}},
      {"fewer FileDataIDs than groups", gfid(3), {E("root.group_fdids", "count 3 < 4 group files held")}},
      {"not a whole number of LOD levels", gfid(9),
       {W("root.group_fdids", "count 9 is not a whole multiple of the 4 groups (LOD tables repeat per level)")}},
      {"no groups: only the group-info count",
       [](auto& w) {
         with_groups(w, 3);
         // With no groups left, the single FileDataID draws no finding, since there is no group
         // count to compare or divide by.
         w.groups.clear();
         grow(w.root.group_fdids, 1);
       },
       {E("root.group_infos", "count 3 != 0 group files held")}},
      {"large batch material selected by flag 0x2",
       [](auto& w) {
         with_groups(w, 1);
         grow(w.root.materials, 10);
         // Both batches carry 300 in the large field, but only the first sets 0x2. The second
         // resolves through its small material 0, which is valid among 10 materials.
         batch_with_material(w.groups[0].body, 0, 0x2, 300);
         batch_with_material(w.groups[0].body, 0, 0x0, 300);
       },
       {E("groups[0].body.batches[0]", "material 300 out of range: 10 materials")}},
  };
  run_cases(cases, validate_wmo<WmoLegion>);

  // Nine FileDataIDs for four groups give just a warning, and ensure_valid must still succeed on
  // it.
  WmoLegion lod;
  gfid(9)(lod);
  EXPECT_TRUE(lod.ensure_valid().has_value());
}

TEST(WmoValidation, VolumeReferencesFromShadowlandsOn) {
  std::vector<Case<WmoShadowlands>> cases = {
      {"fog volume reference with no fogs",
       [](auto& w) {
         with_groups(w, 1);
         grow(w.groups[0].body.fog_volume_refs, 1);
       },
       {E("groups[0].body.fog_volume_refs[0]", "index 0 out of range: fogs holds 0 element(s)")}},
      {"every volume table, in order",
       [](auto& w) {
         with_groups(w, 1);
         auto& body = w.groups[0].body;
         // Filled in a different order from the expected issues, which shows that the report order
         // comes from the validator.
         grow(body.light_refs, 1);
         grow(body.new_light_refs, 1);
         grow(body.box_volume_refs, 1);
         grow(body.ambient_volume_refs, 1);
       },
       {E("groups[0].body.ambient_volume_refs[0]", "index 0 out of range: ambient_volumes holds 0 element(s)"),
        E("groups[0].body.box_volume_refs[0]", "index 0 out of range: ambient_box_volumes holds 0 element(s)"),
        E("groups[0].body.new_light_refs[0]", "index 0 out of range: new_lights holds 0 element(s)"),
        E("groups[0].body.light_refs[0]", "index 0 out of range: lights holds 0 element(s)")}},
  };
  run_cases(cases, validate_wmo<WmoShadowlands>);
}

TEST(WmoValidation, ReportStopsAtAThousandAndSaysSo) {
  WmoVanilla w;
  grow(w.root.doodad_sets, 1100);
  // No doodad definitions exist, so each of the 1100 sets claims one that is missing and yields an
  // issue, 100 more than the report holds.
  for (auto& s : w.root.doodad_sets) s.count = 1;
  auto report = w.validate();
  EXPECT_EQ(report.issues.size(), 1000u);
  EXPECT_TRUE(report.truncated);
  EXPECT_EQ(report.issues.front().path, "root.doodad_sets[0]");
  auto result = w.ensure_valid();
  // Must stop the test here on failure, because the lines below read error(), which needs a failed
  // result.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ostrel::ErrorCode::InvalidEntityState);
  auto first_line = result.error().message.substr(0, result.error().message.find('\n'));
  // The headline counts the 1000 issues kept, not the 1100 defects present, and the suffix tells
  // the reader that some were dropped.
  EXPECT_EQ(first_line, "entity fails validation with 1000 error(s), 0 warning(s) (report truncated):");
}

}  // namespace
