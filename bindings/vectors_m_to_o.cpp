// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/terrain/terrain_layouts.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

// Binds vector classes in ASCII name order from MCNREntry to OcclusionIndex; MCNREntry leads
// because its capital C sorts before the small a of Map. NewLight is reached through the wmo_root
// alias, while the other element types are unqualified and depend on the using-directives.
void register_vectors_m_to_o(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::terrain_records;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  bind_vector_extras<MCNREntry>(m, "VectorMCNREntry");
  bind_vector_extras<MapChunk<v::cata>>(m, "VectorMapChunkCata");
  // The version suffix takes part in the sort, giving Cata, Liquid, Vanilla, Wotlk, so this
  // separate type sits between two versions of MapChunk.
  bind_vector_extras<MapChunkLiquid>(m, "VectorMapChunkLiquid");
  bind_vector_extras<MapChunk<v::vanilla>>(m, "VectorMapChunkVanilla");
  bind_vector_extras<MapChunk<v::wotlk>>(m, "VectorMapChunkWotlk");
  bind_vector_extras<MapFileDataIDs>(m, "VectorMapFileDataIDs");
  bind_vector_extras<MapPointLight>(m, "VectorMapPointLight");
  bind_vector_extras<MapPointLight3>(m, "VectorMapPointLight3");
  bind_vector_extras<MapPointLightLegacy>(m, "VectorMapPointLightLegacy");
  bind_vector_extras<MapSpotLight>(m, "VectorMapSpotLight");
  bind_vector_extras<wmo_root::NewLight>(m, "VectorNewLight");
  bind_vector_extras<OcclusionIndex>(m, "VectorOcclusionIndex");
}

}  // namespace ostrel_py
