// The _lgt satellite of a .wdt, every era.
#include "formats/wdt/wdt_lights.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::wdt::lights::detail::WDTLights;

// Takes the entire input as one light file and tries it under three client versions in turn, with
// no byte choosing between them.
OSTREL_FUZZ_HARNESS(wdt_lgt) {
  fuzz::chunked_fixed_point<WDTLights<versions::wod>>(data, "WDTLights 6.2.4");
  fuzz::chunked_fixed_point<WDTLights<versions::legion>>(data, "WDTLights 7.3.5");
  fuzz::chunked_fixed_point<WDTLights<versions::shadowlands>>(data, "WDTLights 9.2.7");
}
