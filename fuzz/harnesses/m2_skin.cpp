// A .skin file of 3.3.5 and of 4.3.4 and later.
#include "m2_offset_image.h"

using namespace ostrel;
using ostrel::formats::m2::skin::detail::Skin;

OSTREL_FUZZ_HARNESS(m2_skin) {
  fuzz::offset_fixed_point<Skin<versions::wotlk>>(data, "Skin 3.3.5");
  fuzz::offset_fixed_point<Skin<versions::cata>>(data, "Skin 4.3.4");
}
