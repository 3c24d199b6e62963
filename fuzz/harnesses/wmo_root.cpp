// The WMO root file, every root era.
#include "formats/wmo/wmo_root.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::wmo::root::detail::WMORoot;

// Runs one input, taken whole as a root file, through five client versions in turn. Group files
// play no part, so bytes after the root are not split off as groups.
OSTREL_FUZZ_HARNESS(wmo_root) {
  fuzz::chunked_fixed_point<WMORoot<versions::vanilla>>(data, "WMORoot 1.12.1");
  fuzz::chunked_fixed_point<WMORoot<versions::legion>>(data, "WMORoot 7.3.5");
  fuzz::chunked_fixed_point<WMORoot<versions::bfa>>(data, "WMORoot 8.3.7");
  fuzz::chunked_fixed_point<WMORoot<versions::shadowlands>>(data, "WMORoot 9.2.7");
  fuzz::chunked_fixed_point<WMORoot<versions::the_war_within>>(data, "WMORoot 11.2.7");
}
