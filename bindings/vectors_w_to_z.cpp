// Vector* container classes of the top-level module, part of their
// registration order (see containers.cpp).
#include "bindings/m2/m2_layouts.h"
#include "bindings/vector_registration.h"
#include "bindings/wmo/wmo_layouts.h"
#include "formats/wmo/wmo_group.h"

namespace ostrel_py {

// Binds the vectors of WMOGroup, one class per listed version and sorted by version suffix rather
// than by game release, then four further element types. The using-declarations and the v alias
// shorten only the C++ side; the class names are literals and stay as written.
void register_vectors_w_to_z(nb::module_ m) {
  using namespace vector_registration;
  using ostrel::formats::m2::root::record::M2SplineKey;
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
  // This name joins the whole C++ path, so ostrel::formats::m2::root::record::M2SplineKey of float
  // becomes OstrelFormatsM2RootRecordM2SplineKeyFloat. It follows the WMOGroup names although O
  // sorts before W.
  bind_vector_extras<M2SplineKey<float>>(m, "VectorOstrelFormatsM2RootRecordM2SplineKeyFloat");
  bind_vector_extras<M2SplineKey<C3Vector>>(m, "VectorOstrelFormatsM2RootRecordM2SplineKeyOstrelFormatsCommonC3Vector");
  bind_vector_extras<ValidationIssue>(m, "VectorOstrelFormatsValidationIssue");
  bind_vector_extras<fixed16>(m, "Vectorfixed16");
}

}  // namespace ostrel_py
