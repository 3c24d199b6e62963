// The _fogs satellite of a .wdt, every era.
#include "formats/wdt/wdt_fogs.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::wdt::fogs::detail::WDTFogs;

OSTREL_FUZZ_HARNESS(wdt_fogs) {
  fuzz::chunked_fixed_point<WDTFogs<versions::legion>>(data, "WDTFogs 7.3.5");
  fuzz::chunked_fixed_point<WDTFogs<versions::bfa>>(data, "WDTFogs 8.3.7");
  fuzz::chunked_fixed_point<WDTFogs<versions::the_war_within>>(data, "WDTFogs 11.2.7");
}
