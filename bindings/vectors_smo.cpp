// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

// Binds the vector classes whose names start with VectorSMO, in ASCII name order. Each element
// type is spelled through wmo_group or wmo_root, so no terrain namespace is brought in, and the
// two aliases alternate because the sequence follows the names.
void register_vectors_smo(nb::module_ m) {
  using namespace vector_registration;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;
  using ostrel::versions::legion, ostrel::versions::vanilla;

  // SMOBatch is a template in the nested detail namespace, and its version argument has to agree
  // with the suffix written by hand in the class name.
  bind_vector_extras<wmo_group::detail::SMOBatch<legion>>(m, "VectorSMOBatchLegion");
  bind_vector_extras<wmo_group::detail::SMOBatch<vanilla>>(m, "VectorSMOBatchVanilla");
  bind_vector_extras<wmo_root::SMODoodadDef>(m, "VectorSMODoodadDef");
  bind_vector_extras<wmo_root::SMODoodadSet>(m, "VectorSMODoodadSet");
  bind_vector_extras<wmo_root::SMOFog>(m, "VectorSMOFog");
  bind_vector_extras<wmo_root::SMOGroupInfo>(m, "VectorSMOGroupInfo");
  bind_vector_extras<wmo_group::SMOLTile>(m, "VectorSMOLTile");
  bind_vector_extras<wmo_group::SMOLVert>(m, "VectorSMOLVert");
  // SMOLight comes after SMOLTile and SMOLVert because the capitals T and V sort before the small
  // i.
  bind_vector_extras<wmo_root::SMOLight>(m, "VectorSMOLight");
  bind_vector_extras<wmo_root::SMOMaterial>(m, "VectorSMOMaterial");
  bind_vector_extras<wmo_group::SMOPoly>(m, "VectorSMOPoly");
  bind_vector_extras<wmo_root::SMOPortal>(m, "VectorSMOPortal");
  bind_vector_extras<wmo_root::SMOPortalRef>(m, "VectorSMOPortalRef");
  bind_vector_extras<wmo_root::SMOVisibleBlock>(m, "VectorSMOVisibleBlock");
}

}  // namespace ostrel_py
