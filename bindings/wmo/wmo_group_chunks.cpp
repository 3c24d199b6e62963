// formats.wmo.group.chunks: the records of WMO group files (the MOGP header,
// render batches, BSP nodes, group lights, liquid) and their flag enums.
#include <nanobind/nanobind.h>

#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/documented.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/module.h"
#include "bindings/wmo/wmo_members.h"
#include "bindings/wmo/wmo_registrars.h"
#include "formats/wmo/group_chunks.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wmo_group_chunks {

using namespace ostrel::formats::wmo::group::chunks;
using ostrel::versions::legion, ostrel::versions::shadowlands, ostrel::versions::vanilla;
using HeaderVanilla = detail::SMOGroupHeader<vanilla>;
using HeaderShadowlands = detail::SMOGroupHeader<shadowlands>;
using BatchVanilla = detail::SMOBatch<vanilla>;
using BatchLegion = detail::SMOBatch<legion>;

// Member lists, in record order: F(field, docstring). The registrar below
// walks them; a composite field is a view that copies on assignment.
#define OSTREL_SMOPOLY_FIELDS(F)                   \
  F(flags, "Triangle flags; PolyFlags bits.") \
  F(material_id, "Index into MOMT; 0xFF for collision-only faces.")
// The same two rows as SMOPoly, over the 16-bit fields of MPY2. The width leaves room for 0x100,
// the first bit past a byte. PolyFlags, as bound below, has no named member for that bit.
#define OSTREL_POLY2_FIELDS(F)                                                          \
  F(flags, "Triangle flags; PolyFlags bits, plus 0x100 for MOQG ground-type queries.") \
  F(material_id, "Index into MOMT.")
// An entry carries no batch number. It belongs to the MOBA batch at the same position, and its two
// values stand in for that batch's start and count when strips are drawn.
#define OSTREL_RENDER_BATCH_OVERRIDE_FIELDS(F)                         \
  F(start_index, "Replacement first-index into the MORI strips.") \
  F(index_count, "Replacement index count.")                      \
  F(padding, "Alignment padding; zero in client files.")
// Two things need a step before use. start 30 with count 12 means face 10 and 4 faces, both
// divided by 3. The material is material_id unless flags has 0x2: material 300 exceeds the 255
// that 8 bits can hold, so it goes in material_id_large with 0x2 set.
#define OSTREL_SHADOW_BATCH_FIELDS(F)                                   \
  F(material_id_large, "16-bit material id; used when flags has 0x2.") \
  F(start, "Start value; divided by 3 on use (a face index).")         \
  F(count, "Count value; divided by 3 on use (a face count).")         \
  F(flags, "Batch flags; 0x2: use material_id_large.")                 \
  F(material_id, "Index into MOMT (when it fits 8 bits).")
// One record serves both kinds of node, told apart by bit 0x4 of flags. A leaf's n_faces and
// face_start are a window into MOBR, not face numbers: n_faces 3 with face_start 40 means the MOBR
// entries 40, 41 and 42, which in turn give the faces.
#define OSTREL_BSP_NODE_FIELDS(F)                                \
  F(flags, "0-2: split axis, 0x4: leaf.")                       \
  F(neg_child, "Negative-side child node, -1 for none.")        \
  F(pos_child, "Positive-side child node, -1 for none.")        \
  F(n_faces, "Face count in MOBR (leaves).")                    \
  F(face_start, "First face index in MOBR.")                    \
  F(plane_dist, "Split plane distance from the model origin.")
#define OSTREL_POINT_LIGHT_FIELDS(F)                    \
  F(unknown_1, "Unknown; preserved for round-trip.")   \
  F(color, "Light color.")                             \
  F(position, "Position of the light.")                \
  F(intensity, "Intensity.")                           \
  F(atten_start, "Attenuation start distance.")        \
  F(atten_end, "Attenuation end distance.")            \
  F(unknown_2, "Unknown; only zeros observed.")        \
  F(unknown_3, "Unknown; preserved for round-trip.")   \
  F(unknown_4, "Unknown; possibly a color.")
// offset 4 with count 3 covers lights 4, 5 and 6, and count 0 covers none. The record does not say
// which chunk it indexes; that follows from the body member holding it: spot_light_sets,
// point_light_sets or point_light_anim_sets.
#define OSTREL_LIGHT_SET_FIELDS(F)                     \
  F(offset, "First light in the referenced chunk.")  \
  F(count, "Number of lights in the set.")
// Not an extension of the PointLight list: intensity comes after the two attenuation distances
// here and before them there, so the two cannot share their common rows and still keep record
// order.
#define OSTREL_POINT_LIGHT_ANIM_FIELDS(F)                                          \
  F(light_index, "Index of the light this animation belongs to.")                 \
  F(color, "Light color.")                                                        \
  F(position, "Position of the light.")                                           \
  F(atten_start, "Attenuation start distance.")                                   \
  F(atten_end, "Attenuation end distance.")                                       \
  F(intensity, "Intensity.")                                                      \
  F(rotation, "Euler rotation in radians.")                                       \
  F(flicker_intensity, "Flickering intensity.")                                   \
  F(flicker_speed, "Flickering speed.")                                           \
  F(flicker_mode, "0 = off, 1 = sine curve, 2 = noise curve, 3 = noise step.")    \
  F(light_texture_fdid, "FileDataID of the light cookie texture.")
#define OSTREL_MVERT_FIELDS(F)                                          \
  F(s, "Texture coordinate s (the water flow1/flow2 bytes).")          \
  F(t, "Texture coordinate t (the water flow1_pct/filler bytes).")     \
  F(height, "Liquid surface height, shared with the water reading.")
// For magma and slime the four one-byte rows hold two int16 values, low byte first: flow1 0x34 and
// flow2 0x12 read as s 0x1234 through as_magma(). Changing one of these bytes on such a vertex
// changes half of a texture coordinate.
#define OSTREL_LVERT_FIELDS(F)                                             \
  F(flow1, "Water: flow velocity 1. Magma/slime: low byte of int16 s.")   \
  F(flow2, "Water: flow velocity 2. Magma/slime: high byte of int16 s.")  \
  F(flow1_pct, "Water: flow-1 percentage. Magma/slime: low byte of int16 t.") \
  F(filler, "Water: filler. Magma/slime: high byte of int16 t.")          \
  F(height, "Liquid surface height at this vertex.")
// One byte packs three things: the legacy type in bits 0-5, fishable in bit 6 (0x40) and shared in
// bit 7 (0x80). So 0x44 is type 4 and fishable, and 0xC4 is the same tile also shared with an
// adjacent group.
#define OSTREL_LTILE_FIELDS(F) F(flags, "Packed liquid-type / fishable / shared flags.")
// The dimensions here determine the lengths of the two vectors below. A grid of 9 by 5 vertices
// has 8 by 4 tiles, so 45 vertices and 32 tile bytes; on disk that makes 30 + 45 * 8 + 32 = 422
// bytes.
#define OSTREL_LIQUID_FIELDS(F)                                                                          \
  F(verts_dim, "Vertex grid dimensions (xverts, yverts).")                                              \
  F(tiles_dim, "Tile grid dimensions (xtiles, ytiles); one less than the vertex dimensions in each axis.") \
  F(base_coords, "Grid origin in group space.")                                                         \
  F(material_id,                                                                                        \
    "Liquid material id: an MOMT index, or a LiquidType id when the root's use_liquid_type_dbc_id flag is set.")
// Kept apart from the plain fields because LiquidRows expands these two with a different row
// macro. Row-major means x runs fastest: in a grid 9 vertices wide, the vertex at x 2, y 3 has
// index 3 * 9 + 2 = 29.
#define OSTREL_LIQUID_VECTORS(F)                                              \
  F(vertices, "verts_dim.x * verts_dim.y liquid vertices, row-major.")      \
  F(tiles, "tiles_dim.x * tiles_dim.y tile flag bytes, row-major.")
// The rows both header layouts share; the part that differs comes after flags2 and is appended as
// a tail. portal_start and portal_count form a window into MOPR, so 10 and 3 mean the references
// 10, 11 and 12.
#define OSTREL_GROUP_HEADER_FIELDS(F)                                                                   \
  F(group_name, "Byte offset of the group name in MOGN.")                                              \
  F(descriptive_group_name, "Byte offset of the descriptive name in MOGN.")                            \
  F(flags, "Group flags; GroupFlags bits.")                                                            \
  F(bounding_box, "Group bounding box.")                                                               \
  F(portal_start, "First portal reference in MOPR.")                                                   \
  F(portal_count, "Portal reference count.")                                                           \
  F(trans_batch_count, "Transition batch count (MOBA prefix).")                                        \
  F(int_batch_count, "Interior batch count.")                                                          \
  F(ext_batch_count, "Exterior batch count.")                                                          \
  F(batch_type_d, "The fourth batch-count slot; unused by clients.")                                   \
  F(fog_ids, "Fog indices into MFOG.")                                                                 \
  F(group_liquid, "Group liquid type; interpretation depends on the root use_liquid_type_dbc_id flag.") \
  F(unique_id, "Foreign key into WMOAreaTable (m_WMOGroupID).")                                        \
  F(flags2, "Extended flags (Cataclysm+); GroupFlags2 bits.")
// The two tails describe the same place in the record, one unused field in the earlier layout and
// two split-group indices in the later one. This is what makes the header two C++ types with two
// row lists.
#define OSTREL_GROUP_HEADER_VANILLA_TAIL(F) F(unused, "Unused up to 9.1.5 (becomes the split-group indices in 9.2+).")
// How the first index reads depends on flags2: on a group marked is_split_group_parent it names
// the first child, on one marked is_split_group_child the parent. From the first child, the second
// index leads through the siblings.
#define OSTREL_GROUP_HEADER_SHADOWLANDS_TAIL(F)                                                     \
  F(parent_or_first_child_split_group_index, "Parent split group, or the first child (9.2+ split groups).") \
  F(next_split_child_group_index, "Next sibling in the split-group chain.")
// The middle of both batch layouts, cut out because what precedes it differs. count is in indices,
// so start_index 300 with count 36 covers MOVI entries 300 to 335, which is 12 triangles.
// max_index belongs to its range: 100 to 149 is 50 vertices.
#define OSTREL_BATCH_COMMON_FIELDS(F)            \
  F(start_index, "First face index in MOVI.")  \
  F(count, "Number of MOVI indices.")          \
  F(min_index, "First vertex used in MOVT.")   \
  F(max_index, "Last vertex used, inclusive.")
// The culling box takes up the front of the record in this layout; the Legion list below has
// material_id_large there and no box. Handing F on to the common list in the middle keeps the rows
// in record order.
#define OSTREL_BATCH_VANILLA_FIELDS(F)                                    \
  F(box_min, "Culling box minimum corner (rounded vertex bounds).")      \
  F(box_max, "Culling box maximum corner.")                              \
  OSTREL_BATCH_COMMON_FIELDS(F)                                          \
  F(flags, "Batch flags.")                                               \
  F(material_id, "Index into MOMT.")
// With 0x2 in flags the material comes from material_id_large, otherwise from material_id, so
// moving a batch to a material above 255 takes a change to both the large field and the flag.
#define OSTREL_BATCH_LEGION_FIELDS(F)                                     \
  F(material_id_large, "16-bit material id; used when flags has 0x2.")   \
  OSTREL_BATCH_COMMON_FIELDS(F)                                          \
  F(flags, "Batch flags; 0x2: use material_id_large.")                   \
  F(material_id, "Index into MOMT (when it fits 8 bits).")

// Each line makes a Rows type from a record type and its field list, and define_record takes that
// type in the registrar. A field name that the record lacks stops the build, since the row refers
// to the member itself.
OSTREL_PY_ROWS(PolyRows, SMOPoly, OSTREL_SMOPOLY_FIELDS)
OSTREL_PY_ROWS(Poly2Rows, Poly2, OSTREL_POLY2_FIELDS)
OSTREL_PY_ROWS(OverrideRows, RenderBatchOverride, OSTREL_RENDER_BATCH_OVERRIDE_FIELDS)
OSTREL_PY_ROWS(ShadowBatchRows, ShadowBatch, OSTREL_SHADOW_BATCH_FIELDS)
OSTREL_PY_ROWS(BspNodeRows, CAaBspNode, OSTREL_BSP_NODE_FIELDS)
OSTREL_PY_ROWS(PointLightRows, PointLight, OSTREL_POINT_LIGHT_FIELDS)
OSTREL_PY_ROWS(LightSetRows, LightSet, OSTREL_LIGHT_SET_FIELDS)
OSTREL_PY_ROWS(PointLightAnimRows, PointLightAnim, OSTREL_POINT_LIGHT_ANIM_FIELDS)
OSTREL_PY_ROWS(MVertRows, SMOMVert, OSTREL_MVERT_FIELDS)
OSTREL_PY_ROWS(LVertRows, SMOLVert, OSTREL_LVERT_FIELDS)
OSTREL_PY_ROWS(LTileRows, SMOLTile, OSTREL_LTILE_FIELDS)
OSTREL_PY_ROWS(BatchVanillaRows, BatchVanilla, OSTREL_BATCH_VANILLA_FIELDS)
OSTREL_PY_ROWS(BatchLegionRows, BatchLegion, OSTREL_BATCH_LEGION_FIELDS)
#define OSTREL_GROUP_HEADER_VANILLA(F) OSTREL_GROUP_HEADER_FIELDS(F) OSTREL_GROUP_HEADER_VANILLA_TAIL(F)
#define OSTREL_GROUP_HEADER_SHADOWLANDS(F) OSTREL_GROUP_HEADER_FIELDS(F) OSTREL_GROUP_HEADER_SHADOWLANDS_TAIL(F)
OSTREL_PY_ROWS(HeaderVanillaRows, HeaderVanilla, OSTREL_GROUP_HEADER_VANILLA)
OSTREL_PY_ROWS(HeaderShadowlandsRows, HeaderShadowlands, OSTREL_GROUP_HEADER_SHADOWLANDS)

// The liquid takes its two sequences as constructor arguments although
// they cannot be rebound, and reports whether it has anything to write.
struct LiquidRows {
  using R = MLIQData;
// Makes the rows for the two sequences. Each expansion ends in a comma so that rows can follow one
// another in the array below, and R has to be in scope where the macro is used.
#define OSTREL_PY_VIEW_ARG(field, doc) quorlin::view_arg<&R::field>(#field, doc),
  // Three kinds of row share the array: ordinary fields, the two view arguments, and empty, which
  // is computed through R::empty instead of being stored. empty closes the list that the macros
  // leave ending in a comma.
  static constexpr quorlin::Member rows[] = {
      OSTREL_LIQUID_FIELDS(OSTREL_PY_ROW) OSTREL_LIQUID_VECTORS(OSTREL_PY_VIEW_ARG)
          quorlin::computed<&R::empty>("empty", "Whether this group carries no liquid grid.")};
#undef OSTREL_PY_VIEW_ARG
};

// The lambda behind as_magma returns by value, so Python gets a separate SMOMVert: editing it
// leaves the vertex as it was until it is handed back through set_magma. Neither lambda looks at
// the liquid type, which a single vertex does not know.
void define_liquid_vertex_methods(nb::class_<SMOLVert>& cls) {
  quorlin::def_documented(
      cls, "as_magma", [](nb::handle self) { return quorlin::method_self<SMOLVert>(self).as_magma(); },
      {"Reinterpret this vertex under the magma/slime reading (int16 s, t texcoords). A pure byte "
       "reinterpretation; use it only when the group's liquid type is magma or slime."});
  // Static, because the documentation entry below refers to the array by pointer and a local array
  // would end with this function. The 1 passed beside it is the array's length and has to grow
  // with it if an argument is added.
  static const quorlin::ArgDoc magma_arg[] = {{"magma", nullptr}};
  quorlin::def_documented(
      cls, "set_magma",
      [](nb::handle self, const SMOMVert& magma) { quorlin::method_self<SMOLVert>(self).set_magma(magma); },
      {"Overwrite this vertex's bytes from a magma/slime reading.", magma_arg, 1}, nb::arg("magma"));
}

// One enum covers the flags of both triangle records. Each row pairs a Python name with its
// enumerator by hand, so the two spellings have to be kept alike.
void make_poly_flags(nb::module_& m) {
  quorlin::make_enum<PolyFlags>(
      m, "PolyFlags", "Per-triangle flag bits (MOPY and MPY2).",
      {{"transition", PolyFlags::transition, "A transition face, blending exterior and interior lighting."},
       {"no_cam_collide", PolyFlags::no_cam_collide, "The camera does not collide with this face."},
       {"detail", PolyFlags::detail, "A detail face."},
       {"collision", PolyFlags::collision, "Collision-only (also turns off water ripples)."},
       {"hint", PolyFlags::hint, "A hint face."},
       {"render", PolyFlags::render, "A rendered face."},
       {"cull_objects", PolyFlags::cull_objects, "Enables game-object culling against this face."},
       {"collide_hit", PolyFlags::collide_hit, "Collides with projectiles/hit tests."}});
}

void make_group_flags(nb::module_& m) {
  using F = GroupFlags;
  // One list serves all client versions, so a bit whose use changed carries both readings in its
  // text, as lod does. Which reading applies depends on the version of the file, and the enum
  // value does not carry that.
  quorlin::make_enum<F>(
      m, "GroupFlags", "Group flag bits (MOGP and MOGI flags).",
      {{"has_bsp", F::has_bsp, "Has a collision BSP tree (MOBN/MOBR)."},
       {"has_light_map", F::has_light_map, "Has a light map (v14 legacy; unused since vanilla)."},
       {"has_vertex_colors", F::has_vertex_colors, "Has vertex colors (MOCV)."},
       {"exterior", F::exterior, "Outdoor group (SMOGroup::EXTERIOR)."},
       {"exterior_lit", F::exterior_lit, "Use exterior lighting; no local diffuse."},
       {"unreachable", F::unreachable, "Unreachable (SMOGroup::UNREACHABLE)."},
       {"show_exterior_sky", F::show_exterior_sky, "Show the exterior sky inside this interior group."},
       {"has_lights", F::has_lights, "Has light references (MOLR)."},
       {"lod", F::lod, "Legion+: an LOD group. Pre-Cata: marked the unused MPB* chunks."},
       {"has_doodads", F::has_doodads, "Has doodad references (MODR)."},
       {"has_liquid", F::has_liquid, "Has liquid (MLIQ), or an implicitly full volume."},
       {"interior", F::interior, "Indoor group (SMOGroup::INTERIOR)."},
       {"query_mount_allowed", F::query_mount_allowed, "Pre-WotLK: whether mount queries are allowed."},
       {"always_draw", F::always_draw, "Always draw (clears exterior after group creation)."},
       {"has_triangle_strips", F::has_triangle_strips, "Has triangle-strip data (MORI/MORB)."},
       {"show_skybox", F::show_skybox, "Show the skybox; unset automatically when MOSB is absent."},
       {"ocean", F::ocean, "The liquid is ocean, not water (LiquidType handling)."},
       {"mount_allowed", F::mount_allowed, "Mounting is allowed in this group."},
       {"has_two_mocv", F::has_two_mocv, "Has a second MOCV layer; only its alpha is used."},
       {"has_two_motv", F::has_two_motv, "Has two MOTV texcoord sets (SMOGroup::TVERTS2)."},
       {"antiportal", F::antiportal, "An antiportal occluder group (SMOGroup::ANTIPORTAL)."},
       {"exterior_cull", F::exterior_cull, "Exterior culling (SMOGroup::EXTERIOR_CULL, Legion+)."},
       {"has_three_motv", F::has_three_motv, "Has three MOTV texcoord sets, e.g. for shader 18."}});
}

void make_group_flags2(nb::module_& m) {
  using F = GroupFlags2;
  // A separate enum because flags2 is a separate field: testing one of these members against flags
  // would look at an unrelated bit.
  quorlin::make_enum<F>(m, "GroupFlags2", "Extended group flag bits (MOGP.flags2 and MGI2).",
                        {{"can_cut_terrain", F::can_cut_terrain, "Has terrain-cutting portal planes (MOPL, WoD+)."},
                         {"is_split_group_parent", F::is_split_group_parent, "Parent of a split group (9.2+)."},
                         {"is_split_group_child", F::is_split_group_child, "Child of a split group (9.2+)."},
                         {"attachment_mesh", F::attachment_mesh, "An attachment mesh (9.2 - 11.0)."}});
}

}  // namespace wmo_group_chunks
}  // namespace

// Works in two passes: the classes and enums are created without members, then members are
// attached through the handles kept in local variables. nanobind writes class names into a
// signature when the function is defined, so a type not yet registered would appear there under
// its C++ name. A new record needs an entry in both passes.
void register_wmo_group_chunks(nb::module_ m) {
  using namespace wmo_group_chunks;
  quorlin::set_doc(m,
                   "WMO group-file chunk binary structs (the MOGP header, render batches, BSP nodes, group "
                   "lights) and their flag enums.");

  // Every class and enum first, in creation order, so that members defined
  // below find the classes they name.
  make_poly_flags(m);
  nb::class_<SMOPoly> poly(m, "SMOPoly", "Per-triangle material info (MOPY).");
  nb::class_<Poly2> poly2(m, "Poly2",
                          "Per-triangle material info v2 (MPY2, 10.0+): the MOPY replacement with\n"
                          "16-bit fields for multiple-material support.");
  // The base is registered ahead of the concrete batch classes further down, since nanobind looks
  // up the base when a derived class is created.
  nb::class_<WMOBatchBase> batch(m, "WMOBatch",
                                 "A MOBA render batch, abstract over the client version. Construct a concrete "
                                 "version with WMOBatch.for_version(expansion).");
  nb::class_<RenderBatchOverride> override_(
      m, "RenderBatchOverride",
      "One MORB entry (Cata+): a triangle-strip override of the matching MOBA\n"
      "batch's start and count. Same count as MOBA; ignored unless the client\n"
      "renders strips.");
  nb::class_<ShadowBatch> shadow(
      m, "ShadowBatch", "One MOBS shadow batch (Cata+): the shadow-pass counterpart of a MOBA render batch.");
  nb::class_<CAaBspNode> bsp(
      m, "CAaBspNode", "One MOBN BSP node for collision: a split plane or a leaf referencing faces through MOBR.");
  make_group_flags(m);
  make_group_flags2(m);
  nb::class_<WMOGroupHeaderBase> header(m, "WMOGroupHeader",
                                        "A MOGP group header, abstract over the client version. Construct a "
                                        "concrete version with WMOGroupHeader.for_version(expansion).");
  nb::class_<PointLight> point_light(m, "PointLight", "One MOLP point light (Legion+).");
  nb::class_<LightSet> light_set(
      m, "LightSet",
      "One light-set range (8.1+): a (first, count) window into the group's\n"
      "spot lights (MLSS -> MOLS), point lights (MLSP -> MOLP) or point-light\n"
      "animations (MLSK -> MOP2).");
  nb::class_<PointLightAnim> point_light_anim(
      m, "PointLightAnim",
      "One MOP2 entry (8.1+): an animated point light with flicker and light-cookie texture data.");
  nb::class_<SMOMVert> mvert(m, "SMOMVert",
                             "The magma/slime reading of an MLIQ vertex (8 bytes): two int16 texture\n"
                             "coordinates sharing the layout with the water reading (SMOLVert). Obtain\n"
                             "one with SMOLVert.as_magma(); which reading is correct is set by the\n"
                             "group's liquid type, not stored per vertex.");
  nb::class_<SMOLVert> lvert(m, "SMOLVert",
                             "One MLIQ liquid vertex (8 bytes). The byte layout is fixed but its\n"
                             "interpretation depends on the group's liquid type: water/ocean read the\n"
                             "named flow fields; magma/slime reinterpret the first four bytes as two\n"
                             "int16 texture coordinates (s, t) \u2014 use as_magma()/set_magma() for that\n"
                             "reading. Both are 8 bytes, so round-trip is layout-agnostic \u2014 pick the\n"
                             "reading from the group's liquid type.");
  nb::class_<SMOLTile> tile(m, "SMOLTile",
                            "One MLIQ tile flag byte: bits 0-5 the legacy liquid type, bit 6 fishable, bit 7 "
                            "shared with an adjacent group.");
  nb::class_<MLIQData> liquid(m, "MLIQData",
                              "Structured MLIQ liquid data: a vertex grid and a tile-flag grid with a\n"
                              "base position and material id. The on-disk header is 30 bytes (the\n"
                              "uint16 material id sits directly after a 12-byte vector, so the header\n"
                              "is read field-by-field, not memcpy'd) followed by verts_dim.x*verts_dim.y\n"
                              "vertices and tiles_dim.x*tiles_dim.y tile bytes.");
  // Naming the base as second template argument makes the concrete class a Python subclass, so an
  // isinstance check against WMOGroupHeader holds for both layouts.
  nb::class_<HeaderVanilla, WMOGroupHeaderBase> header_vanilla(
      m, "WMOGroupHeaderVanillaToBfa",
      "The MOGP group header: names, flags, bounds, portal and batch ranges, fog and liquid.");
  nb::class_<HeaderShadowlands, WMOGroupHeaderBase> header_shadowlands(
      m, "WMOGroupHeaderShadowlandsPlus",
      "The MOGP group header: names, flags, bounds, portal and batch ranges, fog, liquid and split-group links "
      "(9.2+).");
  nb::class_<BatchVanilla, WMOBatchBase> batch_vanilla(
      m, "WMOBatchVanillaToWod",
      "One MOBA render batch: an index range sharing one material, with its low-resolution culling box.");
  nb::class_<BatchLegion, WMOBatchBase> batch_legion(
      m, "WMOBatchLegionPlus",
      "One MOBA render batch: an index range sharing one material (Legion+ layout with the 16-bit material "
      "id).");

  // Members, in record order.
  define_record<PolyRows>(poly, Init::keyword);
  define_record<Poly2Rows>(poly2, Init::keyword);
  // The base gets copying but no rows, because the fields have their places in the concrete
  // layouts. An object handled as a WMOBatch still offers the fields of its actual class.
  quorlin::def_copy_protocol<WMOBatchBase>(batch);
  define_record<OverrideRows>(override_, Init::keyword);
  define_record<ShadowBatchRows>(shadow, Init::default_only);
  define_record<BspNodeRows>(bsp, Init::keyword);
  quorlin::def_copy_protocol<WMOGroupHeaderBase>(header);
  define_record<PointLightRows>(point_light, Init::keyword);
  define_record<LightSetRows>(light_set, Init::keyword);
  define_record<PointLightAnimRows>(point_light_anim, Init::default_only);
  define_record<MVertRows>(mvert, Init::keyword);
  define_record<LVertRows>(lvert, Init::keyword);
  // Comes after both vertex classes exist, so that the signatures of as_magma and set_magma can
  // name SMOMVert.
  define_liquid_vertex_methods(lvert);
  define_record<LTileRows>(tile, Init::keyword);
  // The one record here defined with keyword_required. Its sequences cannot be rebound later, so
  // the grid is given when the object is made.
  define_record<LiquidRows>(liquid, Init::keyword_required);
  // The concrete classes take their full row lists, common fields included, since the base
  // contributes none.
  define_record<HeaderVanillaRows>(header_vanilla, Init::default_only);
  define_record<HeaderShadowlandsRows>(header_shadowlands, Init::default_only);
  define_record<BatchVanillaRows>(batch_vanilla, Init::default_only);
  define_record<BatchLegionRows>(batch_legion, Init::default_only);

  // Runs last, when no class, enum or member is still to be added to the module.
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py

// The field lists belong to this unit alone.
#undef OSTREL_BATCH_COMMON_FIELDS
#undef OSTREL_BATCH_LEGION_FIELDS
#undef OSTREL_BATCH_VANILLA_FIELDS
#undef OSTREL_BSP_NODE_FIELDS
#undef OSTREL_GROUP_HEADER_FIELDS
#undef OSTREL_GROUP_HEADER_SHADOWLANDS
#undef OSTREL_GROUP_HEADER_SHADOWLANDS_TAIL
#undef OSTREL_GROUP_HEADER_VANILLA
#undef OSTREL_GROUP_HEADER_VANILLA_TAIL
#undef OSTREL_LIGHT_SET_FIELDS
#undef OSTREL_LIQUID_FIELDS
#undef OSTREL_LIQUID_VECTORS
#undef OSTREL_LTILE_FIELDS
#undef OSTREL_LVERT_FIELDS
#undef OSTREL_MVERT_FIELDS
#undef OSTREL_POINT_LIGHT_ANIM_FIELDS
#undef OSTREL_POINT_LIGHT_FIELDS
#undef OSTREL_POLY2_FIELDS
#undef OSTREL_PY_VIEW_ARG
#undef OSTREL_RENDER_BATCH_OVERRIDE_FIELDS
#undef OSTREL_SHADOW_BATCH_FIELDS
#undef OSTREL_SMOPOLY_FIELDS
