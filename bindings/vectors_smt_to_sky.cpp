// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"
#include "bindings/terrain/terrain_layouts.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

// Binds vector classes in ASCII name order from SMTerrainMaterial to SkySceneObjectParams, drawing
// on terrain, WMO and M2 records as well as plain integers. Names with a capital second letter, SM
// and SW, come first; those with a small one, from Scene to Sky, follow.
void register_vectors_smt_to_sky(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::terrain_records;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;

  bind_vector_extras<SMTerrainMaterial>(m, "VectorSMTerrainMaterial");
  bind_vector_extras<SMTextureFlags>(m, "VectorSMTextureFlags");
  bind_vector_extras<SMTextureParams>(m, "VectorSMTextureParams");
  bind_vector_extras<SWFlowv>(m, "VectorSWFlowv");
  bind_vector_extras<SceneLivingDef>(m, "VectorSceneLivingDef");
  bind_vector_extras<wmo_group::ShadowBatch>(m, "VectorShadowBatch");
  // The class names follow the C++ words short int and short unsigned int, not the fixed-width
  // aliases used as element types.
  bind_vector_extras<int16_t>(m, "VectorShortInt");
  bind_vector_extras<uint16_t>(m, "VectorShortUnsignedInt");
  // The M2 records are written with their full namespace because only the terrain records are
  // opened by a using-directive here.
  bind_vector_extras<quorlin::m2_records::SkelParentData>(m, "VectorSkelParentData");
  bind_vector_extras<quorlin::m2_records::Skin<ostrel::versions::cata>>(m, "VectorSkinCata");
  bind_vector_extras<quorlin::m2_records::Skin<ostrel::versions::wotlk>>(m, "VectorSkinWotlk");
  bind_vector_extras<SkyScene>(m, "VectorSkyScene");
  bind_vector_extras<SkySceneCondition>(m, "VectorSkySceneCondition");
  bind_vector_extras<SkySceneObject>(m, "VectorSkySceneObject");
  bind_vector_extras<SkySceneObjectParams>(m, "VectorSkySceneObjectParams");
}

}  // namespace ostrel_py
