// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/vector_registration.h"
#include "bindings/wmo/wmo_layouts.h"
#include "formats/wmo/wmo_group.h"

namespace ostrel_py {

void register_vectors_w_to_z(nb::module_ m) {
  using namespace vector_registration;
  using ostrel::formats::wmo::group::detail::WMOGroup;
  namespace v = ostrel::versions;

  bind_vector_extras<WMOGroup<v::bfa>>(m, "VectorWMOGroupBfa");
  bind_vector_extras<WMOGroup<v::cata>>(m, "VectorWMOGroupCata");
  bind_vector_extras<WMOGroup<v::dragonflight>>(m, "VectorWMOGroupDragonflight");
  bind_vector_extras<WMOGroup<v::legion>>(m, "VectorWMOGroupLegion");
  bind_vector_extras<WMOGroup<v::mop>>(m, "VectorWMOGroupMop");
  bind_vector_extras<WMOGroup<v::shadowlands>>(m, "VectorWMOGroupShadowlands");
  bind_vector_extras<WMOGroup<v::vanilla>>(m, "VectorWMOGroupVanilla");
  bind_vector_extras<WMOGroup<v::wod>>(m, "VectorWMOGroupWod");
  // VectorOstrelFormatsM2RootRecordM2SplineKeyFloat (m2)
  // VectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector (m2)
  bind_vector_extras<ValidationIssue>(m, "VectorOstrelFormatsValidationIssue");
  bind_vector_extras<fixed16>(m, "Vectorfixed16");
}

}  // namespace ostrel_py
