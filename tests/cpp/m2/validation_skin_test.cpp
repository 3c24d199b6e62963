// Views: buffers and sections through the skin entity ("profile" paths),
// the cross-check against a root, range ends at their limits and beyond
// 16 bits, and where the cross-check's loops stop on a full report.
#include <gtest/gtest.h>

#include "formats/m2/validation.h"
#include "support/validation_table.h"
#include "validation_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::m2;
using namespace validation_test;
using ostrel::m2_test::filled_report;
namespace v = ostrel::versions;

namespace {

using SkinCata = skin::detail::Skin<v::cata>;
using SkinWotlk = skin::detail::Skin<v::wotlk>;
using ProfileCata = SkinProfile<v::cata>;
using RootLegion = root::M2Root<v::legion>;

// Adds one section and returns it. level supplies the bits above the low 16 of the index start:
// level 1 with index_start 0 begins at 65536. At the limits 65535 x 65536 + 65535 = 4294967295,
// and adding a count of 65535 needs more than 32 bits.
template <class P>
auto& section(P& p, u16 vertex_start, u16 vertex_count, u16 index_start, u16 index_count, u16 level = 0) {
  auto& s = grow(p.submeshes);
  s.vertex_start = vertex_start;
  s.vertex_count = vertex_count;
  s.index_start = index_start;
  s.index_count = index_count;
  s.level = level;
  return s;
}

}  // namespace

TEST(M2SkinValidation, BuffersAndSectionsUnderProfile) {
  // An edit turns an empty skin into the case; nullptr leaves it empty. Ranges are half-open and
  // their end is compared even when the count is 0, so [11, 11) over 10 vertices is a finding.
  const std::vector<Case<SkinCata>> cases = {
      {"empty view", nullptr, {}},
      {"seven indices", [](auto& s) { s.profile.vertices.resize(10), s.profile.indices.resize(7); },
       {E("profile.indices", "count 7 is not a multiple of 3")}},
      {"an index at the vertex count",
       [](auto& s) { s.profile.vertices.resize(10), s.profile.indices = {0, 9, 10}; },
       {E("profile.indices[2]", "index 10 out of range: vertices holds 10 element(s)")}},
      {"twelve bone groups over ten vertices",
       [](auto& s) { s.profile.vertices.resize(10), s.profile.bones.resize(12); },
       {E("profile.bones", "count 12 != vertices count 10")}},
      {"no bone groups", [](auto& s) { s.profile.vertices.resize(10); }, {}},
      {"vertex range ending at the end",
       [](auto& s) { s.profile.vertices.resize(10), section(s.profile, 8, 2, 0, 0); }, {}},
      {"vertex range one past the end",
       [](auto& s) { s.profile.vertices.resize(10), section(s.profile, 8, 3, 0, 0); },
       {E("profile.submeshes[0]", "vertex range [8, 11) overruns the 10 local vertices")}},
      {"empty vertex range beyond the end",
       [](auto& s) { s.profile.vertices.resize(10), section(s.profile, 11, 0, 0, 0); },
       {E("profile.submeshes[0]", "vertex range [11, 11) overruns the 10 local vertices")}},
      {"level 1 over 65539 indices",
       [](auto& s) {
         // 65539 = 65536 + 3, so the section's range [65536, 65539) just fits and the count is the
         // sole finding. The resized indices are zero and need the one vertex to be in range.
         s.profile.vertices.resize(1), s.profile.indices.resize(65539);
         section(s.profile, 0, 1, 0, 3, 1);
       },
       {E("profile.indices", "count 65539 is not a multiple of 3")}},
      {"level 1 over 65538 indices",
       [](auto& s) {
         // 65538 is a multiple of 3, but one short of the range's end.
         s.profile.vertices.resize(1), s.profile.indices.resize(65538);
         section(s.profile, 0, 1, 0, 3, 1);
       },
       {E("profile.submeshes[0]", "index range [65536, 65539) overruns the 65538 indices")}},
      {"index count 4 inside the list",
       [](auto& s) { s.profile.vertices.resize(1), s.profile.indices.resize(6), section(s.profile, 0, 1, 0, 4); },
       {E("profile.submeshes[0]", "index count 4 is not a multiple of 3")}},
      {"starts and counts at the top of their fields do not wrap",
       [](auto& s) { section(s.profile, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF); },
       {E("profile.submeshes[0]", "vertex range [65535, 131070) overruns the 0 local vertices"),
        E("profile.submeshes[0]", "index range [4294967295, 4295032830) overruns the 0 indices")}},
      {"one submesh with all three findings, then the third submesh",
       [](auto& s) {
         s.profile.vertices.resize(3), s.profile.indices.resize(3);
         // Start 2 and count 2 overrun both lists of 3, and 2 is not a multiple of 3. The section
         // after it covers [0, 3) exactly and adds nothing.
         section(s.profile, 2, 2, 2, 2);
         section(s.profile, 0, 3, 0, 3);
         // The vertex range fits, but the indices begin where the list ends. Its finding shows
         // that the walk goes on after a section with errors.
         section(s.profile, 0, 3, 3, 3);
       },
       {E("profile.submeshes[0]", "vertex range [2, 4) overruns the 3 local vertices"),
        E("profile.submeshes[0]", "index range [2, 4) overruns the 3 indices"),
        E("profile.submeshes[0]", "index count 2 is not a multiple of 3"),
        E("profile.submeshes[2]", "index range [3, 6) overruns the 3 indices")}},
      {"batch naming the submesh count, and 0xFFFF",
       [](auto& s) {
         // The range [0, 0) fits even empty buffers, so the findings come from the batches alone.
         section(s.profile, 0, 0, 0, 0), section(s.profile, 0, 0, 0, 0);
         grow(s.profile.batches).skin_section_index = 1;
         grow(s.profile.batches).skin_section_index = 2;
         // 0xFFFF has no special meaning here and is reported like 2, the first index past the
         // sections.
         grow(s.profile.batches).skin_section_index = 0xFFFF;
       },
       {E("profile.batches[1]", "skin_section_index 2 out of range: 2 submeshes"),
        E("profile.batches[2]", "skin_section_index 65535 out of range: 2 submeshes")}},
  };
  run_cases(cases, [](const SkinCata& s) { return s.validate(); });

  // The 3.3.5 view walks the same checks.
  SkinWotlk w;
  // One index and no vertices break the count rule and the range rule at once, and the count is
  // reported first.
  w.profile.indices = {1};
  const auto r = w.validate();
  EXPECT_EQ(r.issues, (std::vector<ValidationIssue>{
                          E("profile.indices", "count 1 is not a multiple of 3"),
                          E("profile.indices[0]", "index 1 out of range: vertices holds 0 element(s)")}));
  EXPECT_FALSE(w.ensure_valid());
  EXPECT_TRUE(SkinWotlk{}.ensure_valid());
}

namespace {

struct ModelCase {
  // The view is cata and the root legion, so the cross-check has to accept two different eras.
  ProfileCata view;
  RootLegion root;
};

// A root with one material and one color, against which a default batch is sound.
ModelCase sound_pair() {
  // The other tables stay empty, which a default batch tolerates: its texture run is [0, 0), and
  // empty weight and transform tables are not looked at.
  ModelCase c;
  c.root.materials.resize(1);
  c.root.colors.resize(1);
  return c;
}

}  // namespace

TEST(M2SkinValidation, AgainstTheModel) {
  const std::vector<Case<ModelCase>> cases = {
      {"empty view", nullptr, {}},
      {"local vertices beyond the model's",
       [](auto& c) { c.root.vertices.resize(3), c.view.vertices = {2, 3, 0xFFFF}; },
       {E("vertices[1]", "index 3 out of range: the model vertices holds 3 element(s)"),
        E("vertices[2]", "index 65535 out of range: the model vertices holds 3 element(s)")}},
      {"bone-lookup ranges at and past the end",
       [](auto& c) {
         c.root.bone_lookup_table.resize(4);
         // Range [2, 4) ends exactly at the table's end and passes. The fields are filled before
         // the next grow, since growing a vector can move its elements and leave this reference
         // dangling.
         auto& a = grow(c.view.submeshes);
         a.bone_combo_index = 2, a.bone_count = 2;
         auto& b = grow(c.view.submeshes);
         b.bone_combo_index = 3, b.bone_count = 2;
         auto& d = grow(c.view.submeshes);
         // In 16 bits the end would wrap to 65534, inside no table here but the wrong number. The
         // expected 131070 requires a wider sum.
         d.bone_combo_index = 0xFFFF, d.bone_count = 0xFFFF;
       },
       {E("submeshes[1]", "bone-lookup range [3, 5) overruns the 4 entries"),
        E("submeshes[2]", "bone-lookup range [65535, 131070) overruns the 4 entries")}},
      {"every batch finding in order",
       [](auto& c) {
         // Start 2 in a table of 2 is already an error. Weight and transform starts must name an
         // entry, whereas the end of a range may equal the table's size.
         c.root.transparency_lookup_table.resize(2), c.root.texture_transforms_lookup_table.resize(1);
         auto& b = grow(c.view.batches);
         b.material_index = 1, b.color_index = 1, b.texture_combo_index = 1, b.texture_count = 1;
         b.texture_weight_combo_index = 2, b.texture_transform_combo_index = 5;
       },
       {E("batches[0]", "material_index 1 out of range: 1 materials"),
        E("batches[0]", "color_index 1 out of range: 1 colors"),
        E("batches[0]", "texture-lookup range [1, 2) overruns the 0 entries"),
        E("batches[0]", "transparency-lookup start 2 out of range: 2 entries"),
        E("batches[0]", "texture-transform-lookup start 5 out of range: 1 entries")}},
      {"no color is 0xFFFF, no material has no such value",
       [](auto& c) {
         auto& b = grow(c.view.batches);
         b.color_index = 0xFFFF, b.material_index = 0xFFFF;
       },
       {E("batches[0]", "material_index 65535 out of range: 1 materials")}},
      {"an empty texture run at the table's end, then one past it",
       [](auto& c) {
         c.root.texture_lookup_table.resize(2);
         // texture_count stays 0, so the run [2, 2) sits at the end of the table and passes. The
         // next one, [3, 3), is past it although it covers no entries.
         grow(c.view.batches).texture_combo_index = 2;
         grow(c.view.batches).texture_combo_index = 3;
         auto& b = grow(c.view.batches);
         b.texture_combo_index = 0xFFFF, b.texture_count = 0xFFFF;
       },
       {E("batches[1]", "texture-lookup range [3, 3) overruns the 2 entries"),
        E("batches[2]", "texture-lookup range [65535, 131070) overruns the 2 entries")}},
      {"empty weight and transform tables are never consulted",
       [](auto& c) {
         // Both starts go unreported because their tables are empty. The texture lookup has no
         // such exemption: a run [1, 2) over 0 entries is a finding in an earlier case.
         auto& b = grow(c.view.batches);
         b.texture_weight_combo_index = 0xFFFF, b.texture_transform_combo_index = 0xFFFF;
       },
       {}},
      {"only the first entry of a weight run is checked",
       [](auto& c) {
         // Four weights from start 1 would be [1, 5), past the 2 entries, and still pass. The
         // texture table gets 8 entries so that the batch's texture run [0, 4) fits.
         c.root.transparency_lookup_table.resize(2), c.root.texture_lookup_table.resize(8);
         auto& b = grow(c.view.batches);
         b.texture_weight_combo_index = 1, b.texture_count = 4;
       },
       {}},
  };
  for (const auto& c : cases) {
    // A new pair for each case, because an edit may change both the view and the root.
    ModelCase m = sound_pair();
    if (c.edit) c.edit(m);
    ValidationReport r;
    // The paths start at the view itself, so the expected issues lack the profile prefix used by
    // the skin entity.
    validate_skin_against_model(m.view, m.root, r);
    EXPECT_EQ(r.issues, c.expect) << c.name << "\n got:" << describe(r.issues) << "\n want:" << describe(c.expect);
  }
}

TEST(M2SkinValidation, CrossCheckStopsOnAFullReport) {
  ModelCase m = sound_pair();
  m.view.submeshes.resize(2);
  for (auto& s : m.view.submeshes) s.bone_count = 1;  // each overruns the empty bone lookup
  m.view.batches.resize(1);
  // One material exists, so this batch would add a finding if it were visited.
  m.view.batches[0].material_index = 5;

  // Full from the start: no submesh and no batch is visited.
  ValidationReport full = filled_report(1000);
  // Both submeshes and the batch are bad, so visiting one of them would drop a finding and set
  // truncated.
  validate_skin_against_model(m.view, m.root, full);
  EXPECT_FALSE(full.truncated);
  // The vertex lookup is no loop: its finding is offered and dropped.
  m.view.vertices = {0};
  validate_skin_against_model(m.view, m.root, full);
  EXPECT_TRUE(full.truncated);
  // Left in place, the vertex finding could take the one free slot in the next run.
  m.view.vertices.clear();

  // One short: submesh 0 fills the report, submesh 1 and the batches are skipped.
  ValidationReport almost = filled_report(999);
  validate_skin_against_model(m.view, m.root, almost);
  EXPECT_EQ(almost.issues.back(), E("submeshes[0]", "bone-lookup range [0, 1) overruns the 0 entries"));
  // The report holds exactly 1000 issues with none dropped. Visiting submesh 1 or the batch would
  // have offered one more and set the flag.
  EXPECT_FALSE(almost.truncated);
}
