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

  // Parses a whole group file into a fresh group and takes it over only on
  // success.
  Expected<> read(std::span<const std::byte> data);

  // Defined with the WMO validation.
  ValidationReport validate() const;
  Expected<> ensure_valid() const;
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

namespace wmo::group::detail {

template <ClientVersion V>
Expected<> WMOGroup<V>::read(std::span<const std::byte> data) {
  WMOGroup fresh;
  if (auto r = formats::detail::read_entity(fresh, data); !r) return r;
  *this = std::move(fresh);
  return {};
}

}  // namespace wmo::group::detail

// Instantiated once, in chunk_io.cpp.
namespace detail {
#define OSTREL_WMO_GROUP_EXTERN(E)                                                            \
  extern template Expected<> read_entity<E>(E&, std::span<const std::byte>);                  \
  extern template Expected<> write_entity<E>(const E&, std::vector<std::byte>&);              \
  extern template std::size_t encoded_size_hint<E>(const E&);
#define OSTREL_WMO_GROUP_ERA(V)                                \
  OSTREL_WMO_GROUP_EXTERN(wmo::group::detail::WMOGroupBody<V>) \
  OSTREL_WMO_GROUP_EXTERN(wmo::group::detail::WMOGroup<V>)
OSTREL_WMO_GROUP_ERA(versions::vanilla)
OSTREL_WMO_GROUP_ERA(versions::cata)
OSTREL_WMO_GROUP_ERA(versions::mop)
OSTREL_WMO_GROUP_ERA(versions::wod)
OSTREL_WMO_GROUP_ERA(versions::legion)
OSTREL_WMO_GROUP_ERA(versions::bfa)
OSTREL_WMO_GROUP_ERA(versions::shadowlands)
OSTREL_WMO_GROUP_ERA(versions::dragonflight)
#undef OSTREL_WMO_GROUP_ERA
#undef OSTREL_WMO_GROUP_EXTERN
}  // namespace detail

}  // namespace ostrel::formats
