#pragma once
// A WMO group file: MVER and the MOGP chunk that holds the group body.
#include <span>
#include <vector>

#include "core/chunked_file.h"
#include "core/validation.h"
#include "formats/wmo/wmo_group_body.h"

namespace ostrel::formats::wmo::group {

struct WMOGroupBase {};

namespace detail {

// Eras as for the body: 1.12.1, 4.3.4, 5.4.8, 6.2.4, 7.3.5, 8.3.7, 9.2.7, 10.2.7.
template <ClientVersion V>
struct WMOGroup : ChunkedFile<WMOGroup<V>>, WMOGroupBase {
  static constexpr ClientVersion version = V;

  u32 mver = 17;
  WMOGroupBody<V> body;

  // A whole group file; the group is replaced only when it parses.
  Expected<> read(std::span<const std::byte> data) { return formats::detail::read_replacing(*this, data); }

  // Defined with the WMO validation.
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }
};

}  // namespace detail
}  // namespace ostrel::formats::wmo::group

namespace ostrel::formats {

template <ClientVersion V>
struct ChunkTraits<wmo::group::detail::WMOGroup<V>> {
  using T = wmo::group::detail::WMOGroup<V>;
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr std::array<ChunkMember<T>, 2> members{
      single<T, &T::mver>(fourcc("MVER"), 3, true, 0),
      single<T, &T::body>(fourcc("MOGP"), 4, true, 1),
  };
};

// Applies X(PREFIX, era) to every group era.
#define OSTREL_WMO_GROUP_ERAS(X, PREFIX) \
  X(PREFIX, versions::vanilla)           \
  X(PREFIX, versions::cata)              \
  X(PREFIX, versions::mop)               \
  X(PREFIX, versions::wod)               \
  X(PREFIX, versions::legion)            \
  X(PREFIX, versions::bfa)               \
  X(PREFIX, versions::shadowlands)       \
  X(PREFIX, versions::dragonflight)

// The chunk walks of one group era: its body and its group file.
#define OSTREL_WMO_GROUP_WALKS(PREFIX, V)                               \
  OSTREL_CHUNK_WALKS(PREFIX, wmo::group::detail::WMOGroupBody<V>) \
  OSTREL_CHUNK_WALKS(PREFIX, wmo::group::detail::WMOGroup<V>)

namespace detail {
OSTREL_WMO_GROUP_ERAS(OSTREL_WMO_GROUP_WALKS, extern)
}  // namespace detail

}  // namespace ostrel::formats
