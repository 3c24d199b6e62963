// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include <cstdint>
#include <string>

#include "bindings/common_layouts.h"
#include "bindings/quorlin/vector.h"
#include "bindings/registrars.h"
#include "core/chunk.h"
#include "core/common_records.h"
#include "core/validation.h"

namespace ostrel_py {
namespace {

using namespace ostrel::formats::common;
using ostrel::formats::ChunkBlob;
using ostrel::formats::ValidationIssue;
using std::int16_t, std::int32_t, std::int8_t, std::uint16_t, std::uint32_t, std::uint8_t;
template <class T>
using vec = std::vector<T>;

}  // namespace

void register_vectors_m_to_s(nb::module_ m) {
  using quorlin::bind_vector_extras;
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
