#pragma once
#include <array>
#include <cstddef>
#include <string>

#include "core/types.h"

namespace ostrel::db {

// A localized text column of the pre-Cataclysm formats: one string per
// language slot, then the word that follows the slot offsets in the file.
template <std::size_t N>
struct LocString {
  // Its own constructor: value-initialising a record would otherwise zero
  // each of its localized columns whole before building their strings.
  LocString() noexcept {}

  std::array<std::string, N> values;
  u32 flags = 0;

  friend bool operator==(const LocString&, const LocString&) = default;
};

}  // namespace ostrel::db
