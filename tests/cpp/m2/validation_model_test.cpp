// Whole models of every era: the prefix chain of body, bone lookups and
// views, the model's bone count, where the walk stops on a full report, and
// the chunked file, skeleton and .bone file validated on their own.
#include <gtest/gtest.h>

#include "formats/m2/model.h"
#include "formats/m2/validation.h"
#include "support/validation_table.h"
#include "validation_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::m2;
using namespace validation_test;
using namespace ostrel::m2_test;
namespace v = ostrel::versions;
namespace md = ostrel::formats::m2::detail;

namespace {

template <class Model>
class M2ModelValidation : public ::testing::Test {};

using Models = ::testing::Types<md::M2<v::vanilla>, md::M2<v::tbc>, md::M2<v::wotlk>,
                                md::M2<v::cata>, md::M2<v::wod>, md::M2<v::legion>, md::M2<v::bfa>,
                                md::M2<v::shadowlands>, md::M2<v::dragonflight>,
                                md::M2<v::the_war_within>>;
// Each TYPED_TEST body is compiled for all ten model types, so code for members that an era lacks
// must sit under if constexpr on has_skins or chunked.
TYPED_TEST_SUITE(M2ModelValidation, Models);

// A view whose indices are not whole triangles and whose one batch names
// material 0 and color 0 of a body that has neither.
template <class Profile>
void broken_view(Profile& p) {
  // The one vertex entry gives the seven zero indices something to point at, so their count is the
  // one thing reported about them. The caller's model needs at least one vertex, otherwise vertex
  // entry 0 is itself out of range and the expected lists no longer match.
  p.vertices = {0};
  p.indices.assign(7, 0);
  p.submeshes.resize(1);
  p.batches.resize(1);
}

std::vector<ValidationIssue> broken_view_issues(const std::string& at) {
  return {E(at + ".indices", "count 7 is not a multiple of 3"),
          E(at + ".batches[0]", "material_index 0 out of range: 0 materials"),
          E(at + ".batches[0]", "color_index 0 out of range: 0 colors")};
}

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TYPED_TEST(M2ModelValidation, DefaultModelIsClean) {
  const TypeParam m;
  // Comparing with a default report rules out warnings too, which ensure_valid() on the next line
  // would let pass.
  EXPECT_EQ(m.validate(), ValidationReport{});
  EXPECT_TRUE(m.ensure_valid());
}

TYPED_TEST(M2ModelValidation, PrefixChainOfBodyLookupsAndViews) {
  TypeParam m;
  m.root.vertices.resize(1);
  m.root.sequence_lookups = {0};
  // 0xFFFF in this table and -1 in the next are skipped, so just entry 1 of each is reported
  // against the empty bone list.
  m.root.bone_lookup_table = {0xFFFF, 0};
  m.root.key_bone_lookup = {-1, 0};
  const std::vector<ValidationIssue> body = {
      E("root.sequence_lookups[0]", "index 0 out of range: sequences holds 0 element(s)")};
  const std::vector<ValidationIssue> lookups = {
      E("root.bone_lookup_table[1]", "index 0 out of range: the model bones holds 0 element(s)"),
      E("root.key_bone_lookup[1]", "index 0 out of range: the model bones holds 0 element(s)")};
  std::vector<ValidationIssue> want;
  // Eras without skins keep their views inside root, so the findings interleave: the index count
  // comes up in the body walk, even ahead of sequence_lookups, while the vertex, material and
  // color checks wait until the bone lookups are done.
  if constexpr (!TypeParam::has_skins) {
    // The view's own contracts belong to the body walk; the cross-check comes after the lookups.
    broken_view(grow(m.root.skin_profiles, 2));
    // Entry 1 is one past the single model vertex. It is checked against the model, so its finding
    // appears with the later cross-checks. The second profile stays default and adds nothing.
    m.root.skin_profiles[0].vertices = {1};
    want = std::vector<ValidationIssue>{E("root.skin_profiles[0].indices", "count 7 is not a multiple of 3"),
                                        body[0]} +
           lookups +
           std::vector<ValidationIssue>{
               E("root.skin_profiles[0].vertices[0]", "index 1 out of range: the model vertices holds 1 element(s)"),
               E("root.skin_profiles[0].batches[0]", "material_index 0 out of range: 0 materials"),
               E("root.skin_profiles[0].batches[0]", "color_index 0 out of range: 0 colors")};
  } else {
    // Skin 0 stays default, so the expected path also shows that the prefix carries the right
    // index. Chunked eras walk lod_skins after skins.
    m.skins.resize(2);
    broken_view(m.skins[1].profile);
    want = body + lookups + broken_view_issues("skins[1].profile");
    if constexpr (TypeParam::chunked) {
      m.lod_skins.resize(1);
      broken_view(m.lod_skins[0].profile);
      want = want + broken_view_issues("lod_skins[0].profile");
    }
  }
  const auto got = m.validate();
  EXPECT_EQ(got.issues, want) << "got:" << describe(got.issues) << "\n want:" << describe(want);
  const auto e = m.ensure_valid();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, ErrorCode::InvalidEntityState);
}

TYPED_TEST(M2ModelValidation, BodyBonesCountForTheLookups) {
  TypeParam m;
  // With two bones, 1 is the last valid entry and 2 the first invalid one. 0xFFFF is skipped in
  // the unsigned table, and so is -7 in the signed one, which means that the skipped values there
  // are not limited to -1.
  m.root.bones.resize(2);
  m.root.bone_lookup_table = {1, 2, 0xFFFF};
  m.root.key_bone_lookup = {-7, 2};
  // Against the skeleton's ten bones entry 2 would be valid, so the expected messages, which say 2
  // element(s), show which list was counted.
  if constexpr (TypeParam::chunked) m.skel.bone_block.bones.resize(10);  // the body's bones win
  EXPECT_EQ(m.validate().issues,
            (std::vector<ValidationIssue>{
                E("root.bone_lookup_table[1]", "index 2 out of range: the model bones holds 2 element(s)"),
                E("root.key_bone_lookup[1]", "index 2 out of range: the model bones holds 2 element(s)")}));
}

TYPED_TEST(M2ModelValidation, WalkStopsBeforeTheViewsOnceTheBodyFillsTheReport) {
  TypeParam m;
  // 1000 body findings, one bad bone lookup, and broken views.
  m.root.bones.resize(1000);
  // A broken translation adds exactly one finding, so the number of bones sets the number of body
  // findings.
  for (auto& b : m.root.bones) break_track(b.translation);
  // This finding arrives when the report is already full. It is dropped and thereby sets
  // truncated. The test needs it for that, since views that are not begun leave the flag alone.
  m.root.bone_lookup_table = {5000};
  if constexpr (TypeParam::has_skins) {
    broken_view(grow(m.skins).profile);
  } else {
    broken_view(grow(m.root.skin_profiles));  // its own contracts still count in the body walk
    // The embedded view's index count is found during the body walk and takes one place in the
    // report, so one bone goes: 999 + 1 is again 1000.
    m.root.bones.pop_back();
  }
  const auto r = m.validate();
  ASSERT_EQ(r.issues.size(), 1000u);
  EXPECT_TRUE(r.truncated);
  // Findings of separate skins have paths outside root, so this prefix on all issues shows that
  // none of those views got into the report.
  for (const auto& issue : r.issues) EXPECT_TRUE(issue.path.starts_with("root.")) << issue.path;
  EXPECT_TRUE(m.ensure_valid().error().message.starts_with(
      "entity fails validation with 1000 error(s), 0 warning(s) (report truncated):\n  error: root."));

  // Exactly 1000 findings and nothing dropped: not truncated.
  m.root.bone_lookup_table.clear();
  if constexpr (TypeParam::has_skins)
    m.skins.clear();
  else
    m.root.skin_profiles[0].batches.clear();
  const auto exact = m.validate();
  EXPECT_EQ(exact.issues.size(), 1000u);
  EXPECT_FALSE(exact.truncated);
  EXPECT_TRUE(
      m.ensure_valid().error().message.starts_with("entity fails validation with 1000 error(s), 0 warning(s):"));
}

TYPED_TEST(M2ModelValidation, ViewBegunBelowTheCapIsWalkedWhole) {
  if constexpr (TypeParam::has_skins) {
    TypeParam m;
    m.root.vertices.resize(1);
    // 999 findings leave one free place, so skin 0 is still begun. Its first finding becomes
    // number 1000 and its second is dropped, which sets truncated. The cap thus decides whether a
    // view is begun, not where the walk within it ends.
    m.root.bones.resize(999);
    for (auto& b : m.root.bones) break_track(b.translation);
    m.skins.resize(2);
    // The profile has no vertices, so index 0 has no target. That is the range finding, beside the
    // one for a count of 1.
    m.skins[0].profile.indices = {0};  // two findings: count and range
    m.skins[1].profile.indices = {0};
    if constexpr (TypeParam::chunked) m.lod_skins.resize(1), m.lod_skins[0].profile.indices = {0};
    const auto r = m.validate();
    ASSERT_EQ(r.issues.size(), 1000u);
    EXPECT_EQ(r.issues.back(), E("skins[0].profile.indices", "count 1 is not a multiple of 3"));
    EXPECT_TRUE(r.truncated);

    // Skin 0 with one finding fills the report exactly; skin 1 and the lod skins are not begun.
    m.skins[0].profile.vertices = {0};
    // The vertex entry gives index 0 a target and leaves just the count finding, so 999 + 1 fills
    // the report. Skin 1 still has two findings that are not looked for: truncated being false
    // means that nothing was dropped, not that the whole model was walked.
    const auto exact = m.validate();
    EXPECT_EQ(exact.issues.size(), 1000u);
    EXPECT_FALSE(exact.truncated);
  }
}

TEST(M2ModelValidation, SkeletonBonesCountWhenTheBodyHasNone) {
  md::M2<v::legion> m;
  // The body's bone list is empty, so the skeleton's 20 bones take its place in the count: 19
  // passes, 20 is the first entry that does not, and 0xFFFF is skipped as before.
  m.skel.bone_block.bones.resize(20);
  m.root.bone_lookup_table = {3, 25, 0xFFFF, 19, 20};
  m.root.key_bone_lookup = {20};
  EXPECT_EQ(m.validate().issues,
            (std::vector<ValidationIssue>{
                E("root.bone_lookup_table[1]", "index 25 out of range: the model bones holds 20 element(s)"),
                E("root.bone_lookup_table[4]", "index 20 out of range: the model bones holds 20 element(s)"),
                E("root.key_bone_lookup[0]", "index 20 out of range: the model bones holds 20 element(s)")}));
  // Ten bad entries: eight listed, then the summary.
  m.root.bone_lookup_table.assign(10, 20);
  m.root.key_bone_lookup.clear();
  const auto r = m.validate();
  ASSERT_EQ(r.issues.size(), 9u);
  EXPECT_EQ(r.issues[7], E("root.bone_lookup_table[7]", "index 20 out of range: the model bones holds 20 element(s)"));
  EXPECT_EQ(r.issues[8], E("root.bone_lookup_table", "... and 2 more out-of-range indices into the model bones"));
}

TEST(M2ModelValidation, ChunkedFileSkeletonAndBoneFile) {
  chunked::M2ChunkedFile<v::dragonflight> file;
  EXPECT_EQ(file.validate(), ValidationReport{});
  file.extended_particles2.content.resize(5);
  file.extended_particles2.content[4].alpha_cutoff.times.resize(3);
  file.extended_particles2.content[4].alpha_cutoff.values.resize(2);
  file.extended_particles2.content[1].alpha_cutoff.times.resize(3);  // times without values are sound
  EXPECT_EQ(file.validate().issues,
            (std::vector<ValidationIssue>{
                E("extended_particles2.content[4].alpha_cutoff.values", "count 2 != times count 3")}));
  EXPECT_FALSE(file.ensure_valid());

  md::Skeleton<v::legion> skel;
  EXPECT_TRUE(skel.ensure_valid());
  skel.bone_block.bones.resize(2);
  skel.bone_block.bones[1].parent_bone = 9;  // not a skeleton contract
  // Neither 40 here, with two bones, nor 7 in the attachment lookup below, with one attachment,
  // gives a finding when the skeleton is validated alone.
  skel.bone_block.key_bone_lookup = {40};
  break_track(skel.bone_block.bones[0].translation);
  break_track(grow(skel.attachment_block.attachments).animate_attached);
  skel.attachment_block.attachment_lookup_table = {7};
  EXPECT_EQ(skel.validate().issues,
            (std::vector<ValidationIssue>{
                E("bone_block.bones[0].translation.values[0]", "count 1 != timestamps[0] count 0"),
                E("attachment_block.attachments[0].animate_attached.values[0]",
                  "count 1 != timestamps[0] count 0"),
                // Blocks of a skeleton without images: write() stores neither.
                W("bone_block", "not written by write(), which stores the SKB1 image as read, and there is none; a "
                                "write through a filesystem encodes it"),
                W("attachment_block", "not written by write(), which stores the SKA1 image as read, and there is "
                                      "none; a write through a filesystem encodes it")}));

  bone::BoneFile bones;
  bones.bone_ids = {1, 2, 3};
  EXPECT_EQ(bones.validate(), ValidationReport{});
  EXPECT_TRUE(bones.ensure_valid());
}

// What a write stores without complaint but does not read back the same is
// a warning naming the member; ensure_valid() passes on warnings alone.
TEST(M2ModelValidation, WhatAWriteLosesIsAWarning) {
  // Shared by the 3.3.5 and the skeleton-based cases, so both must put exactly two timestamps and
  // two values on sequence 1.
  const std::string alias = "sequence 1 is an alias (0x40): its 2 timestamp(s) and 2 value(s) are written, but a "
                            "read gives an alias no track data";
  // The body of a model of each kind; its edits are made on `root`.
  run_cases<md::M2<v::tbc>>(
      {
          {"combos without UseTextureCombinerCombos",
           [](auto& m) { m.root.texture_combiner_combos = {1, 2}; },
           {W("root.texture_combiner_combos",
              "2 entries are not written: global_flags lacks UseTextureCombinerCombos (0x8)")}},
          {"combos with the flag", [](auto& m) {
             m.root.texture_combiner_combos = {1, 2};
             m.root.global_flags = 0x8;
           }, {}},
          {"embedded NULs",
           [](auto& m) {
             // The explicit length keeps the NUL and what follows it in the string. The loss
             // counts from the NUL on: here 8 - 4 = 4 bytes, in the second texture just the NUL
             // itself, and with a NUL at byte 0 the whole text.
             m.root.name = std::string("wolf\0old", 8);
             grow(m.root.textures).filename = "a.blp";
             grow(m.root.textures).filename = std::string("b\0", 2);
             grow(m.root.particle_emitters).recursion_model_filename = std::string("\0x", 2);
           },
           {W("root.name", "a NUL at byte 4 ends the text when it is read back: 4 of its 8 bytes are lost"),
            W("root.textures[1].filename",
              "a NUL at byte 1 ends the text when it is read back: 1 of its 2 bytes are lost"),
            W("root.particle_emitters[0].recursion_model_filename",
              "a NUL at byte 0 ends the text when it is read back: 2 of its 2 bytes are lost")}},
          {"ribbon tail before 3.3.5",
           [](auto& m) {
             grow(m.root.ribbon_emitters).priority_plane = -2;
             m.root.ribbon_emitters[0].texture_transform_lookup_index = 3;
           },
           {W("root.ribbon_emitters[0].priority_plane",
              "-2 is not written: the ribbon layout before 3.3.5 has no such field, so it reads back as 0"),
            W("root.ribbon_emitters[0].texture_transform_lookup_index",
              "3 is not written: the ribbon layout before 3.3.5 has no such field, so it reads back as 0")}},
          {"shadow batches of an embedded view",
           [](auto& m) { grow(m.root.skin_profiles).shadow_batches.resize(3); },
           {W("root.skin_profiles[0].shadow_batches",
              "3 shadow batches are not written: the skin layout before 4.3.4 has none")}},
      },
      [](const auto& m) { return m.validate(); });

  run_cases<md::M2<v::wotlk>>(
      {
          {"track data of an alias",
           [](auto& m) {
             m.root.sequences.resize(3);
             m.root.sequences[1].flags = 0x40;
             m.root.sequences[2].flags = 0x40;
             auto& t = grow(m.root.bones).translation;
             // Two default values beside two timestamps keep the counts equal, so no count
             // mismatch error joins the alias warning.
             t.timestamps = {{}, {1, 2}, {}};
             t.values = {{}, {{}, {}}, {}};
             auto& enabled = grow(m.root.events).enabled;
             // The event's track has no values at all, hence the 0 value(s) in its message.
             // Timestamps alone are enough for the warning.
             enabled.timestamps = {{}, {}, {4}};
             // A track with a global sequence keeps every array in the image.
             auto& global = grow(m.root.colors).alpha;
             // Entry 1 belongs to an alias and holds a timestamp, but with a global sequence set
             // no warning is due. The two tracks above leave the member at its default, which
             // counts as per-sequence.
             global.global_sequence = 0;
             global.timestamps = {{}, {1}};
           },
           {W("root.bones[0].translation", alias),
            W("root.events[0].enabled", "sequence 2 is an alias (0x40): its 1 timestamp(s) and 0 value(s) are "
                                        "written, but a read gives an alias no track data")}},
          {"shadow batches of a 3.3.5 view",
           [](auto& m) { grow(m.skins).profile.shadow_batches.resize(1); },
           {W("skins[0].profile.shadow_batches",
              "1 shadow batches are not written: the skin layout before 4.3.4 has none")}},
      },
      [](const auto& m) { return m.validate(); });

  // From 4.3.4 on views store their shadow batches; a skeleton-based body's
  // tracks follow the skeleton's sequences.
  run_cases<md::M2<v::legion>>(
      {
          {"shadow batches", [](auto& m) { grow(m.skins).profile.shadow_batches.resize(1); }, {}},
          {"aliases of the skeleton",
           [](auto& m) {
             // This entry makes the body skeleton-based, so its tracks are judged by the
             // skeleton's sequence list. Sequence 1 is an alias there but not in root.sequences,
             // so the expected warning could not arise from the body's own list.
             m.chunks.skeleton_fdid = {600};
             m.skel.sequence_block.sequences.resize(2);
             m.skel.sequence_block.sequences[1].flags = 0x40;
             m.root.sequences.resize(2);  // not an alias: not the one that counts
             auto& t = grow(m.root.bones).translation;
             t.timestamps = {{}, {1, 2}};
             t.values = {{}, {{}, {}}};
           },
           {W("root.bones[0].translation", alias)}},
      },
      [](const auto& m) { return m.validate(); });

  md::M2<v::tbc> warned;
  warned.root.texture_combiner_combos = {1};
  EXPECT_TRUE(warned.ensure_valid());
}

TEST(M2ModelValidation, WhatASkeletonWriteLosesIsAWarning) {
  using Skel = md::Skeleton<v::legion>;
  run_cases<Skel>(
      {
          {"a new skeleton's blocks",
           [](Skel& s) {
             // A single lookup entry is enough to make a block count as content that write() would
             // leave out.
             s.bone_block.key_bone_lookup = {0};
             s.attachment_block.attachment_lookup_table = {0};
           },
           {W("bone_block", "not written by write(), which stores the SKB1 image as read, and there is none; a "
                            "write through a filesystem encodes it"),
            W("attachment_block", "not written by write(), which stores the SKA1 image as read, and there is none; "
                                  "a write through a filesystem encodes it")}},
          {"blocks beside their images",
           [](Skel& s) {
             // The images are 16 zero bytes and the blocks hold entries that those bytes do not,
             // yet no warning is expected: what counts is that an image exists, not that it
             // matches its block.
             s.bone_block.key_bone_lookup = {0};
             s.skb1_image.bytes.resize(16);
             s.attachment_block.attachment_lookup_table = {0};
             s.ska1_image.bytes.resize(16);
           },
           {}},
          {"a NUL in the name and track data of an alias",
           [](Skel& s) {
             s.header_block.name = std::string("a\0b", 3);
             // Images for both blocks keep the not-written warnings away, so the list below holds
             // just what the NUL and the alias lose.
             s.skb1_image.bytes.resize(16);
             s.ska1_image.bytes.resize(16);
             s.sequence_block.sequences.resize(1);
             s.sequence_block.sequences[0].flags = 0x40;
             auto& rotation = grow(s.bone_block.bones).rotation;
             rotation.timestamps = {{5}};
             rotation.values = {{{}}};
             auto& attached = grow(s.attachment_block.attachments).animate_attached;
             attached.timestamps = {{0, 1}};
             attached.values = {{1, 1}};
           },
           {W("header_block.name", "a NUL at byte 1 ends the text when it is read back: 2 of its 3 bytes are lost"),
            W("bone_block.bones[0].rotation", "sequence 0 is an alias (0x40): its 1 timestamp(s) and 1 value(s) are "
                                              "written, but a read gives an alias no track data"),
            W("attachment_block.attachments[0].animate_attached",
              "sequence 0 is an alias (0x40): its 2 timestamp(s) and 2 value(s) are written, but a read gives an "
              "alias no track data")}},
      },
      [](const Skel& s) { return s.validate(); });

  // The SKL1 image on its own.
  md::SkelHeader<v::legion> header;
  // Validated on its own, the header is the root of the report, so the path is name and not
  // header_block.name as in the skeleton above.
  header.name = std::string("x\0", 2);
  EXPECT_EQ(header.validate().issues,
            (std::vector<ValidationIssue>{
                W("name", "a NUL at byte 1 ends the text when it is read back: 1 of its 2 bytes are lost")}));
}
