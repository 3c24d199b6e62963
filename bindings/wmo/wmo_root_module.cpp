// formats.wmo.root: the root-file entity of every root era, and its chunks
// submodule.
#include <nanobind/nanobind.h>

#include "bindings/ostrel_py/bound_members.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/wmo/wmo_members.h"
#include "bindings/wmo/wmo_registrars.h"
#include "formats/wmo/wmo_root.h"
#include "formats/wmo/wmo_eras.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wmo_root_module {

using namespace ostrel::formats::wmo::root;
using ostrel::ClientVersion;
namespace versions = ostrel::versions;

// Shared docstring of every era class, passed in by CreateEra. The text is joined to
// OSTREL_WMO_REFERENCE by adjacent-literal concatenation, so that macro has to expand to a string
// literal.
constexpr const char* root_era_doc =
    "A WMO root file for one client version. The root lists the object's shared\n"
    "data \u2014 materials and textures, doodad (M2) sets and placements, portals,\n"
    "lights, fog, culling volumes and the per-group table \u2014 while the 3D\n"
    "geometry lives in the separate group files (see WMOGroup). An instance read\n"
    "from a client file rewrites byte-for-byte until modified. See\n" OSTREL_WMO_REFERENCE ".";

// The data-group mixins' members, shared by every era that has the mixin.
#define OSTREL_LEGION_MEMBERS(F) \
  F(group_fdids, "Group file FileDataIDs (GFID, Legion+), in group order;\nrepeated per LOD level for LOD WMOs.")
// Like its neighbours, this list calls the macro F once per member with the field name and its
// docstring. The name is the C++ field as well as the row's subject, so renaming a field in the
// mixin means renaming it here too.
#define OSTREL_73_MEMBERS(F) \
  F(uv_animations, "Texture-coordinate translation animations (MOUV, 7.3+), one\nper material.")
// By these docstrings this group ends at 8.3 while the 8.1 group has already begun, so an 8.2 root
// offers textures and doodad_names next to skybox_fdid and doodad_fdids. Code that handles such a
// root has to look at which side is filled.
#define OSTREL_PRE83_MEMBERS(F)                                          \
  F(textures,                                                           \
    "Texture filenames (MOTX); the material texture fields index\n"     \
    "into this block. Pre-8.1 it is the primary reference; in\n"        \
    "8.1/8.2 its presence marks the fallback mode (MOMT texture\n"      \
    "fields are MOTX offsets, not FileDataIDs). Removed at 8.3,\n"      \
    "when the client dropped name-based texture loading.")              \
  F(doodad_names,                                                       \
    "Doodad (M2) filenames (MODN); MODD entries index into this\n"      \
    "block. Pre-8.1 primary, 8.1/8.2 fallback (see textures).\n"        \
    "Removed at 8.3 alongside MOTX; MODI (doodad FileDataIDs)\n"        \
    "replaces it.")
#define OSTREL_81_MEMBERS(F)                                 \
  F(skybox_fdid, "Skybox FileDataID (MOSI, 8.1+).")         \
  F(doodad_fdids, "Doodad FileDataIDs (MODI, 8.1+; replaces doodad_names).")
#define OSTREL_83_MEMBERS(F)                                                                                    \
  F(doodad_color_mults, "Per-doodad color multipliers (MDDI, 8.3+), applied to the\nMODD color.")              \
  F(particulate_volumes, "Particulate volume data (MPVD, 8.3+); undocumented layout,\nkept opaque.")           \
  F(global_ambient_volumes,                                                                                    \
    "Global ambient volumes (MAVG, 8.3+); position and radii are\nzero, selected by doodad set.")              \
  F(ambient_volumes, "Ambient volumes (MAVD, 8.3+), overriding the header ambient\ncolor inside their radius.") \
  F(ambient_box_volumes, "Box ambient volumes (MBVD, 8.3+); read only when MAVG/MAVD is\npresent.")
// Two of these run parallel to lists in OSTREL_ROOT_MEMBERS: fog_extras to fogs and group_infos2
// to group_infos. Adding or removing an entry in one calls for the same change in its partner.
#define OSTREL_90_MEMBERS(F)                                                                              \
  F(fog_extras, "Fog extra data (MFED, 9.0+); same count as MFOG.")                                      \
  F(group_infos2, "Group info v2 (MGI2, 9.0+); same count as MOGI, overrides LOD\nselection.")           \
  F(new_lights, "Dynamic lights (MNLD, 9.0+): torch fires, window light\nprojection and the like.")      \
  F(detail_doodads,                                                                                      \
    "Detail (ground-effect) doodad layers (MDDL, 9.0+);\nvariable-length RLE layout, kept opaque.")
// Entries point into lights by position, so removing light 2 shifts every later light down by one
// and leaves references to index 3 and up naming the wrong light.
#define OSTREL_91_MEMBERS(F) \
  F(light_extensions, "Directional-gradient light extensions (MOLV, 9.1+); entries\nreference lights by index.")
#define OSTREL_110_MEMBERS(F) \
  F(materials_m3, "M3 materials (MOM3, 11.0+); when present, MOMT is ignored. An\nm3SI blob, kept opaque.")
#define OSTREL_111_MEMBERS(F) F(portal_extras, "Portal extra data (MOPE, 11.1+).")
// Members bound for every era without a mixin test, so each name must exist in WMORoot<V> for
// every V in root_eras. A field that only some eras have belongs in one of the mixin lists above.
#define OSTREL_ROOT_MEMBERS(F)                                                         \
  F(header, "The root header (MOHD).")                                                \
  F(materials, "Materials (MOMT).")                                                   \
  F(group_names, "Group names (MOGN), referenced by byte offset.")                    \
  F(group_infos, "Per-group info (MOGI).")                                            \
  F(skybox_name,                                                                      \
    "Skybox filename (MOSB); raw bytes \u2014 files pad it to 4-byte\n"               \
    "alignment. skybox_fdid (MOSI, 8.1+) functionally replaces\n"                     \
    "it, but the chunk never left the corpus: a 9.2.7 client\n"                       \
    "survey (2026-08-08) found MOSB in 5404 of 8148 roots \u2014\n"                   \
    "always empty, never alongside MOSI \u2014 so it stays on every\n"                \
    "version as the no-skybox marker exporters still emit.")                          \
  F(portal_vertices, "Portal vertices (MOPV).")                                       \
  F(portals, "Portals (MOPT).")                                                       \
  F(portal_refs, "Portal references from groups (MOPR).")                             \
  F(visible_block_vertices, "Visible block vertices (MOVV).")                         \
  F(visible_blocks, "Visible blocks (MOVB).")                                         \
  F(lights, "Lights (MOLT).")                                                         \
  F(doodad_sets, "Doodad sets (MODS).")                                               \
  F(doodad_defs, "Doodad placements (MODD).")                                         \
  F(fogs, "Fog volumes (MFOG).")                                                      \
  F(convex_volume_planes, "Convex volume planes (MCVP); transports mostly.")          \
  F(momx, "MOMX (11.x, undocumented purpose); preserved opaque.")

// Each line builds one row table per mixin rather than per era, and all RootRows<V> share it. A
// new mixin needs a member list, a line here, an entry in RootRows::groups and an #undef at the
// end; without the groups entry its rows reach no class.
OSTREL_PY_ROWS(LegionRows, detail::RootLegion, OSTREL_LEGION_MEMBERS)
OSTREL_PY_ROWS(Rows73, detail::Root73, OSTREL_73_MEMBERS)
OSTREL_PY_ROWS(Pre83Rows, detail::RootPre83, OSTREL_PRE83_MEMBERS)
OSTREL_PY_ROWS(Rows81, detail::Root81, OSTREL_81_MEMBERS)
OSTREL_PY_ROWS(Rows83, detail::Root83, OSTREL_83_MEMBERS)
OSTREL_PY_ROWS(Rows90, detail::Root90, OSTREL_90_MEMBERS)
OSTREL_PY_ROWS(Rows91, detail::Root91, OSTREL_91_MEMBERS)
OSTREL_PY_ROWS(Rows110, detail::Root110, OSTREL_110_MEMBERS)
OSTREL_PY_ROWS(Rows111, detail::Root111, OSTREL_111_MEMBERS)

template <ClientVersion V>
struct RootRows {
  using R = detail::WMORoot<V>;
  // The list entries have no commas between them, so OSTREL_PY_ROW has to bring its own, and the
  // trailing one is legal in a braced initializer. mver stands outside the list because its
  // docstring is the wmo_mver_doc constant.
  static constexpr quorlin::Member rows[] = {quorlin::value<&R::mver>("mver", wmo_mver_doc),
                                             OSTREL_ROOT_MEMBERS(OSTREL_PY_ROW)};
  // Mixins first, in base order; a mixin the era lacks contributes nothing.
  static constexpr quorlin::MemberGroup groups[] = {
      quorlin::group<R, detail::RootLegion>(LegionRows::rows), quorlin::group<R, detail::Root73>(Rows73::rows),
      quorlin::group<R, detail::RootPre83>(Pre83Rows::rows),   quorlin::group<R, detail::Root81>(Rows81::rows),
      quorlin::group<R, detail::Root83>(Rows83::rows),         quorlin::group<R, detail::Root90>(Rows90::rows),
      quorlin::group<R, detail::Root91>(Rows91::rows),         quorlin::group<R, detail::Root110>(Rows110::rows),
      quorlin::group<R, detail::Root111>(Rows111::rows),       quorlin::group<R>(rows)};
};

// First pass: registers the era's Python class with its base and docstring but no members.
// WMORootBase must be registered before this runs, since nanobind looks the base up when the class
// is created.
template <ClientVersion V>
struct CreateEra {
  static void run(nb::module_& m, const char* name) { nb::class_<detail::WMORoot<V>, WMORootBase>(m, name, root_era_doc); }
};

// Second pass: fills in the class that CreateEra left empty. It finds that class by name in the
// module, so it fails if the first pass has not run on the same module.
template <ClientVersion V>
struct DefineEra {
  static void run(nb::module_& m, const char* name) {
    using Root = detail::WMORoot<V>;
    // Takes a new reference to the existing class object instead of registering the type a second
    // time. The borrow does not check that the object is the class of this V; that holds because
    // both passes get V and name as a pair from root_eras.
    auto cls = nb::borrow<nb::class_<Root>>(m.attr(name));
    quorlin::def_copy_protocol<Root>(cls);
    define_entity_methods<Root>(cls);
    quorlin::def_members(cls, RootRows<V>::groups);
    // Receives the same groups as def_members and comes after it, so the attributes it looks at
    // are already on the class.
    require_members_bound<Root>(cls, {RootRows<V>::groups});
  }
};

using ostrel::formats::wmo::root_eras;

// The root eras in era order, and what runs for each.
template <template <ClientVersion> class Step>
void for_each_era(nb::module_& m) {
  // The era is a template argument, so Step<V>::run is instantiated for each entry of root_eras.
  // An era added to that list gets both passes with no change here.
  for_each_era_of<root_eras>([&]<ClientVersion V>(const char* name) { Step<V>::run(m, name); });
}

}  // namespace wmo_root_module
}  // namespace

// Order matters: family base, empty era classes, chunk types, then members. When the first member
// is bound, all era classes and the chunks submodule are in place.
void register_wmo_root_module(nb::module_ m) {
  using namespace wmo_root_module;
  quorlin::set_doc(m, "The WMO root-file entity: WMORoot and its per-version classes.");
  // Kept in a variable because the copy protocol is added to it further down, after the era
  // classes have been created from it.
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
  // Stays last, so that it sees the module with its classes, members and submodule complete.
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py

// The field lists belong to this unit alone.
#undef OSTREL_110_MEMBERS
#undef OSTREL_111_MEMBERS
#undef OSTREL_73_MEMBERS
#undef OSTREL_81_MEMBERS
#undef OSTREL_83_MEMBERS
#undef OSTREL_90_MEMBERS
#undef OSTREL_91_MEMBERS
#undef OSTREL_LEGION_MEMBERS
#undef OSTREL_PRE83_MEMBERS
#undef OSTREL_ROOT_MEMBERS
