// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

void register_vectors_st_to_v(nb::module_ m) {
  using namespace vector_registration;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  bind_vector_extras<std::string>(m, "VectorString");
  // VectorTileHeights (wdl)
  // VectorTileHoles (wdl)
  // VectorTileOcean (wdl)
  bind_vector_extras<wmo_root::UVAnimation>(m, "VectorUVAnimation");
  // VectorUVMapEntry (adt)
  bind_vector_extras<uint8_t>(m, "VectorUnsignedChar");
  bind_vector_extras<uint32_t>(m, "VectorUnsignedInt");
  // VectorVolumetricFog (wdt)
  // VectorVolumetricFogExtra (wdt)
}

}  // namespace ostrel_py
