// The Array* and Vector* container classes of the top-level module, in
// their registration order: the arrays here, the vectors in the
// vectors_*.cpp files, called in order below. Formats add their own classes
// at their places (the commented names): one line each, with the element's
// header (and, for a flat record, its flat_record_layout specialisation)
// included at the top of that file.
#include <cstdint>
#include <string>

#include "bindings/common_layouts.h"
#include "bindings/m2/m2_layouts.h"
#include "bindings/quorlin/array.h"
#include "bindings/registrars.h"
#include "core/common_records.h"

namespace ostrel_py {
namespace {

using namespace ostrel::formats::common;
using std::int16_t, std::int32_t, std::int8_t, std::uint16_t, std::uint32_t, std::uint8_t;

}  // namespace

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
  bind_array<ostrel::formats::m2::root::record::M2Vec2FP69, 2>(m, "ArrayM2Vec2FP69x2");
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
  register_vectors_a_to_c(m);
  register_vectors_c_to_l(m);
  register_vectors_m2(m);
  register_vectors_m2_e_to_m(m);
  register_vectors_m2_p_to_r(m);
  register_vectors_m2_s(m);
  register_vectors_m2_t_to_v(m);
  register_vectors_m_to_o(m);
  register_vectors_p_to_sm(m);
  register_vectors_smo(m);
  register_vectors_smt_to_sky(m);
  register_vectors_st_to_v(m);
  register_vectors_w_to_z(m);
  register_vectors_nested(m);
}

}  // namespace ostrel_py
