// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp): the M2 records from
// VectorM2Texture to VectorM2Vertex.
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m2_t_to_v(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::m2_records;

  bind_vector_extras<M2Texture>(m, "VectorM2Texture");
  bind_vector_extras<M2TextureFlipbook<v::vanilla>>(m, "VectorM2TextureFlipbookVanilla");
  bind_vector_extras<M2TextureTransform<v::vanilla>>(m, "VectorM2TextureTransformVanilla");
  bind_vector_extras<M2TextureTransform<v::wotlk>>(m, "VectorM2TextureTransformWotlk");
  bind_vector_extras<M2TextureWeight<v::vanilla>>(m, "VectorM2TextureWeightVanilla");
  bind_vector_extras<M2TextureWeight<v::wotlk>>(m, "VectorM2TextureWeightWotlk");
  bind_vector_extras<M2Vertex>(m, "VectorM2Vertex");
}

}  // namespace ostrel_py
