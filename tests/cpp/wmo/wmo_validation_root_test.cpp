/*
 * Checks the validator for the root object against exact lists of expected issues, from vanilla to
 * later versions. Each table row edits a root and names the issues that should follow; run_cases
 * receives the rows with validate_root as the call under test. The rows mostly test references and
 * ranges at their edges, such as the last valid value and the first bad one. Version-specific
 * tables get their own rows, and the final test fixes the error that ensure_valid returns.
 */
#include <gtest/gtest.h>

#include "formats/wmo/validation.h"
#include "formats/wmo/wmo.h"
#include "support/validation_table.h"

namespace {

using namespace validation_test;
namespace v = ostrel::versions;
using ostrel::ErrorCode;
using ostrel::formats::wmo::root::detail::WMORoot;

using RootVanilla = WMORoot<v::vanilla>;
using RootLegion = WMORoot<v::legion>;
using RootBfa = WMORoot<v::bfa>;
using RootShadowlands = WMORoot<v::shadowlands>;
using RootTww = WMORoot<v::the_war_within>;

// Gives run_cases a free function to call, one instantiation per root type.
template <class R>
ValidationReport validate_root(const R& r) {
  return r.validate();
}

// Placements whose names resolve, so that only the check under test fires.
template <class R>
void resolvable_placements(R& r, std::size_t n) {
  // New placements carry name reference 0, which lies inside a 16-byte name block. Without the
  // block each placement would add an unresolved-name issue to the row.
  r.doodad_names.set_size(16);
  grow(r.doodad_defs, n);
}

// The rows below count on this: an untouched root has no issues, so whatever a row reports comes
// from its own edits.
TEST(WmoRootValidation, DefaultRootOfEveryEraIsClean) {
  EXPECT_TRUE(RootVanilla{}.validate().issues.empty());
  EXPECT_TRUE(RootLegion{}.validate().issues.empty());
  EXPECT_TRUE(RootBfa{}.validate().issues.empty());
  EXPECT_TRUE(RootShadowlands{}.validate().issues.empty());
  EXPECT_TRUE(RootTww{}.validate().issues.empty());
  EXPECT_TRUE(RootTww{}.ensure_valid().has_value());
}

TEST(WmoRootValidation, VanillaTable) {
  std::vector<Case<RootVanilla>> cases = {
      {"mver", [](auto& r) { r.mver = 18; }, {E("mver", "value 18 != required 17")}},
      {"empty doodad set at the end passes",
       [](auto& r) {
         // The range [10, 10) is empty and starts exactly at the end of the 10 placements, which
         // is still allowed.
         resolvable_placements(r, 10);
         grow(r.doodad_sets).start_index = 10;
       },
       {}},
      {"empty doodad set one past the end",
       [](auto& r) {
         // The count is 0 here too, but a start of 11 lies beyond the 10 placements, so an empty
         // range is not exempt from the bound.
         resolvable_placements(r, 10);
         grow(r.doodad_sets, 2);
         r.doodad_sets[1].start_index = 11;
       },
       {E("doodad_sets[1]", "range [11, 11) overruns the 10 doodad placements")}},
      {"doodad set end is summed without wrapping",
       [](auto& r) {
         // The expected end, 4294967297, is the unwrapped sum; 32-bit arithmetic would give 1.
         auto& s = grow(r.doodad_sets);
         s.start_index = 0xFFFFFFFFu;
         s.count = 2;
       },
       {E("doodad_sets[0]", "range [4294967295, 4294967297) overruns the 0 doodad placements")}},
      {"name reference past the name block, flags ignored",
       [](auto& r) {
         // The top byte holds flags and the lower 24 bits the reference: 0x800002BC masks to
         // 0x2BC, which is 700 and past the 512 bytes. The first placement keeps reference 0 and
         // resolves.
         r.doodad_names.set_size(512);
         grow(r.doodad_defs, 2);
         r.doodad_defs[1].name_and_flags = 0x800002BCu;  // flag byte 0x80, reference 700
       },
       {E("doodad_defs[1]", "name reference 700 does not resolve: doodad_names blob byte count 512")}},
      {"no name block: every placement fails, eight then a summary",
       [](auto& r) { grow(r.doodad_defs, 10); },
       {E("doodad_defs[0]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs[1]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs[2]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs[3]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs[4]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs[5]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs[6]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs[7]", "name reference 0 does not resolve: doodad name source (none engaged) count 0"),
        E("doodad_defs", "... and 2 more unresolvable name references")}},
      {"portal vertex range",
       [](auto& r) {
         // The end is exclusive: 2 + 3 = 5, one more than the 4 vertices.
         grow(r.portal_vertices, 4);
         auto& p = grow(r.portals);
         p.start_vertex = 2;
         p.count = 3;
       },
       {E("portals[0]", "vertex range [2, 5) overruns the 4 portal vertices")}},
      {"portal range at the top of u16",
       [](auto& r) {
         // Both fields are at their 16-bit maximum. Their sum is 131070, where a 16-bit result
         // would be 65534.
         auto& p = grow(r.portals);
         p.start_vertex = 0xFFFF;
         p.count = 0xFFFF;
       },
       {E("portals[0]", "vertex range [65535, 131070) overruns the 0 portal vertices")}},
      {"portal reference with both indices out of range",
       [](auto& r) {
         // Both indices equal their table's size, the first invalid value. Each gets its own
         // issue, so a bad portal does not hide a bad group.
         grow(r.portals, 2);
         // An offset of -1 is accepted without a name block; 0 would be reported as out of range
         // and spoil the row.
         grow(r.group_infos).name_offset = -1;
         auto& ref = grow(r.portal_refs);
         ref.portal_index = 2;
         ref.group_index = 1;
       },
       {E("portal_refs[0]", "portal_index 2 out of range: 2 portals"),
        E("portal_refs[0]", "group_index 1 out of range: 1 groups")}},
      {"visible block vertex range",
       [](auto& r) {
         // Three vertices starting at 1 end at 4, one past the table, although the count alone
         // would fit.
         grow(r.visible_block_vertices, 3);
         auto& b = grow(r.visible_blocks, 2);
         b.count = 3;
         r.visible_blocks[1].first_vertex = 1;
         r.visible_blocks[1].count = 3;
       },
       {E("visible_blocks[1]", "vertex range [1, 4) overruns the 3 visible block vertices")}},
      {"group name offsets: -1 passes, 0 into an empty block fails",
       [](auto& r) {
         grow(r.group_infos, 2);
         r.group_infos[0].name_offset = -1;
         r.group_infos[1].name_offset = 0;
       },
       {E("group_infos[1]", "name offset 0 out of range: 0 blob bytes")}},
      {"material textures unchecked without a texture block",
       [](auto& r) { grow(r.materials).texture_1 = 1234; },
       {}},
      {"material texture offset past the texture block",
       [](auto& r) {
         // Offsets are checked once a texture block exists. In 16 bytes the last valid offset is
         // 15, so only the second material fails.
         r.textures.set_size(16);
         grow(r.materials, 2);
         r.materials[0].texture_1 = 15;
         r.materials[1].texture_1 = 16;
       },
       {E("materials[1]", "texture_1 offset 16 out of range: 16 blob bytes")}},
  };
  run_cases(cases, validate_root<RootVanilla>);
}

TEST(WmoRootValidation, LaterEraTables) {
  std::vector<Case<RootLegion>> legion = {
      {"uv animations against materials, before mver",
       [](auto& r) {
         // Two unrelated faults are planted to fix the order of the report: the count mismatch
         // comes before the mver issue.
         grow(r.materials, 5);
         grow(r.uv_animations, 3);
         r.mver = 18;
       },
       {E("uv_animations", "count 3 != materials count 5"), E("mver", "value 18 != required 17")}},
      {"empty uv animations pass", [](auto& r) { grow(r.materials, 5); }, {}},
  };
  run_cases(legion, validate_root<RootLegion>);

  std::vector<Case<RootBfa>> bfa = {
      {"placements without a FileDataID table",
       [](auto& r) { grow(r.doodad_defs, 1); },
       {E("doodad_defs[0]", "name reference 0 does not resolve: doodad FileDataID count 0")}},
      {"placement index into the FileDataID table",
       [](auto& r) {
         // Here the reference is an index into the FileDataID table and not a byte offset. Two
         // entries allow 0 and 1, so 2 fails.
         grow(r.doodad_fdids, 2);
         grow(r.doodad_defs, 2);
         r.doodad_defs[1].name_and_flags = 2;
       },
       {E("doodad_defs[1]", "name reference 2 does not resolve: doodad FileDataID count 2")}},
      {"colour multipliers against placements",
       [](auto& r) {
         // Both placements use reference 0, which the single FileDataID resolves, leaving just the
         // count mismatch.
         grow(r.doodad_fdids, 1);
         grow(r.doodad_defs, 2);
         grow(r.doodad_color_mults, 1);
       },
       {E("doodad_color_mults", "count 1 != doodad_defs count 2")}},
  };
  run_cases(bfa, validate_root<RootBfa>);

  std::vector<Case<RootShadowlands>> shadowlands = {
      {"fog extras and second group infos against their tables",
       [](auto& r) {
         grow(r.fogs, 2);
         grow(r.fog_extras, 1);
         // The -1 keeps the group name check quiet, since this root has no name block.
         grow(r.group_infos, 1).name_offset = -1;
         grow(r.group_infos2, 2);
       },
       {E("fog_extras", "count 1 != fogs count 2"), E("group_infos2", "count 2 != group_infos count 1")}},
      {"light extension past the lights",
       [](auto& r) {
         // Two lights allow light_index 0 and 1. The first extension stays valid and the second is
         // one past the end.
         grow(r.lights, 2);
         grow(r.light_extensions, 2);
         r.light_extensions[1].light_index = 2;
       },
       {E("light_extensions[1]", "light_index 2 out of range: 2 lights")}},
  };
  run_cases(shadowlands, validate_root<RootShadowlands>);
}

// Pins the full message text: a line with the error and warning counts, then the issue indented
// with its severity and path. A change in that wording has to be made here too.
TEST(WmoRootValidation, EnsureValidTurnsErrorsIntoInvalidEntityState) {
  RootVanilla r;
  r.mver = 16;
  auto result = r.ensure_valid();
  // Stops the test if the result holds a value, because error() may only be read on failure.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(result.error().message,
            "entity fails validation with 1 error(s), 0 warning(s):\n  error: mver: value 16 != required 17");
}

}  // namespace
