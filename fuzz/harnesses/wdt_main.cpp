// The main .wdt file of every era.
#include "formats/wdt/wdt_root.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::wdt::root::detail::WDTRoot;

// Tries the same bytes as a main file under three client versions, oldest first; no satellite is
// built or read here.
OSTREL_FUZZ_HARNESS(wdt_main) {
  fuzz::chunked_fixed_point<WDTRoot<versions::vanilla>>(data, "WDTRoot 1.12.1");
  fuzz::chunked_fixed_point<WDTRoot<versions::bfa>>(data, "WDTRoot 8.3.7");
  fuzz::chunked_fixed_point<WDTRoot<versions::shadowlands>>(data, "WDTRoot 9.2.7");
}
