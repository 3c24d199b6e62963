// The Array* and Vector* container classes of the top-level module, in
// their registration order. The classes themselves are listed with their
// element types in the containers_<family>.cpp files (see
// container_tables.h); a new class gets a line there and its name here.
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bindings/container_tables.h"
#include "bindings/registrars.h"

namespace ostrel_py {
namespace {

// Joins two ordered name lists with the records of the three family tables and binds the result
// into the top-level module. The lists decide the order, the records supply the operations, and
// the class name is the key between them. The first lookup builds an index by name that both
// register functions then share, and a name or count that does not match ends in std::logic_error
// rather than a class silently left out. The position of a name here is the position of its bind
// call, so moving an entry changes the registration order.
constexpr const char* array_order[] = {
    "ArrayC2Vectorx2",
    "ArrayC3Vectorx3",
    "ArrayC3Vectorx4",
    "ArrayC4Planex6",
    "ArrayC4Vectorx4",
    "ArrayCImVectorx256",
    "ArrayCImVectorx3",
    "ArrayFloatx16",
    "ArrayFloatx3",
    "ArrayIntx4",
    "ArrayM2Vec2FP69x2",
    "ArrayShortIntx2",
    "ArrayShortIntx256",
    "ArrayShortIntx289",
    "ArrayShortIntx3",
    "ArrayShortIntx9",
    "ArrayShortUnsignedIntx16",
    "ArrayShortUnsignedIntx3",
    "ArraySignedCharx2",
    "ArraySignedCharx3",
    "ArrayUnsignedCharx16",
    "ArrayUnsignedCharx2",
    "ArrayUnsignedCharx32",
    "ArrayUnsignedCharx4",
    "ArrayUnsignedCharx8",
    "ArrayUnsignedIntx4",
    "ArrayUnsignedIntx6",
    "ArrayUnsignedIntx8",
};

// The order is not purely alphabetical, so do not sort it. Vectors of vectors come last, which
// means that the inner class is already bound when the outer one is reached: VectorFloat stands
// well before VectorVectorFloat, and VectorM2CompQuat before the vector built on it.
constexpr const char* vector_order[] = {
    // Vectors of records, entities, numbers and strings.
    "VectorAmbientBoxVolume",
    "VectorAmbientVolume",
    "VectorAnimFileEntry",
    "VectorBoneFile",
    "VectorC2Vector",
    "VectorC3Vector",
    "VectorC44Matrix",
    "VectorC4Plane",
    "VectorC4Quaternion",
    "VectorCAaBspNode",
    "VectorCArgb",
    "VectorCImVector",
    "VectorCWSoundEmitter",
    "VectorCWSoundEmitterVanilla",
    "VectorChunkBlob",
    "VectorFloat",
    "VectorFogExtra",
    "VectorGroupInfo2",
    "VectorInt",
    "VectorLightAnimation",
    "VectorLightExtension",
    "VectorLightSet",
    "VectorLiquidInstance",
    "VectorLodDoodadFade",
    "VectorLodExtent",
    "VectorLodMapObjDef",
    "VectorM2AttachmentVanilla",
    "VectorM2AttachmentWotlk",
    "VectorM2Batch",
    "VectorM2Bounds",
    "VectorM2CameraCata",
    "VectorM2CameraVanilla",
    "VectorM2CameraWotlk",
    "VectorM2ColorVanilla",
    "VectorM2ColorWotlk",
    "VectorM2CompBoneTbc",
    "VectorM2CompBoneVanilla",
    "VectorM2CompBoneWotlk",
    "VectorM2CompQuat",
    "VectorM2EventVanilla",
    "VectorM2EventWotlk",
    "VectorM2ExtendedParticle",
    "VectorM2ExtendedParticleSimple",
    "VectorM2LightVanilla",
    "VectorM2LightWotlk",
    "VectorM2Loop",
    "VectorM2Material",
    "VectorM2ParticleCata",
    "VectorM2ParticleTbc",
    "VectorM2ParticleVanilla",
    "VectorM2ParticleWotlk",
    "VectorM2Range",
    "VectorM2RibbonVanilla",
    "VectorM2RibbonWotlk",
    "VectorM2SequenceFallback",
    "VectorM2SequenceVanilla",
    "VectorM2SequenceWod",
    "VectorM2SequenceWotlk",
    "VectorM2ShadowBatch",
    "VectorM2SkinProfileTbc",
    "VectorM2SkinProfileVanilla",
    "VectorM2SkinSectionTbc",
    "VectorM2SkinSectionVanilla",
    "VectorM2Texture",
    "VectorM2TextureFlipbookVanilla",
    "VectorM2TextureTransformVanilla",
    "VectorM2TextureTransformWotlk",
    "VectorM2TextureWeightVanilla",
    "VectorM2TextureWeightWotlk",
    "VectorM2Vertex",
    "VectorMCNREntry",
    "VectorMapChunkCata",
    "VectorMapChunkLiquid",
    "VectorMapChunkVanilla",
    "VectorMapChunkWotlk",
    "VectorMapFileDataIDs",
    "VectorMapPointLight",
    "VectorMapPointLight3",
    "VectorMapPointLightLegacy",
    "VectorMapSpotLight",
    "VectorNewLight",
    "VectorOcclusionIndex",
    "VectorParticulateBounds",
    "VectorParticulatePoint",
    "VectorPointLight",
    "VectorPointLightAnim",
    "VectorPoly2",
    "VectorPortalExtra",
    "VectorRenderBatchOverride",
    "VectorSLVert",
    "VectorSMAreaInfo",
    "VectorSMDoodadDef",
    "VectorSMLayer",
    "VectorSMMapObjDef",
    "VectorSMOBatchLegion",
    "VectorSMOBatchVanilla",
    "VectorSMODoodadDef",
    "VectorSMODoodadSet",
    "VectorSMOFog",
    "VectorSMOGroupInfo",
    "VectorSMOLTile",
    "VectorSMOLVert",
    "VectorSMOLight",
    "VectorSMOMaterial",
    "VectorSMOPoly",
    "VectorSMOPortal",
    "VectorSMOPortalRef",
    "VectorSMOVisibleBlock",
    "VectorSMTerrainMaterial",
    "VectorSMTextureFlags",
    "VectorSMTextureParams",
    "VectorSWFlowv",
    "VectorSceneLivingDef",
    "VectorShadowBatch",
    "VectorShortInt",
    "VectorShortUnsignedInt",
    "VectorSkelParentData",
    "VectorSkinCata",
    "VectorSkinWotlk",
    "VectorSkyScene",
    "VectorSkySceneCondition",
    "VectorSkySceneObject",
    "VectorSkySceneObjectParams",
    "VectorString",
    "VectorTileHeights",
    "VectorTileHoles",
    "VectorTileOcean",
    "VectorUVAnimation",
    "VectorUVMapEntry",
    "VectorUnsignedChar",
    "VectorUnsignedInt",
    "VectorVolumetricFog",
    "VectorVolumetricFogExtra",
    "VectorWMOGroupBfa",
    "VectorWMOGroupCata",
    "VectorWMOGroupDragonflight",
    "VectorWMOGroupLegion",
    "VectorWMOGroupMop",
    "VectorWMOGroupShadowlands",
    "VectorWMOGroupVanilla",
    "VectorWMOGroupWod",
    "VectorOstrelFormatsM2RootRecordM2SplineKeyFloat",
    "VectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector",
    "VectorOstrelFormatsValidationIssue",
    "Vectorfixed16",
    // Vectors of fixed arrays.
    "VectorArrayUnsignedCharx2",
    "VectorArrayUnsignedCharx4",
    // Vectors of vectors.
    "VectorVectorFloat",
    "VectorVectorShortUnsignedInt",
    "VectorVectorUnsignedChar",
    "VectorVectorUnsignedInt",
    "VectorVectorOstrelFormatsCommonC3Vector",
    "VectorVectorOstrelFormatsCommonC4Quaternion",
    "VectorVectorOstrelFormatsCommonFixed16",
    "VectorVectorOstrelFormatsM2RootRecordM2CompQuat",
    "VectorVectorOstrelFormatsM2RootRecordM2SplineKeyFloat",
    "VectorVectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector",
    "VectorVectorOstrelFormatsWdtMpvChunksParticulateBounds",
    "VectorVectorOstrelFormatsWdtMpvChunksParticulatePoint",
};

// Keys are views of the names in the records and values point at the records themselves. Both stay
// valid for the life of the program because the family tables are static arrays of string
// literals.
const std::unordered_map<std::string_view, const ContainerClass*>& classes_by_name() {
  // Built once, on the first lookup. If the lambda throws, the static stays uninitialised and the
  // next call builds it again, so a failed table is never handed out.
  static const auto table = [] {
    std::unordered_map<std::string_view, const ContainerClass*> out;
    // All three family functions run before the first pass of the loop. The spans are copied, but
    // the elements they cover are not, so the address taken of c is that of the static record.
    // emplace keeps the first record of a name and drops a later one, and the lost entry then
    // shows up in the count below.
    for (auto family : {shared_container_classes(), m2_container_classes(), terrain_container_classes()})
      for (const ContainerClass& c : family) out.emplace(c.name, &c);
    // Compares counts only: 28 array names and 159 vector names need 187 distinct records, which
    // the families supply as 92, 55 and 40. A class added to a family table but not to an order
    // list makes it 188 against 187 and throws. A misspelled name keeps the counts equal and is
    // caught by class_named instead.
    if (out.size() != std::size(array_order) + std::size(vector_order))
      throw std::logic_error("container classes and their registration order disagree");
    return out;
  }();
  return table;
}

// The lookup compares the text of the name, not the pointer, so the literal in the order list and
// the one in the family table need not be the same object. The reference returned is to a static
// record and does not expire.
const ContainerClass& class_named(const char* name) {
  auto it = classes_by_name().find(name);
  if (it == classes_by_name().end()) throw std::logic_error(std::string("no container class ") + name);
  return *it->second;
}

}  // namespace

void register_array_classes(nb::module_ m) {
  for (const char* name : array_order) {
    const ContainerClass& c = class_named(name);
    // Exactly one of the two pointers in a record is set, so a null here means that a Vector name
    // has strayed into array_order. The check must precede the dereference below. Classes bound in
    // earlier passes stay in the module when this throws.
    if (!c.array) throw std::logic_error(std::string(name) + " is not an array class");
    quorlin::bind_array(m, name, *c.array);
  }
}

void register_vector_classes(nb::module_ m) {
  for (const char* name : vector_order) {
    const ContainerClass& c = class_named(name);
    // The mirror of the check in register_array_classes: an entry made with array_class has a null
    // vector pointer and must not reach the dereference.
    if (!c.vector) throw std::logic_error(std::string(name) + " is not a vector class");
    quorlin::bind_vector_extras(m, name, *c.vector);
  }
}

}  // namespace ostrel_py
