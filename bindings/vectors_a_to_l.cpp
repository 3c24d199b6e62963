// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"

namespace ostrel_py {

void register_vectors_a_to_l(nb::module_ m) {
  using namespace vector_registration;

  // Vectors of records, entities, numbers and strings.
  // VectorAmbientBoxVolume (wmo)
  // VectorAmbientVolume (wmo)
  // VectorAnimFileEntry (m2)
  // VectorBoneFile (m2)
  bind_vector_extras<C2Vector>(m, "VectorC2Vector");
  bind_vector_extras<C3Vector>(m, "VectorC3Vector");
  bind_vector_extras<C44Matrix>(m, "VectorC44Matrix");
  bind_vector_extras<C4Plane>(m, "VectorC4Plane");
  bind_vector_extras<C4Quaternion>(m, "VectorC4Quaternion");
  // VectorCAaBspNode (wmo)
  bind_vector_extras<CArgb>(m, "VectorCArgb");
  bind_vector_extras<CImVector>(m, "VectorCImVector");
  // VectorCWSoundEmitter (adt)
  // VectorCWSoundEmitterVanilla (adt)
  bind_vector_extras<ChunkBlob>(m, "VectorChunkBlob");
  bind_vector_extras<float>(m, "VectorFloat");
  // VectorFogExtra (wmo)
  // VectorGroupInfo2 (wmo)
  bind_vector_extras<int32_t>(m, "VectorInt");
  // VectorLightAnimation (wdt)
  // VectorLightExtension (wmo)
  // VectorLightSet (wmo)
  // VectorLiquidInstance (adt)
  // VectorLodDoodadFade (wdl)
  // VectorLodExtent (wdl)
  // VectorLodMapObjDef (wdl)
}

}  // namespace ostrel_py
