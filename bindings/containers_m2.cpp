// Container classes of the M2 records, skins, skeleton and bone files (see
// container_tables.h).
#include "bindings/common_layouts.h"
#include "bindings/container_tables.h"
#include "bindings/m2/m2_layouts.h"

namespace ostrel_py {

// Pairs each M2 element type with the class name under which its container is registered, and
// hands the pairs out as a span that classes_by_name indexes. Nothing is bound here: a record only
// carries the address of the operations generated for its type, and register_array_classes or
// register_vector_classes uses it later. A record layout that differs between game versions is a
// template, and each version listed is a separate element type with a container class and a name
// of its own.
std::span<const ContainerClass> m2_container_classes() {
  using namespace container_elements;
  using namespace ostrel::formats::common;
  using namespace quorlin::m2_records;

  // It must be static, because the returned span and the index in containers.cpp keep pointing
  // into it after the function returns. The first line yields the name ArrayM2Vec2FP69x2 with a
  // null vector pointer and the array operations for two elements; the others set the vector
  // pointer and leave the array one null. The order of lines has no effect on registration, but
  // the name must match its entry in array_order or vector_order letter for letter.
  static constexpr ContainerClass classes[] = {
      array_class<M2Vec2FP69, 2>("ArrayM2Vec2FP69x2"),
      vector_class<AnimFileEntry>("VectorAnimFileEntry"),
      vector_class<BoneFile>("VectorBoneFile"),
      vector_class<M2Attachment<v::vanilla>>("VectorM2AttachmentVanilla"),
      vector_class<M2Attachment<v::wotlk>>("VectorM2AttachmentWotlk"),
      vector_class<M2Batch>("VectorM2Batch"),
      vector_class<M2Bounds>("VectorM2Bounds"),
      vector_class<M2Camera<v::cata>>("VectorM2CameraCata"),
      vector_class<M2Camera<v::vanilla>>("VectorM2CameraVanilla"),
      vector_class<M2Camera<v::wotlk>>("VectorM2CameraWotlk"),
      vector_class<M2Color<v::vanilla>>("VectorM2ColorVanilla"),
      vector_class<M2Color<v::wotlk>>("VectorM2ColorWotlk"),
      vector_class<M2CompBone<v::tbc>>("VectorM2CompBoneTbc"),
      vector_class<M2CompBone<v::vanilla>>("VectorM2CompBoneVanilla"),
      vector_class<M2CompBone<v::wotlk>>("VectorM2CompBoneWotlk"),
      vector_class<M2CompQuat>("VectorM2CompQuat"),
      vector_class<M2Event<v::vanilla>>("VectorM2EventVanilla"),
      vector_class<M2Event<v::wotlk>>("VectorM2EventWotlk"),
      vector_class<M2ExtendedParticle>("VectorM2ExtendedParticle"),
      vector_class<M2ExtendedParticleSimple>("VectorM2ExtendedParticleSimple"),
      vector_class<M2Light<v::vanilla>>("VectorM2LightVanilla"),
      vector_class<M2Light<v::wotlk>>("VectorM2LightWotlk"),
      vector_class<M2Loop>("VectorM2Loop"),
      vector_class<M2Material>("VectorM2Material"),
      vector_class<M2Particle<v::cata>>("VectorM2ParticleCata"),
      vector_class<M2Particle<v::tbc>>("VectorM2ParticleTbc"),
      vector_class<M2Particle<v::vanilla>>("VectorM2ParticleVanilla"),
      vector_class<M2Particle<v::wotlk>>("VectorM2ParticleWotlk"),
      vector_class<M2Range>("VectorM2Range"),
      vector_class<M2Ribbon<v::vanilla>>("VectorM2RibbonVanilla"),
      vector_class<M2Ribbon<v::wotlk>>("VectorM2RibbonWotlk"),
      vector_class<M2SequenceFallback>("VectorM2SequenceFallback"),
      vector_class<M2Sequence<v::vanilla>>("VectorM2SequenceVanilla"),
      vector_class<M2Sequence<v::wod>>("VectorM2SequenceWod"),
      vector_class<M2Sequence<v::wotlk>>("VectorM2SequenceWotlk"),
      vector_class<M2ShadowBatch>("VectorM2ShadowBatch"),
      vector_class<M2SkinProfile<v::tbc>>("VectorM2SkinProfileTbc"),
      vector_class<M2SkinProfile<v::vanilla>>("VectorM2SkinProfileVanilla"),
      vector_class<M2SkinSection<v::tbc>>("VectorM2SkinSectionTbc"),
      vector_class<M2SkinSection<v::vanilla>>("VectorM2SkinSectionVanilla"),
      vector_class<M2Texture>("VectorM2Texture"),
      vector_class<M2TextureFlipbook<v::vanilla>>("VectorM2TextureFlipbookVanilla"),
      vector_class<M2TextureTransform<v::vanilla>>("VectorM2TextureTransformVanilla"),
      vector_class<M2TextureTransform<v::wotlk>>("VectorM2TextureTransformWotlk"),
      vector_class<M2TextureWeight<v::vanilla>>("VectorM2TextureWeightVanilla"),
      vector_class<M2TextureWeight<v::wotlk>>("VectorM2TextureWeightWotlk"),
      vector_class<M2Vertex>("VectorM2Vertex"),
      vector_class<SkelParentData>("VectorSkelParentData"),
      vector_class<Skin<v::cata>>("VectorSkinCata"),
      vector_class<Skin<v::wotlk>>("VectorSkinWotlk"),
      vector_class<M2SplineKey<float>>("VectorOstrelFormatsM2RootRecordM2SplineKeyFloat"),
      vector_class<M2SplineKey<C3Vector>>("VectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector"),
      vector_class<vec<M2CompQuat>>("VectorVectorOstrelFormatsM2RootRecordM2CompQuat"),
      vector_class<vec<M2SplineKey<float>>>("VectorVectorOstrelFormatsM2RootRecordM2SplineKeyFloat"),
      vector_class<vec<M2SplineKey<C3Vector>>>("VectorVectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector"),
  };
  // The array converts to a span whose length comes from its extent, here 55, so a new line needs
  // no count changed in this function. The matching name in containers.cpp is still required, or
  // the size check there throws.
  return classes;
}

}  // namespace ostrel_py
