// The walks of the records of the 1.12.1 and 2.4.3 roots.
#include "formats/m2/offset_walk.h"
#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::detail {
OSTREL_M2_VANILLA_RECORDS(OSTREL_M2_INSTANTIATE_RECORD)
}  // namespace ostrel::formats::m2::detail
