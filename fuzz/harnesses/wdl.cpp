// The .wdl low-resolution heightmap, every era.
#include "formats/wdl/wdl.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::wdl::detail::WDL;

// Hands the whole input, with no settings byte in front, to the heightmap type of six client
// versions in turn, so a file made for one version is also tried under the other five.
OSTREL_FUZZ_HARNESS(wdl) {
  fuzz::chunked_fixed_point<WDL<versions::vanilla>>(data, "WDL 1.12.1");
  fuzz::chunked_fixed_point<WDL<versions::tbc>>(data, "WDL 2.4.3");
  fuzz::chunked_fixed_point<WDL<versions::legion>>(data, "WDL 7.3.5");
  fuzz::chunked_fixed_point<WDL<versions::bfa>>(data, "WDL 8.3.7");
  fuzz::chunked_fixed_point<WDL<versions::shadowlands>>(data, "WDL 9.2.7");
  fuzz::chunked_fixed_point<WDL<versions::the_war_within>>(data, "WDL 11.2.7");
}
