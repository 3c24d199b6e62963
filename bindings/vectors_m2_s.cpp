// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp): the M2 records from
// VectorM2SequenceFallback to VectorM2SkinSection.
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m2_s(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::m2_records;

  bind_vector_extras<M2SequenceFallback>(m, "VectorM2SequenceFallback");
  bind_vector_extras<M2Sequence<v::vanilla>>(m, "VectorM2SequenceVanilla");
  bind_vector_extras<M2Sequence<v::wod>>(m, "VectorM2SequenceWod");
  bind_vector_extras<M2Sequence<v::wotlk>>(m, "VectorM2SequenceWotlk");
  bind_vector_extras<M2ShadowBatch>(m, "VectorM2ShadowBatch");
  bind_vector_extras<M2SkinProfile<v::tbc>>(m, "VectorM2SkinProfileTbc");
  bind_vector_extras<M2SkinProfile<v::vanilla>>(m, "VectorM2SkinProfileVanilla");
  bind_vector_extras<M2SkinSection<v::tbc>>(m, "VectorM2SkinSectionTbc");
  bind_vector_extras<M2SkinSection<v::vanilla>>(m, "VectorM2SkinSectionVanilla");
}

}  // namespace ostrel_py
