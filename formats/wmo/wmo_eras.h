/*
 * Lists, for each WMO entity, the eras that have their own type and the client versions at which
 * the layout changes, and wraps each pair of lists in an EraTable. The tables for the root and the
 * group drive wmo_root_era and wmo_group_era, which pick the root and group types inside a WMO.
 * One era may span several change points, so the two lists of a pair differ in length. A
 * static_assert checks the order of the tables at compile time.
 */
#pragma once
// The eras of the WMO entities and the versions at which their layouts
// change. The WMO's own change points are the union of the root's and the
// group's.
#include "core/era_table.h"

namespace ostrel::formats::wmo {

namespace era_data {
inline constexpr ClientVersion wmo_eras[] = {versions::vanilla, versions::cata,        versions::mop,
                                             versions::wod,     versions::legion,      versions::bfa,
                                             versions::shadowlands, versions::dragonflight, versions::the_war_within};
// The root has no era of its own for cata, mop or wod, so those WMOs share the vanilla root and
// differ only in their groups.
inline constexpr ClientVersion root_eras[] = {versions::vanilla, versions::legion, versions::bfa, versions::shadowlands,
                                              versions::the_war_within};
inline constexpr ClientVersion group_eras[] = {versions::vanilla, versions::cata,   versions::mop,
                                               versions::wod,     versions::legion, versions::bfa,
                                               versions::shadowlands, versions::dragonflight};
inline constexpr ClientVersion header_eras[] = {versions::vanilla, versions::shadowlands};
inline constexpr ClientVersion batch_eras[] = {versions::vanilla, versions::legion};

inline constexpr ClientVersion wmo_change_points[] = {
    {4, 0, 0, 0},      {5, 0, 0, 0},      {6, 0, 0, 0},      {7, 0, 1, 20740},  {7, 3, 0, 24473},
    {8, 1, 0, 27826},  {8, 3, 0, 32044},  {8, 3, 0, 33775},  {9, 0, 1, 33978},  {9, 1, 0, 39015},
    {9, 2, 0, 42423},  {10, 0, 0, 46181}, {11, 0, 0, 54210}, {11, 1, 0, 58221}};
inline constexpr ClientVersion group_change_points[] = {{4, 0, 0, 0},     {5, 0, 0, 0},     {6, 0, 0, 0},
                                                        {7, 0, 1, 20740}, {8, 1, 0, 27826}, {8, 3, 0, 33775},
                                                        {9, 0, 1, 33978}, {9, 2, 0, 42423}, {10, 0, 0, 46181}};
inline constexpr ClientVersion root_change_points[] = {{7, 0, 1, 20740}, {7, 3, 0, 24473},  {8, 1, 0, 27826},
                                                       {8, 3, 0, 32044}, {9, 0, 1, 33978},  {9, 1, 0, 39015},
                                                       {11, 0, 0, 54210}, {11, 1, 0, 58221}};
inline constexpr ClientVersion header_change_points[] = {{9, 2, 0, 42423}};
inline constexpr ClientVersion batch_change_points[] = {{7, 0, 1, 20740}};
}  // namespace era_data

inline constexpr EraTable wmo_eras{"WMO", era_data::wmo_eras, era_data::wmo_change_points};
inline constexpr EraTable root_eras{"WMORoot", era_data::root_eras, era_data::root_change_points};
inline constexpr EraTable group_eras{"WMOGroup", era_data::group_eras, era_data::group_change_points};
// The body changes exactly when the group file does, so it reuses the group arrays, and the order
// check on group_eras covers it as well.
inline constexpr EraTable body_eras{"WMOGroupBody", era_data::group_eras, era_data::group_change_points};
inline constexpr EraTable header_eras{"WMOGroupHeader", era_data::header_eras, era_data::header_change_points};
inline constexpr EraTable batch_eras{"WMOBatch", era_data::batch_eras, era_data::batch_change_points};

static_assert(wmo_eras.ordered() && root_eras.ordered() && group_eras.ordered() && header_eras.ordered() &&
              batch_eras.ordered());

}  // namespace ostrel::formats::wmo
