#pragma once
// The eras of the WDL and the versions at which its layout changes.
#include "core/era_table.h"

namespace ostrel::formats::wdl {

namespace era_data {
inline constexpr ClientVersion wdl_eras[] = {versions::vanilla, versions::tbc,         versions::legion,
                                             versions::bfa,     versions::shadowlands, versions::the_war_within};
inline constexpr ClientVersion wdl_change_points[] = {{2, 0, 0, 0}, {7, 0, 0, 0}, {8, 0, 1, 0}, {9, 0, 0, 0},
                                                      {11, 0, 0, 0}};
}  // namespace era_data

inline constexpr EraTable wdl_eras{"WDL", era_data::wdl_eras, era_data::wdl_change_points};

static_assert(wdl_eras.ordered());

}  // namespace ostrel::formats::wdl
