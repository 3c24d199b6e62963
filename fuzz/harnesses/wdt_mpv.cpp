// The _mpv satellite of a .wdt.
#include "formats/wdt/wdt_particulates.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(wdt_mpv) {
  fuzz::chunked_fixed_point<formats::wdt::mpv::detail::WDTParticulates<versions::bfa>>(data, "WDTParticulates 8.3.7");
}
