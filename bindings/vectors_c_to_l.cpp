// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/terrain/terrain_layouts.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

// Registers vector classes in ASCII name order from ChunkBlob to LodMapObjDef, mixing plain
// numbers with WMO and terrain records. Capitals sort before small letters, so ChunkBlob follows
// the CWSoundEmitter names that end register_vectors_a_to_c.
void register_vectors_c_to_l(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::terrain_records;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  bind_vector_extras<ChunkBlob>(m, "VectorChunkBlob");
  bind_vector_extras<float>(m, "VectorFloat");
  bind_vector_extras<wmo_root::FogExtra>(m, "VectorFogExtra");
  bind_vector_extras<wmo_root::GroupInfo2>(m, "VectorGroupInfo2");
  // The class name uses the C++ word int rather than the alias int32_t, so the element width does
  // not show in it.
  bind_vector_extras<int32_t>(m, "VectorInt");
  bind_vector_extras<LightAnimation>(m, "VectorLightAnimation");
  bind_vector_extras<wmo_root::LightExtension>(m, "VectorLightExtension");
  bind_vector_extras<wmo_group::LightSet>(m, "VectorLightSet");
  bind_vector_extras<LiquidInstance>(m, "VectorLiquidInstance");
  bind_vector_extras<LodDoodadFade>(m, "VectorLodDoodadFade");
  bind_vector_extras<LodExtent>(m, "VectorLodExtent");
  bind_vector_extras<LodMapObjDef>(m, "VectorLodMapObjDef");
}

}  // namespace ostrel_py
