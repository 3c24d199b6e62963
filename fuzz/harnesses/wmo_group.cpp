// A WMO group file, every group era.
#include "formats/wmo/wmo_group.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::wmo::group::detail::WMOGroup;

// Treats the whole input as a single group file and runs it through eight client versions, oldest
// first. No root is read beforehand and nothing is split at MVER, so a group is exercised here
// without the WMO it would belong to.
OSTREL_FUZZ_HARNESS(wmo_group) {
  fuzz::chunked_fixed_point<WMOGroup<versions::vanilla>>(data, "WMOGroup 1.12.1");
  fuzz::chunked_fixed_point<WMOGroup<versions::cata>>(data, "WMOGroup 4.3.4");
  fuzz::chunked_fixed_point<WMOGroup<versions::mop>>(data, "WMOGroup 5.4.8");
  fuzz::chunked_fixed_point<WMOGroup<versions::wod>>(data, "WMOGroup 6.2.4");
  fuzz::chunked_fixed_point<WMOGroup<versions::legion>>(data, "WMOGroup 7.3.5");
  fuzz::chunked_fixed_point<WMOGroup<versions::bfa>>(data, "WMOGroup 8.3.7");
  fuzz::chunked_fixed_point<WMOGroup<versions::shadowlands>>(data, "WMOGroup 9.2.7");
  fuzz::chunked_fixed_point<WMOGroup<versions::dragonflight>>(data, "WMOGroup 10.2.7");
}
