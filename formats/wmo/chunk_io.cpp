// The chunk walks of every WMO era, instantiated once for the whole library.
#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_root.h"

namespace ostrel::formats::detail {

OSTREL_WMO_ROOT_ERAS(OSTREL_CHUNK_WALKS, )
OSTREL_WMO_GROUP_ERAS(OSTREL_WMO_GROUP_WALKS, )

}  // namespace ostrel::formats::detail
