// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/terrain/terrain_layouts.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

// Binds vector classes in ASCII name order from ParticulateBounds to SMMapObjDef; the SMO names
// that sort next are bound by register_vectors_smo. Name order decides the sequence, so WMO group
// and root records alternate and each line has to pick the right alias.
void register_vectors_p_to_sm(nb::module_ m) {
  using namespace vector_registration;
  using namespace quorlin::terrain_records;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  bind_vector_extras<ParticulateBounds>(m, "VectorParticulateBounds");
  bind_vector_extras<ParticulatePoint>(m, "VectorParticulatePoint");
  bind_vector_extras<wmo_group::PointLight>(m, "VectorPointLight");
  bind_vector_extras<wmo_group::PointLightAnim>(m, "VectorPointLightAnim");
  bind_vector_extras<wmo_group::Poly2>(m, "VectorPoly2");
  bind_vector_extras<wmo_root::PortalExtra>(m, "VectorPortalExtra");
  bind_vector_extras<wmo_group::RenderBatchOverride>(m, "VectorRenderBatchOverride");
  bind_vector_extras<SLVert>(m, "VectorSLVert");
  bind_vector_extras<SMAreaInfo>(m, "VectorSMAreaInfo");
  // SMDoodadDef is a different type from the SMODoodadDef of the WMO root chunks. It needs no
  // alias, since the using-directives of vector_registration are enough to find it.
  bind_vector_extras<SMDoodadDef>(m, "VectorSMDoodadDef");
  bind_vector_extras<SMLayer>(m, "VectorSMLayer");
  bind_vector_extras<SMMapObjDef>(m, "VectorSMMapObjDef");
}

}  // namespace ostrel_py
