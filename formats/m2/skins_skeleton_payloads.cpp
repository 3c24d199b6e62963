// The walks of the .skin images, the skeleton parts and the chunk payloads.
#include "formats/m2/chunk_payloads.h"
#include "formats/m2/offset_walk.h"
#include "formats/m2/skeleton_parts.h"
#include "formats/m2/skin.h"

namespace ostrel::formats::m2::detail {
OSTREL_M2_INSTANTIATE_RECORD(skin::detail::M2SkinProfile<versions::cata>)
OSTREL_M2_INSTANTIATE_OWNER(skin::detail::Skin<versions::wotlk>)
OSTREL_M2_INSTANTIATE_OWNER(skin::detail::Skin<versions::cata>)
OSTREL_M2_SKELETON_PARTS(OSTREL_M2_INSTANTIATE_OWNER)
OSTREL_M2_INSTANTIATE_RECORD(chunked::record::M2PartTrack<common::fixed16>)
OSTREL_M2_INSTANTIATE_RECORD(chunked::record::M2ExtendedParticle)
OSTREL_M2_CHUNK_PAYLOADS(OSTREL_M2_INSTANTIATE_OWNER)
}  // namespace ostrel::formats::m2::detail
