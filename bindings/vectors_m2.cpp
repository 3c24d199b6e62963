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

void register_vectors_m2(nb::module_ m) {
  using quorlin::bind_vector_extras;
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
