// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp): the vectors of fixed arrays and
// of vectors, after every vector of records.
#include "bindings/vector_registration.h"
#include "bindings/m2/m2_layouts.h"
#include "bindings/terrain/terrain_layouts.h"

namespace ostrel_py {

void register_vectors_nested(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::terrain_records;
  using ostrel::formats::m2::root::record::M2CompQuat;
  using ostrel::formats::m2::root::record::M2SplineKey;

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
  bind_vector_extras<vec<M2CompQuat>>(m, "VectorVectorOstrelFormatsM2RootRecordM2CompQuat");
  bind_vector_extras<vec<M2SplineKey<float>>>(m, "VectorVectorOstrelFormatsM2RootRecordM2SplineKeyFloat");
  bind_vector_extras<vec<M2SplineKey<C3Vector>>>(m,
                                                 "VectorVectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector");
  bind_vector_extras<vec<ParticulateBounds>>(m, "VectorVectorOstrelFormatsWdtMpvChunksParticulateBounds");
  bind_vector_extras<vec<ParticulatePoint>>(m, "VectorVectorOstrelFormatsWdtMpvChunksParticulatePoint");
}

}  // namespace ostrel_py
