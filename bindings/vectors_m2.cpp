// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp): the M2 records from
// VectorM2Attachment to VectorM2CompQuat.
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_m2(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::m2_records;

  bind_vector_extras<M2Attachment<v::vanilla>>(m, "VectorM2AttachmentVanilla");
  bind_vector_extras<M2Attachment<v::wotlk>>(m, "VectorM2AttachmentWotlk");
  bind_vector_extras<M2Batch>(m, "VectorM2Batch");
  bind_vector_extras<M2Bounds>(m, "VectorM2Bounds");
  bind_vector_extras<M2Camera<v::cata>>(m, "VectorM2CameraCata");
  bind_vector_extras<M2Camera<v::vanilla>>(m, "VectorM2CameraVanilla");
  bind_vector_extras<M2Camera<v::wotlk>>(m, "VectorM2CameraWotlk");
  bind_vector_extras<M2Color<v::vanilla>>(m, "VectorM2ColorVanilla");
  bind_vector_extras<M2Color<v::wotlk>>(m, "VectorM2ColorWotlk");
  bind_vector_extras<M2CompBone<v::tbc>>(m, "VectorM2CompBoneTbc");
  bind_vector_extras<M2CompBone<v::vanilla>>(m, "VectorM2CompBoneVanilla");
  bind_vector_extras<M2CompBone<v::wotlk>>(m, "VectorM2CompBoneWotlk");
  bind_vector_extras<M2CompQuat>(m, "VectorM2CompQuat");
}

}  // namespace ostrel_py
