// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_s_to_z(nb::module_ m) {
  using namespace vector_registration;
  // VectorSceneLivingDef (wdl)
  // VectorShadowBatch (wmo)
  bind_vector_extras<int16_t>(m, "VectorShortInt");
  bind_vector_extras<uint16_t>(m, "VectorShortUnsignedInt");
  // VectorSkelParentData (m2)
  // VectorSkinCata (m2)
  // VectorSkinWotlk (m2)
  // VectorSkyScene (wdl)
  // VectorSkySceneCondition (wdl)
  // VectorSkySceneObject (wdl)
  // VectorSkySceneObjectParams (wdl)
  bind_vector_extras<std::string>(m, "VectorString");
  // VectorTileHeights (wdl)
  // VectorTileHoles (wdl)
  // VectorTileOcean (wdl)
  // VectorUVAnimation (wmo)
  // VectorUVMapEntry (adt)
  bind_vector_extras<uint8_t>(m, "VectorUnsignedChar");
  bind_vector_extras<uint32_t>(m, "VectorUnsignedInt");
  // VectorVolumetricFog (wdt)
  // VectorVolumetricFogExtra (wdt)
  // VectorWMOGroupBfa (wmo)
  // VectorWMOGroupCata (wmo)
  // VectorWMOGroupDragonflight (wmo)
  // VectorWMOGroupLegion (wmo)
  // VectorWMOGroupMop (wmo)
  // VectorWMOGroupShadowlands (wmo)
  // VectorWMOGroupVanilla (wmo)
  // VectorWMOGroupWod (wmo)
  // VectorOstrelFormatsM2RootRecordM2SplineKeyFloat (m2)
  // VectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector (m2)
  bind_vector_extras<ValidationIssue>(m, "VectorOstrelFormatsValidationIssue");
  bind_vector_extras<fixed16>(m, "Vectorfixed16");

  // Vectors of fixed arrays.
  bind_vector_extras<std::array<uint8_t, 2>>(m, "VectorArrayUnsignedCharx2");
  bind_vector_extras<std::array<uint8_t, 4>>(m, "VectorArrayUnsignedCharx4");

  // Vectors of vectors.
  bind_vector_extras<vec<float>>(m, "VectorVectorFloat");
  bind_vector_extras<vec<uint16_t>>(m, "VectorVectorShortUnsignedInt");
  bind_vector_extras<vec<uint8_t>>(m, "VectorVectorUnsignedChar");
  bind_vector_extras<vec<uint32_t>>(m, "VectorVectorUnsignedInt");
  bind_vector_extras<vec<C3Vector>>(m, "VectorVectorOstrelFormatsCommonC3Vector");
  bind_vector_extras<vec<C4Quaternion>>(m, "VectorVectorOstrelFormatsCommonC4Quaternion");
  bind_vector_extras<vec<fixed16>>(m, "VectorVectorOstrelFormatsCommonFixed16");
  // VectorVectorOstrelFormatsM2RootRecordM2CompQuat (m2)
  // VectorVectorOstrelFormatsM2RootRecordM2SplineKeyFloat (m2)
  // VectorVectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector (m2)
  // VectorVectorOstrelFormatsWdtMpvChunksParticulateBounds (wdt)
  // VectorVectorOstrelFormatsWdtMpvChunksParticulatePoint (wdt)
}

}  // namespace ostrel_py
