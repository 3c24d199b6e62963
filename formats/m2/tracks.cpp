// The walks of the tracks of both layouts, one per value type, and the file
// layouts their member tables must give.
#include "formats/m2/offset_walk.h"
#include "formats/m2/tracks.h"

namespace ostrel::formats::m2::detail {
OSTREL_M2_TRACK_VALUES(OSTREL_M2_INSTANTIATE_RECORD, versions::vanilla)
OSTREL_M2_TRACK_VALUES(OSTREL_M2_INSTANTIATE_RECORD, versions::wotlk)
OSTREL_M2_INSTANTIATE_RECORD(root::record::detail::M2TrackBase<versions::vanilla>)
OSTREL_M2_INSTANTIATE_RECORD(root::record::detail::M2TrackBase<versions::wotlk>)
}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2::root::record::detail {

// Before 3.3.5 one timeline with its interpolation ranges; from 3.3.5 on
// one timestamp and one value table per sequence. Every value type shares
// the layout of its era.
template <class Track>
constexpr bool vanilla_track_layout = matches_layout<Track>(28, {{"interpolation_type", 0x00},
                                                             {"global_sequence", 0x02},
                                                             {"interpolation_ranges", 0x04},
                                                             {"timestamps", 0x0C},
                                                             {"values", 0x14}});
template <class Track>
constexpr bool wotlk_track_layout = matches_layout<Track>(
    20, {{"interpolation_type", 0x00}, {"global_sequence", 0x02}, {"timestamps", 0x04}, {"values", 0x0C}});

#define OSTREL_M2_VANILLA_TRACK_LAYOUT(...) \
  static_assert(vanilla_track_layout<__VA_ARGS__>, #__VA_ARGS__ " rows differ from its file layout");
#define OSTREL_M2_WOTLK_TRACK_LAYOUT(...) \
  static_assert(wotlk_track_layout<__VA_ARGS__>, #__VA_ARGS__ " rows differ from its file layout");
OSTREL_M2_TRACK_VALUES(OSTREL_M2_VANILLA_TRACK_LAYOUT, versions::vanilla)
OSTREL_M2_TRACK_VALUES(OSTREL_M2_WOTLK_TRACK_LAYOUT, versions::wotlk)
#undef OSTREL_M2_VANILLA_TRACK_LAYOUT
#undef OSTREL_M2_WOTLK_TRACK_LAYOUT

using EventTrackVanilla = M2TrackBase<versions::vanilla>;
using EventTrackWotlk = M2TrackBase<versions::wotlk>;
OSTREL_M2_LAYOUT(EventTrackVanilla, 20, {"interpolation_type", 0x00}, {"global_sequence", 0x02},
                 {"interpolation_ranges", 0x04}, {"timestamps", 0x0C});
OSTREL_M2_LAYOUT(EventTrackWotlk, 12, {"interpolation_type", 0x00}, {"global_sequence", 0x02}, {"timestamps", 0x04});

}  // namespace ostrel::formats::m2::root::record::detail
