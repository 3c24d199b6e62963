// The walks of the tracks of both layouts, one per value type.
#include "formats/m2/offset_walk.h"
#include "formats/m2/tracks.h"

namespace ostrel::formats::m2::detail {
OSTREL_M2_TRACK_VALUES(OSTREL_M2_INSTANTIATE_RECORD, versions::vanilla)
OSTREL_M2_TRACK_VALUES(OSTREL_M2_INSTANTIATE_RECORD, versions::wotlk)
OSTREL_M2_INSTANTIATE_RECORD(root::record::detail::M2TrackBase<versions::vanilla>)
OSTREL_M2_INSTANTIATE_RECORD(root::record::detail::M2TrackBase<versions::wotlk>)
}  // namespace ostrel::formats::m2::detail
