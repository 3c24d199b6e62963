// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/terrain/terrain_layouts.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

// Binds vector classes in ASCII name order from String to VolumetricFogExtra, covering strings,
// terrain and WMO records and unsigned integers.
void register_vectors_st_to_v(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::terrain_records;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  bind_vector_extras<std::string>(m, "VectorString");
  bind_vector_extras<TileHeights>(m, "VectorTileHeights");
  bind_vector_extras<TileHoles>(m, "VectorTileHoles");
  bind_vector_extras<TileOcean>(m, "VectorTileOcean");
  bind_vector_extras<wmo_root::UVAnimation>(m, "VectorUVAnimation");
  bind_vector_extras<UVMapEntry>(m, "VectorUVMapEntry");
  // The UV names come before the Unsigned ones because capital V sorts ahead of small n. The
  // elements are single bytes, named after unsigned char.
  bind_vector_extras<uint8_t>(m, "VectorUnsignedChar");
  bind_vector_extras<uint32_t>(m, "VectorUnsignedInt");
  bind_vector_extras<VolumetricFog>(m, "VectorVolumetricFog");
  bind_vector_extras<VolumetricFogExtra>(m, "VectorVolumetricFogExtra");
}

}  // namespace ostrel_py
