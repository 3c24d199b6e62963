// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp): the M2 records from
// VectorM2Event to VectorM2Material.
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m2_e_to_m(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::m2_records;

  bind_vector_extras<M2Event<v::vanilla>>(m, "VectorM2EventVanilla");
  bind_vector_extras<M2Event<v::wotlk>>(m, "VectorM2EventWotlk");
  bind_vector_extras<M2ExtendedParticle>(m, "VectorM2ExtendedParticle");
  bind_vector_extras<M2ExtendedParticleSimple>(m, "VectorM2ExtendedParticleSimple");
  bind_vector_extras<M2Light<v::vanilla>>(m, "VectorM2LightVanilla");
  bind_vector_extras<M2Light<v::wotlk>>(m, "VectorM2LightWotlk");
  bind_vector_extras<M2Loop>(m, "VectorM2Loop");
  bind_vector_extras<M2Material>(m, "VectorM2Material");
}

}  // namespace ostrel_py
