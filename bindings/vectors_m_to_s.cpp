// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m_to_s(nb::module_ m) {
  using namespace vector_registration;
  // VectorMCNREntry (adt)
  // VectorMapChunkCata (adt)
  // VectorMapChunkLiquid (adt)
  // VectorMapChunkVanilla (adt)
  // VectorMapChunkWotlk (adt)
  // VectorMapFileDataIDs (wdt)
  // VectorMapPointLight (wdt)
  // VectorMapPointLight3 (wdt)
  // VectorMapPointLightLegacy (wdt)
  // VectorMapSpotLight (wdt)
  // VectorNewLight (wmo)
  // VectorOcclusionIndex (wdt)
  // VectorParticulateBounds (wdt)
  // VectorParticulatePoint (wdt)
  // VectorPointLight (wmo)
  // VectorPointLightAnim (wmo)
  // VectorPoly2 (wmo)
  // VectorPortalExtra (wmo)
  // VectorRenderBatchOverride (wmo)
  // VectorSLVert (adt)
  // VectorSMAreaInfo (wdt)
  bind_vector_extras<SMDoodadDef>(m, "VectorSMDoodadDef");
  // VectorSMLayer (adt)
  bind_vector_extras<SMMapObjDef>(m, "VectorSMMapObjDef");
  // VectorSMOBatchLegion (wmo)
  // VectorSMOBatchVanilla (wmo)
  // VectorSMODoodadDef (wmo)
  // VectorSMODoodadSet (wmo)
  // VectorSMOFog (wmo)
  // VectorSMOGroupInfo (wmo)
  // VectorSMOLTile (wmo)
  // VectorSMOLVert (wmo)
  // VectorSMOLight (wmo)
  // VectorSMOMaterial (wmo)
  // VectorSMOPoly (wmo)
  // VectorSMOPortal (wmo)
  // VectorSMOPortalRef (wmo)
  // VectorSMOVisibleBlock (wmo)
  // VectorSMTerrainMaterial (adt)
  // VectorSMTextureFlags (adt)
  // VectorSMTextureParams (adt)
  // VectorSWFlowv (adt)
}

}  // namespace ostrel_py
