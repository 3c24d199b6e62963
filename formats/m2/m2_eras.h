/*
 * Builds one EraTable per M2 entity, pairing the eras it is implemented for with the versions
 * where its layout changes. The arrays in era_data are the source, and the tables below them are
 * what other code should use. The model's change points are not listed by hand but merged at
 * compile time from three lists, so an edit to the root's or the chunked file's list reaches the
 * model too.
 */
#pragma once
// The eras of the M2 entities and the versions at which their layouts
// change.
#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "core/era_table.h"

namespace ostrel::formats::m2 {

namespace era_data {
inline constexpr ClientVersion m2_eras[] = {versions::vanilla, versions::tbc,         versions::wotlk,
                                            versions::cata,    versions::wod,         versions::legion,
                                            versions::bfa,     versions::shadowlands, versions::dragonflight,
                                            versions::the_war_within};
inline constexpr ClientVersion root_eras[] = {versions::vanilla, versions::tbc, versions::wotlk,
                                              versions::cata,    versions::wod, versions::legion};
// ModelSkin in model.h uses the first for wotlk and the second for each later era.
inline constexpr ClientVersion skin_eras[] = {versions::wotlk, versions::cata};
inline constexpr ClientVersion chunked_eras[] = {versions::legion, versions::bfa, versions::shadowlands,
                                                 versions::dragonflight, versions::the_war_within};
inline constexpr ClientVersion skeleton_eras[] = {versions::legion};

inline constexpr ClientVersion root_change_points[] = {{2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {6, 0, 0, 0},
                                                       {7, 0, 1, 20740}};
inline constexpr ClientVersion skin_change_points[] = {{3, 0, 0, 0}, {4, 0, 0, 0}};
// The two 9.0.1 entries differ only in their last number, so both are needed.
inline constexpr ClientVersion chunked_change_points[] = {{7, 0, 1, 20740}, {7, 3, 0, 24500},  {8, 0, 1, 26629},
                                                          {8, 1, 0, 27826}, {8, 2, 0, 30080},  {8, 3, 7, 35662},
                                                          {9, 0, 1, 33978}, {9, 0, 1, 34365},  {10, 0, 0, 0},
                                                          {11, 1, 7, 60520}};
// The model's own change point, between the root's and the chunked file's.
inline constexpr ClientVersion model_change_points[] = {{8, 0, 1, 0}};

// The model's change points: the root's, its own and the chunked file's,
// in order, each once.
struct MergedChangePoints {
  static constexpr std::size_t capacity =
      std::size(root_change_points) + std::size(model_change_points) + std::size(chunked_change_points);
  // Only the first count entries are meaningful; what std::unique leaves behind them is
  // unspecified.
  std::array<ClientVersion, capacity> points{};
  std::size_t count = 0;

  constexpr MergedChangePoints() {
    for (std::span<const ClientVersion> list : {std::span<const ClientVersion>(root_change_points),
                                                std::span<const ClientVersion>(model_change_points),
                                                std::span<const ClientVersion>(chunked_change_points)})
      for (const ClientVersion& v : list) points[count++] = v;
    // Sorting must come first, because std::unique drops only neighbouring duplicates. The lists
    // hold 5 + 1 + 10 = 16 entries and {7, 0, 1, 20740} stands in two of them, so count falls to
    // 15.
    std::sort(points.begin(), points.begin() + count);
    count = static_cast<std::size_t>(std::unique(points.begin(), points.begin() + count) - points.begin());
  }
};
// A namespace-scope constant, so that the span in m2_eras can point into it for the whole run.
inline constexpr MergedChangePoints m2_change_points{};
}  // namespace era_data

inline constexpr EraTable m2_eras{"M2", era_data::m2_eras,
                                  std::span(era_data::m2_change_points.points.data(), era_data::m2_change_points.count)};
// Each root era serves the client releases from its own up to the next one's
// (4.3.4 also serves 5.4.8, 7.3.5 every later release).
inline constexpr EraTable root_eras{"M2Root", era_data::root_eras, era_data::root_change_points};
inline constexpr EraTable skin_eras{"Skin", era_data::skin_eras, era_data::skin_change_points};
inline constexpr EraTable chunked_eras{"M2ChunkedFile", era_data::chunked_eras, era_data::chunked_change_points};
// With a single era there is no layout change to list.
inline constexpr EraTable skeleton_eras{"Skeleton", era_data::skeleton_eras, {}};

// An array edited out of order stops the build here.
static_assert(m2_eras.ordered() && root_eras.ordered() && skin_eras.ordered() && chunked_eras.ordered() &&
              skeleton_eras.ordered());

}  // namespace ostrel::formats::m2
