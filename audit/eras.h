#pragma once
// Which era class of each format serves each targeted release, as the audit
// reads them. A format's era is the latest of its era starts that is not
// later than the release; the starts are declared here once per format.
#include <array>
#include <cstddef>

#include "core/types.h"

namespace ostrel::audit::detail {

template <std::size_t N>
constexpr ClientVersion latest_era(ClientVersion release, const std::array<ClientVersion, N>& starts) {
  ClientVersion era = starts[0];
  for (const ClientVersion& start : starts)
    if (start <= release) era = start;
  return era;
}

namespace v = versions;

template <ClientVersion V>
struct WmoEras {
  static constexpr ClientVersion root =
      latest_era(V, std::array{v::vanilla, v::legion, v::bfa, v::shadowlands, v::the_war_within});
  static constexpr ClientVersion group = latest_era(
      V, std::array{v::vanilla, v::cata, v::mop, v::wod, v::legion, v::bfa, v::shadowlands, v::dragonflight});
  // The root's GFID list may name the group files.
  static constexpr bool groups_by_fdid = V >= v::legion;
};

// The main WDT, for the WDT audit and for the WDT of an ADT's map.
template <ClientVersion V>
inline constexpr ClientVersion wdt_root_era = latest_era(V, std::array{v::vanilla, v::bfa, v::shadowlands});

template <ClientVersion V>
inline constexpr ClientVersion wdl_era =
    latest_era(V, std::array{v::vanilla, v::tbc, v::legion, v::bfa, v::shadowlands, v::the_war_within});

template <ClientVersion V>
inline constexpr ClientVersion adt_era = latest_era(V, std::array{v::vanilla, v::tbc, v::wotlk, v::cata, v::bfa});

// The model of every release is its own but for 5.4.8, which reads 4.3.4's.
template <ClientVersion V>
inline constexpr ClientVersion m2_model_era =
    latest_era(V, std::array{v::vanilla, v::tbc, v::wotlk, v::cata, v::wod, v::legion, v::bfa, v::shadowlands,
                             v::dragonflight, v::the_war_within});

}  // namespace ostrel::audit::detail
