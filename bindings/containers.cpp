// The Array* and Vector* container classes of the top-level module, in
// their registration order. Formats add their own classes at their places
// below: one line each, with the element's header (and, for a flat record,
// its flat_record_layout specialisation) included above.
#include <cstdint>
#include <string>

#include "bindings/common_layouts.h"
#include "bindings/quorlin/array.h"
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
}  // namespace ostrel_py

// Their Vector classes compare by identity.
template <>
struct quorlin::vector_without_equality<ostrel::formats::common::SMMapObjDef> : std::true_type {};
template <>
struct quorlin::vector_without_equality<ostrel::formats::common::SMDoodadDef> : std::true_type {};

namespace ostrel_py {

void register_array_classes(nb::module_ m) {
  using quorlin::bind_array;
  bind_array<C2Vector, 2>(m, "ArrayC2Vectorx2");
  bind_array<C3Vector, 3>(m, "ArrayC3Vectorx3");
  bind_array<C3Vector, 4>(m, "ArrayC3Vectorx4");
  bind_array<C4Plane, 6>(m, "ArrayC4Planex6");
  bind_array<C4Vector, 4>(m, "ArrayC4Vectorx4");
  bind_array<CImVector, 256>(m, "ArrayCImVectorx256");
  bind_array<CImVector, 3>(m, "ArrayCImVectorx3");
  bind_array<float, 16>(m, "ArrayFloatx16");
  bind_array<float, 3>(m, "ArrayFloatx3");
  bind_array<int32_t, 4>(m, "ArrayIntx4");
  // ArrayM2Vec2FP69x2 (m2)
  bind_array<int16_t, 2>(m, "ArrayShortIntx2");
  bind_array<int16_t, 256>(m, "ArrayShortIntx256");
  bind_array<int16_t, 289>(m, "ArrayShortIntx289");
  bind_array<int16_t, 3>(m, "ArrayShortIntx3");
  bind_array<int16_t, 9>(m, "ArrayShortIntx9");
  bind_array<uint16_t, 16>(m, "ArrayShortUnsignedIntx16");
  bind_array<uint16_t, 3>(m, "ArrayShortUnsignedIntx3");
  bind_array<int8_t, 2>(m, "ArraySignedCharx2");
  bind_array<int8_t, 3>(m, "ArraySignedCharx3");
  bind_array<uint8_t, 16>(m, "ArrayUnsignedCharx16");
  bind_array<uint8_t, 2>(m, "ArrayUnsignedCharx2");
  bind_array<uint8_t, 32>(m, "ArrayUnsignedCharx32");
  bind_array<uint8_t, 4>(m, "ArrayUnsignedCharx4");
  bind_array<uint8_t, 8>(m, "ArrayUnsignedCharx8");
  bind_array<uint32_t, 4>(m, "ArrayUnsignedIntx4");
  bind_array<uint32_t, 6>(m, "ArrayUnsignedIntx6");
  bind_array<uint32_t, 8>(m, "ArrayUnsignedIntx8");
}

void register_vector_classes(nb::module_ m) {
  using quorlin::bind_vector_extras;
  // Vectors of records, entities, numbers and strings.
  // VectorAmbientBoxVolume (wmo)
  // VectorAmbientVolume (wmo)
  // VectorAnimFileEntry (m2)
  // VectorBoneFile (m2)
  bind_vector_extras<C2Vector>(m, "VectorC2Vector");
  bind_vector_extras<C3Vector>(m, "VectorC3Vector");
  bind_vector_extras<C44Matrix>(m, "VectorC44Matrix");
  bind_vector_extras<C4Plane>(m, "VectorC4Plane");
  bind_vector_extras<C4Quaternion>(m, "VectorC4Quaternion");
  // VectorCAaBspNode (wmo)
  bind_vector_extras<CArgb>(m, "VectorCArgb");
  bind_vector_extras<CImVector>(m, "VectorCImVector");
  // VectorCWSoundEmitter (adt)
  // VectorCWSoundEmitterVanilla (adt)
  bind_vector_extras<ChunkBlob>(m, "VectorChunkBlob");
  bind_vector_extras<float>(m, "VectorFloat");
  // VectorFogExtra (wmo)
  // VectorGroupInfo2 (wmo)
  bind_vector_extras<int32_t>(m, "VectorInt");
  // VectorLightAnimation (wdt)
  // VectorLightExtension (wmo)
  // VectorLightSet (wmo)
  // VectorLiquidInstance (adt)
  // VectorLodDoodadFade (wdl)
  // VectorLodExtent (wdl)
  // VectorLodMapObjDef (wdl)
  // VectorM2AttachmentVanilla (m2)
  // VectorM2AttachmentWotlk (m2)
  // VectorM2Batch (m2)
  // VectorM2Bounds (m2)
  // VectorM2CameraCata (m2)
  // VectorM2CameraVanilla (m2)
  // VectorM2CameraWotlk (m2)
  // VectorM2ColorVanilla (m2)
  // VectorM2ColorWotlk (m2)
  // VectorM2CompBoneTbc (m2)
  // VectorM2CompBoneVanilla (m2)
  // VectorM2CompBoneWotlk (m2)
  // VectorM2CompQuat (m2)
  // VectorM2EventVanilla (m2)
  // VectorM2EventWotlk (m2)
  // VectorM2ExtendedParticle (m2)
  // VectorM2ExtendedParticleSimple (m2)
  // VectorM2LightVanilla (m2)
  // VectorM2LightWotlk (m2)
  // VectorM2Loop (m2)
  // VectorM2Material (m2)
  // VectorM2ParticleCata (m2)
  // VectorM2ParticleTbc (m2)
  // VectorM2ParticleVanilla (m2)
  // VectorM2ParticleWotlk (m2)
  // VectorM2Range (m2)
  // VectorM2RibbonVanilla (m2)
  // VectorM2RibbonWotlk (m2)
  // VectorM2SequenceFallback (m2)
  // VectorM2SequenceVanilla (m2)
  // VectorM2SequenceWod (m2)
  // VectorM2SequenceWotlk (m2)
  // VectorM2ShadowBatch (m2)
  // VectorM2SkinProfileTbc (m2)
  // VectorM2SkinProfileVanilla (m2)
  // VectorM2SkinSectionTbc (m2)
  // VectorM2SkinSectionVanilla (m2)
  // VectorM2Texture (m2)
  // VectorM2TextureFlipbookVanilla (m2)
  // VectorM2TextureTransformVanilla (m2)
  // VectorM2TextureTransformWotlk (m2)
  // VectorM2TextureWeightVanilla (m2)
  // VectorM2TextureWeightWotlk (m2)
  // VectorM2Vertex (m2)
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
