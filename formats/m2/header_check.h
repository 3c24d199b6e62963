#pragma once
// Whether an MD20 image read for a model era may stand as that era's body:
// the magic must be "MD20" and the version inside the era's window.
#include <array>
#include <string>
#include <utility>

#include "core/error.h"

namespace ostrel::formats::m2 {

struct Md20VersionWindow {
  u32 first = 0;
  u32 last = 0;
  friend constexpr bool operator==(const Md20VersionWindow&, const Md20VersionWindow&) = default;
};

// The window of each model era, from the first release it serves. 7.3.5 and
// later also take every version from 3.3.5 to 6.2.4.
inline constexpr std::array<std::pair<ClientVersion, Md20VersionWindow>, 6> md20_version_windows{{
    {versions::vanilla, {256, 257}},
    {versions::tbc, {258, 263}},
    {versions::wotlk, {264, 264}},
    {versions::cata, {265, 273}},
    {versions::wod, {265, 273}},
    {versions::legion, {264, 274}},
}};

constexpr Md20VersionWindow md20_version_window(ClientVersion model_era) {
  Md20VersionWindow w = md20_version_windows[0].second;
  for (const auto& [from, window] : md20_version_windows)
    if (from <= model_era) w = window;
  return w;
}

Expected<> check_md20_header(u32 magic, u32 version, Md20VersionWindow window);
// The magic half of that check, for a file about to be decoded as MD20.
Expected<> check_md20_magic(u32 magic);

// A FormatVersionMismatch error with the message unchanged.
Error make_version_mismatch_error(std::string message);

}  // namespace ostrel::formats::m2
