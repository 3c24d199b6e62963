/*
 * Lists the client versions at which the main map file and its satellites have a layout of their
 * own, and pairs each list with exact-build change points in a constexpr EraTable. The entity
 * templates for the root and the satellites test their version argument with has_era on these
 * tables, so an unlisted version does not compile. A table whose ordered() check fails stops the
 * build of whatever includes it.
 */
#pragma once
// The eras of the WDT entities and the versions at which their layouts
// change; a satellite family starts at its first era.
#include "core/era_table.h"

namespace ostrel::formats::wdt {

namespace era_data {
// This is the union of the entity lists below, so an era added to one of them belongs here too.
inline constexpr ClientVersion wdt_eras[] = {versions::vanilla, versions::wod,         versions::legion,
                                             versions::bfa,     versions::shadowlands, versions::the_war_within};
inline constexpr ClientVersion root_eras[] = {versions::vanilla, versions::bfa, versions::shadowlands};
inline constexpr ClientVersion header_eras[] = {versions::vanilla, versions::bfa};
inline constexpr ClientVersion occlusion_eras[] = {versions::wod};
inline constexpr ClientVersion lights_eras[] = {versions::wod, versions::legion, versions::shadowlands};
inline constexpr ClientVersion fogs_eras[] = {versions::legion, versions::bfa, versions::the_war_within};
inline constexpr ClientVersion particulates_eras[] = {versions::bfa};

// Each per-entity change point below also appears here.
inline constexpr ClientVersion wdt_change_points[] = {{6, 0, 0, 0},      {7, 0, 0, 0},      {7, 0, 1, 20914},
                                                      {7, 2, 5, 24076},  {8, 0, 1, 25902},  {8, 0, 1, 26287},
                                                      {8, 1, 0, 28294},  {9, 0, 1, 33978},  {9, 0, 1, 34490},
                                                      {11, 0, 0, 54935}};
inline constexpr ClientVersion root_change_points[] = {{8, 1, 0, 28294}, {9, 0, 1, 33978}};
inline constexpr ClientVersion header_change_points[] = {{8, 1, 0, 28294}};
// Two points fall between the 6.2.4 and 7.3.5 eras, so points need not number one less than eras.
inline constexpr ClientVersion lights_change_points[] = {{7, 0, 0, 0}, {7, 0, 1, 20914}, {9, 0, 1, 34490}};
inline constexpr ClientVersion fogs_change_points[] = {{8, 0, 1, 25902}, {11, 0, 0, 54935}};
}  // namespace era_data

inline constexpr EraTable wdt_eras{"WDT", era_data::wdt_eras, era_data::wdt_change_points};
inline constexpr EraTable root_eras{"WDTRoot", era_data::root_eras, era_data::root_change_points};
inline constexpr EraTable header_eras{"WDTHeader", era_data::header_eras, era_data::header_change_points};
// A single era has no layout change, hence the empty list.
inline constexpr EraTable occlusion_eras{"WDTOcclusion", era_data::occlusion_eras, {}};
inline constexpr EraTable lights_eras{"WDTLights", era_data::lights_eras, era_data::lights_change_points};
inline constexpr EraTable fogs_eras{"WDTFogs", era_data::fogs_eras, era_data::fogs_change_points};
inline constexpr EraTable particulates_eras{"WDTParticulates", era_data::particulates_eras, {}};

static_assert(wdt_eras.ordered() && root_eras.ordered() && header_eras.ordered() && occlusion_eras.ordered() &&
              lights_eras.ordered() && fogs_eras.ordered() && particulates_eras.ordered());

}  // namespace ostrel::formats::wdt
