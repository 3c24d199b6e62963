// formats.wdl: the low-resolution heightmap of every era and its chunk records.
#include <nanobind/nanobind.h>

#include "bindings/ostrel_py/bound_members.h"
#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"
#include "bindings/terrain/terrain_binding.h"
#include "formats/wdl/wdl.h"
#include "formats/wdl/wdl_eras.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wdl_module {

using namespace ostrel::formats::wdl::chunks;
using ostrel::ClientVersion;
using ostrel::formats::wdl::WDLBase;
using ostrel::formats::wdl::detail::WDL;
using ostrel::formats::wdl::detail::WdlBfA;
using ostrel::formats::wdl::detail::WdlLegion;
using ostrel::formats::wdl::detail::WdlPreLegion;
using ostrel::formats::wdl::detail::WdlSL;
using ostrel::formats::wdl::detail::WdlTbc;
using ostrel::formats::wdl::detail::WdlTww;
using quorlin::group;
using quorlin::Member;
using quorlin::MemberGroup;
using quorlin::value;
using quorlin::view;
using quorlin::view_set;

// Rows are grouped by the slice that declares the field, here WdlPreLegion, and not by the
// concrete class. The field is named by member pointer and so checked at compile time, while the
// string beside it is the Python name; renaming one does not rename the other.
constexpr Member pre_legion_rows[] = {
    view_set<&WdlPreLegion::occlusion_meshes>(
        "occlusion_meshes",
        "Per-tile occlusion mesh vertices (MAOC, pre-Legion; optional\n"
        "and absent from every surveyed file), one record per\n"
        "occurrence, kept opaque. Follows its tile's heightmap in the\n"
        "stream."),
};
// Masks pair with heightmaps by position alone. With three heightmaps the list may hold 0 or 3
// masks, and inserting a heightmap at index 1 means inserting a mask at index 1 too, or the later
// masks drift onto the wrong tiles.
constexpr Member tbc_rows[] = {
    view<&WdlTbc::holes>("holes",
                         "Per-tile hole masks (MAHO, TBC+): the i-th mask belongs to\n"
                         "the i-th heightmap. Blizzard writes one per tile even when\n"
                         "all zero; hole masks are all-or-nothing \u2014 leave the list\n"
                         "empty or give every heightmap its mask.\n"
                         "(The public format documentation dates MAHO to WotLK, but\n"
                         "1.12.1 files carry none and every 2.4.3 file pairs one MAHO\n"
                         "with each MARE, so TBC is the first era with the chunk.)"),
};
// Two kinds of pairing meet here. The placement and extent lists are parallel, so an entry added
// to one needs the same edit at the same index in the other. Ocean masks are sparse:
// ocean_masks[0] may belong to heightmaps[2], and a mask's index says nothing of its tile.
constexpr Member legion_rows[] = {
    view<&WdlLegion::lod_doodads>("lod_doodads",
                                  "Low-resolution M2 placements (MLDD, Legion+), drawn instead\n"
                                  "of the far-away real models; name_id is always a\n"
                                  "FileDataID here."),
    view<&WdlLegion::lod_doodad_extents>("lod_doodad_extents",
                                         "Visibility extents for the M2 placements (MLDX, Legion+);\n"
                                         "same count and order as lod_doodads."),
    view<&WdlLegion::lod_map_objects>("lod_map_objects",
                                      "Low-resolution WMO placements (MLMD, Legion+); sorted by\n"
                                      "their extent radius, largest first, in shipped files."),
    view<&WdlLegion::lod_map_object_extents>("lod_map_object_extents",
                                             "Visibility extents for the WMO placements (MLMX, Legion+);\n"
                                             "same count and order as lod_map_objects."),
    view<&WdlLegion::ocean_masks>("ocean_masks",
                                  "Sparse per-tile ocean masks (MAOE, Legion+), emitted between\n"
                                  "a tile's heightmap and its hole mask \u2014 only SOME tiles have\n"
                                  "one, so use ocean_mask_tiles() for the mask -> heightmap\n"
                                  "pairing."),
};
// Both lists extend pairings begun in legion_rows. In a BfA file one M2 placement spans
// lod_doodads, lod_doodad_extents and lod_doodad_fades, and one WMO placement spans
// lod_map_objects, lod_map_object_extents and mlmb, so deleting a placement means deleting the
// same index from three lists.
constexpr Member bfa_rows[] = {
    view<&WdlBfA::lod_doodad_fades>("lod_doodad_fades",
                                    "Fade-distance ranges for the M2 placements (MLDF, BfA);\n"
                                    "same count and order as lod_doodads.\n"
                                    "The public format documentation does not describe the chunk;\n"
                                    "its layout and its first appearance in BfA (not Shadowlands)\n"
                                    "come from a survey of every 8.3.7 WDL that carries it."),
    view<&WdlBfA::mlmb>("mlmb",
                        "One byte per WMO placement (MLMB, BfA; same count and\n"
                        "order as lod_map_objects \u2014 the ADT twin pairs with\n"
                        "MODF in _obj0 and MLMD in _obj1). Semantics unknown;\n"
                        "the 8.3.7 fleet survey (1300+ instances) shows an\n"
                        "enum-like value set (0x19/0x20/0x26/0x33/0x40/0x46/\n"
                        "0x80) that clusters per map, varies per instance of\n"
                        "the same asset, and does not correlate with the\n"
                        "placement radius; 0x80 co-occurs with other values on\n"
                        "the same asset like an override state."),
};
// The scene lists are held together by indices: a scene gives a start and count into the
// conditions and into the objects, and an object may point on into the params. Inserting or
// removing a record in the middle shifts the later ones, so the indices that refer to them must be
// adjusted.
constexpr Member sl_rows[] = {
    view<&WdlSL::mldl>("mldl",
                       "MLDL (9.x+): per-lod_doodads values, engaged by placement\n"
                       "flag 0x8 (as the ADT chunk of the same name)."),
    view_set<&WdlSL::mldb>("mldb", "MLDB (9.x+, undocumented); preserved opaque."),
    view<&WdlSL::sky_scenes>("sky_scenes", "Sky scenes (MSSN, Shadowlands+)."),
    view<&WdlSL::sky_scene_conditions>(
        "sky_scene_conditions",
        "Sky-scene conditions (MSSC, Shadowlands+), ranged by the scenes' condition_index/count."),
    view<&WdlSL::sky_scene_objects>("sky_scene_objects",
                                    "Sky-scene objects (MSSO, Shadowlands+), ranged by the scenes' object_index/count."),
    view<&WdlSL::sky_scene_object_params>("sky_scene_object_params",
                                          "Sky-scene object params (MSSF); the public format\n"
                                          "documentation dates the chunk to Dragonflight, but 9.2.7 files\n"
                                          "carry it. Referenced by the objects' params_index."),
};
// One more hop from the objects: sky_scene_objects[i] goes with scene_living_indices[i], whose
// value selects an entry of scene_living_defs. Changing the number of objects therefore changes
// how many indices are needed.
constexpr Member tww_rows[] = {
    view<&WdlTww::scene_living_defs>("scene_living_defs", "Scene-living definitions (MSLD, The War Within+)."),
    view<&WdlTww::scene_living_indices>(
        "scene_living_indices",
        "Scene-living indices (MSLI, The War Within+): one MSLD index per sky-scene object."),
};

// These fields belong to WDL<V> itself, a different class for each V, so the table must be a
// template; the slice tables above name plain types and are shared by the eras. In tile_offsets,
// tile y=2, x=5 is slot 2*64+5 = 133, and its heightmap's ordinal is the number of nonzero slots
// before 133.
template <ClientVersion V>
constexpr Member own_rows[] = {
    value<&WDL<V>::mver>("mver", "The WDL format version; 18 for every supported client."),
    view_set<&WDL<V>::wmo_filenames>("wmo_filenames",
                                     "WMO silhouette filenames (MWMO): zero-terminated strings,\n"
                                     "referenced by offset. Every pre-Legion file carries the\n"
                                     "chunk (often empty); Legion+ terrain maps replace the\n"
                                     "object set with the MLDD/MLMD placements, but WMO-only\n"
                                     "maps keep shipping it."),
    view<&WDL<V>::wmo_filename_offsets>("wmo_filename_offsets", "MWMO filename start offsets (MWID), one per name."),
    view<&WDL<V>::wmo_placements>(
        "wmo_placements",
        "WMO silhouette placements (MODF), one per MWMO name; the same 64-byte record the WDT and ADT use."),
    view<&WDL<V>::tile_offsets>("tile_offsets",
                                "The tile offset table (MAOF): 64 x 64 absolute file offsets\n"
                                "in row-major order (y outer, x inner), 0 for absent tiles.\n"
                                "The offset VALUES are derived \u2014 every write restamps them\n"
                                "from the finished layout \u2014 so only the nonzero pattern is\n"
                                "authored: the i-th nonzero slot owns the i-th heightmap."),
    view<&WDL<V>::heightmaps>("heightmaps",
                              "The per-tile heightmaps (MARE), one per nonzero tile_offsets\n"
                              "slot, in row-major slot order."),
};

// Joins the slice tables with the class's own rows for one V. The same groups are listed whatever
// V is; group receives both the concrete class and the slice, so no era test is written here. A
// new slice needs its rows and an entry in this table.
template <ClientVersion V>
constexpr MemberGroup era_groups[] = {
    group<WDL<V>, WdlPreLegion>(pre_legion_rows), group<WDL<V>, WdlTbc>(tbc_rows),
    group<WDL<V>, WdlLegion>(legion_rows),         group<WDL<V>, WdlBfA>(bfa_rows),
    group<WDL<V>, WdlSL>(sl_rows),                 group<WDL<V>, WdlTww>(tww_rows),
    group<WDL<V>>(own_rows<V>),
};

constexpr const char* family_doc =
    "A map's low-resolution heightmap file, abstract over the client\n"
    "version \u2014 the background mountain silhouettes. Construct the concrete\n"
    "version with WDL.for_version(expansion), then read()/write(); the\n"
    "per-version WDL* classes are subclasses.";
// Shared by all the concrete WDL classes, so the wording has to hold for every V and not just for
// the newest one.
constexpr const char* era_doc =
    "A map's low-resolution heightmap file for one client version: the\n"
    "64x64 tile offset table, one 17x17+16x16 int16 heightmap (and hole\n"
    "mask) per present tile, the low-resolution object placements of the\n"
    "era, and the Shadowlands+ sky scenes. Tile chunks pair by ordinal \u2014\n"
    "the i-th heightmap belongs to the i-th nonzero tile_offsets slot\n"
    "(row-major); the offsets themselves are recomputed on every write,\n"
    "so only the nonzero pattern is authored data. An instance read from\n"
    "a client file rewrites byte-for-byte until modified.";

// Adds the methods and members to one concrete class that create_era_classes has already made. V
// is deduced from the class_ argument, so the caller need not name it.
template <ClientVersion V>
void fill_era(nb::class_<WDL<V>, WDLBase>& cls) {
  quorlin::def_copy_protocol<WDL<V>>(cls);
  def_read_method<WDL<V>>("read", cls);
  def_write_method<WDL<V>>(cls);
  def_validate_methods<WDL<V>>(cls);
  quorlin::def_members(cls, era_groups<V>);
  // Takes the same table as def_members, so the two calls work from one list of fields. A field
  // added to WDL<V> or to a slice should get its row in these tables.
  require_members_bound<WDL<V>>(cls, {era_groups<V>});
  // Static, so the buffer behind c_str() lives until the program ends and not just to the end of
  // this call. As fill_era is a template, each V has its own string, composed the first time its
  // instance runs.
  static const std::string doc = quorlin::compose_docstring(
      {"The heightmap ordinal each ocean mask belongs to (parallel\n"
       "to ocean_masks), derived from the read file's chunk\n"
       "interleave. Empty when there are no ocean masks.",
       nullptr, 0, "one heightmap ordinal per ocean mask"});
  // Bound as a method since the pairing is derived and has no row in the tables. The lambda takes
  // a bare handle, which method_self<WDL<V>> turns into the C++ object. A result of [0, 2] would
  // mean that ocean_masks[1] lies on heightmaps[2].
  cls.def(
      "ocean_mask_tiles", [](nb::handle self) { return quorlin::method_self<WDL<V>>(self).ocean_mask_tiles(); },
      doc.c_str());
}

// ---- formats.wdl.chunks -------------------------------------------------

constexpr Member lod_map_obj_def_rows[] = {
    value<&LodMapObjDef::name_id>("name_id", "The WMO FileDataID."),
    value<&LodMapObjDef::unique_id>("unique_id",
                                    "Unique instance id across the whole map; matches the full-resolution ADT placement."),
    view_set<&LodMapObjDef::position>("position", "Position, in the map's placement coordinate system."),
    view_set<&LodMapObjDef::rotation>("rotation", "Rotation as Euler angles, degrees."),
    value<&LodMapObjDef::flags>("flags", "Flags; MapObjDefFlags bits."),
    value<&LodMapObjDef::doodad_set>("doodad_set", "The WMO doodad set shown by this instance."),
    value<&LodMapObjDef::name_set>("name_set", "The WMO name set."),
    value<&LodMapObjDef::scale>("scale", "Scale, 1024 = 1.0."),
};
constexpr Member lod_extent_rows[] = {
    view_set<&LodExtent::bounds>("bounds", "The transformed model's bounding box."),
    value<&LodExtent::radius>("radius", "The visibility radius."),
};
constexpr Member lod_doodad_fade_rows[] = {
    value<&LodDoodadFade::fade_start>("fade_start", "The distance the fade starts at."),
    value<&LodDoodadFade::fade_end>("fade_end", "The distance the fade ends at."),
};
// Shared by the rows whose meaning is not known. Names such as unk_4 are Python attribute names,
// so giving one a real name changes the interface that scripts see.
constexpr const char* unknown = "Unknown.";
// An index and its count describe a range: condition_index 4 with condition_count 3 covers MSSC
// records 4, 5 and 6, and a count of 0 covers none. The object pair works likewise on MSSO.
constexpr Member sky_scene_rows[] = {
    value<&SkyScene::sky_scene_id>("sky_scene_id", "Foreign key into SkySceneXPlayerCondition (SkySceneID)."),
    value<&SkyScene::unk_1>("unk_1", "Unknown; possibly the SkySceneXPlayerCondition record count."),
    value<&SkyScene::condition_index>("condition_index", "First condition record in MSSC."),
    value<&SkyScene::condition_count>("condition_count", "Condition record count."),
    value<&SkyScene::object_index>("object_index", "First object record in MSSO."),
    value<&SkyScene::object_count>("object_count", "Object record count."),
    value<&SkyScene::unk_4>("unk_4", unknown),
    value<&SkyScene::unk_5>("unk_5", unknown),
    value<&SkyScene::unk_6>("unk_6", unknown),
    value<&SkyScene::unk_7>("unk_7", unknown),
};
// condition_value cannot be read alone, as condition_type picks the table it keys into: with type
// 1 a value of 12 is an AreaTable key, with type 5 a ZoneLight key. Change the two together.
constexpr Member sky_scene_condition_rows[] = {
    value<&SkySceneCondition::unk_0>("unk_0", unknown),
    value<&SkySceneCondition::unk_1>("unk_1", unknown),
    value<&SkySceneCondition::condition_type>(
        "condition_type",
        "What condition_value keys into: 1 AreaTable (a parent of the player's area), 2 LightParams, 3 LightSkybox "
        "(the current skybox), 5 ZoneLight."),
    value<&SkySceneCondition::unk_3>("unk_3", unknown),
    value<&SkySceneCondition::unk_4>("unk_4", unknown),
    value<&SkySceneCondition::unk_5>("unk_5", unknown),
    value<&SkySceneCondition::condition_value>("condition_value", "The db2 key condition_type selects."),
};
// params_index has meaning only while flags has 0x1 set, so test the bit before following the
// index; 0 is a possible index and no sign of absence. Rotation is in radians here but in degrees
// in LodMapObjDef, so a value carried from one to the other needs converting, such as 90 degrees
// to about 1.5708.
constexpr Member sky_scene_object_rows[] = {
    value<&SkySceneObject::unk_0>("unk_0", unknown),
    value<&SkySceneObject::flags>("flags", "Flags; 0x1 means the object has an MSSF params record."),
    value<&SkySceneObject::fdid>("fdid", "The model FileDataID."),
    view_set<&SkySceneObject::translation>("translation", "Translation."),
    view_set<&SkySceneObject::rotation>("rotation", "Rotation as Euler angles, radians."),
    value<&SkySceneObject::scale>("scale", "Uniform scale."),
    value<&SkySceneObject::params_index>("params_index", "Index into MSSF when flags has 0x1."),
    value<&SkySceneObject::unk_11>("unk_11", unknown),
};
constexpr Member sky_scene_object_params_rows[] = {
    value<&SkySceneObjectParams::unk_0>("unk_0", unknown),
    value<&SkySceneObjectParams::unk_1>("unk_1", unknown),
};
// The window's start and its end are each a pair of values, flattened into four attributes, so
// moving one edge can mean setting two of them.
constexpr Member scene_living_def_rows[] = {
    value<&SceneLivingDef::unk_0>("unk_0", unknown),
    value<&SceneLivingDef::unk_1>("unk_1", unknown),
    value<&SceneLivingDef::unk_2>("unk_2", unknown),
    value<&SceneLivingDef::unk_3>("unk_3", unknown),
    value<&SceneLivingDef::time_start_0>("time_start_0", "Window start (first pair value)."),
    value<&SceneLivingDef::time_start_1>("time_start_1", "Window start (second pair value)."),
    value<&SceneLivingDef::time_end_0>("time_end_0", "Window end (first pair value)."),
    value<&SceneLivingDef::time_end_1>("time_end_1", "Window end (second pair value)."),
};
// The grids differ in row width, so an index must use the width of its own grid: row 3, column 4
// is outer[3*17+4] = outer[55] but inner[3*16+4] = inner[52]. Together they hold 289 + 256 = 545
// heights.
constexpr Member tile_heights_rows[] = {
    view_set<&TileHeights::outer>("outer", "The 17 x 17 outer grid heights, row-major."),
    view_set<&TileHeights::inner>("inner", "The 16 x 16 inner (midpoint) heights, row-major."),
};
// Sixteen rows of sixteen bits give 256 flags, one per map chunk of the tile. The array index is y
// and the bit within the row is x, the reverse of the usual (x, y) order.
constexpr Member tile_holes_rows[] = {
    view_set<&TileHoles::rows>("rows", "The 16 row bitmasks (y rows, x bits); a set bit is a hole."),
};
constexpr Member tile_ocean_rows[] = {
    view_set<&TileOcean::mask>("mask", "The mask bytes; 0xFF is water everywhere, 0x00 none."),
};

}  // namespace wdl_module
}  // namespace

namespace terrain {

// Runs in two passes: the record classes are declared first and their fields added after, so no
// field is bound while a sibling class is still undeclared. The using directive reaches the row
// tables, which sit in an unnamed namespace, while the function itself has external linkage.
void register_wdl_chunks(nb::module_ m) {
  using namespace wdl_module;
  quorlin::set_doc(m,
                   "WDL chunk binary structs (per-tile heightmaps, hole and ocean masks, low-resolution placements, "
                   "sky scenes).");
  nb::class_<LodMapObjDef> lod_map_obj_def(
      m, "LodMapObjDef",
      "A low-resolution WMO placement (an MLMD record, Legion+): an\n"
      "SMMapObjDef without the extents \u2014 those live in the parallel MLMX\n"
      "record. name_id is always a FileDataID here (the WDL has no name\n"
      "table).");
  nb::class_<LodExtent> lod_extent(m, "LodExtent",
                                   "Visibility extents for one low-resolution placement (an MLDX/MLMX\n"
                                   "record, Legion+): the transformed model's bounding box and a radius,\n"
                                   "in server coordinates. Same count and order as the placement list it\n"
                                   "accompanies.");
  nb::class_<LodDoodadFade> lod_doodad_fade(
      m, "LodDoodadFade",
      "A fade-distance range for one low-resolution M2 placement (an MLDF\n"
      "record, BfA): the public format documentation does not describe it;\n"
      "the layout comes from a survey of every 8.3.7 WDL that carries the\n"
      "chunk (33 files): always exactly one 8-byte record per MLDD entry,\n"
      "holding a pair of ascending distances drawn from clean values,\n"
      "(500, 3500), (3500, 4000), (5000, 5050) and (10000, 10050).");
  nb::class_<SkyScene> sky_scene(
      m, "SkyScene",
      "One sky scene (an MSSN record, Shadowlands+), tying a SkySceneID to its condition and object ranges.");
  nb::class_<SkySceneCondition> sky_scene_condition(m, "SkySceneCondition",
                                                    "One sky-scene condition (an MSSC record, Shadowlands+).");
  nb::class_<SkySceneObject> sky_scene_object(
      m, "SkySceneObject", "One sky-scene object (an MSSO record, Shadowlands+): a placed distant M2.");
  nb::class_<SkySceneObjectParams> sky_scene_object_params(
      m, "SkySceneObjectParams",
      "One sky-scene object params record (an MSSF record; documented as Dragonflight+ but observed in 9.2.7 "
      "files).");
  nb::class_<SceneLivingDef> scene_living_def(
      m, "SceneLivingDef",
      "One scene-living (world) definition (an MSLD record, The War Within+): a time-windowed scene schedule.");
  nb::class_<TileHeights> tile_heights(
      m, "TileHeights",
      "One tile's low-resolution heightmap (a MARE payload): a 17x17 grid of\n"
      "int16 heights with a 16x16 grid of midpoints, on the same scale as the\n"
      "full-resolution ADT heights. The background mountain silhouettes are\n"
      "drawn from these.");
  nb::class_<TileHoles> tile_holes(
      m, "TileHoles",
      "One tile's hole mask (a MAHO payload, TBC+): 16 row bitmasks, one\n"
      "per chunk row (y), one bit per chunk column (x) \u2014 a set bit is a hole.\n"
      "Blizzard sets a bit when all 16 holes of the ADT chunk are set; an\n"
      "all-zero mask is always written anyway.");
  nb::class_<TileOcean> tile_ocean(m, "TileOcean",
                                   "One tile's ocean mask (a MAOE payload, Legion+): a 32-byte mask\n"
                                   "selecting the ocean alpha texture \u2014 0xFF bytes mean water everywhere,\n"
                                   "0x00 none. Emitted before the tile's hole mask.");

  // Pairs the classes declared above with their row tables. A new struct needs three edits: its
  // rows, its class_ declaration and its def_record call.
  quorlin::def_record(lod_map_obj_def, lod_map_obj_def_rows);
  quorlin::def_record(lod_extent, lod_extent_rows);
  quorlin::def_record(lod_doodad_fade, lod_doodad_fade_rows);
  quorlin::def_record(sky_scene, sky_scene_rows);
  quorlin::def_record(sky_scene_condition, sky_scene_condition_rows);
  quorlin::def_record(sky_scene_object, sky_scene_object_rows);
  quorlin::def_record(sky_scene_object_params, sky_scene_object_params_rows);
  quorlin::def_record(scene_living_def, scene_living_def_rows);
  quorlin::def_record(tile_heights, tile_heights_rows);
  quorlin::def_record(tile_holes, tile_holes_rows);
  quorlin::def_record(tile_ocean, tile_ocean_rows);
  quorlin::finalize_live_module(m);
}

}  // namespace terrain

// Builds the module in a fixed order: the abstract base, the bare era classes, the chunk records,
// and only then the members of the era classes, which rely on the types registered before them.
void register_wdl_module(nb::module_ wdl) {
  using namespace wdl_module;
  quorlin::set_doc(wdl,
                   "The WDL low-resolution heightmap format: the WDL entity and its\n"
                   "per-version classes, with the chunk binary structs in the chunks\n"
                   "submodule.");
  // Named strings own the finished text while the class declarations below read it through
  // c_str().
  const std::string family_text = terrain::see(family_doc, "\n", terrain::wdl_page);
  const std::string era_text = terrain::see(era_doc, "\n", terrain::wdl_page);
  // The base comes first because nanobind needs a base type registered before a class that names
  // it as its parent, as class_<WDL<V>, WDLBase> does.
  nb::class_<WDLBase> family(wdl, "WDL", family_text.c_str());
  using ostrel::formats::wdl::wdl_eras;
  // Only creates the classes for wdl_eras; their methods and fields come from fill_era_classes
  // below, which has to be given the same era list to match them.
  create_era_classes<wdl_eras, WDL, WDLBase>(wdl, era_text.c_str());

  // Registered between creating and filling the era classes, so the record types that members such
  // as heightmaps and sky_scenes expose are known to nanobind when those members are bound. The
  // call also finalizes the submodule.
  terrain::register_wdl_chunks(quorlin::create_submodule(wdl, "chunks"));

  quorlin::def_copy_protocol<WDLBase>(family);
  // The lambda leaves its ClientVersion parameter unnamed because fill_era recovers V from the
  // type of cls.
  fill_era_classes<wdl_eras, WDL, WDLBase>(wdl, []<ClientVersion>(auto& cls) { fill_era(cls); });
  quorlin::finalize_live_module(wdl);
}

}  // namespace ostrel_py
