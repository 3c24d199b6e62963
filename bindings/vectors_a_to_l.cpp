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

void register_vectors_a_to_l(nb::module_ m) {
  using quorlin::bind_vector_extras;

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
