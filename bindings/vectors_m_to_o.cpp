// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

void register_vectors_m_to_o(nb::module_ m) {
  using namespace vector_registration;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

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
  bind_vector_extras<wmo_root::NewLight>(m, "VectorNewLight");
  // VectorOcclusionIndex (wdt)
}

}  // namespace ostrel_py
