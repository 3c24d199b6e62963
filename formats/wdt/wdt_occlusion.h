/*
 * Holds a list of tile index records and one flat array of 16-bit heights shared by all tiles, for
 * a single era. The two are separate chunks and separate vectors, so code that inserts or removes
 * heights must adjust the index records itself. Reading resets the object and then fills it
 * through the generic chunk code, guided by occlusion_table.
 */
#pragma once
// The _occ.wdt satellite: per-tile occlusion heightmaps behind a tile index.
#include <span>
#include <vector>

#include "core/chunked_file.h"
#include "core/member_table.h"
#include "core/validation.h"
#include "formats/wdt/wdt_eras.h"

namespace ostrel::formats::wdt::occlusion {

namespace chunks {

// The record carries its own tile coordinates, so its position in the list does not identify the
// tile.
struct OcclusionIndex {
  u16 tile_x = 0;
  u16 tile_y = 0;
  u32 offset = 0;
  u32 size = 0;
  friend bool operator==(const OcclusionIndex&, const OcclusionIndex&) = default;
};
static_assert(sizeof(OcclusionIndex) == 12);

}  // namespace chunks

struct WDTOcclusionBase {
  friend constexpr bool operator==(const WDTOcclusionBase&, const WDTOcclusionBase&) = default;
};

namespace detail {

template <ClientVersion V>
struct WDTOcclusion : ChunkedFile<WDTOcclusion<V>>, WDTOcclusionBase {
  static_assert(wdt::occlusion_eras.has_era(V), "the one WDTOcclusion era is 6.2.4");

  u32 mver = 18;
  std::vector<chunks::OcclusionIndex> indices;
  std::vector<i16> heights;

  Expected<> read(std::span<const std::byte> data) {
    *this = WDTOcclusion{};
    return formats::detail::read_entity(*this, data);
  }
  ValidationReport validate() const { return {}; }
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const WDTOcclusion&, const WDTOcclusion&) = default;
};

}  // namespace detail
}  // namespace ostrel::formats::wdt::occlusion

namespace ostrel::formats::wdt::occlusion::detail {

// Fresh order is slot order.
template <ClientVersion V>
constexpr auto occlusion_table() {
  using T = WDTOcclusion<V>;
  // No order list is passed, so the add calls themselves decide the order of a fresh file; moving
  // one changes the output.
  MemberTableBuilder<T, 3> b;
  b.add(single_row<T, &T::mver>("MVER", true));
  b.add(single_row<T, &T::indices>("MAOI", true));
  b.add(single_row<T, &T::heights>("MAOH", true));
  return b;
}

}  // namespace ostrel::formats::wdt::occlusion::detail

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::wdt::occlusion::detail::WDTOcclusion<V>> {
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr auto members = member_table<&wdt::occlusion::detail::occlusion_table<V>>;
};
