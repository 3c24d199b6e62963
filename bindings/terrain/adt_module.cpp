// formats.adt: the terrain tile and terrain chunk of every era, their liquids
// and the two enums; the records live in formats.adt.chunks.
#include <nanobind/nanobind.h>

#include <string>

#include "bindings/ostrel_py/bound_members.h"
#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"
#include "bindings/terrain/terrain_binding.h"
#include "formats/adt/adt.h"
#include "formats/adt/adt_eras.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace adt_module {

using namespace ostrel::formats::adt;
using ostrel::ClientVersion;
using quorlin::computed;
using quorlin::group;
using quorlin::Member;
using quorlin::MemberGroup;
using quorlin::value;
using quorlin::view;
using quorlin::view_arg;
using quorlin::view_set;

// ---- liquids ----------------------------------------------------------------

constexpr Member instance_rows[] = {
    value<&LiquidInstance::liquid_type>(
        "liquid_type",
        "The liquid type (a LiquidType foreign key: 1 ocean, 2 ocean-flat, 3 slime, 5/6 magma, \u2026)."),
    value<&LiquidInstance::liquid_object_or_lvf>("liquid_object_or_lvf",
                                                 "The stored liquid_object_or_lvf field: a LiquidObject id (>= 42) or "
                                                 "a raw LiquidVertexFormat; vertex_format holds the resolved layout."),
    value<&LiquidInstance::vertex_format>("vertex_format", "The resolved vertex layout ostrel decoded (and will re-lay)."),
    value<&LiquidInstance::min_height>("min_height", "Minimum surface height (the flat height when no heightmap)."),
    value<&LiquidInstance::max_height>("max_height", "Maximum surface height."),
    value<&LiquidInstance::x_offset>("x_offset", "The liquid rectangle's x offset within the cell (0-7)."),
    value<&LiquidInstance::y_offset>("y_offset", "The liquid rectangle's y offset within the cell (0-7)."),
    value<&LiquidInstance::width>("width", "The liquid rectangle width in tiles (1-8)."),
    value<&LiquidInstance::height>("height", "The liquid rectangle height in tiles (1-8)."),
    view_arg<&LiquidInstance::exists_bitmap>(
        "exists_bitmap",
        "The per-tile exists mask, width x height bits row-major (LSB first); empty means every tile renders."),
    view_arg<&LiquidInstance::heightmap>("heightmap",
                                         "Surface heights, (width+1) x (height+1) row-major; present for vertex "
                                         "formats height_depth, height_uv, height_uv_depth."),
    view_arg<&LiquidInstance::depthmap>(
        "depthmap",
        "Depth bytes, (width+1) x (height+1) row-major; present for height_depth, depth_only, height_uv_depth."),
    view_arg<&LiquidInstance::uvmap>(
        "uvmap", "UV texture coordinates, (width+1) x (height+1) row-major; present for height_uv and height_uv_depth."),
};
// Each mask has one bit per tile of the cell's 8x8 grid, hence 64 bits. A mask of 0 is ambiguous
// by itself, and has_attributes settles it: true with two zero masks is a block that was stored as
// zeros, false is a cell without the block. empty looks at instances, so it can be true for a cell
// that still has attributes.
constexpr Member cell_liquid_rows[] = {
    value<&MapChunkLiquid::fishable>("fishable",
                                     "The 8x8 fishable bit mask (visibility); 0 when the cell omits attributes."),
    value<&MapChunkLiquid::deep>("deep", "The 8x8 deep bit mask (fatigue water); 0 when the cell omits attributes."),
    value<&MapChunkLiquid::has_attributes>("has_attributes",
                                           "Whether this cell wrote an explicit attributes block (so an all-zero mask "
                                           "round-trips as present rather than omitted)."),
    view_arg<&MapChunkLiquid::instances>("instances", "The stacked liquid layers over this chunk."),
    computed<&MapChunkLiquid::empty>("empty", "Whether this cell holds no liquid layer (instances is empty)."),
};
// Uses the same order as ADT.chunks: the cell at x 5, y 2 has index 2 * 16 + 5 = 37 in both lists,
// so one index finds a chunk and its water.
constexpr Member water_rows[] = {
    view_arg<&MH2OData::cells>("cells", "Liquid for each of the 256 terrain chunks (y * 16 + x)."),
    computed<&MH2OData::empty>("empty", "Whether the tile has no liquid at all."),
};
// Tiles lie between vertices, so each axis has one vertex more than tiles: 9 against 8. The tile
// at column x, row y has its first corner at vertex y * 9 + x, while its flag byte is at y * 8 +
// x. Using one index for both lists goes wrong from the second row on.
constexpr Member legacy_liquid_rows[] = {
    view_set<&MCLQData::height_range>("height_range", "The surface height range (CRange: min, max)."),
    view_arg<&MCLQData::vertices>("vertices", "The 9x9 = 81 liquid vertices, row-major."),
    view_arg<&MCLQData::tiles>("tiles", "The 8x8 = 64 tile flag bytes (bits: liquid type, don't-render, fatigue)."),
    view_arg<&MCLQData::flows>("flows", "The active flow vectors (0-2)."),
    computed<&MCLQData::empty>("empty", "Whether the chunk carries no legacy liquid."),
};

// __init__(), __copy__, __deepcopy__, the keyword constructor (every
// argument required), the attributes, then __eq__.
template <class T>
void fill_liquid(nb::class_<T>& cls, std::span<const Member> rows) {
  // The last argument makes the keyword constructor demand every argument, whereas the records in
  // the chunks submodule call def_record without it. The list fields of these four types use
  // view_arg rows, unlike the era classes, whose lists use view and which get no keyword
  // constructor.
  quorlin::def_record(cls, rows, true);
  // The test has to be if constexpr: this template is also instantiated for the three other liquid
  // types, and the discarded branch keeps a LiquidInstance method from being bound on their
  // classes.
  if constexpr (std::is_same_v<T, LiquidInstance>)
    cls.def("vertex_count", [](nb::handle self) { return quorlin::method_self<LiquidInstance>(self).vertex_count(); });
  // Bound last, as for the plain records, so liquids compare by value.
  quorlin::def_equality<T>(cls);
}

// ---- terrain chunks -----------------------------------------------------------

constexpr Member chunk_color_rows[] = {
    view<&detail::MapChunkColor::vertex_colors>(
        "vertex_colors",
        "Per-vertex colors (MCCV, WotLK+): 145 BGRA entries blended onto the terrain (0x7F = neutral)."),
};
// This table is not a template, unlike chunk_own_rows. Its members belong to a mixin that does not
// depend on the client version, so one set of member pointers serves every era, and chunk_groups
// ties it to the concrete MapChunk type.
constexpr Member chunk_cata_rows[] = {
    view<&detail::MapChunkCata::vertex_lighting>(
        "vertex_lighting", "Per-vertex baked lighting (MCLV, Cata+): 145 ARGB entries from level-designer omni lights."),
    view<&detail::MapChunkCata::material_ids>("material_ids", "Per-layer terrain material ids (MCMT, Cata+)."),
};
// This liquid ends with WotLK, the very era in which the tile-wide MH2O water begins. Code that
// looks for liquid in a WotLK tile must therefore check both this attribute and ADT.water.
constexpr Member chunk_legacy_liquid_rows[] = {
    view_set<&detail::MapChunkLegacyLiquid::legacy_liquid>(
        "legacy_liquid", "The legacy per-chunk liquid (MCLQ, up to and including WotLK)."),
};
// A variable template, since a pointer to a member of MapChunk<V> has a different type for each
// version. Several lists run in parallel: a chunk with 3 layers has 3 alpha maps, the first of
// them empty, so adding or removing a layer means doing the same in alpha_maps. sound_emitters has
// one name but two element types, depending on the era, so code for several versions cannot rely
// on the fields of one of them.
template <ClientVersion V>
constexpr Member chunk_own_rows[] = {
    view_set<&MapChunk<V>::header>("header", "The chunk header (flags, grid position, area, holes, origin)."),
    view<&MapChunk<V>::heights>("heights",
                                "The 9x9 + 8x8 = 145 terrain heights (MCVT), relative to the chunk origin, in the "
                                "interleaved outer/inner row order."),
    view<&MapChunk<V>::normals>("normals", "The 145 terrain normals (MCNR), X Y Z signed bytes (Z up)."),
    view<&MapChunk<V>::layers>(
        "layers", "The texture layers (MCLY); layer 0 is opaque, later layers blend through their alpha map."),
    view<&MapChunk<V>::alpha_maps>("alpha_maps",
                                   "One decoded 64x64 (4096-byte) alpha map per layer, aligned with layers (layer 0's "
                                   "is empty); 0 = base texture, 255 = this layer."),
    view<&MapChunk<V>::shadow_map>("shadow_map",
                                   "The decoded 64x64 (4096-byte) shadow map (MCSH), 0/1 per texel; empty when the "
                                   "chunk casts no baked shadow."),
    view<&MapChunk<V>::doodad_refs>("doodad_refs",
                                    "Doodad references (MCRF doodad part pre-Cata, MCRD Cata+): indices into the "
                                    "tile's MDDF placements drawn in this chunk."),
    view<&MapChunk<V>::object_refs>("object_refs",
                                    "Object references (MCRF object part pre-Cata, MCRW Cata+): indices into the "
                                    "tile's MODF placements drawn in this chunk."),
    view<&MapChunk<V>::sound_emitters>(
        "sound_emitters",
        "Sound emitters placed in this chunk (MCSE): pre-WotLK versions carry the full 52-byte inline emitter "
        "(CWSoundEmitterVanilla), WotLK+ the 28-byte SoundEntriesAdvanced reference (CWSoundEmitter)."),
};
// The same four groups are named for each version; this table makes no choice by V. The mixin
// groups carry both the concrete class and the mixin type, and come before the chunk's own
// members. A new mixin needs an entry here, or its rows are never handed to def_members.
template <ClientVersion V>
constexpr MemberGroup chunk_groups[] = {
    group<MapChunk<V>, detail::MapChunkColor>(chunk_color_rows),
    group<MapChunk<V>, detail::MapChunkCata>(chunk_cata_rows),
    group<MapChunk<V>, detail::MapChunkLegacyLiquid>(chunk_legacy_liquid_rows),
    group<MapChunk<V>>(chunk_own_rows<V>),
};

// ---- tiles ----------------------------------------------------------------------

constexpr Member flying_rows[] = {
    view_set<&detail::ADTFlying::flying_bounds>("flying_bounds",
                                                "The flying bounds (MFBO, BC+); engaged by the header has_mfbo flag."),
};
// texture_flags runs parallel to the tile's textures, so inserting a texture in the middle shifts
// the entry that belongs to each later one.
constexpr Member wotlk_rows[] = {
    view_set<&detail::ADTWotlk::water>("water", "The tile's water (MH2O, WotLK+): one liquid entry per chunk."),
    view<&detail::ADTWotlk::texture_flags>("texture_flags",
                                           "Per-texture flags (MTXF, WotLK+): one entry per MTEX texture."),
};
// A mamp of 2 gives an alpha texture of 64 / 4 = 16 texels on a side. uses_texture_fdids decides
// where a layer's texture index points: into the MDID ids when true, into the MTEX names when
// false. Switching it without filling the other list leaves the layers pointing at nothing.
constexpr Member split_rows[] = {
    value<&detail::ADTSplit::mamp>("mamp",
                                   "The MAMP alpha-map downscale value (Cata+): overrides the MHDR inline value; alpha "
                                   "texture size is 64 / (2^value)."),
    value<&detail::ADTSplit::uses_texture_fdids>(
        "uses_texture_fdids",
        "Whether this tile stores its textures as MDID/MHID FileDataIDs (8.1+ height-texturing maps) rather than MTEX "
        "names; set from the chunk present on read and honored on write."),
    view<&detail::ADTSplit::texture_params>("texture_params",
                                            "Height-blend texture parameters (MTXP, MoP+): one per texture."),
};
// The two lists are paired by index: the height map of diffuse_texture_ids[4] is
// height_texture_ids[4]. Write 0 for a texture without one; leaving the entry out would move the
// later pairs.
constexpr Member tex_fdid_rows[] = {
    view<&detail::ADTTexFdids::diffuse_texture_ids>(
        "diffuse_texture_ids",
        "Diffuse-texture FileDataIDs (MDID, 8.1+): the _s.blp tileset textures MapChunk layers index, in place of "
        "MTEX names."),
    view<&detail::ADTTexFdids::height_texture_ids>(
        "height_texture_ids",
        "Height-texture FileDataIDs (MHID, 8.1+): the _h.blp map paired with each diffuse texture (0 for none)."),
};
// Placements reach a name in two steps. With the names a.m2 and b.m2 stored one after the other,
// each ended by a zero byte, the offsets are 0 and 5. A placement with name_id 1 reads offset 5
// and so finds b.m2. name_id counts entries of the offset list and is not itself a byte offset.
// WMO placements work the same way through their own pair of lists.
template <ClientVersion V>
constexpr Member tile_own_rows[] = {
    value<&ADT<V>::mver>("mver", "The ADT format version (MVER); 18 for every supported client."),
    view_set<&ADT<V>::header>("header", "The tile header (MHDR): flags; the chunk offsets are derived."),
    view<&ADT<V>::textures>("textures",
                            "The tileset texture filenames (MTEX): the paths MapChunk layers index. Present unless "
                            "the tile uses MDID/MHID FileDataIDs (8.1+ height-texturing maps)."),
    view<&ADT<V>::model_filenames>("model_filenames",
                                   "The M2 model filenames (MMDX) placements reference by MMID index."),
    view<&ADT<V>::model_name_offsets>(
        "model_name_offsets",
        "Byte offsets into model_filenames (MMID): a doodad placement's name_id indexes this list."),
    view<&ADT<V>::wmo_filenames>("wmo_filenames", "The WMO filenames (MWMO) placements reference by MWID index."),
    view<&ADT<V>::wmo_name_offsets>(
        "wmo_name_offsets", "Byte offsets into wmo_filenames (MWID): a WMO placement's name_id indexes this list."),
    view<&ADT<V>::doodad_placements>("doodad_placements", "Doodad (M2) placements on this tile (MDDF)."),
    view<&ADT<V>::wmo_placements>("wmo_placements", "WMO placements on this tile (MODF)."),
    view<&ADT<V>::chunks>("chunks", "The 256 terrain chunks (MCNK), row-major (index = y * 16 + x)."),
    value<&ADT<V>::alpha_format>(
        "alpha_format",
        "How this tile's alpha maps were laid out on disk, recorded from the AlphaFormat passed to read(); write() "
        "takes its own explicit argument. ostrel always presents decoded 64x64 maps."),
};
// Ordered like chunk_groups, with the mixins ahead of the tile's own rows. fill_tile uses this
// table twice, for binding the attributes and for the check that follows, so the two cannot drift
// apart.
template <ClientVersion V>
constexpr MemberGroup tile_groups[] = {
    group<ADT<V>, detail::ADTFlying>(flying_rows),
    group<ADT<V>, detail::ADTWotlk>(wotlk_rows),
    group<ADT<V>, detail::ADTSplit>(split_rows),
    group<ADT<V>, detail::ADTTexFdids>(tex_fdid_rows),
    group<ADT<V>>(tile_own_rows<V>),
};

// Kept outside fill_tile because the text does not depend on the version; each instantiation
// passes the same pointer.
constexpr const char* tile_validate_summary =
    "Check the logical integrity contracts this tile must satisfy to LOAD\n"
    "in the client \u2014 across every terrain chunk AND the tile-wide tables \u2014\n"
    "which write() deliberately never enforces. Call it before writing when\n"
    "you want to know the tile will load. A tile read from a client and\n"
    "left unmodified reports no errors; warnings mark states real client\n"
    "files ship.";
// The index in a path is the position in ADT.chunks: chunks[37] is row 37 / 16 = 2, column 37 % 16
// = 5.
constexpr const char* tile_validate_returns = "every violated contract, each with its member path\n(\"chunks[i]...\")";

// Binds one era's tile class. V is deduced from the class handle, so the caller never names it. A
// member added to the tile also needs a row in one of the tables; the check after the binding
// compares the listed members with what was bound.
template <ClientVersion V>
void fill_tile(nb::class_<ADT<V>, ADTBase>& cls) {
  // Binds the default constructor and the copy methods. No keyword constructor follows: a tile
  // starts out default-made or is filled by reading.
  quorlin::def_copy_protocol<ADT<V>>(cls);
  quorlin::def_members(cls, tile_groups<V>);
  // How the tile was read, and which texture chunk it was read with, are in
  // no chunk of their own.
  constexpr MemberAddress alpha_format = &member_in<ADT<V>, &ADT<V>::alpha_format>;
  // uses_texture_fdids comes from the ADTSplit mixin, so its address may be named only for
  // versions that have it. The discarded branch of if constexpr is not instantiated, which lets
  // the other eras compile; an ordinary if would not. Both calls exempt alpha_format, as it is
  // recorded from the argument of read() and not from a chunk.
  if constexpr (ADT<V>::has_split)
    require_listed_members_bound<ADT<V>>(cls, {tile_groups<V>}, nullptr, {},
                                         {alpha_format, &member_in<ADT<V>, &ADT<V>::uses_texture_fdids>});
  else
    require_listed_members_bound<ADT<V>>(cls, {tile_groups<V>}, nullptr, {}, {alpha_format});
  // Bound on the tile and not on the chunk, because a check of the tile also covers its chunks and
  // needs the tile-wide tables that their indices point into.
  def_validate_methods<ADT<V>>(cls, tile_validate_summary, tile_validate_returns);
}

// The chunk counterpart of fill_tile. Its check also receives the address of the header member,
// where the tile passes a null pointer, and it exempts two members that have no row on purpose.
// Putting either of them into a table would make it visible in Python, so drop the exemption at
// the same time.
template <ClientVersion V>
void fill_chunk(nb::class_<MapChunk<V>, MapChunkBase>& cls) {
  // Chunks can be copied on their own, apart from the tile that holds them.
  quorlin::def_copy_protocol<MapChunk<V>>(cls);
  // Comes before the check, which looks at what is already bound on the class.
  quorlin::def_members(cls, chunk_groups<V>);
  // The bytes after the normals and an emitter list that is not whole
  // records are kept for the rewrite, not shown.
  require_listed_members_bound<MapChunk<V>>(cls, {chunk_groups<V>}, &member_in<MapChunk<V>, &MapChunk<V>::header>,
                                            {&member_in<MapChunk<V>, &MapChunk<V>::normals_padding>,
                                             &member_in<MapChunk<V>, &MapChunk<V>::sound_emitters_raw>});
}

}  // namespace adt_module
}  // namespace

// Registration runs in a fixed order: enums and class objects first, then the era classes, then
// the chunks submodule, and the members last. Many attributes here hold records of the submodule,
// such as SMChunk or SLVert, so filling comes after it. A new entity type needs its class created
// in the first part and its fill call in the last.
void register_adt_module(nb::module_ adt) {
  using namespace adt_module;
  quorlin::set_doc(adt,
                   "The ADT terrain-tile format: the ADT tile entity and its 256 MapChunk\n"
                   "terrain cells (both per-version classes), the structured MH2O/MCLQ liquid,\n"
                   "and the chunk binary structs in the chunks submodule. One unified ADT spans\n"
                   "the pre-Cataclysm single .adt and the Cataclysm+ root/_tex0/_obj0 split.");
  // The two sizes follow from 64 * 64 = 4096 texels: half a byte each makes 2048 bytes, one byte
  // each 4096. The tile file does not state its own depth, so a caller takes it from the WDT flags
  // and passes it to read() and write().
  quorlin::make_enum<AlphaFormat>(
      adt, "AlphaFormat",
      "The on-disk MCAL alpha-map bit depth for a tile, decided by the map's\n"
      "WDT MPHD flags (adt_has_big_alpha 0x4 / adt_has_height_texturing 0x80),\n"
      "not the client era. ostrel always decodes alpha maps to a 64x64 8-bit\n"
      "edit surface; this records how they were laid out on disk so a write can\n"
      "reproduce the same encoding. RLE compression is an independent per-layer\n"
      "choice (the MCLY alpha_map_compressed flag), orthogonal to the depth.",
      {{"lowres_4bit", AlphaFormat::lowres_4bit,
        "2048-byte 4-bit alpha maps (the default when the WDT sets neither big-alpha flag)."},
       {"highres_8bit", AlphaFormat::highres_8bit,
        "4096-byte 8-bit alpha maps (the WDT has adt_has_big_alpha or adt_has_height_texturing)."}});
  // For width 3 and height 2 the vertex arrays hold 4 * 3 = 12 entries, while exists_bitmap needs
  // 3 * 2 = 6 bits. The rectangle must stay within the cell's 8 tiles per axis, so an x_offset of
  // 6 leaves room for a width of 2 at most.
  nb::class_<LiquidInstance> instance(
      adt, "LiquidInstance",
      "One liquid layer over a terrain cell (an MH2O instance), decoded. The\n"
      "heightmap/depthmap/uvmap arrays are present according to vertex_format and\n"
      "each hold (width + 1) x (height + 1) entries; exists_bitmap (when not\n"
      "empty) is a width x height bit grid selecting which tiles render. Heights\n"
      "outside [min_height, max_height] and the binary offsets are derived, not\n"
      "stored.");
  // Instances are stacked, so one tile of the cell can lie under more than one liquid layer.
  nb::class_<MapChunkLiquid> cell_liquid(
      adt, "MapChunkLiquid",
      "The liquid of one terrain cell (an MH2O chunk entry): the 8x8 fishable and\n"
      "deep attribute bit masks and the stacked liquid layers (instances). A cell\n"
      "with no liquid has no instances.");
  nb::class_<MH2OData> water(adt, "MH2OData",
                             "The tile's liquid (MH2O, WotLK+): one MapChunkLiquid per terrain cell, in\n"
                             "the 16x16 row-major cell order. Decoded from the chunk's offset structure\n"
                             "and re-laid on write (the binary offsets are derived). Index it by\n"
                             "cell = y * 16 + x.");
  nb::class_<MCLQData> legacy_liquid(
      adt, "MCLQData",
      "A terrain chunk's legacy liquid (MCLQ, up to WotLK, deprecated by MH2O): a\n"
      "9x9 grid of liquid vertices (SLVert; read as magma/slime via as_magma()),\n"
      "an 8x8 grid of tile flag bytes and the active flow vectors. The height\n"
      "range and the flow-vector count are stored; the trailing pair of flow\n"
      "vectors is always written.");
  // Needed only when working with single files. Code that uses the ADT class sees the same
  // attributes whichever of these files a chunk was stored in.
  quorlin::make_enum<FileKind>(
      adt, "FileKind",
      "The physical ADT file a chunk belongs to. Pre-Cataclysm tiles are a single\n"
      "`monolithic` .adt; Cataclysm split the tile into a `root` .adt and the\n"
      "`tex0` / `obj0` / `obj1` / `lod` split files. ostrel presents one unified\n"
      "ADT regardless; this only surfaces in the low-level split-file API.",
      {{"monolithic", FileKind::monolithic, "The single pre-Cataclysm .adt (every chunk)."},
       {"root", FileKind::root, "The Cata+ root .adt (terrain heights/normals/colors, liquid, sounds)."},
       {"tex0", FileKind::tex0, "The Cata+ _tex0.adt (texture layers, alpha/shadow maps, materials)."},
       {"obj0", FileKind::obj0, "The Cata+ _obj0.adt (doodad/object references and placements)."},
       {"obj1", FileKind::obj1, "The Cata+ _obj1.adt (level-of-detail object placements)."},
       {"lod", FileKind::lod, "The Legion+ _lod.adt (low-detail geometry and liquids)."}});

  // The four docstrings are built into named strings because the class calls further down take raw
  // pointers to their text. There is one pair for the version-independent family classes and one
  // for the concrete era classes.
  const std::string chunk_family_doc = terrain::see(
      "A terrain chunk (MCNK), abstract over the client version. Usually obtained\n"
      "from ADT.chunks rather than constructed; the per-version MapChunk* classes\n"
      "are subclasses. Construct a concrete version with\n"
      "MapChunk.for_version(expansion).",
      " ", terrain::mcnk_page);
  const std::string tile_family_doc = terrain::see(
      "A terrain map tile, abstract over the client version \u2014 the .adt file (and,\n"
      "since Cataclysm, its _tex0/_obj0/_obj1/_lod split files) as one entity.\n"
      "Construct the concrete version with ADT.for_version(expansion), then\n"
      "read()/write(); the per-version ADT* classes are subclasses.",
      "\n", terrain::adt_page);
  // Passed once to create_era_classes, so the tile classes of all eras share this text; wording
  // that fits a single client does not belong in it.
  const std::string tile_doc = terrain::see(
      "A terrain map tile for one client version: the 256 terrain chunks plus the\n"
      "tile-wide texture, model and placement tables, unified across the split ADT\n"
      "files the tile is stored in. Adding a texture, model or placement does not\n"
      "depend on which file it lands in \u2014 the writer routes it. An instance read\n"
      "from a client and left unmodified rewrites to a semantically equal tile\n"
      "(alpha maps and offset tables are re-derived, not byte-preserved).",
      "\n", terrain::adt_page);
  const std::string chunk_doc = terrain::see(
      "One terrain chunk (MCNK) of a map tile, fully decoded: the chunk header, the\n"
      "9x9+8x8 height and normal grids, the texture layers with their decoded\n"
      "64x64 alpha maps, the shadow map, doodad/object references, sound emitters\n"
      "and (version dependent) vertex colors, baked lighting and legacy liquid.\n"
      "A tile has 256 of these. ostrel decodes alpha/shadow maps to a plain 64x64\n"
      "edit surface and re-encodes on write; the round-trip is semantic, not\n"
      "byte-identical.",
      " ", terrain::mcnk_page);
  // In Python the plain names MapChunk and ADT belong to the base classes, not to the C++
  // templates of the same name. They must be created before the era classes, since nanobind needs
  // a base type to be registered before a type derived from it.
  nb::class_<MapChunkBase> chunk_family(adt, "MapChunk", chunk_family_doc.c_str());
  nb::class_<ADTBase> tile_family(adt, "ADT", tile_family_doc.c_str());
  using ostrel::formats::adt::adt_eras;
  using ostrel::formats::adt::map_chunk_eras;
  // Creates the tile classes without their members; fill_era_classes adds those below from the
  // same adt_eras list. Tiles and chunks have a list each, so a new client version has to be
  // considered for both.
  create_era_classes<adt_eras, ADT, ADTBase>(adt, tile_doc.c_str());
  create_era_classes<map_chunk_eras, MapChunk, MapChunkBase>(adt, chunk_doc.c_str());

  // Runs the whole registration of the submodule, its finalizing step included, before anything is
  // filled here. After this line LiquidVertexFormat, UVMapEntry, SLVert and the other record types
  // exist for the attributes bound next.
  terrain::register_adt_chunks(quorlin::create_submodule(adt, "chunks"));

  // T is deduced from the class handle, and the rows must describe that same type; group and
  // def_record rely on the pairing made in these calls.
  fill_liquid(instance, instance_rows);
  fill_liquid(cell_liquid, cell_liquid_rows);
  fill_liquid(water, water_rows);
  fill_liquid(legacy_liquid, legacy_liquid_rows);
  // The family classes get the copy protocol and no attributes, because members such as
  // sound_emitters differ in type from era to era and are bound on the concrete classes.
  quorlin::def_copy_protocol<MapChunkBase>(chunk_family);
  quorlin::def_copy_protocol<ADTBase>(tile_family);
  // The lambda takes the version as an unnamed template parameter, as it has no use for it:
  // fill_tile deduces V again from the type of cls. The lambda wrapper is needed because a
  // function template cannot itself be passed as an argument.
  fill_era_classes<adt_eras, ADT, ADTBase>(adt, []<ClientVersion>(auto& cls) { fill_tile(cls); });
  // Uses map_chunk_eras, the list its classes were created from. Filling from another list would
  // ask for classes that were never made or leave some without attributes.
  fill_era_classes<map_chunk_eras, MapChunk, MapChunkBase>(adt, []<ClientVersion>(auto& cls) { fill_chunk(cls); });
  // Must follow the last fill call, so that the classes have their attributes and methods when the
  // module is finalized. The chunks submodule has already gone through its own call.
  quorlin::finalize_live_module(adt);
}

}  // namespace ostrel_py
