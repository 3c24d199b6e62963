// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"
#include "bindings/terrain/terrain_layouts.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

// Registers vector classes on the module it is given, one bind_vector_extras call per element
// type, with the names in ASCII order from AmbientBoxVolume to CWSoundEmitterVanilla. The element
// type is a template argument and the class name a separate string, so renaming one does not
// change the other.
void register_vectors_a_to_c(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::terrain_records;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  // Vectors of records, entities, numbers and strings.
  bind_vector_extras<wmo_root::AmbientBoxVolume>(m, "VectorAmbientBoxVolume");
  bind_vector_extras<wmo_root::AmbientVolume>(m, "VectorAmbientVolume");
  bind_vector_extras<quorlin::m2_records::AnimFileEntry>(m, "VectorAnimFileEntry");
  bind_vector_extras<quorlin::m2_records::BoneFile>(m, "VectorBoneFile");
  bind_vector_extras<C2Vector>(m, "VectorC2Vector");
  bind_vector_extras<C3Vector>(m, "VectorC3Vector");
  bind_vector_extras<C44Matrix>(m, "VectorC44Matrix");
  bind_vector_extras<C4Plane>(m, "VectorC4Plane");
  bind_vector_extras<C4Quaternion>(m, "VectorC4Quaternion");
  // Digits sort before letters in ASCII, so C4Quaternion comes ahead of CAaBspNode. This record is
  // taken from the group chunks, unlike the two ambient volumes, which use the root chunks.
  bind_vector_extras<wmo_group::CAaBspNode>(m, "VectorCAaBspNode");
  bind_vector_extras<CArgb>(m, "VectorCArgb");
  bind_vector_extras<CImVector>(m, "VectorCImVector");
  bind_vector_extras<CWSoundEmitter>(m, "VectorCWSoundEmitter");
  bind_vector_extras<CWSoundEmitterVanilla>(m, "VectorCWSoundEmitterVanilla");
}

}  // namespace ostrel_py
