// The chunk walks of every WMO era, instantiated once for the whole library.
#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_root.h"

namespace ostrel::formats::detail {

#define OSTREL_WMO_INSTANTIATE(E)                                           \
  template Expected<> read_entity<E>(E&, std::span<const std::byte>);     \
  template Expected<> write_entity<E>(const E&, std::vector<std::byte>&); \
  template std::size_t encoded_size_hint<E>(const E&);

OSTREL_WMO_INSTANTIATE(wmo::root::detail::WMORoot<versions::vanilla>)
OSTREL_WMO_INSTANTIATE(wmo::root::detail::WMORoot<versions::legion>)
OSTREL_WMO_INSTANTIATE(wmo::root::detail::WMORoot<versions::bfa>)
OSTREL_WMO_INSTANTIATE(wmo::root::detail::WMORoot<versions::shadowlands>)
OSTREL_WMO_INSTANTIATE(wmo::root::detail::WMORoot<versions::the_war_within>)

#define OSTREL_WMO_GROUP_ERA(V)                                \
  OSTREL_WMO_INSTANTIATE(wmo::group::detail::WMOGroupBody<V>) \
  OSTREL_WMO_INSTANTIATE(wmo::group::detail::WMOGroup<V>)

OSTREL_WMO_GROUP_ERA(versions::vanilla)
OSTREL_WMO_GROUP_ERA(versions::cata)
OSTREL_WMO_GROUP_ERA(versions::mop)
OSTREL_WMO_GROUP_ERA(versions::wod)
OSTREL_WMO_GROUP_ERA(versions::legion)
OSTREL_WMO_GROUP_ERA(versions::bfa)
OSTREL_WMO_GROUP_ERA(versions::shadowlands)
OSTREL_WMO_GROUP_ERA(versions::dragonflight)

}  // namespace ostrel::formats::detail
