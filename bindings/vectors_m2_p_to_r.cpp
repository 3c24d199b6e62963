// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp): the M2 records from
// VectorM2Particle to VectorM2Ribbon.
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m2_p_to_r(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::m2_records;

  bind_vector_extras<M2Particle<v::cata>>(m, "VectorM2ParticleCata");
  bind_vector_extras<M2Particle<v::tbc>>(m, "VectorM2ParticleTbc");
  bind_vector_extras<M2Particle<v::vanilla>>(m, "VectorM2ParticleVanilla");
  bind_vector_extras<M2Particle<v::wotlk>>(m, "VectorM2ParticleWotlk");
  bind_vector_extras<M2Range>(m, "VectorM2Range");
  bind_vector_extras<M2Ribbon<v::vanilla>>(m, "VectorM2RibbonVanilla");
  bind_vector_extras<M2Ribbon<v::wotlk>>(m, "VectorM2RibbonWotlk");
}

}  // namespace ostrel_py
