#pragma once
// The eras of the ADT tile and of its terrain chunk, and the versions at
// which their layouts change.
#include "core/era_table.h"

namespace ostrel::formats::adt {

namespace era_data {
inline constexpr ClientVersion adt_eras[] = {versions::vanilla, versions::tbc, versions::wotlk, versions::cata,
                                             versions::bfa};
inline constexpr ClientVersion map_chunk_eras[] = {versions::vanilla, versions::wotlk, versions::cata};
inline constexpr ClientVersion adt_change_points[] = {{2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {8, 1, 0, 28294}};
inline constexpr ClientVersion map_chunk_change_points[] = {{3, 0, 0, 0}, {4, 0, 0, 0}};
}  // namespace era_data

inline constexpr EraTable adt_eras{"ADT", era_data::adt_eras, era_data::adt_change_points};
inline constexpr EraTable map_chunk_eras{"MapChunk", era_data::map_chunk_eras, era_data::map_chunk_change_points};

static_assert(adt_eras.ordered() && map_chunk_eras.ordered());

}  // namespace ostrel::formats::adt
