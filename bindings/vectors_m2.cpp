// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m2(nb::module_ m) {
  using namespace vector_registration;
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
}

}  // namespace ostrel_py
