// Skeleton parts and chunk payloads validated on their own: bone and
// attachment tracks, EXP2 ramps, and the blocks that have no contracts.
#include <gtest/gtest.h>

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

// Sizes the two lists of alpha_cutoff independently, so a caller can build a ramp whose times and
// values disagree. The checks below depend on the counts, not on the stored numbers.
chunked::record::M2ExtendedParticle particle(std::size_t times, std::size_t values) {
  chunked::record::M2ExtendedParticle p;
  p.alpha_cutoff.times.resize(times);
  p.alpha_cutoff.values.resize(values);
  return p;
}

}  // namespace

TEST(M2PartValidation, BonesAttachmentsAndRamps) {
  md::SkelBones<v::legion> bones;
  bones.bones.resize(2);
  break_track(bones.bones[1].rotation);
  bones.bones[1].parent_bone = 5;  // parents and lookups are not a skeleton's contract
  // With two bones, entry 9 is past the end, yet the expected list holds just the broken rotation.
  bones.key_bone_lookup = {9};
  EXPECT_EQ(bones.validate().issues,
            (std::vector<ValidationIssue>{E("bones[1].rotation.values[0]", "count 1 != timestamps[0] count 0")}));
  EXPECT_FALSE(bones.ensure_valid());

  md::SkelAttachments<v::legion> attachments;
  break_track(grow(attachments.attachments).animate_attached);
  attachments.attachment_lookup_table = {4};
  EXPECT_EQ(attachments.validate().issues,
            (std::vector<ValidationIssue>{
                E("attachments[0].animate_attached.values[0]", "count 1 != timestamps[0] count 0")}));

  chunked::record::Exp2Data exp2;
  // Values may be missing altogether, so (2, 0) passes. Once present they must match the times, so
  // (3, 2) is the one finding, at content[2].
  exp2.content = {particle(3, 3), particle(2, 0), particle(3, 2)};
  EXPECT_EQ(exp2.validate().issues,
            (std::vector<ValidationIssue>{E("content[2].alpha_cutoff.values", "count 2 != times count 3")}));
  // The element loop stops on a full report.
  ValidationReport full = filled_report(1000);
  // exp2 still holds the bad third particle. Had the loop reached it, its finding would have been
  // dropped and truncated set, so a false flag shows that it was not visited.
  validate_exp2_content(exp2, full);
  EXPECT_FALSE(full.truncated);
}

TEST(M2PartValidation, BlocksWithoutContracts) {
  md::SkelHeader<v::legion> header;
  header.name = "x";
  md::SkelSequences<v::legion> sequences;
  sequences.sequences.resize(2);
  // alias_next keeps its default 0, which is why the flag alone makes sequence 0 point at itself.
  // M2Root reports the same setup as an error.
  sequences.sequences[0].flags = 0x40;  // a self alias the skeleton never checks
  sequences.sequence_lookups = {7};
  chunked::record::PabcData pabc;
  pabc.replacement_parent_sequence_lookups = {0xFFFF};
  chunked::record::PsbcData psbc;
  psbc.parent_sequence_bounds.resize(3);
  chunked::record::Pgd1Data pgd1;
  pgd1.geosets = {9};
  const ValidationReport empty;
  EXPECT_EQ(header.validate(), empty);
  EXPECT_EQ(sequences.validate(), empty);
  EXPECT_EQ(pabc.validate(), empty);
  EXPECT_EQ(psbc.validate(), empty);
  EXPECT_EQ(pgd1.validate(), empty);
  EXPECT_TRUE(sequences.ensure_valid());
  EXPECT_TRUE(pgd1.ensure_valid());
}
