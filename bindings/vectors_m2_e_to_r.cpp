// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp): the M2 records from
// VectorM2Event to VectorM2Ribbon.
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m2_e_to_r(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::m2_records;

  bind_vector_extras<M2Event<v::vanilla>>(m, "VectorM2EventVanilla");
  bind_vector_extras<M2Event<v::wotlk>>(m, "VectorM2EventWotlk");
  // VectorM2ExtendedParticle (m2)
  // VectorM2ExtendedParticleSimple (m2)
  bind_vector_extras<M2Light<v::vanilla>>(m, "VectorM2LightVanilla");
  bind_vector_extras<M2Light<v::wotlk>>(m, "VectorM2LightWotlk");
  bind_vector_extras<M2Loop>(m, "VectorM2Loop");
  bind_vector_extras<M2Material>(m, "VectorM2Material");
  bind_vector_extras<M2Particle<v::cata>>(m, "VectorM2ParticleCata");
  bind_vector_extras<M2Particle<v::tbc>>(m, "VectorM2ParticleTbc");
  bind_vector_extras<M2Particle<v::vanilla>>(m, "VectorM2ParticleVanilla");
  bind_vector_extras<M2Particle<v::wotlk>>(m, "VectorM2ParticleWotlk");
  bind_vector_extras<M2Range>(m, "VectorM2Range");
  bind_vector_extras<M2Ribbon<v::vanilla>>(m, "VectorM2RibbonVanilla");
  bind_vector_extras<M2Ribbon<v::wotlk>>(m, "VectorM2RibbonWotlk");
}

}  // namespace ostrel_py
