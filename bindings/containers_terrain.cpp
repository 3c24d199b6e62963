// Container classes of the ADT, WDT and WDL records (see
// container_tables.h).
#include "bindings/common_layouts.h"
#include "bindings/container_tables.h"
#include "bindings/terrain/terrain_layouts.h"

namespace ostrel_py {

// Supplies the terrain records, the last of the three tables that classes_by_name merges. All of
// its entries are vectors, so the array pointer is null throughout and register_array_classes
// finds nothing to bind from this family. MapChunk is listed once for each of three versions,
// whereas CWSoundEmitter and CWSoundEmitterVanilla are two separate types.
std::span<const ContainerClass> terrain_container_classes() {
  using namespace container_elements;
  using namespace ostrel::formats::common;
  using namespace quorlin::terrain_records;

  // Static, since the index keeps the address of each record. The two nested vectors at the end
  // use long names that include the namespace, while their inner vectors use short ones such as
  // VectorParticulateBounds; both forms must agree with vector_order exactly.
  static constexpr ContainerClass classes[] = {
      vector_class<CWSoundEmitter>("VectorCWSoundEmitter"),
      vector_class<CWSoundEmitterVanilla>("VectorCWSoundEmitterVanilla"),
      vector_class<LightAnimation>("VectorLightAnimation"),
      vector_class<LiquidInstance>("VectorLiquidInstance"),
      vector_class<LodDoodadFade>("VectorLodDoodadFade"),
      vector_class<LodExtent>("VectorLodExtent"),
      vector_class<LodMapObjDef>("VectorLodMapObjDef"),
      vector_class<MCNREntry>("VectorMCNREntry"),
      vector_class<MapChunk<v::cata>>("VectorMapChunkCata"),
      vector_class<MapChunkLiquid>("VectorMapChunkLiquid"),
      vector_class<MapChunk<v::vanilla>>("VectorMapChunkVanilla"),
      vector_class<MapChunk<v::wotlk>>("VectorMapChunkWotlk"),
      vector_class<MapFileDataIDs>("VectorMapFileDataIDs"),
      vector_class<MapPointLight>("VectorMapPointLight"),
      vector_class<MapPointLight3>("VectorMapPointLight3"),
      vector_class<MapPointLightLegacy>("VectorMapPointLightLegacy"),
      vector_class<MapSpotLight>("VectorMapSpotLight"),
      vector_class<OcclusionIndex>("VectorOcclusionIndex"),
      vector_class<ParticulateBounds>("VectorParticulateBounds"),
      vector_class<ParticulatePoint>("VectorParticulatePoint"),
      vector_class<SLVert>("VectorSLVert"),
      vector_class<SMAreaInfo>("VectorSMAreaInfo"),
      vector_class<SMLayer>("VectorSMLayer"),
      vector_class<SMTerrainMaterial>("VectorSMTerrainMaterial"),
      vector_class<SMTextureFlags>("VectorSMTextureFlags"),
      vector_class<SMTextureParams>("VectorSMTextureParams"),
      vector_class<SWFlowv>("VectorSWFlowv"),
      vector_class<SceneLivingDef>("VectorSceneLivingDef"),
      vector_class<SkyScene>("VectorSkyScene"),
      vector_class<SkySceneCondition>("VectorSkySceneCondition"),
      vector_class<SkySceneObject>("VectorSkySceneObject"),
      vector_class<SkySceneObjectParams>("VectorSkySceneObjectParams"),
      vector_class<TileHeights>("VectorTileHeights"),
      vector_class<TileHoles>("VectorTileHoles"),
      vector_class<TileOcean>("VectorTileOcean"),
      vector_class<UVMapEntry>("VectorUVMapEntry"),
      vector_class<VolumetricFog>("VectorVolumetricFog"),
      vector_class<VolumetricFogExtra>("VectorVolumetricFogExtra"),
      vector_class<vec<ParticulateBounds>>("VectorVectorOstrelFormatsWdtMpvChunksParticulateBounds"),
      vector_class<vec<ParticulatePoint>>("VectorVectorOstrelFormatsWdtMpvChunksParticulatePoint"),
  };
  // Gives a view of 40 records, with the length taken from the array. Callers may keep pointers to
  // the elements but cannot change them.
  return classes;
}

}  // namespace ostrel_py
