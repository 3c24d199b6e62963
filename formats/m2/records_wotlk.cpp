// The walks of the records of the roots from 3.3.5 on.
#include "formats/m2/offset_walk.h"
#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::detail {
OSTREL_M2_WOTLK_RECORDS(OSTREL_M2_INSTANTIATE_RECORD)
}  // namespace ostrel::formats::m2::detail
