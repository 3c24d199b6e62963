// formats.wmo.group: the group-file and group-body entities of every group
// era, and their chunks submodule.
#include <nanobind/nanobind.h>

#include <algorithm>

#include "bindings/ostrel_py/bound_members.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/wmo/wmo_layer_list.h"
#include "bindings/wmo/wmo_members.h"
#include "bindings/wmo/wmo_registrars.h"
#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_eras.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wmo_group_module {

using namespace ostrel::formats::wmo::group;
using ostrel::ClientVersion;
namespace versions = ostrel::versions;

// The Python class names of one era. for_each_era fills the pair by position, and since both are
// const char*, a swapped order would compile and give each class the other's name.
struct GroupEra {
  const char* body;
  const char* group;
};

// OSTREL_WMO_REFERENCE is joined on by literal concatenation, so it has to expand to a string
// literal, not to a variable. The text is the same for each era's class.
constexpr const char* group_era_doc =
    "One WMO group file for one client version: the format version and the MOGP\n"
    "container holding the group's geometry (see WMOGroupBody). A group holds\n"
    "the 3D model data for one unit of a world map object. See\n" OSTREL_WMO_REFERENCE ".";
constexpr const char* body_era_doc =
    "The MOGP payload for one client version: the group header and the geometry\n"
    "subchunks (triangles, vertices, normals, batches, BSP, liquid, lights).\n"
    "See " OSTREL_WMO_REFERENCE ".";

// The data-group mixins' members, shared by every era that has the mixin.
#define OSTREL_CATA_MEMBERS(F)                                                                     \
  F(batch_overrides, "Triangle-strip batch overrides (MORB, Cata+); same count as\nMOBA.")        \
  F(tangents, "Tangent arrays (MOTA, Cata+); offset-based layout, kept\nopaque.")                 \
  F(shadow_batches, "Shadow batches (MOBS, Cata+).")
#define OSTREL_MOP_MEMBERS(F)                                          \
  F(ambient_color_override,                                           \
    "Ambient color override (MDAL, MoP+); a single color in\n"        \
    "practice, replacing the header ambient. Community notes\n"        \
    "date the chunk to WoD but mark that unverified; a 5.4.8\n"       \
    "corpus sweep found 421 MDAL chunks, while the sampled Cata\n"    \
    "and WotLK groups carry none.")
#define OSTREL_WOD_MEMBERS(F) \
  F(terrain_cut_planes, "Terrain-cutting planes (MOPL, WoD+); requires the\ncan_cut_terrain flag, at most 32.")
#define OSTREL_LEGION_MEMBERS(F)                                                                          \
  F(prepass_batches, "Prepass batches (MOPB, Legion+); undocumented 24-byte\nrecords, kept opaque.")     \
  F(spot_lights, "Spot lights (MOLS, Legion+); undocumented 56-byte records,\nkept opaque.")             \
  F(point_lights, "Point lights (MOLP, Legion+).")
// The first three lists are two-step lookups: the doodad set picks the entry, and the entry gives
// the window of lights. If spot_light_sets entry 1 holds offset 4 and count 3, doodad set 1 uses
// the MOLS records 4, 5 and 6.
#define OSTREL_81_MEMBERS(F)                                                                                   \
  F(spot_light_sets, "Spot-light sets (MLSS, 8.1+): (first, count) ranges into MOLS\nper doodad set.")       \
  F(point_light_sets, "Point-light sets (MLSP, 8.1+): (first, count) ranges into\nMOLP per doodad set.")     \
  F(point_light_anim_sets, "Point-light animation sets (MLSK, 8.1+): (first, count)\nranges into MOP2.")     \
  F(point_light_anims, "Animated point lights (MOP2, 8.1+).")
#define OSTREL_83_MEMBERS(F) F(particulate_refs, "Particulate volume references (MPVR, 8.3+) into the root's MPVD.")
// large_indices serves meshes whose vertex numbers pass 65535, the most a 16-bit index can hold.
// The other four index lists kept in the root file, so a group body alone cannot resolve them.
#define OSTREL_90_MEMBERS(F)                                                                                 \
  F(large_indices, "32-bit triangle vertex indices (MOVX, ~9.0+; the large-mesh\nMOVI replacement).")       \
  F(ambient_volume_refs, "Ambient volume references (MAVR, 9.0+) into the root's MAVD.")                    \
  F(box_volume_refs, "Box volume references (MBVR, 9.0+) into the root's MBVD.")                            \
  F(fog_volume_refs, "Fog volume references (MFVR, 9.0+) into the root's MFOG and\nMFED.")                  \
  F(new_light_refs, "New-light references (MNLR, 9.0+) into the root's MNLD.")
// query_faces is not indexed by the polygon number directly: with query_face_start 1000, polygon
// 1005 has its ground type at position 5.
#define OSTREL_100_MEMBERS(F)                                                                           \
  F(query_face_start,                                                                                  \
    "Query face start (MOGX, 10.0+): the base subtracted from a\npolygon index into MOQG. A single value " \
    "in practice.")                                                                                    \
  F(polys2, "Per-triangle material info v2 (MPY2, 10.0+; replaces MOPY).")                             \
  F(query_faces, "Per-polygon ground types (MOQG, 10.0+), indexed by polygon\nindex minus the MOGX base.")

// The fifteen members of every era, cut around the two layer lists.
#define OSTREL_BODY_MEMBERS_1(F)                                          \
  F(header, "The group header leading the MOGP payload.")                \
  F(polys, "Per-triangle material info (MOPY).")                         \
  F(indices, "Triangle vertex indices (MOVI), three per triangle.")      \
  F(vertices, "Vertices (MOVT).")                                        \
  F(normals, "Normals (MONR).")
// The three lists hold thirteen rows, and the two layer lists make up the fifteen. texcoords is
// bound between the first and second list, vertex_colors between the second and third, so moving a
// row to another list changes its place in the member order.
#define OSTREL_BODY_MEMBERS_2(F)                                          \
  F(batches, "Render batches (MOBA).")                                   \
  F(light_refs, "Light references into the root's MOLT (MOLR).")         \
  F(doodad_refs, "Doodad references into the root's MODD (MODR).")       \
  F(bsp_nodes, "Collision BSP nodes (MOBN).")                            \
  F(bsp_face_indices, "BSP face indices (MOBR).")
#define OSTREL_BODY_MEMBERS_3(F)                                                                   \
  F(vertex_colors2,                                                                               \
    "Second vertex-color-like weights (MOC2), used by the parallax\nand shader-23 materials.")     \
  F(liquid, "Liquid data (MLIQ): a vertex grid and tile-flag grid with a\nbase position and material id.") \
  F(trans_batch_indices, "Triangle-strip indices (MORI).")

constexpr const char* texcoords_doc =
    "Texture-coordinate sets (MOTV), up to four; the active count\n"
    "is driven by the group flags (has_two_motv, has_three_motv).\n"
    "Dragonflight groups ship a fourth set with no known flag\n"
    "(983 roots' groups in the 10.2.7 fleet client \u2014 e.g.\n"
    "Stormwind 8sw_portalroom01 group 2); it engages the\n"
    "fourth slot here. Binds as a list of the filled sets,\n"
    "by value.";
constexpr const char* vertex_colors_doc =
    "Vertex-color layers (MOCV), up to two; the active count is\n"
    "driven by the group flags (has_vertex_colors, has_two_mocv).\n"
    "Binds as a list of the filled layers, by value.";

// The rows are written against the mixin type, so one array serves each era that derives from the
// mixin. BodyRows connects it to a concrete body.
OSTREL_PY_ROWS(CataRows, detail::GroupBodyCata, OSTREL_CATA_MEMBERS)
OSTREL_PY_ROWS(MopRows, detail::GroupBodyMop, OSTREL_MOP_MEMBERS)
OSTREL_PY_ROWS(WodRows, detail::GroupBodyWod, OSTREL_WOD_MEMBERS)
OSTREL_PY_ROWS(LegionRows, detail::GroupBodyLegion, OSTREL_LEGION_MEMBERS)
OSTREL_PY_ROWS(Rows81, detail::GroupBody81, OSTREL_81_MEMBERS)
OSTREL_PY_ROWS(Rows83, detail::GroupBody83, OSTREL_83_MEMBERS)
OSTREL_PY_ROWS(Rows90, detail::GroupBody90, OSTREL_90_MEMBERS)
OSTREL_PY_ROWS(Rows100, detail::GroupBody100, OSTREL_100_MEMBERS)

template <ClientVersion V>
struct BodyRows {
  using R = detail::WMOGroupBody<V>;
  // Instantiated once per era, because &R::field names a member of a different class for each V
  // even where the field names agree.
  static constexpr quorlin::Member first[] = {OSTREL_BODY_MEMBERS_1(OSTREL_PY_ROW)};
  static constexpr quorlin::Member second[] = {OSTREL_BODY_MEMBERS_2(OSTREL_PY_ROW)};
  static constexpr quorlin::Member third[] = {OSTREL_BODY_MEMBERS_3(OSTREL_PY_ROW)};
  // Mixins first, in base order; a mixin the era lacks contributes nothing.
  static constexpr quorlin::MemberGroup mixins_and_first[] = {
      quorlin::group<R, detail::GroupBodyCata>(CataRows::rows),
      quorlin::group<R, detail::GroupBodyMop>(MopRows::rows),
      quorlin::group<R, detail::GroupBodyWod>(WodRows::rows),
      quorlin::group<R, detail::GroupBodyLegion>(LegionRows::rows),
      quorlin::group<R, detail::GroupBody81>(Rows81::rows),
      quorlin::group<R, detail::GroupBody83>(Rows83::rows),
      quorlin::group<R, detail::GroupBody90>(Rows90::rows),
      quorlin::group<R, detail::GroupBody100>(Rows100::rows),
      quorlin::group<R>(first)};
  // def_members takes groups, so even a single row array is wrapped. These two stay apart from
  // mixins_and_first because a layer list is bound before each of them.
  static constexpr quorlin::MemberGroup second_groups[] = {quorlin::group<R>(second)};
  static constexpr quorlin::MemberGroup third_groups[] = {quorlin::group<R>(third)};
};

template <ClientVersion V>
struct GroupRows {
  using R = detail::WMOGroup<V>;
  // mver is bound as a plain value, while body is bound as a view on the container inside the
  // group, so that edits made through group.body reach the group itself.
  static constexpr quorlin::Member rows[] = {
      quorlin::value<&R::mver>("mver", wmo_mver_doc),
      quorlin::view_set<&R::body>("body", "The MOGP container: group header and geometry.")};
};

// Creates the two classes without members and lets the handles go. The classes live on as module
// attributes, where define_era finds them again by the same names. Both family bases have to be
// registered before this runs.
template <ClientVersion V>
void create_era(nb::module_& m, const GroupEra& names) {
  nb::class_<detail::WMOGroupBody<V>, WMOGroupBodyBase>(m, names.body, body_era_doc);
  nb::class_<detail::WMOGroup<V>, WMOGroupBase>(m, names.group, group_era_doc);
}

template <ClientVersion V>
void define_era(nb::module_& m, const GroupEra& names) {
  using Body = detail::WMOGroupBody<V>;
  using Rows = BodyRows<V>;
  // names has to be the pair that create_era<V> was given. borrow does not compare the Python
  // class with Body, so a name from another era would attach these members to the wrong class.
  auto body = nb::borrow<nb::class_<Body>>(m.attr(names.body));
  quorlin::def_copy_protocol<Body>(body);
  define_entity_methods<Body>(body);
  // Each accessor is a plain function pointer used twice: def_layer_list reaches the field through
  // it, and require_members_bound receives it because no row stands for that field.
  constexpr auto texcoords = &quorlin::detail::address_of<&Body::texcoords>;
  constexpr auto vertex_colors = &quorlin::detail::address_of<&Body::vertex_colors>;
  quorlin::def_members(body, Rows::mixins_and_first);
  // Placed so that texcoords follows normals. Python receives a list made from the filled sets, so
  // appending to that list leaves the body as it was.
  def_layer_list<decltype(Body::texcoords)>(body, "texcoords", texcoords_doc, typeid(Body), texcoords);
  quorlin::def_members(body, Rows::second_groups);
  def_layer_list<decltype(Body::vertex_colors)>(body, "vertex_colors", vertex_colors_doc, typeid(Body),
                                                vertex_colors);
  quorlin::def_members(body, Rows::third_groups);
  // Takes the same three lists and two accessors that were bound above. Anything added to those
  // steps has to be added here too, or this call works from an incomplete account of what is
  // bound.
  require_members_bound<Body>(body, {Rows::mixins_and_first, Rows::second_groups, Rows::third_groups},
                              {texcoords, vertex_colors});

  using Group = detail::WMOGroup<V>;
  auto group = nb::borrow<nb::class_<Group>>(m.attr(names.group));
  quorlin::def_copy_protocol<Group>(group);
  define_entity_methods<Group>(group);
  quorlin::def_members(group, group_of<GroupRows<V>>);
  require_members_bound<Group>(group, {group_of<GroupRows<V>>});
}

using ostrel::formats::wmo::body_eras;
using ostrel::formats::wmo::group_eras;

// The group eras in era order, and what runs for each: a group and its body
// change at the same releases.
static_assert(std::ranges::equal(body_eras.eras, group_eras.eras));
// Step is a class template because C++ does not accept a function template as a template argument;
// CreateEra and DefineEra below wrap the two functions for this purpose.
template <template <ClientVersion> class Step>
void for_each_era(nb::module_& m) {
  // Walks body_eras and looks up the group name for the same V in group_eras, which relies on both
  // tables listing the same versions, as the assertion above enforces. The braced pair is a
  // temporary that lasts until run returns, so a step must not keep a reference to it.
  for_each_era_of<body_eras>(
      [&]<ClientVersion V>(const char* body) { Step<V>::run(m, {body, static_era_class_name<group_eras, V>}); });
}

template <ClientVersion V>
struct CreateEra {
  static void run(nb::module_& m, const GroupEra& names) { create_era<V>(m, names); }
};
template <ClientVersion V>
struct DefineEra {
  static void run(nb::module_& m, const GroupEra& names) { define_era<V>(m, names); }
};

}  // namespace wmo_group_module
}  // namespace

// The order is family bases, era classes, chunks submodule, members. nanobind needs a base
// registered before a class that derives from it, and members come last because their signatures
// name the era classes and chunk classes such as the header and the batches.
void register_wmo_group_module(nb::module_ m) {
  using namespace wmo_group_module;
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

  // The submodule is filled completely within this call, so the chunk classes are ready as member
  // types for the DefineEra walk.
  register_wmo_group_chunks(quorlin::create_submodule(m, "chunks"));

  quorlin::def_copy_protocol<WMOGroupBodyBase>(body_family);
  quorlin::def_copy_protocol<WMOGroupBase>(group_family);
  // A second walk over the same eras with the same names, which is how each class created above is
  // found again.
  for_each_era<DefineEra>(m);
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py

// The field lists belong to this unit alone.
#undef OSTREL_100_MEMBERS
#undef OSTREL_81_MEMBERS
#undef OSTREL_83_MEMBERS
#undef OSTREL_90_MEMBERS
#undef OSTREL_BODY_MEMBERS_1
#undef OSTREL_BODY_MEMBERS_2
#undef OSTREL_BODY_MEMBERS_3
#undef OSTREL_CATA_MEMBERS
#undef OSTREL_LEGION_MEMBERS
#undef OSTREL_MOP_MEMBERS
#undef OSTREL_WOD_MEMBERS
