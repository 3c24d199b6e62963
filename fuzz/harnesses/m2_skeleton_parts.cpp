// The SKL1, SKS1, SKB1 and SKA1 payloads of a .skel file. SKB1 and SKA1 also
// route by the sequences the same input holds when read as SKS1.
#include "m2_offset_image.h"

using namespace ostrel;
using namespace ostrel::formats::m2::detail;

OSTREL_FUZZ_HARNESS(m2_skeleton_parts) {
  fuzz::offset_fixed_point<SkelHeader<versions::legion>>(data, "SKL1");
  fuzz::offset_fixed_point<SkelSequences<versions::legion>>(data, "SKS1");
  fuzz::offset_fixed_point<SkelBones<versions::legion>>(data, "SKB1");
  fuzz::offset_fixed_point<SkelAttachments<versions::legion>>(data, "SKA1");
  SkelSequences<versions::legion> sks1;
  (void)sks1.read(data);
  const auto sequences = [&sks1](const auto&) -> const auto& { return sks1.sequences; };
  fuzz::routed_fixed_point<SkelBones<versions::legion>>(data, sequences, "SKB1 routed");
  fuzz::routed_fixed_point<SkelAttachments<versions::legion>>(data, sequences, "SKA1 routed");
}
