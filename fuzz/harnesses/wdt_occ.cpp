// The _occ satellite of a .wdt.
#include "formats/wdt/wdt_occlusion.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(wdt_occ) {
  fuzz::chunked_fixed_point<formats::wdt::occlusion::detail::WDTOcclusion<versions::wod>>(data, "WDTOcclusion 6.2.4");
}
