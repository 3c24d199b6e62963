// Bodies on their own: the walk's steps in order for every layout, bone
// parents, alias chains against the link-by-link rule, and the report cap.
#include <gtest/gtest.h>

#include <random>

#include "formats/m2/validation.h"
#include "support/validation_table.h"
#include "validation_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::m2;
using namespace validation_test;
using namespace ostrel::m2_test;
namespace v = ostrel::versions;

namespace {

// The fixture holds nothing. It carries the layout as TypeParam, so a TYPED_TEST below runs once
// for each of the six roots listed.
template <class Root>
class M2RootValidation : public ::testing::Test {};

using Roots = ::testing::Types<root::M2Root<v::vanilla>, root::M2Root<v::tbc>, root::M2Root<v::wotlk>,
                               root::M2Root<v::cata>, root::M2Root<v::wod>, root::M2Root<v::legion>>;
TYPED_TEST_SUITE(M2RootValidation, Roots);

// A body in which every step of the walk, and both checks after it, find
// exactly one thing (the collision triangles three).
template <class Root>
Root one_finding_per_step() {
  // Starts from a default body, which has no findings, and spoils one member after another. The
  // matching list is in one_finding_per_step_issues, so a change to either has to be mirrored in
  // the other.
  Root r;
  // Embedded views and flipbooks are touched in the layouts before wotlk alone. if constexpr
  // discards the branch for the others, so their roots need not have these members.
  if constexpr (Root::era_version < v::wotlk) {
    auto& view = grow(r.skin_profiles);
    // Index 0 is valid against one local vertex, so the view's sole finding is that a count of 1
    // is not a multiple of 3.
    view.vertices = {0};
    view.indices = {0};
    break_track(grow(r.texture_flipbooks).frames);
  }
  r.sequences.resize(1);
  // Entry 0 names the single sequence and entry 1 is one past it, so the finding falls on
  // sequence_lookups[1]. The lookup tables below use the same one-past value.
  r.sequence_lookups = {0, 1};
  r.bones.resize(2);
  break_track(r.bones[0].translation);
  // Bone 1 names itself as parent. That is in range of the two bones but does not come before the
  // child, and it is reported after the member walk, not next to bone 0's track.
  r.bones[1].parent_bone = 1;
  break_track(grow(r.colors).alpha);
  break_track(grow(r.texture_weights).weight);
  break_track(grow(r.texture_transforms).scaling);
  r.textures.resize(1);
  // -1 is accepted here, 0xFFFF in the next table and -5 in the transform table, so the finding in
  // each falls on the last entry.
  r.replacable_texture_lookup = {-1, 1};
  r.texture_lookup_table = {0xFFFF, 0, 1};
  r.transparency_lookup_table = {1};
  r.texture_transforms_lookup_table = {-5, 1};
  r.collision_vertices.resize(3);
  // Four entries are not whole triangles, 0xFFFF is taken as an ordinary index past the 3
  // vertices, and 2 normals x 3 give 6, not 4. These are the three collision findings.
  r.collision_triangles = {0, 1, 2, 0xFFFF};
  r.collision_normals.resize(2);
  break_track(grow(r.attachments).animate_attached);
  r.attachment_lookup_table = {1};
  break_track(grow(r.lights).visibility);
  break_track(grow(r.cameras).roll);
  r.camera_lookup_table = {1};
  break_track(grow(r.ribbon_emitters).tex_slot);
  break_track(grow(r.particle_emitters).enabled_in);
  // alias_next is 0 by default. The flag also brings out the alias warnings expected from wotlk
  // on, because the broken tracks hold a value for sequence 0.
  r.sequences[0].flags = 0x40;  // an alias of itself
  return r;
}

template <ClientVersion Era>
std::vector<ValidationIssue> one_finding_per_step_issues() {
  const std::string t = broken_suffix<Era>(), m = broken_message<Era>();
  std::vector<ValidationIssue> out;
  if (Era < v::wotlk)
    out = {E("skin_profiles[0].indices", "count 1 is not a multiple of 3"),
           E("texture_flipbooks[0].frames" + t, m)};
  const std::vector<ValidationIssue> rest = {
      E("sequence_lookups[1]", "index 1 out of range: sequences holds 1 element(s)"),
      E("bones[0].translation" + t, m),
      E("colors[0].alpha" + t, m),
      E("texture_weights[0].weight" + t, m),
      E("texture_transforms[0].scaling" + t, m),
      E("replacable_texture_lookup[1]", "index 1 out of range: textures holds 1 element(s)"),
      E("texture_lookup_table[2]", "index 1 out of range: textures holds 1 element(s)"),
      E("transparency_lookup_table[0]", "index 1 out of range: texture_weights holds 1 element(s)"),
      E("texture_transforms_lookup_table[1]", "index 1 out of range: texture_transforms holds 1 element(s)"),
      E("collision_triangles", "count 4 is not a multiple of 3"),
      E("collision_triangles[3]", "index 65535 out of range: collision_vertices holds 3 element(s)"),
      E("collision_normals", "count 2 x 3 != collision_triangles count 4"),
      E("attachments[0].animate_attached" + t, m),
      E("attachment_lookup_table[0]", "index 1 out of range: attachments holds 1 element(s)"),
      E("lights[0].visibility" + t, m),
      E("cameras[0].roll" + t, m),
      E("camera_lookup_table[0]", "index 1 out of range: cameras holds 1 element(s)"),
      E("ribbon_emitters[0].tex_slot" + t, m),
      E("particle_emitters[0].enabled_in" + t, m),
      // validate() adds the bones and sequences after the member walk.
      E("bones[1]", "parent_bone 1 does not precede the child"),
      E("sequences[0]", "alias_next points at itself"),
  };
  // The era's own findings go first because the walk reaches them before sequence_lookups. In
  // total 2 + 21 = 23 issues are expected before wotlk, and 21 errors + 9 warnings = 30 from wotlk
  // on.
  out.insert(out.end(), rest.begin(), rest.end());
  // Then what a write loses: the broken per-sequence tracks hold a value
  // for sequence 0, an alias.
  if (v::wotlk <= Era)
    for (const char* track : {"bones[0].translation", "colors[0].alpha", "texture_weights[0].weight",
                              "texture_transforms[0].scaling", "attachments[0].animate_attached",
                              "lights[0].visibility", "cameras[0].roll", "ribbon_emitters[0].tex_slot",
                              "particle_emitters[0].enabled_in"})
      out.push_back(W(track, "sequence 0 is an alias (0x40): its 0 timestamp(s) and 1 value(s) are written, but a "
                             "read gives an alias no track data"));
  return out;
}

}  // namespace

TYPED_TEST(M2RootValidation, DefaultBodyIsClean) {
  const TypeParam r;
  EXPECT_TRUE(r.validate().issues.empty());
  EXPECT_TRUE(r.ensure_valid());
}

TYPED_TEST(M2RootValidation, StepsInOrder) {
  const auto r = one_finding_per_step<TypeParam>();
  const auto got = r.validate();
  const auto want = one_finding_per_step_issues<TypeParam::era_version>();
  EXPECT_EQ(got.issues, want) << "got:" << describe(got.issues) << "\n want:" << describe(want);
  // At most 30 issues are expected, far below the cap of 1000, so nothing may be dropped.
  EXPECT_FALSE(got.truncated);
  const auto e = r.ensure_valid();
  // ASSERT ends the test on an unexpected success, because the next line reads error().
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, ErrorCode::InvalidEntityState);
  // The root alone never checks bone lookups against the bones.
  auto lookups = r;
  // 7 is past the body's two bones in both tables, yet the report must equal the earlier one.
  lookups.bone_lookup_table = {7};
  lookups.key_bone_lookup = {7};
  EXPECT_EQ(lookups.validate(), got);
}

TYPED_TEST(M2RootValidation, LoopsStopOnAFullReportWhileSingleChecksRun) {
  TypeParam r;
  r.bones.resize(2);
  // Bone 0 gets two broken tracks and bone 1 gets one, which lets the test tell a stop between
  // bones from a stop inside a bone.
  break_track(r.bones[0].translation);
  break_track(r.bones[0].scale);
  break_track(r.bones[1].translation);

  // 1000 issues is the cap. A finding offered beyond it is dropped and sets truncated, so the flag
  // reveals whether a failing check ran.
  ValidationReport full = filled_report(1000);
  validate_m2_root_members(r, full);
  EXPECT_FALSE(full.truncated) << "no bone may be walked";
  // With no cameras, index 0 is already out of range.
  r.camera_lookup_table = {0};
  validate_m2_root_members(r, full);
  EXPECT_TRUE(full.truncated) << "the lookup check runs and its finding is dropped";
  // Cleared so that the last run offers bone findings alone.
  r.camera_lookup_table.clear();

  // One short: bone 0 is walked whole (its second finding dropped), bone 1 not.
  ValidationReport almost = filled_report(999);
  validate_m2_root_members(r, almost);
  // The translation finding takes slot 1000, and the scale finding of the same bone is the one
  // dropped, which sets truncated.
  EXPECT_EQ(almost.issues.back(), E("bones[0].translation" + broken_suffix<TypeParam::era_version>(),
                                    broken_message<TypeParam::era_version>()));
  EXPECT_TRUE(almost.truncated);
}

TEST(M2RootValidation, EnsureValidListsEightIssues) {
  root::M2Root<v::cata> r;
  std::string lines;
  for (int i = 0; i < 8; ++i)
    lines += fmt::format("\n  error: camera_lookup_table[{}]: index 0 out of range: cameras holds 0 element(s)", i);
  // Eight zeros against no cameras give eight errors, exactly as many as the message lists, so it
  // has no closing line.
  r.camera_lookup_table.assign(8, 0);
  EXPECT_EQ(r.ensure_valid().error().message, "entity fails validation with 8 error(s), 0 warning(s):" + lines);
  // The ninth error is counted in the heading but not listed, and the tail accounts for it: 9 - 8
  // = 1 more.
  r.camera_lookup_table.assign(9, 0);
  EXPECT_EQ(r.ensure_valid().error().message,
            "entity fails validation with 9 error(s), 0 warning(s):" + lines + "\n  ... and 1 more");
}

TEST(M2RootValidation, EmbeddedViewsUseTheirOwnSectionLayout) {
  // 1.12.1 views hold 32-byte sections, 2.4.3 views 48-byte ones.
  root::M2Root<v::vanilla> vanilla;
  auto& s = grow(grow(vanilla.skin_profiles, 2).submeshes);
  // The section claims 3 indices while its view has none, which gives [0, 3) over 0.
  s.index_count = 3;
  EXPECT_EQ(vanilla.validate().issues,
            (std::vector<ValidationIssue>{
                E("skin_profiles[0].submeshes[0]", "index range [0, 3) overruns the 0 indices")}));
  root::M2Root<v::tbc> tbc;
  grow(grow(tbc.skin_profiles).batches).skin_section_index = 0;
  EXPECT_EQ(tbc.validate().issues,
            (std::vector<ValidationIssue>{
                E("skin_profiles[0].batches[0]", "skin_section_index 0 out of range: 0 submeshes")}));
}

TEST(M2BoneParents, RangeAndOrder) {
  root::M2Root<v::wotlk> r;
  // For bones 0 to 3 in turn, -1 passes, 0 precedes bone 1, 2 is the bone itself, and 7 is past
  // the four bones. 7 yields the range finding alone, although it does not precede bone 3 either.
  for (i16 p : {-1, 0, 2, 7}) grow(r.bones).parent_bone = p;
  ValidationReport report;
  validate_bones_and_sequences(r, report);
  EXPECT_EQ(report.issues, (std::vector<ValidationIssue>{E("bones[2]", "parent_bone 2 does not precede the child"),
                                                         E("bones[3]", "parent_bone 7 out of range: 4 bones")}));
}

namespace {

// The alias rule followed link by link, up to n + 1 links per chain.
template <class Sequence>
ValidationReport alias_rule(const std::vector<Sequence>& s) {
  // The reference for validate_bones_and_sequences. Each alias starts its own walk and nothing is
  // remembered between starts, so a bad link shared by several chains is reported once per start.
  ValidationReport report;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A non-alias starts no chain, so its alias_next is not read.
    if (!(s[i].flags & 0x40)) continue;
    // c is the sequence whose link is being read and j the number of that link. i stays at the
    // start, because a cycle is reported there.
    std::size_t c = i, j = 1;
    bool ended = false;
    // j runs from 1 to n + 1. There are just n sequences to stop at, so a walk that long has come
    // back to one of them. For n = 2, up to 3 links are read.
    while (j < n + 2) {
      const std::size_t t = s[c].alias_next;
      // Has to come before s[t] is read. The finding names c, the holder of the bad link, so with
      // 5 -> 6 -> 40 both starts report sequences[6].
      if (t >= n) {
        report.add_error(fmt::format("sequences[{}]", c),
                         fmt::format("alias_next {} out of range: {} sequences", t, n));
        ended = true;
        break;
      }
      // Kept apart from longer cycles: 0 -> 1 -> 1 ends here and names sequence 1, not the start.
      if (t == c) {
        report.add_error(fmt::format("sequences[{}]", c), "alias_next points at itself");
        ended = true;
        break;
      }
      if (!(s[t].flags & 0x40)) {
        ended = true;
        break;
      }
      ++j;
      c = t;
    }
    if (!ended && j > n)
      report.add_error(fmt::format("sequences[{}]", i), "alias chain does not reach a non-alias sequence (cycle)");
  }
  return report;
}

using Sequences = std::vector<root::record::detail::M2Sequence<v::wod>>;

// Sequences from (is alias, alias_next) pairs.
Sequences sequences(std::initializer_list<std::pair<bool, u16>> links) {
  Sequences s;
  for (auto [alias, next] : links) {
    auto& q = grow(s);
    // 0x20 is set on both kinds, so an alias carries 0x60. The rule has to test the 0x40 bit, not
    // compare the whole value.
    q.flags = alias ? 0x40 | 0x20 : 0x20;
    q.alias_next = next;
  }
  return s;
}

ValidationReport chains(const Sequences& s) {
  root::M2Root<v::legion> r;
  r.sequences = s;
  ValidationReport report;
  // The root has no bones, so what comes back is the sequence findings.
  validate_bones_and_sequences(r, report);
  return report;
}

const char* const cycle = "alias chain does not reach a non-alias sequence (cycle)";

}  // namespace

TEST(M2AliasChains, Graphs) {
  struct Graph {
    const char* name;
    Sequences sequences;
    std::vector<ValidationIssue> expect;
  };
  // In the tail case 0 -> 1 -> 2 -> 1 and 3 -> 0 -> 1, so all four starts run into the cycle. Each
  // is reported under its own index, even 0 and 3, which are not on the cycle.
  const Graph graphs[] = {
      {"alias of a non-alias", sequences({{true, 1}, {false, 0}}), {}},
      {"non-alias with any link", sequences({{false, 999}, {false, 0}}), {}},
      {"self loop", sequences({{false, 0}, {false, 0}, {true, 2}}), {E("sequences[2]", "alias_next points at itself")}},
      {"2-cycle, reported at both starts", sequences({{false, 0}, {false, 0}, {false, 0}, {true, 4}, {true, 3}}),
       {E("sequences[3]", cycle), E("sequences[4]", cycle)}},
      {"out-of-range link reached from two chains",
       sequences({{false, 0}, {false, 0}, {false, 0}, {false, 0}, {false, 0}, {true, 6}, {true, 40}, {false, 0},
                  {false, 0}, {false, 0}}),
       {E("sequences[6]", "alias_next 40 out of range: 10 sequences"),
        E("sequences[6]", "alias_next 40 out of range: 10 sequences")}},
      {"chain into a self loop", sequences({{true, 1}, {true, 1}}),
       {E("sequences[1]", "alias_next points at itself"), E("sequences[1]", "alias_next points at itself")}},
      {"tail into a cycle, and a later chain joining it", sequences({{true, 1}, {true, 2}, {true, 1}, {true, 0}}),
       {E("sequences[0]", cycle), E("sequences[1]", cycle), E("sequences[2]", cycle), E("sequences[3]", cycle)}},
      {"a later chain joining a bad link found earlier", sequences({{true, 1}, {true, 9}, {true, 0}}),
       {E("sequences[1]", "alias_next 9 out of range: 3 sequences"),
        E("sequences[1]", "alias_next 9 out of range: 3 sequences"),
        E("sequences[1]", "alias_next 9 out of range: 3 sequences")}},
  };
  for (const auto& g : graphs) {
    const auto got = chains(g.sequences);
    EXPECT_EQ(got.issues, g.expect) << g.name << "\n got:" << describe(got.issues) << "\n want:" << describe(g.expect);
    // Running the same graph through alias_rule ties the reference to the hand-written lists. The
    // random and long-chain tests have no other source of expected results.
    EXPECT_EQ(got, alias_rule(g.sequences)) << g.name;
  }
}

TEST(M2AliasChains, RandomGraphsFollowTheLinkByLinkRule) {
  // A fixed seed gives the same graphs on each run, so a round named in a failure can be replayed.
  std::mt19937 rng(18);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = 1 + rng() % 12;
    Sequences s(n);
    for (auto& q : s) {
      // About three in four are aliases. Links run from 0 to n + 1, so the top two values are out
      // of range: with n = 5, these are 5 and 6.
      q.flags = (rng() % 4 != 0) ? 0x40 : 0;
      q.alias_next = static_cast<u16>(rng() % (n + 2));
    }
    ASSERT_EQ(chains(s), alias_rule(s)) << "round " << round;
  }
}

TEST(M2AliasChains, LongChainsFollowTheLinkByLinkRule) {
  // Chains through every sequence, linking up or down, whose last link ends
  // at a non-alias, out of range or back at the first sequence.
  constexpr std::size_t n = 10000;
  enum End { non_alias, out_of_range, closed };
  // Taken in index order, an upward chain is met at its start and a downward one at its end, so a
  // check that reuses earlier results is exercised in both orders.
  for (bool up : {true, false})
    for (End end : {non_alias, out_of_range, closed}) {
      Sequences s(n);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = up ? k : n - 1 - k, next = up ? i + 1 : i - 1;
        s[i].flags = 0x40;
        // The last link is provisional: n going up, while going down 0 - 1 wraps and is cut to
        // 65535. The end cases below replace it or, for a non-alias, leave it unread.
        s[i].alias_next = static_cast<u16>(next);
      }
      const std::size_t first = up ? 0 : n - 1, last = up ? n - 1 : 0;
      if (end == non_alias) s[last].flags = 0;
      // 10005 still fits in u16. With a much larger n the cast could wrap to a valid index.
      if (end == out_of_range) s[last].alias_next = static_cast<u16>(n + 5);
      if (end == closed) s[last].alias_next = static_cast<u16>(first);
      // With a bad or closed end, 10000 starts produce more findings than the cap of 1000, so the
      // comparison covers cut-off reports too.
      EXPECT_EQ(chains(s), alias_rule(s)) << (up ? "up" : "down") << " end " << end;
    }
}
