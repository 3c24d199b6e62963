// formats.wdt: the whole map description of every era, and formats.wdt.root
// with the main file and its chunk records. The satellite submodules are
// filled by wdt_satellites.cpp.
#include <nanobind/nanobind.h>

#include "bindings/ostrel_py/bound_members.h"
#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"
#include "bindings/terrain/terrain_binding.h"
#include "formats/wdt/wdt.h"
#include "formats/wdt/wdt_eras.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wdt_module {

using namespace ostrel::formats::wdt::root::chunks;
using ostrel::ClientVersion;
using ostrel::formats::wdt::WDTBase;
using ostrel::formats::wdt::detail::SatellitesBfa;
using ostrel::formats::wdt::detail::SatellitesLegion725;
using ostrel::formats::wdt::detail::SatellitesWod;
using ostrel::formats::wdt::detail::WDT;
using ostrel::formats::wdt::root::WDTRootBase;
using ostrel::formats::wdt::root::chunks::detail::SMMapHeader;
using ostrel::formats::wdt::root::detail::Root81;
using ostrel::formats::wdt::root::detail::Root90;
using ostrel::formats::wdt::root::detail::WDTRoot;
using quorlin::group;
using quorlin::Member;
using quorlin::MemberGroup;
using quorlin::value;
using quorlin::view;
using quorlin::view_set;
namespace v = ostrel::versions;

// ---- formats.wdt.root.chunks ----------------------------------------------

constexpr Member area_info_rows[] = {
    value<&SMAreaInfo::flags>("flags", "Tile flags; AreaInfoFlags bits."),
    value<&SMAreaInfo::async_id>("async_id", "Runtime-only async load id; zero in files."),
};
// One record gathers the files of a single tile, and 0 means that the tile has no such file, so
// test for 0 before using an id. The record holds no coordinates: its place in map_fdids gives
// them, with tile y=10, x=32 at 10*64+32 = 672.
constexpr Member map_fdids_rows[] = {
    value<&MapFileDataIDs::root_adt>("root_adt", "FileDataID of mapname_xx_yy.adt (the root ADT)."),
    value<&MapFileDataIDs::obj0_adt>("obj0_adt", "FileDataID of mapname_xx_yy_obj0.adt."),
    value<&MapFileDataIDs::obj1_adt>("obj1_adt", "FileDataID of mapname_xx_yy_obj1.adt."),
    value<&MapFileDataIDs::tex0_adt>("tex0_adt", "FileDataID of mapname_xx_yy_tex0.adt."),
    value<&MapFileDataIDs::lod_adt>("lod_adt", "FileDataID of mapname_xx_yy_lod.adt."),
    value<&MapFileDataIDs::map_texture>("map_texture", "FileDataID of the mapname_xx_yy.blp map texture."),
    value<&MapFileDataIDs::map_texture_n>("map_texture_n", "FileDataID of the mapname_xx_yy_n.blp normal map texture."),
    value<&MapFileDataIDs::minimap_texture>("minimap_texture", "FileDataID of the mapxx_yy.blp minimap texture."),
};
constexpr const char* header_flags_doc = "Map-wide flags; MapHeaderFlags bits.";
using LegacyHeader = SMMapHeader<v::vanilla>;
using FdidHeader = SMMapHeader<v::bfa>;
// LegacyHeader is the vanilla instance of SMMapHeader and stands for the layout used before 8.1.
// Its rows and fdid_header_rows share only flags, so a script that wants a satellite id must first
// have a header of the later layout.
constexpr Member legacy_header_rows[] = {
    value<&LegacyHeader::flags>("flags", header_flags_doc),
    value<&LegacyHeader::something>(
        "something", "A legacy value the WotLK-era client reads but does not use meaningfully; zero in shipped files."),
    view_set<&LegacyHeader::unused>("unused", "Unused padding."),
};
// FdidHeader is the bfa instance, the layout since 8.1. The ids are independent of each other, so
// a map may have lights and no fog, with lgt_fdid set and fogs_fdid 0.
constexpr Member fdid_header_rows[] = {
    value<&FdidHeader::flags>("flags", header_flags_doc),
    value<&FdidHeader::lgt_fdid>("lgt_fdid", "FileDataID of the _lgt.wdt lights satellite, or 0."),
    value<&FdidHeader::occ_fdid>("occ_fdid", "FileDataID of the _occ.wdt occlusion satellite, or 0."),
    value<&FdidHeader::fogs_fdid>("fogs_fdid", "FileDataID of the _fogs.wdt volumetric-fog satellite, or 0."),
    value<&FdidHeader::mpv_fdid>("mpv_fdid", "FileDataID of the _mpv.wdt particulate-volume satellite, or 0."),
    value<&FdidHeader::tex_fdid>("tex_fdid", "FileDataID of the _tex.wdt texture-list satellite, or 0."),
    value<&FdidHeader::wdl_fdid>("wdl_fdid", "FileDataID of the map's .wdl low-resolution heightmap, or 0."),
    value<&FdidHeader::pd4_fdid>("pd4_fdid", "FileDataID of the map's .pd4 file, or 0."),
};

// Declares the abstract header before the two concrete ones, and adds the fields once the classes
// exist. It has to run before register_root fills the root classes, whose members expose these
// records.
void register_root_chunks(nb::module_ m) {
  quorlin::set_doc(m,
                   "WDT main-file chunk binary structs (the MPHD map header, MAIN tile table, MAID FileDataIDs) and "
                   "their flag enums.");
  using F = MapHeaderFlags;
  constexpr const char* unknown = "Unknown.";
  // The values come from the C++ enumerators, so a row adds just the Python name and the text. The
  // flags combine, and some decide which other data counts: has_maid goes with map_fdids in the
  // root, and uses_global_map_obj with global_wmo in place of terrain tiles.
  quorlin::make_enum<F>(
      m, "MapHeaderFlags", "Map header flag bits (SMMapHeader.flags).",
      {{"uses_global_map_obj", F::uses_global_map_obj,
        "A WMO-only map: one global map object (MWMO/MODF), no terrain tiles."},
       {"adt_has_mccv", F::adt_has_mccv,
        "ADTs carry MCCV vertex colors (WotLK+); with this set every ADT of the map must have MCCV."},
       {"adt_has_big_alpha", F::adt_has_big_alpha,
        "Terrain shader 2 (_env): 4096-byte uncompressed MCAL alpha maps instead of 2048."},
       {"adt_has_doodadrefs_sorted_by_size_cat", F::adt_has_doodadrefs_sorted_by_size_cat,
        "ADT MCRF/MCRD doodad references are sorted by size category."},
       {"adt_has_mclv", F::adt_has_mclv,
        "ADTs carry the second MCLV color layer (Cata+; deprecated and forbidden in 8.x)."},
       {"adt_has_upside_down_ground", F::adt_has_upside_down_ground,
        "Flip the ground upside down to create a ceiling (Cata+)."},
       {"unk_0x40", F::unk_0x40, "Unknown (MoP+); seen on Firelands2.wdt before Legion."},
       {"adt_has_height_texturing", F::adt_has_height_texturing,
        "Terrain shader 6: alpha maps are influenced by the _h textures and MTXP (MoP+); also 4096-byte uncompressed "
        "MCAL entries."},
       {"load_lod_adt", F::load_lod_adt, "Load _lod.adt (Legion+); implicitly sets 0x8000."},
       {"has_maid", F::has_maid, "The WDT carries MAID: ADTs load by FileDataID instead of path (8.1.0.28294+)."},
       {"unk_0x400", F::unk_0x400, unknown},
       {"unk_0x800", F::unk_0x800, unknown},
       {"unk_0x1000", F::unk_0x1000, unknown},
       {"unk_0x2000", F::unk_0x2000, unknown},
       {"unk_0x4000", F::unk_0x4000, unknown},
       {"unk_0x8000", F::unk_0x8000,
        "Affects _lod.adt rendering; implicitly set for the continent maps (Legion+). Without it (or 0x100) distant "
        "map textures and LOD do not render."}});
  // The shared parent of both header layouts, registered before them because nanobind needs a base
  // type to be known when a derived class is declared. It takes no rows of its own, so even flags
  // is bound separately on the two concrete classes.
  nb::class_<WDTHeaderBase> header(
      m, "WDTHeader",
      "An MPHD map header, abstract over the client version. Construct a concrete version with "
      "WDTHeader.for_version(expansion).");
  // The bits do not all describe stored data: has_adt marks a tile as present, while loaded
  // belongs to a running client and should be 0 in a file.
  quorlin::make_enum<AreaInfoFlags>(
      m, "AreaInfoFlags", "Tile table flag bits (SMAreaInfo.flags).",
      {{"has_adt", AreaInfoFlags::has_adt, "The tile has an ADT."},
       {"all_water", AreaInfoFlags::all_water,
        "The whole tile is \"fake water\" (Cataclysm+; pre-Cata clients read this bit as their loaded flag)."},
       {"loaded", AreaInfoFlags::loaded, "Runtime-only loaded marker; zero in files."}});
  // An entry's place in the table is what gives its coordinates: the entry for y=3, x=7 is at
  // 3*64+7 = 199, and 199 turns back into 199/64 = 3 and 199%64 = 7.
  nb::class_<SMAreaInfo> area_info(m, "SMAreaInfo",
                                   "One MAIN tile table entry (SMAreaInfo). The table holds 64 x 64 of\n"
                                   "them in row-major order (y outer, x inner).");
  nb::class_<MapFileDataIDs> map_fdids(m, "MapFileDataIDs",
                                       "One MAID per-tile FileDataID record (8.1.0.28294+): every file\n"
                                       "belonging to one map tile. The table holds 64 x 64 of them in\n"
                                       "row-major order (y outer, x inner); absent files are 0.");
  using ostrel::formats::wdt::header_eras;
  // The two layouts are declared by hand and not through create_era_classes, with Python names
  // taken from header_eras for the given version. v::vanilla and v::bfa here must match the
  // versions in the LegacyHeader and FdidHeader aliases, or a class would get the other layout's
  // name.
  nb::class_<LegacyHeader, WDTHeaderBase> legacy(
      m, static_era_class_name<header_eras, v::vanilla>,
      "The MPHD map header: the map-wide flags; the rest of the record is unused before 8.1.");
  nb::class_<FdidHeader, WDTHeaderBase> fdid(
      m, static_era_class_name<header_eras, v::bfa>,
      "The MPHD map header: the map-wide flags and the satellite-file FileDataIDs (8.1+).");

  quorlin::def_copy_protocol<WDTHeaderBase>(header);
  quorlin::def_record(area_info, area_info_rows);
  quorlin::def_record(map_fdids, map_fdids_rows);
  // The headers belong to a class family and are bound with def_copy_protocol and a group table,
  // where the plain records above go through def_record. The group names no slice, as the rows
  // belong to the header class itself.
  quorlin::def_copy_protocol<LegacyHeader>(legacy);
  const MemberGroup legacy_groups[] = {group<LegacyHeader>(legacy_header_rows)};
  quorlin::def_members(legacy, legacy_groups);
  quorlin::def_copy_protocol<FdidHeader>(fdid);
  const MemberGroup fdid_groups[] = {group<FdidHeader>(fdid_header_rows)};
  quorlin::def_members(fdid, fdid_groups);
  quorlin::finalize_live_module(m);
}

// ---- formats.wdt.root -----------------------------------------------------

constexpr Member root81_rows[] = {
    view<&Root81::map_fdids>("map_fdids",
                             "Per-tile FileDataIDs (MAID, 8.1.0.28294+): 64 x 64 records in\n"
                             "row-major order (y outer, x inner), one per map tile \u2014\n"
                             "engaged by the has_maid header flag. WMO-only maps omit\n"
                             "it."),
};
// Root90 is a slice apart from Root81, so the 9.0 field has a table of its own. Nothing here
// interprets the block, so a script that edits it must keep the inner structure valid itself.
constexpr Member root90_rows[] = {
    view_set<&Root90::map_anima>("map_anima",
                                 "Map anima paths (MANM, 9.0+): the Shadowlands anima stream\n"
                                 "cables and their node chains. A versioned variable-length\n"
                                 "layout, kept opaque."),
};
// A template because these fields are members of WDTRoot<V>, one class per V, while Root81 and
// Root90 are plain types. A terrain map is described by tiles and a WMO-only map by the two global
// fields, of which global_wmo is a list holding 0 or 1 record.
template <ClientVersion V>
constexpr Member root_own_rows[] = {
    value<&WDTRoot<V>::mver>("mver", "The WDT format version; 18 for every supported client."),
    view_set<&WDTRoot<V>::header>("header", "The map header (MPHD): flags and, since 8.1, the satellite FileDataIDs."),
    view<&WDTRoot<V>::tiles>("tiles",
                             "The tile table (MAIN): 64 x 64 records in row-major order\n"
                             "(y outer, x inner), flagging which tiles have an ADT."),
    view_set<&WDTRoot<V>::global_wmo_name>("global_wmo_name",
                                           "The global-WMO filename (MWMO) of a WMO-only map, as a string\n"
                                           "block holding the one zero-terminated path (at most 0x100\n"
                                           "bytes). Terrain maps of pre-8.1 clients still carry the chunk\n"
                                           "empty; FileDataID-era terrain maps drop it."),
    view<&WDTRoot<V>::global_wmo>("global_wmo",
                                  "The global-WMO placement (MODF) of a WMO-only map; at most one\n"
                                  "record. Its name_id is unused \u2014 the client always loads the\n"
                                  "MWMO content (or, in FileDataID-era files without MWMO, treats\n"
                                  "name_id as the WMO FileDataID)."),
};
// The whole field table of one root class. Both slices are listed whatever V is, and group is
// given the concrete class as well as the slice, so the era choice is not written out here.
template <ClientVersion V>
constexpr MemberGroup root_groups[] = {
    group<WDTRoot<V>, Root81>(root81_rows),
    group<WDTRoot<V>, Root90>(root90_rows),
    group<WDTRoot<V>>(root_own_rows<V>),
};

// Equips one concrete root class with copying, reading, writing, validation and fields, after
// create_era_classes has declared it. V is deduced from the argument's type.
template <ClientVersion V>
void fill_root_era(nb::class_<WDTRoot<V>, WDTRootBase>& cls) {
  quorlin::def_copy_protocol<WDTRoot<V>>(cls);
  def_read_method<WDTRoot<V>>("read", cls);
  def_write_method<WDTRoot<V>>(cls);
  def_validate_methods<WDTRoot<V>>(cls);
  quorlin::def_members(cls, root_groups<V>);
  // Given the very table def_members has just used, so a new row in root_groups reaches both calls
  // at once.
  require_members_bound<WDTRoot<V>>(cls, {root_groups<V>});
}

// The order matters: base, era classes, chunk records, then the members that use them.
// register_root_chunks finalizes its own submodule, and this module is finalized at the end.
void register_root(nb::module_ m) {
  quorlin::set_doc(m, "The WDT main-file entity: WDTRoot and its per-version classes.");
  const std::string family_text = terrain::see(
      "A WDT main file, abstract over the client version. The main file says\n"
      "which map tiles exist (and, since 8.1, which FileDataIDs serve them),\n"
      "or references the one global WMO of an object-only map. Construct a\n"
      "concrete version with WDTRoot.for_version(expansion); the per-version\n"
      "WDTRoot* classes are subclasses.",
      " ", terrain::wdt_page);
  const std::string era_text = terrain::see(
      "A WDT main file for one client version: the map header, the 64x64\n"
      "tile table (row-major, y outer), the per-tile FileDataIDs (8.1+) and\n"
      "the global WMO of object-only maps. An instance read from a client\n"
      "file rewrites byte-for-byte until modified.",
      " ", terrain::wdt_page);
  nb::class_<WDTRootBase> family(m, "WDTRoot", family_text.c_str());
  using ostrel::formats::wdt::root_eras;
  create_era_classes<root_eras, WDTRoot, WDTRootBase>(m, era_text.c_str());
  // Comes before the fill, so that header, tiles and map_fdids expose record types nanobind
  // already knows.
  register_root_chunks(quorlin::create_submodule(m, "chunks"));
  quorlin::def_copy_protocol<WDTRootBase>(family);
  fill_era_classes<root_eras, WDTRoot, WDTRootBase>(m, []<ClientVersion>(auto& cls) { fill_root_era(cls); });
  quorlin::finalize_live_module(m);
}

// ---- formats.wdt ------------------------------------------------------------

template <ClientVersion V>
constexpr Member wod_rows[] = {
    view_set<&SatellitesWod<V>::occlusion>(
        "occlusion", "The _occ.wdt occlusion satellite (WoD+); default-empty when the file does not exist."),
    view_set<&SatellitesWod<V>::lights>(
        "lights", "The _lgt.wdt lights satellite (WoD+); default-empty when the file does not exist."),
};
// SatellitesLegion725 is itself a template on V, unlike the root slices, so its table needs V even
// for a single row.
template <ClientVersion V>
constexpr Member legion_rows[] = {
    view_set<&SatellitesLegion725<V>::fogs>(
        "fogs", "The _fogs.wdt volumetric-fog satellite (Legion 7.2.5+); default-empty when the file does not exist."),
};
// Like the other satellites, particulates is there as an empty object when its file does not
// exist, so a script should look at its contents to learn whether there is data.
template <ClientVersion V>
constexpr Member bfa_rows[] = {
    view_set<&SatellitesBfa<V>::particulates>(
        "particulates", "The _mpv.wdt particulate-volume satellite (BfA+); default-empty when the file does not exist."),
};
// The main file is an entity of its own inside the assembly, so its fields are reached through it,
// as in wdt.root.header and wdt.root.tiles, and are not repeated on WDT.
template <ClientVersion V>
constexpr Member wdt_own_rows[] = {
    view_set<&WDT<V>::root>("root", "The main file contents."),
};
// The slices stand in the order in which the eras added satellites, with the class's own row last.
// A later era draws on several groups at once: a BfA map has occlusion, lights, fogs and
// particulates besides root.
template <ClientVersion V>
constexpr MemberGroup wdt_groups[] = {
    group<WDT<V>, SatellitesWod<V>>(wod_rows<V>),
    group<WDT<V>, SatellitesLegion725<V>>(legion_rows<V>),
    group<WDT<V>, SatellitesBfa<V>>(bfa_rows<V>),
    group<WDT<V>>(wdt_own_rows<V>),
};

// Sets up copying and fields for one assembly class. The file methods that fill_root_era adds
// belong to the single main file and are reached through the root field.
template <ClientVersion V>
void fill_wdt_era(nb::class_<WDT<V>, WDTBase>& cls) {
  quorlin::def_copy_protocol<WDT<V>>(cls);
  quorlin::def_members(cls, wdt_groups<V>);
}

}  // namespace wdt_module
}  // namespace

// Declares the WDT classes, lets the submodules register their own types, and only then binds the
// members that join them. A submodule moved below the fill would leave its type unregistered when
// the member exposing it is bound.
void register_wdt_module(nb::module_ wdt) {
  using namespace wdt_module;
  quorlin::set_doc(wdt,
                   "The WDT map-description format: the WDT assembly (the main .wdt file plus\n"
                   "its era's _occ/_lgt/_fogs/_mpv satellite files) with the per-file\n"
                   "submodules mirroring the C++ layout (root, occlusion, lights, fogs,\n"
                   "mpv).");
  const std::string family_text = terrain::see(
      "A whole map description, abstract over the client version \u2014 the main\n"
      ".wdt file and its era's satellite files (_occ/_lgt/_fogs/_mpv) as one\n"
      "entity. Construct the concrete version with WDT.for_version(expansion),\n"
      "then read()/write(); the per-version WDT* classes are subclasses.",
      " ", terrain::wdt_page);
  const std::string era_text = terrain::see(
      "A whole map description for one client version: the main .wdt file\n"
      "and its era's satellite files (_occ/_lgt since WoD, _fogs since\n"
      "Legion 7.2.5, _mpv since BfA) as one entity. Satellites locate by\n"
      "the \"{map}_occ.wdt\" naming convention up to 8.1 and by the MPHD\n"
      "FileDataIDs after; a missing satellite stays default-empty. An\n"
      "entity read from a client and left unmodified rewrites\n"
      "byte-for-byte.",
      " ", terrain::wdt_page);
  nb::class_<WDTBase> family(wdt, "WDT", family_text.c_str());
  using ostrel::formats::wdt::wdt_eras;
  create_era_classes<wdt_eras, WDT, WDTBase>(wdt, era_text.c_str());

  // The satellites go in before fill_era_classes because wdt_groups exposes their entities as
  // members; register_root follows below for the same reason.
  terrain::register_wdt_fogs_module(quorlin::create_submodule(wdt, "fogs"));
  terrain::register_wdt_lights_module(quorlin::create_submodule(wdt, "lights"));
  terrain::register_wdt_mpv_module(quorlin::create_submodule(wdt, "mpv"));
  terrain::register_wdt_occlusion_module(quorlin::create_submodule(wdt, "occlusion"));
  register_root(quorlin::create_submodule(wdt, "root"));

  quorlin::def_copy_protocol<WDTBase>(family);
  fill_era_classes<wdt_eras, WDT, WDTBase>(wdt, []<ClientVersion>(auto& cls) { fill_wdt_era(cls); });
  // Runs last, once the submodules and the era members are in place; new bindings belong above it.
  quorlin::finalize_live_module(wdt);
}

}  // namespace ostrel_py
