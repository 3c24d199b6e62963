// The MD20 body of every root era; from 3.3.5 on also with the external
// sequences' arrays taken from the input and routed to .anim buffers.
#include "m2_offset_image.h"

using namespace ostrel;
using ostrel::formats::m2::root::M2Root;

namespace {

constexpr auto own_sequences = [](const auto& root) -> const auto& { return root.sequences; };

template <ClientVersion E>
void era(fuzz::Input data, const char* what) {
  fuzz::offset_fixed_point<M2Root<E>>(data, what);
  if constexpr (versions::wotlk <= E) fuzz::routed_fixed_point<M2Root<E>>(data, own_sequences, what);
}

}  // namespace

OSTREL_FUZZ_HARNESS(m2_root) {
  era<versions::vanilla>(data, "M2Root 1.12.1");
  era<versions::tbc>(data, "M2Root 2.4.3");
  era<versions::wotlk>(data, "M2Root 3.3.5");
  era<versions::cata>(data, "M2Root 4.3.4");
  era<versions::wod>(data, "M2Root 6.2.4");
  era<versions::legion>(data, "M2Root 7.3.5");
}
