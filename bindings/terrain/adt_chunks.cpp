// formats.adt.chunks: the fixed-layout records of ADT tiles and terrain
// chunks and their flag enums.
#include <nanobind/nanobind.h>

#include <string>

#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/terrain/terrain_binding.h"
#include "formats/adt/adt_records.h"

namespace ostrel_py::terrain {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace adt_chunks {

using namespace ostrel::formats::adt::chunks;
using quorlin::computed;
using quorlin::group;
using quorlin::Member;
using quorlin::MemberGroup;
using quorlin::value;
using quorlin::view_set;

// These rows are split from the tail table because a method is bound between them. A cell with
// index_x 5 and index_y 2 sits at 2 * 16 + 5 = 37 in ADT.chunks. A bit of the 16-bit hole mask
// covers a 2x2 block of the cell's 8x8 sub-cells, so 4x4 bits span the whole cell. The two fixed
// maps follow from the same 8x8 grid: 64 entries of 2 bits fill 16 bytes, and 64 single bits fill
// 8.
constexpr Member chunk_header_rows[] = {
    value<&SMChunk::flags>("flags", "Flags; MapChunkFlags bits."),
    value<&SMChunk::index_x>("index_x", "The cell's column index in the 16x16 grid (0-15)."),
    value<&SMChunk::index_y>("index_y", "The cell's row index in the 16x16 grid (0-15)."),
    value<&SMChunk::area_id>(
        "area_id", "The cell's area id (a foreign key into AreaTable; in the alpha clients, packed zone/subzone u16s)."),
    value<&SMChunk::holes_low_res>("holes_low_res",
                                   "The 16-bit low-resolution terrain hole mask (a 4x4 bitfield); used unless the "
                                   "high_res_holes flag selects holes_high_res."),
    value<&SMChunk::unknown_but_used>("unknown_but_used", "Unknown but written (padding in the alpha clients)."),
    view_set<&SMChunk::predominant_texture>("predominant_texture",
                                            "The \"really low quality\" predominant-texture map: an 8x8 grid of\n"
                                            "2-bit layer indices (16 bytes), naming the detail doodads to\n"
                                            "show per sub-cell."),
    view_set<&SMChunk::no_effect_doodad>(
        "no_effect_doodad",
        "An 8x8 bitfield (8 bytes): 1 disables detail doodads in that sub-cell (WoD may store it as an explicit MCDD "
        "chunk)."),
    view_set<&SMChunk::position>("position", "The cell origin in world space; MCVT heights are relative to it."),
};
// Bound after set_holes_high_res. The 64-bit mask has one bit per sub-cell, four times as fine as
// holes_low_res. Test high_res_holes before trusting the value: with the flag clear, holes_low_res
// is the mask in force and this number says nothing about holes.
constexpr Member chunk_header_tail_rows[] = {
    computed<&SMChunk::holes_high_res>("holes_high_res",
                                       "The 64-bit high-resolution hole mask (the 8 bytes at header offset 0x14), "
                                       "valid when the high_res_holes flag is set."),
};
// With mamp_value 1 the alpha texture is 64 / 2 = 32 texels on a side, and with 0 it stays at 64.
// The tile's own mamp attribute is a separate member that takes priority over this one, so look at
// both before drawing a conclusion from either.
constexpr Member tile_header_rows[] = {
    value<&MHDRData::flags>("flags", "Flags; MapHeaderFlags bits."),
    value<&MHDRData::mamp_value>("mamp_value",
                                 "The inline MAMP alpha-map downscale value (Cata+): the alpha texture size is 64 / "
                                 "(2^value); an explicit MAMP chunk overrides it."),
};
// Both planes hold nine heights. Row-major order puts row 1, column 2 at index 1 * 3 + 2 = 5.
constexpr Member flying_bounds_rows[] = {
    view_set<&MFBOPlanes::maximum>("maximum", "The maximum plane: 3x3 int16 heights (row-major)."),
    view_set<&MFBOPlanes::minimum>("minimum", "The minimum plane: 3x3 int16 heights (row-major)."),
};
// The two computed rows have no storage of their own; they are read out of flags, so a change to
// flags changes them too. For example, flags 0x2B has rotation bits 0x2B & 0x7 = 3, which is 3 *
// 45 = 135 degrees, and speed bits 0x2B & 0x38 = 0x28. Keep these low six bits when setting or
// clearing LayerFlags.
constexpr Member layer_rows[] = {
    value<&SMLayer::texture_id>(
        "texture_id",
        "The texture: an index into the tile's texture list (MTEX names, or the MDID FileDataID table since 8.1)."),
    value<&SMLayer::flags>("flags", "Flags; LayerFlags bits (the low 6 bits are animation rotation/speed)."),
    value<&SMLayer::effect_id>("effect_id",
                               "The ground-effect link (a GroundEffectTexture foreign key), or -1 for none (in the "
                               "alpha clients, a u16 + padding)."),
    computed<&SMLayer::animation_rotation>("animation_rotation",
                                           "The animation direction in 45-degree steps (flag bits 0x7)."),
    computed<&SMLayer::animation_speed>("animation_speed", "The animation speed (flag bits 0x38)."),
};
// Two unrelated settings share the word. For example, 0x31 has bit 0 set, which selects the cube
// map, and 3 in bits 4-7, so UVs are divided by 1 << 3 = 8.
constexpr Member texture_flags_rows[] = {
    value<&SMTextureFlags::flags>(
        "flags", "Flags: bit 0 = use cube map (no _s/_h shading); bits 4-7 = texture scale exponent (UVs are divided "
                 "by 1 << n)."),
};
// The blend height is the _h sample times height_scale, plus height_offset. A sample of 0.5 with
// scale 4.0 and offset 1.0 gives 3.0. With the defaults 0.0 and 1.0 the result is 1.0 for any
// sample, which is why those values can stand for a texture without an _h map. Padding has a row
// as well, so it is an argument of the keyword constructor like the rest.
constexpr Member texture_params_rows[] = {
    value<&SMTextureParams::flags>("flags", "Flags, as in MTXF."),
    value<&SMTextureParams::height_scale>(
        "height_scale", "Height scale: _h values map to [0, height_scale) as the blend height (default 0.0)."),
    value<&SMTextureParams::height_offset>("height_offset",
                                           "Height offset added to the scaled _h value (default 1.0)."),
    value<&SMTextureParams::padding>("padding", "Padding."),
};
// The position in this array is the layer number: entry 2 belongs to the cell's layer with index
// 2. Reordering the layers of a cell therefore means reordering these ids too.
constexpr Member terrain_material_rows[] = {
    view_set<&SMTerrainMaterial::material_id>("material_id", "The four per-layer material ids."),
};
// The record counts as used if either of the first two fields is non-zero, so a start_distance of
// 0 alone does not switch it off. `_04` is a legal Python identifier and can be passed by keyword
// like the other names.
constexpr Member color_grading_rows[] = {
    value<&SMTextureColorGrading::start_distance>(
        "start_distance", "Start distance (the record is used when this or _04 is non-zero)."),
    value<&SMTextureColorGrading::_04>("_04", "Unknown companion of start_distance."),
    value<&SMTextureColorGrading::color_grading_fdid>("color_grading_fdid", "The color-grading LUT FileDataID."),
    value<&SMTextureColorGrading::color_grading_ramp_fdid>("color_grading_ramp_fdid",
                                                           "The color-grading ramp FileDataID."),
};
constexpr Member normal_rows[] = {
    view_set<&MCNREntry::normal>("normal",
                                 "The normal components, plain X, Y, Z order; 127 == 1.0, -127 == -1.0. (The "
                                 "often-quoted X, Z, Y layout is wrong: verified empirically against MCVT-derived "
                                 "gradients.)"),
};
constexpr Member uv_rows[] = {
    value<&UVMapEntry::x>("x", "The u coordinate (divided by 8 in shaders)."),
    value<&UVMapEntry::y>("y", "The v coordinate."),
};
constexpr Member magma_rows[] = {
    value<&SMVert::s>("s", "Texture coordinate s."),
    value<&SMVert::t>("t", "Texture coordinate t."),
    value<&SMVert::height>("height", "Liquid surface height (shared with the water reading)."),
};
// The four byte fields overlay the two u16 values of the magma reading, low byte first. Depth 0x34
// and flow0 0x12 read as 0x1234, and flow1 0x78 with filler 0x56 reads as 0x5678. The height lies
// after them at the same place in both readings, so it needs no conversion.
constexpr Member liquid_vertex_rows[] = {
    value<&SLVert::depth>("depth", "Water: depth. Ocean: depth. Magma/slime: low byte of s."),
    value<&SLVert::flow0>("flow0", "Water: flow0 percent. Ocean: foam. Magma/slime: high byte of s."),
    value<&SLVert::flow1>("flow1", "Water: flow1 percent. Ocean: wet. Magma/slime: low byte of t."),
    value<&SLVert::filler>("filler", "Filler. Magma/slime: high byte of t."),
    value<&SLVert::height>("height", "Liquid surface height at this vertex."),
};
// The sizes add up to the record's 40 bytes: 16 for the sphere (centre and radius), 12 for the
// direction and 4 for each of the three floats.
constexpr Member flow_rows[] = {
    view_set<&SWFlowv::sphere>("sphere", "The sphere of influence."),
    view_set<&SWFlowv::direction>("direction", "The flow direction."),
    value<&SWFlowv::velocity>("velocity", "The flow velocity."),
    value<&SWFlowv::amplitude>("amplitude", "The flow amplitude."),
    value<&SWFlowv::frequency>("frequency", "The flow frequency."),
};
// The id takes 4 bytes and the two float triples 12 each, which makes 28. The distances, times and
// loop limits of the older record have no place here.
constexpr Member emitter_rows[] = {
    value<&CWSoundEmitter::entry_id>("entry_id", "The sound entry (a SoundEntriesAdvanced foreign key)."),
    view_set<&CWSoundEmitter::position>("position", "The emitter position."),
    view_set<&CWSoundEmitter::size>("size", "The emitter size / extents."),
};
using EV = CWSoundEmitterVanilla;
// Times are minutes since midnight, so 06:30 is 390, while silences and gaps are in milliseconds.
// sound_name_id points into SoundEntries, but the entry_id of CWSoundEmitter points into
// SoundEntriesAdvanced, so an id cannot be carried over from one record type to the other
// unchanged.
constexpr Member vanilla_emitter_rows[] = {
    value<&EV::sound_point_id>("sound_point_id", "Sequential emitter id, unique per map."),
    value<&EV::sound_name_id>("sound_name_id", "The sound (a SoundEntries foreign key)."),
    view_set<&EV::position>("position", "The emitter position, in world coordinates."),
    value<&EV::min_distance>("min_distance", "Full-volume distance."),
    value<&EV::max_distance>("max_distance", "Audible-range distance."),
    value<&EV::cutoff_distance>("cutoff_distance", "Cutoff distance."),
    value<&EV::start_time>("start_time", "Daily start time, minutes."),
    value<&EV::end_time>("end_time", "Daily end time, minutes."),
    value<&EV::mode>("mode", "Emitter mode."),
    value<&EV::loop_count_min>("loop_count_min", "Minimum loop count."),
    value<&EV::loop_count_max>("loop_count_max", "Maximum loop count."),
    value<&EV::group_silence_min>("group_silence_min", "Minimum group silence, milliseconds."),
    value<&EV::group_silence_max>("group_silence_max", "Maximum group silence, milliseconds."),
    value<&EV::play_instances_min>("play_instances_min", "Minimum concurrent play instances."),
    value<&EV::play_instances_max>("play_instances_max", "Maximum concurrent play instances."),
    value<&EV::inter_sound_gap_min>("inter_sound_gap_min", "Minimum gap between sounds, milliseconds."),
    value<&EV::inter_sound_gap_max>("inter_sound_gap_max", "Maximum gap between sounds, milliseconds."),
};
// Both ends are inclusive, unlike a Python range: begin 3 and end 5 select entries 3, 4 and 5,
// which is 5 - 3 + 1 = 3 sets. Equal ends select one set, not none.
constexpr Member doodad_set_range_rows[] = {
    value<&SMDoodadSetRange::begin>("begin", "The first MWDS index (inclusive)."),
    value<&SMDoodadSetRange::end>("end", "The last MWDS index (inclusive)."),
};

// __init__(), __copy__, __deepcopy__, the keyword constructor where the
// record has one, its attributes, then the operator-form __eq__.
template <class T>
void fill_record(nb::class_<T>& cls, std::span<const Member> rows, bool keyword_init = true) {
  // MHDRData and SMLayer are the two callers that pass false. SMChunk does not come through here
  // at all, because it needs a method between two attribute tables.
  if (keyword_init) {
    // def_record gets nothing but the class and the rows, so the row names are also the keyword
    // names of the constructor. Renaming a row changes both the attribute and the constructor
    // argument that Python callers use.
    quorlin::def_record(cls, rows);
  } else {
    // Without the keyword constructor the steps are taken one by one: first the default
    // constructor and copy methods, then the attributes. The group is a local that ends with this
    // function, whereas the rows it refers to have static storage.
    const MemberGroup groups[] = {group<T>(rows)};
    quorlin::def_copy_protocol<T>(cls);
    quorlin::def_members(cls, groups);
  }
  // Placed after the branch so that records with and without a keyword constructor both compare by
  // value and define __eq__ last.
  quorlin::def_equality<T>(cls);
}

// Wraps a plain text with no further docstring sections. The result owns its buffer; callers take
// c_str() from the temporary inside the def() expression, which keeps it alive until that call
// returns. Storing the pointer for later use would leave it dangling.
std::string summary(const char* text) { return quorlin::compose_docstring({text, nullptr, 0, nullptr}); }

}  // namespace adt_chunks
}  // namespace

// Works in two passes. The first creates the enums and the class objects; the second binds
// constructors, attributes and methods onto them. A record can then refer to another one whatever
// their order, as SLVert does with SMVert. Register a new record in both passes: a class created
// without a fill call would show up in Python with no attributes.
void register_adt_chunks(nb::module_ m) {
  using namespace adt_chunks;
  quorlin::set_doc(m,
                   "ADT chunk binary structs (the MCNK cell header, texture layers, liquid records, flying bounds) "
                   "and their flag enums.");
  using CF = MapChunkFlags;
  // In the 63x63 form the last row and column carry no data of their own, and the client fills
  // them from their neighbours. That is why the alpha map, the shadow map and do_not_fix_alpha_map
  // have to agree.
  quorlin::make_enum<CF>(
      m, "MapChunkFlags", "Per-cell MCNK header flag bits (SMChunk.flags).",
      {{"has_mcsh", CF::has_mcsh, "The cell has a baked shadow map (MCSH sub-chunk)."},
       {"impassable", CF::impassable, "Impassable terrain (no walking)."},
       {"lq_river", CF::lq_river, "Legacy (MCLQ) river liquid present."},
       {"lq_ocean", CF::lq_ocean, "Legacy (MCLQ) ocean liquid present."},
       {"lq_magma", CF::lq_magma, "Legacy (MCLQ) magma liquid present."},
       {"lq_slime", CF::lq_slime, "Legacy (MCLQ) slime liquid present."},
       {"has_mccv", CF::has_mccv, "The cell has vertex colors (MCCV sub-chunk, WotLK+)."},
       {"unknown_0x80", CF::unknown_0x80, "Unknown (0x80)."},
       {"do_not_fix_alpha_map", CF::do_not_fix_alpha_map,
        "The MCAL/MCSH maps are stored in their full\n"
        "64x64 form rather than the 63x63 \"unfixed\"\n"
        "form the client repairs on load. ostrel always\n"
        "stores the full 64x64 edit surface and sets this\n"
        "flag on write."},
       {"high_res_holes", CF::high_res_holes,
        "The cell uses the 64-bit high-resolution hole mask\n"
        "(stored in the 8 bytes at header offset 0x14, ~5.3+)\n"
        "instead of the 16-bit holes_low_res field."}});
  // Held in a named string because the class below takes a raw pointer to its text. Taking c_str()
  // from see() in a separate statement would leave a pointer to a destroyed temporary.
  const std::string chunk_doc = see(
      "A terrain cell header (MCNK, 128 bytes): the flags, its (x, y) position in\n"
      "the 16x16 cell grid, the area id, the terrain hole mask and the origin.\n"
      "The sub-chunk offset/size/count fields are binary bookkeeping ostrel derives\n"
      "on write, so they are not exposed.",
      " ", mcnk_page);
  // Kept as a local handle, like the classes below, so that the second half of the function can
  // bind the members.
  nb::class_<SMChunk> chunk_header(m, "SMChunk", chunk_doc.c_str());
  // has_mfbo goes with the tile's flying_bounds attribute: the flag in the header says whether the
  // bounds chunk is there.
  quorlin::make_enum<MapHeaderFlags>(
      m, "MapHeaderFlags", "Tile header flag bits (MHDRData.flags).",
      {{"has_mfbo", MapHeaderFlags::has_mfbo, "The tile has a flying bounds chunk (MFBO)."},
       {"northrend", MapHeaderFlags::northrend, "Set on some Northrend tiles; meaning unknown."}});
  const std::string header_doc = see(
      "The tile header (MHDR, 64 bytes): flags plus offsets to the tile's other\n"
      "chunks. ostrel derives every offset from the written layout, so only the\n"
      "flags and the Cata+ inline MAMP alpha-downscale value are exposed.",
      "\n", mhdr_page);
  nb::class_<MHDRData> tile_header(m, "MHDRData", header_doc.c_str());
  nb::class_<MFBOPlanes> flying_bounds(m, "MFBOPlanes",
                                       "The flying bounds (MFBO, BC+): a maximum and a minimum plane, each a 3x3\n"
                                       "grid of int16 heights, limiting where a player may fly on this tile.");
  using LF = LayerFlags;
  // Rotation and speed get no enumerators since each is a small number spread over three bits, not
  // a switch. Combining them with | would merge two numbers: rotation 1 | 2 gives 3, another
  // direction.
  quorlin::make_enum<LF>(
      m, "LayerFlags",
      "Per-cell texture-layer flag bits (SMLayer.flags). The low 6 bits hold the animation rotation (0x7) and speed "
      "(0x38); see SMLayer.animation_rotation()/animation_speed().",
      {{"animation_enabled", LF::animation_enabled, "Texture-coordinate animation is on."},
       {"overbright", LF::overbright, "Render much brighter (used for glowing lava)."},
       {"use_alpha_map", LF::use_alpha_map,
        "This layer blends through an MCAL alpha map (set on every layer after the first)."},
       {"alpha_map_compressed", LF::alpha_map_compressed,
        "The layer's MCAL alpha map is RLE-compressed on disk. ostrel decodes it either way; on write it "
        "re-compresses when this bit is set."},
       {"use_cube_map_reflection", LF::use_cube_map_reflection,
        "Treat the ground layer as a skybox reflection (needs an MTXF entry)."},
       {"unknown_0x800", LF::unknown_0x800, "WoD?+ with 0x1000: apply the texture-effect texture scale."},
       {"unknown_0x1000", LF::unknown_0x1000, "WoD?+; see 0x800."}});
  nb::class_<SMLayer> layer(m, "SMLayer",
                            "A terrain texture layer (MCLY, 16 bytes): which tileset texture, the\n"
                            "blend/animation flags and the ground-effect link. Layers after the first\n"
                            "blend through an alpha map (see MapChunk.alpha_maps). The MCAL offset is\n"
                            "derived on write and not exposed.");
  nb::class_<SMTextureFlags> texture_flags(
      m, "SMTextureFlags",
      "Flags for a tileset texture (MTXF, WotLK+): one per MTEX entry. Bit 0\n"
      "disables specular/height shading and uses a cube map; bits 4-7 hold the\n"
      "texture scale exponent (UVs are divided by 1 << that nibble, so the\n"
      "texture appears 2^n times larger).");
  nb::class_<SMTextureParams> texture_params(
      m, "SMTextureParams",
      "Height-blend parameters for a tileset texture (MTXP, MoP+): the same flags\n"
      "as MTXF plus the _h texture's height scale and offset. Scale 0.0 / offset\n"
      "1.0 means no _h texture is loaded.");
  nb::class_<SMTerrainMaterial> terrain_material(
      m, "SMTerrainMaterial",
      "Per-layer terrain material ids (MCMT, Cata+): four TerrainMaterial foreign keys, one per MCLY layer.");
  nb::class_<SMTextureColorGrading> color_grading(
      m, "SMTextureColorGrading",
      "Color-grading info for a tileset texture (MTCG, Shadowlands+): a start\n"
      "distance pair and the color-grading LUT / ramp FileDataIDs applied to the\n"
      "diffuse texture at the same index.");
  // At 3 bytes an entry, 145 normals take 435 bytes. They follow the order of the heights, so the
  // same index names the same vertex in both lists.
  nb::class_<MCNREntry> normal(m, "MCNREntry",
                               "A terrain vertex normal (MCNR entry, 3 signed bytes): the X, Y, Z\n"
                               "components (Z up), 127 == 1.0. One per MCVT height vertex (9x9 + 8x8 = 145).");
  using VF = LiquidVertexFormat;
  // The layout fixes the size of the vertex data: a height takes 4 bytes, a UV pair 4 and a depth
  // 1. A vertex therefore costs 5 bytes in case 0, 8 in case 1, 1 in case 2 and 9 in case 3.
  quorlin::make_enum<VF>(
      m, "LiquidVertexFormat",
      "The MH2O per-instance vertex layout (LiquidVertexFormat). Which arrays a\n"
      "liquid instance stores \u2014 heights, depths, texture coordinates \u2014 and thus\n"
      "how ostrel decodes and re-lays its vertex data.",
      {{"height_depth", VF::height_depth, "Case 0: a float height map and a byte depth map (the pre-WoD go-to)."},
       {"height_uv", VF::height_uv, "Case 1: a float height map and a UV texture-coordinate map."},
       {"depth_only", VF::depth_only, "Case 2: a byte depth map only; the surface is flat at 0.0 (ocean)."},
       {"height_uv_depth", VF::height_uv_depth, "Case 3: a float height map, a UV map and a byte depth map."}});
  nb::class_<UVMapEntry> uv(m, "UVMapEntry",
                            "An MH2O liquid UV coordinate (case 1/3): x and y, each divided by 8 for shaders.");
  nb::class_<SMVert> magma(m, "SMVert",
                           "The magma/slime reading of a legacy liquid vertex (MCLQ): u16 texture coordinates s, t "
                           "and the shared height. See SLVert.as_magma().");
  // The record itself does not tell which reading applies. A caller has to look at the lq_magma
  // and lq_slime flags in the cell header first, as water bytes read as magma still give plausible
  // numbers.
  nb::class_<SLVert> liquid_vertex(
      m, "SLVert",
      "A legacy liquid vertex (MCLQ, 8 bytes). The first four bytes are flow /\n"
      "depth data for water and ocean or two u16 texture coordinates for magma /\n"
      "slime \u2014 the cell's liquid-type flags choose the reading (use as_magma()).\n"
      "The trailing float is the surface height in all readings.");
  nb::class_<SWFlowv> flow(
      m, "SWFlowv",
      "A legacy liquid flow vector (MCLQ, 40 bytes): a sphere of influence, a direction and "
      "velocity/amplitude/frequency.");
  nb::class_<CWSoundEmitter> emitter(m, "CWSoundEmitter",
                                     "A terrain sound emitter (MCSE, 28 bytes): a SoundEntriesAdvanced foreign\n"
                                     "key and a position/size pair placing an ambient sound in the cell.");
  nb::class_<CWSoundEmitterVanilla> vanilla_emitter(
      m, "CWSoundEmitterVanilla",
      "A pre-WotLK terrain sound emitter (MCSE, 52 bytes): a SoundEntries\n"
      "foreign key plus the inline distance/time/loop parameters that later\n"
      "moved into SoundEntriesAdvanced.");
  nb::class_<SMDoodadSetRange> doodad_set_range(m, "SMDoodadSetRange",
                                                "A doodad-set range (MWDR, Shadowlands+): an inclusive [begin, end] "
                                                "span\ninto the MWDS index list, selecting which WMO doodad sets a "
                                                "placement\nloads.");

  // SMChunk: its method sits between its attributes.
  {
    // fill_record takes a single table, so its steps are written out here with the attributes in
    // two groups. No keyword constructor is bound; Python starts from a default SMChunk.
    const MemberGroup head[] = {group<SMChunk>(chunk_header_rows)};
    const MemberGroup tail[] = {group<SMChunk>(chunk_header_tail_rows)};
    quorlin::def_copy_protocol<SMChunk>(chunk_header);
    quorlin::def_members(chunk_header, head);
    // Setting the mask is a method because it touches two things, the mask and the flag that makes
    // it count. Self arrives as a plain handle, so method_self does the conversion to SMChunk. The
    // argument is an unsigned 64-bit integer: nanobind refuses a negative or larger Python int
    // with a TypeError.
    chunk_header.def(
        "set_holes_high_res",
        [](nb::handle self, ostrel::u64 holes) { quorlin::method_self<SMChunk>(self).set_holes_high_res(holes); },
        nb::arg("holes"), summary("Set the 64-bit high-resolution hole mask (and the high_res_holes flag).").c_str());
    quorlin::def_members(chunk_header, tail);
    quorlin::def_equality<SMChunk>(chunk_header);
  }
  // The false leaves out the keyword constructor, as for SMLayer below.
  fill_record(tile_header, tile_header_rows, false);
  fill_record(flying_bounds, flying_bounds_rows);
  fill_record(layer, layer_rows, false);
  fill_record(texture_flags, texture_flags_rows);
  fill_record(texture_params, texture_params_rows);
  fill_record(terrain_material, terrain_material_rows);
  fill_record(color_grading, color_grading_rows);
  fill_record(normal, normal_rows);
  fill_record(uv, uv_rows);
  fill_record(magma, magma_rows);
  {
    // Written out in place of fill_record so that the two conversion methods come between the
    // attributes and __eq__.
    quorlin::def_record(liquid_vertex, liquid_vertex_rows);
    // The lambda's deduced return type makes the result a copy. Changing the returned SMVert
    // leaves this vertex as it was; pass it back through set_magma to store the change.
    liquid_vertex.def(
        "as_magma", [](nb::handle self) { return quorlin::method_self<SLVert>(self).as_magma(); },
        summary("Reinterpret this vertex under the magma/slime reading (u16 s, t). A pure byte reinterpretation; use "
                "it only for magma/slime cells.")
            .c_str());
    // The inverse of as_magma. The depth and flow attributes share those bytes, so they read
    // differently afterwards. None is not accepted, because the parameter is a reference.
    liquid_vertex.def(
        "set_magma",
        [](nb::handle self, const SMVert& magma) { quorlin::method_self<SLVert>(self).set_magma(magma); },
        nb::arg("magma"),
        summary("Overwrite this vertex's bytes from a magma/slime reading.").c_str());
    quorlin::def_equality<SLVert>(liquid_vertex);
  }
  fill_record(flow, flow_rows);
  fill_record(emitter, emitter_rows);
  fill_record(vanilla_emitter, vanilla_emitter_rows);
  fill_record(doodad_set_range, doodad_set_range_rows);
  // Stays last, once the enums and filled classes are in place; a binding added below it would
  // come after the module was finalized.
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py::terrain
