// formats.wmo.group: the group-file and group-body entities of every group
// era, and their chunks submodule.
#include <nanobind/nanobind.h>

#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/module.h"
#include "bindings/wmo/wmo_registrars.h"
#include "formats/wmo/wmo_group.h"

namespace ostrel_py {
namespace {

using namespace ostrel::formats::wmo::group;
using ostrel::ClientVersion;
namespace versions = ostrel::versions;

struct GroupEra {
  const char* body;
  const char* group;
};

constexpr const char* group_era_doc =
    "One WMO group file for one client version: the format version and the MOGP\n"
    "container holding the group's geometry (see WMOGroupBody). A group holds\n"
    "the 3D model data for one unit of a world map object. See\n" OSTREL_WMO_REFERENCE ".";
constexpr const char* body_era_doc =
    "The MOGP payload for one client version: the group header and the geometry\n"
    "subchunks (triangles, vertices, normals, batches, BSP, liquid, lights).\n"
    "See " OSTREL_WMO_REFERENCE ".";

template <ClientVersion V>
void create_era(nb::module_& m, const GroupEra& names) {
  nb::class_<detail::WMOGroupBody<V>, WMOGroupBodyBase>(m, names.body, body_era_doc);
  nb::class_<detail::WMOGroup<V>, WMOGroupBase>(m, names.group, group_era_doc);
}

template <ClientVersion V>
void define_era(nb::module_& m, const GroupEra& names) {
  auto body = nb::borrow<nb::class_<detail::WMOGroupBody<V>>>(m.attr(names.body));
  quorlin::def_copy_protocol<detail::WMOGroupBody<V>>(body);
  auto group = nb::borrow<nb::class_<detail::WMOGroup<V>>>(m.attr(names.group));
  quorlin::def_copy_protocol<detail::WMOGroup<V>>(group);
}

// The group eras in era order, and what runs for each.
template <template <ClientVersion> class Step>
void for_each_era(nb::module_& m) {
  Step<versions::vanilla>::run(m, {"WMOGroupBodyVanillaToWotlk", "WMOGroupVanillaToWotlk"});
  Step<versions::cata>::run(m, {"WMOGroupBodyCata", "WMOGroupCata"});
  Step<versions::mop>::run(m, {"WMOGroupBodyMop", "WMOGroupMop"});
  Step<versions::wod>::run(m, {"WMOGroupBodyWod", "WMOGroupWod"});
  Step<versions::legion>::run(m, {"WMOGroupBodyLegion", "WMOGroupLegion"});
  Step<versions::bfa>::run(m, {"WMOGroupBodyBfa", "WMOGroupBfa"});
  Step<versions::shadowlands>::run(m, {"WMOGroupBodyShadowlands", "WMOGroupShadowlands"});
  Step<versions::dragonflight>::run(m, {"WMOGroupBodyDragonflightPlus", "WMOGroupDragonflightPlus"});
}

template <ClientVersion V>
struct CreateEra {
  static void run(nb::module_& m, const GroupEra& names) { create_era<V>(m, names); }
};
template <ClientVersion V>
struct DefineEra {
  static void run(nb::module_& m, const GroupEra& names) { define_era<V>(m, names); }
};

}  // namespace

void register_wmo_group_module(nb::module_ m) {
  quorlin::set_doc(m, "The WMO group-file entities: WMOGroup, WMOGroupBody and their per-version classes.");
  nb::class_<WMOGroupBodyBase> body_family(m, "WMOGroupBody",
                                           "The MOGP container payload, abstract over the client version. "
                                           "Construct a\nconcrete version with WMOGroupBody.for_version(expansion).");
  nb::class_<WMOGroupBase> group_family(
      m, "WMOGroup",
      "One WMO group file, abstract over the client version. A group file holds\n"
      "the 3D model data (geometry, render batches, collision, liquid) for one\n"
      "unit of a world map object. Construct a concrete version with\n"
      "WMOGroup.for_version(expansion); the per-version WMOGroup* classes are\n"
      "subclasses. See " OSTREL_WMO_REFERENCE ".");
  for_each_era<CreateEra>(m);

  register_wmo_group_chunks(quorlin::create_submodule(m, "chunks"));

  quorlin::def_copy_protocol<WMOGroupBodyBase>(body_family);
  quorlin::def_copy_protocol<WMOGroupBase>(group_family);
  for_each_era<DefineEra>(m);
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py
