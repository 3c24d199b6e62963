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
TYPED_TEST_SUITE(M2ModelValidation, Models);

// A view whose indices are not whole triangles and whose one batch names
// material 0 and color 0 of a body that has neither.
template <class Profile>
void broken_view(Profile& p) {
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
  EXPECT_EQ(m.validate(), ValidationReport{});
  EXPECT_TRUE(m.ensure_valid());
}

TYPED_TEST(M2ModelValidation, PrefixChainOfBodyLookupsAndViews) {
  TypeParam m;
  m.root.vertices.resize(1);
  m.root.sequence_lookups = {0};
  m.root.bone_lookup_table = {0xFFFF, 0};
  m.root.key_bone_lookup = {-1, 0};
  const std::vector<ValidationIssue> body = {
      E("root.sequence_lookups[0]", "index 0 out of range: sequences holds 0 element(s)")};
  const std::vector<ValidationIssue> lookups = {
      E("root.bone_lookup_table[1]", "index 0 out of range: the model bones holds 0 element(s)"),
      E("root.key_bone_lookup[1]", "index 0 out of range: the model bones holds 0 element(s)")};
  std::vector<ValidationIssue> want;
  if constexpr (!TypeParam::has_skins) {
    // The view's own contracts belong to the body walk; the cross-check comes after the lookups.
    broken_view(grow(m.root.skin_profiles, 2));
    m.root.skin_profiles[0].vertices = {1};
    want = std::vector<ValidationIssue>{E("root.skin_profiles[0].indices", "count 7 is not a multiple of 3"),
                                        body[0]} +
           lookups +
           std::vector<ValidationIssue>{
               E("root.skin_profiles[0].vertices[0]", "index 1 out of range: the model vertices holds 1 element(s)"),
               E("root.skin_profiles[0].batches[0]", "material_index 0 out of range: 0 materials"),
               E("root.skin_profiles[0].batches[0]", "color_index 0 out of range: 0 colors")};
  } else {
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
  m.root.bones.resize(2);
  m.root.bone_lookup_table = {1, 2, 0xFFFF};
  m.root.key_bone_lookup = {-7, 2};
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
  for (auto& b : m.root.bones) break_track(b.translation);
  m.root.bone_lookup_table = {5000};
  if constexpr (TypeParam::has_skins) {
    broken_view(grow(m.skins).profile);
  } else {
    broken_view(grow(m.root.skin_profiles));  // its own contracts still count in the body walk
    m.root.bones.pop_back();
  }
  const auto r = m.validate();
  ASSERT_EQ(r.issues.size(), 1000u);
  EXPECT_TRUE(r.truncated);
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
    m.root.bones.resize(999);
    for (auto& b : m.root.bones) break_track(b.translation);
    m.skins.resize(2);
    m.skins[0].profile.indices = {0};  // two findings: count and range
    m.skins[1].profile.indices = {0};
    if constexpr (TypeParam::chunked) m.lod_skins.resize(1), m.lod_skins[0].profile.indices = {0};
    const auto r = m.validate();
    ASSERT_EQ(r.issues.size(), 1000u);
    EXPECT_EQ(r.issues.back(), E("skins[0].profile.indices", "count 1 is not a multiple of 3"));
    EXPECT_TRUE(r.truncated);

    // Skin 0 with one finding fills the report exactly; skin 1 and the lod skins are not begun.
    m.skins[0].profile.vertices = {0};
    const auto exact = m.validate();
    EXPECT_EQ(exact.issues.size(), 1000u);
    EXPECT_FALSE(exact.truncated);
  }
}

TEST(M2ModelValidation, SkeletonBonesCountWhenTheBodyHasNone) {
  md::M2<v::legion> m;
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
  skel.bone_block.key_bone_lookup = {40};
  break_track(skel.bone_block.bones[0].translation);
  break_track(grow(skel.attachment_block.attachments).animate_attached);
  skel.attachment_block.attachment_lookup_table = {7};
  EXPECT_EQ(skel.validate().issues,
            (std::vector<ValidationIssue>{
                E("bone_block.bones[0].translation.values[0]", "count 1 != timestamps[0] count 0"),
                E("attachment_block.attachments[0].animate_attached.values[0]",
                  "count 1 != timestamps[0] count 0")}));

  bone::BoneFile bones;
  bones.bone_ids = {1, 2, 3};
  EXPECT_EQ(bones.validate(), ValidationReport{});
  EXPECT_TRUE(bones.ensure_valid());
}
