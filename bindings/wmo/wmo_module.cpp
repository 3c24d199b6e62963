// formats.wmo: the whole world map object of every WMO era, and the module
// tree below it (group first, then root, each with its chunks).
#include <nanobind/nanobind.h>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/wmo/wmo_members.h"
#include "bindings/wmo/wmo_registrars.h"
#include "formats/wmo/wmo.h"
#include "formats/wmo/wmo_eras.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wmo_module {

using namespace ostrel::formats::wmo;
using ostrel::ClientVersion;
namespace versions = ostrel::versions;

constexpr const char* wmo_era_doc =
    "A whole world map object for one client version: the root file and all\n"
    "its group files as one entity. Group files are located by GFID (Legion+\n"
    "clients) or the \"{root}_NNN.wmo\" naming convention. An entity read from\n"
    "a client and left unmodified rewrites byte-for-byte. See\n" OSTREL_WMO_REFERENCE ".";

constexpr const char* wmo_validate_summary =
    "Check the logical integrity contracts this object must satisfy to LOAD\n"
    "in the client \u2014 across the root file AND every group file \u2014 which\n"
    "write() deliberately never enforces. Call it before writing when you\n"
    "want to know the files will load. An object read from a client and left\n"
    "unmodified reports no errors; warnings mark states real client files\n"
    "ship.";
constexpr const char* wmo_validate_returns =
    "every violated contract, each with its member path\n(\"root...\" / \"groups[i]...\")";

// Spelled out by hand instead of through OSTREL_PY_ROWS, because R depends on the template
// parameter V.
template <ClientVersion V>
struct WMORows {
  using R = detail::WMO<V>;
  // root can be replaced as a whole: view_set copies the assigned object in. groups is a read-only
  // property over a live view, so a script changes the groups through the list it gets and cannot
  // assign a new list.
  static constexpr quorlin::Member rows[] = {
      quorlin::view_set<&R::root>("root", "The root file contents."),
      quorlin::view<&R::groups>("groups", "The group files, in group order.")};
};

// First pass over the eras: registers each class under its base with a docstring and no members.
// The types behind root and groups are registered by the submodules, which run between this pass
// and DefineEra.
template <ClientVersion V>
struct CreateEra {
  static void run(nb::module_& m, const char* name) { nb::class_<detail::WMO<V>, WMOBase>(m, name, wmo_era_doc); }
};

template <ClientVersion V>
struct DefineEra {
  static void run(nb::module_& m, const char* name) {
    using W = detail::WMO<V>;
    // The class handle made in CreateEra was a temporary, so the class is fetched again from the
    // module under the same name. If CreateEra has not run for this era, the lookup raises
    // AttributeError.
    auto cls = nb::borrow<nb::class_<W>>(m.attr(name));
    quorlin::def_copy_protocol<W>(cls);
    quorlin::def_members(cls, group_of<WMORows<V>>);
    // Passes its own texts because the contracts of a whole object span several files, and the
    // member paths start at root or groups[i].
    def_validate_methods<W>(cls, wmo_validate_summary, wmo_validate_returns);
  }
};

using ostrel::formats::wmo::wmo_eras;

// The WMO eras in era order, and what runs for each.
template <template <ClientVersion> class Step>
void for_each_era(nb::module_& m) {
  // V reaches the lambda as a template argument, since detail::WMO<V> is a different C++ type for
  // each era and must be fixed at compile time. Each call runs Step for one such type and its
  // Python name.
  for_each_era_of<wmo_eras>([&]<ClientVersion V>(const char* name) { Step<V>::run(m, name); });
}

}  // namespace wmo_module
}  // namespace

void register_wmo_module(nb::module_ m) {
  using namespace wmo_module;
  quorlin::set_doc(
      m,
      "The WMO (world map object) format: the WMO assembly and its per-version\n"
      "classes, split into submodules that mirror the C++ layout (root, root.chunks,\n"
      "group, group.chunks). The pre-declaration order is the submodule weld order \u2014\n"
      "within each of root/group the chunks binary structs are declared first, so they\n"
      "weld before the entities that name them as NSDMI defaults.");
  nb::class_<WMOBase> family(m, "WMO",
                             "A whole world map object, abstract over the client version \u2014 the root\n"
                             "file and all its group files as one entity. Construct the concrete\n"
                             "version with WMO.for_version(expansion), then read()/write(); the\n"
                             "per-version WMO* classes are subclasses. See " OSTREL_WMO_REFERENCE ".");
  // WMOBase must be registered before this line: nanobind looks up the base class when it creates
  // a derived one.
  for_each_era<CreateEra>(m);

  register_wmo_group_module(quorlin::create_submodule(m, "group"));
  register_wmo_root_module(quorlin::create_submodule(m, "root"));

  quorlin::def_copy_protocol<WMOBase>(family);
  // Uses the same era list as the CreateEra pass, so each name looked up here was set there.
  for_each_era<DefineEra>(m);
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py
