// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

void register_vectors_smt_to_sky(nb::module_ m) {
  using namespace vector_registration;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;

  // VectorSMTerrainMaterial (adt)
  // VectorSMTextureFlags (adt)
  // VectorSMTextureParams (adt)
  // VectorSWFlowv (adt)
  // VectorSceneLivingDef (wdl)
  bind_vector_extras<wmo_group::ShadowBatch>(m, "VectorShadowBatch");
  bind_vector_extras<int16_t>(m, "VectorShortInt");
  bind_vector_extras<uint16_t>(m, "VectorShortUnsignedInt");
  // VectorSkelParentData (m2)
  // VectorSkinCata (m2)
  // VectorSkinWotlk (m2)
  // VectorSkyScene (wdl)
  // VectorSkySceneCondition (wdl)
  // VectorSkySceneObject (wdl)
  // VectorSkySceneObjectParams (wdl)
}

}  // namespace ostrel_py
