// formats.wmo.root: the root-file entity of every root era, and its chunks
// submodule.
#include <nanobind/nanobind.h>

#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/module.h"
#include "bindings/wmo/wmo_registrars.h"
#include "formats/wmo/wmo_root.h"

namespace ostrel_py {
namespace {

using namespace ostrel::formats::wmo::root;
using ostrel::ClientVersion;
namespace versions = ostrel::versions;

constexpr const char* root_era_doc =
    "A WMO root file for one client version. The root lists the object's shared\n"
    "data \u2014 materials and textures, doodad (M2) sets and placements, portals,\n"
    "lights, fog, culling volumes and the per-group table \u2014 while the 3D\n"
    "geometry lives in the separate group files (see WMOGroup). An instance read\n"
    "from a client file rewrites byte-for-byte until modified. See\n" OSTREL_WMO_REFERENCE ".";

template <ClientVersion V>
struct CreateEra {
  static void run(nb::module_& m, const char* name) { nb::class_<detail::WMORoot<V>, WMORootBase>(m, name, root_era_doc); }
};

template <ClientVersion V>
struct DefineEra {
  static void run(nb::module_& m, const char* name) {
    auto cls = nb::borrow<nb::class_<detail::WMORoot<V>>>(m.attr(name));
    quorlin::def_copy_protocol<detail::WMORoot<V>>(cls);
  }
};

template <template <ClientVersion> class Step>
void for_each_era(nb::module_& m) {
  Step<versions::vanilla>::run(m, "WMORootVanillaToWod");
  Step<versions::legion>::run(m, "WMORootLegion");
  Step<versions::bfa>::run(m, "WMORootBfa");
  Step<versions::shadowlands>::run(m, "WMORootShadowlandsToDragonflight");
  Step<versions::the_war_within>::run(m, "WMORootTheWarWithin");
}

}  // namespace

void register_wmo_root_module(nb::module_ m) {
  quorlin::set_doc(m, "The WMO root-file entity: WMORoot and its per-version classes.");
  nb::class_<WMORootBase> family(
      m, "WMORoot",
      "A WMO root file, abstract over the client version. The root file lists the\n"
      "object's shared data (materials, doodads, portals, lights, fog and the\n"
      "group table); the geometry lives in the separate group files. Construct a\n"
      "concrete version with WMORoot.for_version(expansion); the per-version\n"
      "WMORoot* classes are subclasses. See " OSTREL_WMO_REFERENCE ".");
  for_each_era<CreateEra>(m);

  register_wmo_root_chunks(quorlin::create_submodule(m, "chunks"));

  quorlin::def_copy_protocol<WMORootBase>(family);
  for_each_era<DefineEra>(m);
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py
