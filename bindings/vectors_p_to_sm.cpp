// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/wmo/wmo_layouts.h"

namespace ostrel_py {

void register_vectors_p_to_sm(nb::module_ m) {
  using namespace vector_registration;
  namespace wmo_group = ostrel::formats::wmo::group::chunks;
  namespace wmo_root = ostrel::formats::wmo::root::chunks;

  // VectorParticulateBounds (wdt)
  // VectorParticulatePoint (wdt)
  bind_vector_extras<wmo_group::PointLight>(m, "VectorPointLight");
  bind_vector_extras<wmo_group::PointLightAnim>(m, "VectorPointLightAnim");
  bind_vector_extras<wmo_group::Poly2>(m, "VectorPoly2");
  bind_vector_extras<wmo_root::PortalExtra>(m, "VectorPortalExtra");
  bind_vector_extras<wmo_group::RenderBatchOverride>(m, "VectorRenderBatchOverride");
  // VectorSLVert (adt)
  // VectorSMAreaInfo (wdt)
  bind_vector_extras<SMDoodadDef>(m, "VectorSMDoodadDef");
  // VectorSMLayer (adt)
  bind_vector_extras<SMMapObjDef>(m, "VectorSMMapObjDef");
}

}  // namespace ostrel_py
