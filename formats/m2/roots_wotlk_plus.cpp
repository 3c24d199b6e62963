// The walks of the roots from 3.3.5 on.
#include "formats/m2/offset_walk.h"
#include "formats/m2/root.h"

namespace ostrel::formats::m2::detail {
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::wotlk>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::cata>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::wod>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::legion>)
}  // namespace ostrel::formats::m2::detail
