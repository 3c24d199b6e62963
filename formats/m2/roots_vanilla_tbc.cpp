// The walks of the 1.12.1 and 2.4.3 roots and their embedded skin profiles.
#include "formats/m2/offset_walk.h"
#include "formats/m2/root.h"

namespace ostrel::formats::m2::detail {
OSTREL_M2_INSTANTIATE_RECORD(skin::detail::M2SkinProfile<versions::vanilla>)
OSTREL_M2_INSTANTIATE_RECORD(skin::detail::M2SkinProfile<versions::tbc>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::vanilla>)
OSTREL_M2_INSTANTIATE_OWNER(root::M2Root<versions::tbc>)
}  // namespace ostrel::formats::m2::detail
