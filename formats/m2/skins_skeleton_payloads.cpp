// The walks of the .skin images, the skeleton parts and the chunk payloads,
// and the file layouts their member tables must give.
#include "formats/m2/chunk_payloads.h"
#include "formats/m2/offset_walk.h"
#include "formats/m2/skeleton_parts.h"
#include "formats/m2/skin.h"

namespace ostrel::formats::m2::detail {
// The walk templates come from the included headers and are instantiated here once per type; the
// layout checks below pair the same records with the offsets their files use.
OSTREL_M2_INSTANTIATE_RECORD(skin::detail::M2SkinProfile<versions::cata>)
OSTREL_M2_INSTANTIATE_OWNER(skin::detail::Skin<versions::wotlk>)
OSTREL_M2_INSTANTIATE_OWNER(skin::detail::Skin<versions::cata>)
OSTREL_M2_SKELETON_PARTS(OSTREL_M2_INSTANTIATE_OWNER)
OSTREL_M2_INSTANTIATE_RECORD(chunked::record::M2PartTrack<common::fixed16>)
OSTREL_M2_INSTANTIATE_RECORD(chunked::record::M2ExtendedParticle)
OSTREL_M2_CHUNK_PAYLOADS(OSTREL_M2_INSTANTIATE_OWNER)
}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2::skin::detail {

using ProfileCata = M2SkinProfile<versions::cata>;
using SkinWotlk = Skin<versions::wotlk>;
using SkinCata = Skin<versions::cata>;
// The profile of a .skin file follows the magic; 4.3.4 adds the shadow batches.
OSTREL_M2_LAYOUT(ProfileCata, 52, {"vertices", 0}, {"indices", 8}, {"bones", 16}, {"submeshes", 24}, {"batches", 32},
                 {"bone_count_max", 40}, {"shadow_batches", 44});
// The magic takes 4 bytes, which leaves 48 - 4 = 44 for the profile: five arrays of 8 bytes and
// the 4 of bone_count_max.
OSTREL_M2_LAYOUT(SkinWotlk, 48, {"magic", 0}, {"profile", 4});
// The profile grows to 52 bytes with the 8 of shadow_batches, so the file header is 4 + 52 = 56.
OSTREL_M2_LAYOUT(SkinCata, 56, {"magic", 0}, {"profile", 4});

}  // namespace ostrel::formats::m2::skin::detail

namespace ostrel::formats::m2::detail {

using Header = SkelHeader<versions::legion>;
using Sequences = SkelSequences<versions::legion>;
using Bones = SkelBones<versions::legion>;
using Attachments = SkelAttachments<versions::legion>;
// The name's array reference fills bytes 4 to 11, and the padding brings the block to 16.
OSTREL_M2_LAYOUT(Header, 16, {"flags", 0}, {"name", 4}, {"padding", 12});
// Three array references end at byte 24; the padding fills the other 8.
OSTREL_M2_LAYOUT(Sequences, 32, {"global_loops", 0}, {"sequences", 8}, {"sequence_lookups", 16}, {"padding", 24});
OSTREL_M2_LAYOUT(Bones, 16, {"bones", 0}, {"key_bone_lookup", 8});
OSTREL_M2_LAYOUT(Attachments, 16, {"attachments", 0}, {"attachment_lookup_table", 8});

}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2::chunked::record {

using PartTrack = M2PartTrack<fixed16>;
OSTREL_M2_LAYOUT(PartTrack, 16, {"times", 0}, {"values", 8});
// alpha_cutoff starts at 12 and takes the last 16 bytes, the size asserted for PartTrack above.
OSTREL_M2_LAYOUT(M2ExtendedParticle, 28, {"z_source", 0x00}, {"color_mult", 0x04}, {"alpha_mult", 0x08},
                 {"alpha_cutoff", 0x0C});
// This payload and the three below are a single array reference, 8 bytes however many elements it
// names.
OSTREL_M2_LAYOUT(PabcData, 8, {"replacement_parent_sequence_lookups", 0});
OSTREL_M2_LAYOUT(PsbcData, 8, {"parent_sequence_bounds", 0});
OSTREL_M2_LAYOUT(Pgd1Data, 8, {"geosets", 0});
OSTREL_M2_LAYOUT(Exp2Data, 8, {"content", 0});

}  // namespace ostrel::formats::m2::chunked::record
