/*
 * Checks the bytes the tile and chunk writers produce: chunk order, sizes, offset fields, padding
 * and the refusal of data that does not fit. Expected positions are worked out from chunk sizes,
 * where each header takes 8 bytes. Two bases matter: MHDR offsets count from the MHDR payload at
 * byte 20, while MCIN offsets count from the start of the file. Chunk payloads are tested alone
 * behind 8 blank bytes, so that offsets in their header can be used directly as indexes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "adt_bytes.h"
#include "formats/adt/adt.h"

using namespace ostrel;
using namespace ostrel::formats::adt;
using adt_test::Bytes;
using adt_test::get;
using adt_test::id_at;

namespace {

template <class Tile>
Bytes written(const Tile& t, FileKind kind, AlphaFormat alpha = AlphaFormat::lowres_4bit) {
  auto r = t.write_file(kind, alpha);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : Bytes{};
}

// The chunk ids of a file in order, walked by their sizes.
std::vector<std::string> ids(const Bytes& b) {
  std::vector<std::string> out;
  // Each step skips the 8-byte header and the declared payload size, so a wrong size shows up as a
  // garbled or missing id.
  for (size_t off = 0; off + 8 <= b.size(); off += 8 + get<uint32_t>(b, off + 4)) out.push_back(id_at(b, off));
  return out;
}

// One MCNK payload written after an 8-byte stand-in for the caller's header.
template <class Chunk>
Bytes payload(const Chunk& c, FileKind kind, AlphaFormat alpha = AlphaFormat::lowres_4bit) {
  // Offsets in an MCNK header count from the start of the chunk, including its own 8-byte header.
  // With 8 bytes in front, header field n is at 8 + n and the first sub-chunk at 8 + 128 = 136.
  Bytes out(8);
  EXPECT_TRUE(c.write_to(out, kind, alpha));
  return out;
}

}  // namespace

TEST(TileWrite, DefaultTileLayouts) {
  Bytes v = written(ADT<versions::vanilla>{}, FileKind::monolithic);
  // MVER 12, MHDR 72 and MCIN 8 + 4096 bring the file to 4188; seven empty chunks of 8 bytes add
  // 56, giving 4244.
  ASSERT_EQ(v.size(), 4244u);
  EXPECT_EQ(ids(v), (std::vector<std::string>{"MVER", "MHDR", "MCIN", "MTEX", "MMDX", "MMID", "MWMO", "MWID",
                                              "MDDF", "MODF"}));
  EXPECT_EQ(get<uint32_t>(v, 8), 18u);
  EXPECT_EQ(id_at(v, 12), "MHDR");
  EXPECT_EQ(id_at(v, 84), "MCIN");
  EXPECT_EQ(id_at(v, 4188), "MTEX");
  EXPECT_EQ(id_at(v, 4236), "MODF");
  // Counted from byte 20: MCIN at 84 gives 64 and MTEX at 4188 gives 4168. The last three are 0
  // because this tile has no such chunks.
  const uint32_t expected_offsets[] = {64, 4168, 4176, 4184, 4192, 4200, 4208, 4216, 0, 0, 0};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(get<uint32_t>(v, 20 + 4 + 4 * i), expected_offsets[i]) << i;
  for (int i = 0; i < 256; ++i) {
    // A slot without a chunk has offset 0 but size 8, the size of a bare chunk header.
    EXPECT_EQ(get<uint32_t>(v, 92 + 16 * i), 0u);
    EXPECT_EQ(get<uint32_t>(v, 92 + 16 * i + 4), 8u);
  }

  Bytes cata = written(ADT<versions::cata>{}, FileKind::monolithic);
  // MAMP adds 8 + 4 bytes in front of MTEX: 4244 + 12 = 4256.
  EXPECT_EQ(cata.size(), 4256u);
  EXPECT_EQ(id_at(cata, 4188), "MAMP");

  ADT<versions::bfa> b;
  // Saving does not carry over the version number a tile was loaded with; 18 is written.
  b.mver = 3;
  Bytes root = written(b, FileKind::root);
  EXPECT_EQ(root.size(), 84u);
  EXPECT_EQ(get<uint32_t>(root, 8), 18u);
  Bytes tex0 = written(b, FileKind::tex0);
  EXPECT_EQ(tex0.size(), 32u);
  EXPECT_EQ(ids(tex0), (std::vector<std::string>{"MVER", "MAMP", "MTEX"}));
  // MVER takes 12 bytes and six empty name and placement chunks take 48.
  EXPECT_EQ(written(b, FileKind::obj0).size(), 60u);
}

TEST(TileWrite, TilesOfDefaultChunks) {
  ADT<versions::wotlk> w;
  w.chunks.resize(256);
  Bytes mono = written(w, FileKind::monolithic);
  // Each default chunk is a bare 128-byte header plus 8, so 4244 + 256 * 136 = 39060. The index
  // entries below hold absolute positions and sizes that include the 8 bytes.
  ASSERT_EQ(mono.size(), 39060u);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(get<uint32_t>(mono, 92 + 16 * i), 4244 + 136 * i);
    EXPECT_EQ(get<uint32_t>(mono, 96 + 16 * i), 136u);
  }
  ADT<versions::bfa> b;
  b.chunks.resize(256);
  struct Case {
    FileKind kind;
    // Without a header in the split files an empty MCNK is 8 bytes: tex0 is 32 + 256 * 8 = 2080,
    // and obj1 is 12 + 2048 = 2060. The root keeps full headers: 84 + 256 * 136 = 34900.
    size_t size;
  } cases[] = {{FileKind::root, 34900}, {FileKind::tex0, 2080}, {FileKind::obj0, 2108}, {FileKind::obj1, 2060},
               {FileKind::lod, 2060}};
  for (auto c : cases) EXPECT_EQ(written(b, c.kind).size(), c.size) << static_cast<int>(c.kind);

  ADT<versions::vanilla> few;
  few.chunks.resize(3);
  Bytes f = written(few, FileKind::monolithic);
  EXPECT_EQ(get<uint32_t>(f, 92 + 16 * 2), 4244u + 2 * 136);
  // Slots past the last chunk are filled in as empty ones, so the index still has 256 entries.
  EXPECT_EQ(get<uint32_t>(f, 92 + 16 * 3), 0u);
  EXPECT_EQ(get<uint32_t>(f, 96 + 16 * 3), 8u);

  // More chunks than a tile holds are refused, not dropped.
  few.chunks.resize(300);
  auto r = few.write_file(FileKind::monolithic, AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
}

TEST(TileWrite, ConditionalChunks) {
  // FileDataID textures replace MTEX only where the era has them.
  ADT<versions::bfa> b;
  // The texture name below is not written while this is set, and both id chunks appear even though
  // their lists are empty.
  b.uses_texture_fdids = true;
  b.textures.add("x.blp");
  Bytes tex0 = written(b, FileKind::tex0);
  EXPECT_EQ(ids(tex0), (std::vector<std::string>{"MVER", "MAMP", "MDID", "MHID"}));
  Bytes mono = written(b, FileKind::monolithic);
  EXPECT_EQ(get<uint32_t>(mono, 20 + 8), 0u);  // mtex_offset
  ADT<versions::cata> c;
  // Set on an era without these ids, the switch has no effect and the names are written as usual.
  c.uses_texture_fdids = true;
  c.textures.add("x.blp");
  EXPECT_EQ(ids(written(c, FileKind::tex0)), (std::vector<std::string>{"MVER", "MAMP", "MTEX"}));

  // MFBO follows the header flag alone.
  ADT<versions::tbc> t;
  // Bounds without the flag are not saved, so the file keeps its ten basic chunks.
  t.flying_bounds.maximum[0] = 4;
  EXPECT_EQ(ids(written(t, FileKind::monolithic)).size(), 10u);
  t.header.flags = 1;
  Bytes with = written(t, FileKind::monolithic);
  EXPECT_EQ(ids(with).back(), "MFBO");
  // MFBO is the last chunk and takes 8 + 36 = 44 bytes, so it starts at size - 44; subtracting 20
  // makes that relative to the MHDR payload.
  EXPECT_EQ(get<uint32_t>(with, 20 + 36), with.size() - 44 - 20);  // mfbo_offset from the MHDR payload

  // Cells with attribute masks but no instance still need MH2O.
  ADT<versions::wotlk> w;
  w.water.cells.resize(256);
  // 256 cells without instances or attributes count as no water, so MH2O is left out altogether.
  EXPECT_EQ(ids(written(w, FileKind::root)), (std::vector<std::string>{"MVER", "MHDR"}));
  w.water.cells[9].has_attributes = true;
  w.water.cells[9].fishable = 0xFF;
  Bytes root = written(w, FileKind::root);
  EXPECT_EQ(ids(root), (std::vector<std::string>{"MVER", "MHDR", "MH2O"}));
  EXPECT_EQ(get<uint32_t>(root, 20 + 40), 64u);  // mh2o_offset
  w.texture_flags.resize(2);
  EXPECT_EQ(ids(written(w, FileKind::monolithic)).back(), "MTXF");
}

TEST(TileWrite, HeaderOffsetsNameOnlyChunksOfTheirOwnFile) {
  // Everything a header field can point at, with 256 chunks between them.
  ADT<versions::bfa> t;
  t.header.flags = 1;
  t.textures.add("a.blp");
  t.model_filenames.add("m.m2");
  t.model_name_offsets = {0};
  t.doodad_placements.resize(1);
  t.texture_flags.resize(1);
  t.water.cells.resize(256);
  t.water.cells[0].has_attributes = true;
  t.chunks.resize(256);
  // In the order of the offset fields in MHDR, so index i belongs to the field at 20 + 4 + 4 * i.
  // File order is different: MH2O, for one, can stand before chunks named earlier here.
  const char* names[] = {"MCIN", "MTEX", "MMDX", "MMID", "MWMO", "MWID",
                         "MDDF", "MODF", "MFBO", "MH2O", "MTXF"};
  struct Case {
    FileKind kind;
    std::vector<std::string> pointed;  // the fields that are not 0
  } cases[] = {
      {FileKind::monolithic, {"MCIN", "MTEX", "MMDX", "MMID", "MWMO", "MWID", "MDDF", "MODF", "MFBO", "MH2O", "MTXF"}},
      {FileKind::root, {"MFBO", "MH2O"}},
  };
  for (const auto& c : cases) {
    Bytes f = written(t, c.kind);
    ASSERT_EQ(id_at(f, 12), "MHDR");
    for (size_t i = 0; i < std::size(names); ++i) {
      const uint32_t off = get<uint32_t>(f, 20 + 4 + 4 * i);
      const bool pointed = std::find(c.pointed.begin(), c.pointed.end(), names[i]) != c.pointed.end();
      if (!pointed) {
        // The tile does hold this data, but in a split root it goes to another file, and an offset
        // would then point at something unrelated.
        EXPECT_EQ(off, 0u) << names[i] << " kind " << static_cast<int>(c.kind);
        continue;
      }
      ASSERT_LT(20u + off, f.size()) << names[i];
      // Following the offset has to land on the id of the named chunk, which checks the base and
      // the position at once.
      EXPECT_EQ(id_at(f, 20 + off), names[i]) << " kind " << static_cast<int>(c.kind);
    }
  }
}

TEST(ChunkWrite, SubChunkPositionsPerEra) {
  // The members for colours and lighting exist only in some eras, hence the compile-time tests; a
  // plain if would not compile for vanilla.
  auto fill = [](auto& c) {
    c.heights.assign(145, 1.0f);
    c.normals.resize(145);
    if constexpr (std::decay_t<decltype(c)>::has_color) c.vertex_colors.resize(145);
    if constexpr (std::decay_t<decltype(c)>::has_cata) c.vertex_lighting.resize(145);
  };
  MapChunk<versions::vanilla> v;
  MapChunk<versions::wotlk> w;
  MapChunk<versions::cata> c;
  fill(v);
  fill(w);
  fill(c);
  Bytes pv = payload(v, FileKind::monolithic), pw = payload(w, FileKind::root), pc = payload(c, FileKind::root);
  // Header fields 20, 24, 116 and 120 locate heights, normals, colours and lighting. Heights,
  // colours and lighting take 8 + 580 = 588 bytes each, so normals move from 136 + 588 = 724 in
  // vanilla to 1312 with colours and 1900 with lighting as well.
  EXPECT_EQ(get<uint32_t>(pv, 8 + 20), 136u);
  EXPECT_EQ(get<uint32_t>(pv, 8 + 24), 724u);
  EXPECT_EQ(id_at(pv, 724), "MCNR");
  // 145 normals of 3 bytes are 435, and 13 bytes of padding belong to the declared size.
  EXPECT_EQ(get<uint32_t>(pv, 724 + 4), 448u);
  EXPECT_EQ(get<uint32_t>(pv, 136 + 4), 580u);
  EXPECT_EQ(get<uint32_t>(pw, 8 + 116), 724u);
  EXPECT_EQ(get<uint32_t>(pw, 8 + 24), 1312u);
  EXPECT_EQ(get<uint32_t>(pc, 8 + 116), 724u);
  EXPECT_EQ(get<uint32_t>(pc, 8 + 120), 1312u);
  EXPECT_EQ(get<uint32_t>(pc, 8 + 24), 1900u);

  // Fewer normals are padded to 145 so the next sub-chunk starts where the reader looks.
  v.normals.resize(10);
  EXPECT_EQ(get<uint32_t>(payload(v, FileKind::root), 724 + 4), 448u);

  // The hole mask at header offset 20 is left alone.
  v.header.set_holes_high_res(0xDEADBEEFCAFEF00Dull);
  Bytes ph = payload(v, FileKind::root);
  EXPECT_EQ(get<uint64_t>(ph, 8 + 20), 0xDEADBEEFCAFEF00Dull);
  EXPECT_EQ(id_at(ph, 136), "MCVT");
}

TEST(ChunkWrite, LayersAndAlphaMaps) {
  MapChunk<versions::wotlk> c;
  c.layers.resize(3);
  // 0x100 makes a layer use its alpha map; 0x300 also stores that map compressed. Layer 0 is the
  // base and has none.
  c.layers[1].flags = 0x100;
  c.layers[2].flags = 0x300;
  c.alpha_maps = {{}, std::vector<uint8_t>(4096, 0x55), std::vector<uint8_t>(4096, 0x66)};
  // The uncompressed map of layer 1 comes first, so its size is where layer 2's map starts: 4096
  // values take 2048 bytes at 4 bits and 4096 at 8 bits.
  for (auto [alpha, third] : {std::pair{AlphaFormat::lowres_4bit, 2048u}, std::pair{AlphaFormat::highres_8bit, 4096u}}) {
    Bytes p = payload(c, FileKind::monolithic, alpha);
    const uint32_t mcly = get<uint32_t>(p, 8 + 28), mcal = get<uint32_t>(p, 8 + 36);
    EXPECT_EQ(get<uint32_t>(p, 8 + 12), 3u);
    EXPECT_EQ(id_at(p, mcly), "MCLY");
    // Layer entries are 16 bytes with the map offset at byte 8, so the three offsets lie at 8, 24
    // and 40. They count from the start of the MCAL payload.
    EXPECT_EQ(get<uint32_t>(p, mcly + 8 + 8), 0u);
    EXPECT_EQ(get<uint32_t>(p, mcly + 8 + 24), 0u);
    EXPECT_EQ(get<uint32_t>(p, mcly + 8 + 40), third);
    EXPECT_EQ(id_at(p, mcal), "MCAL");
    // 64 rows of one value each: two bytes a row.
    EXPECT_EQ(get<uint32_t>(p, 8 + 40), third + 128 + 8);
    EXPECT_EQ(get<uint32_t>(p, mcal + 4), third + 128);
  }

  // A map without use_alpha_map contributes nothing; with no bytes there is no MCAL.
  MapChunk<versions::wotlk> quiet;
  quiet.layers.resize(2);
  quiet.alpha_maps = {{}, std::vector<uint8_t>(4096, 9)};
  Bytes q = payload(quiet, FileKind::monolithic);
  EXPECT_EQ(get<uint32_t>(q, 8 + 36), 0u);
  EXPECT_EQ(get<uint32_t>(q, 8 + 40), 0u);

  // A layer that uses a map it lacks gets a blank one, never the next layer's.
  MapChunk<versions::wotlk> gap;
  gap.layers.resize(3);
  gap.layers[1].flags = gap.layers[2].flags = 0x100;
  gap.alpha_maps = {{}, {}, std::vector<uint8_t>(4096, 0xFF)};
  Bytes g = payload(gap, FileKind::tex0);
  EXPECT_EQ(id_at(g, 8), "MCLY");
  // A tex0 payload has no MCNK header, so MCLY starts at 8 and its entries at 16. Layer 1 has its
  // blank map at offset 0, which pushes layer 2's to 2048.
  EXPECT_EQ(get<uint32_t>(g, 16 + 24), 0u);
  EXPECT_EQ(get<uint32_t>(g, 16 + 40), 2048u);
  const size_t mcal = 8 + 8 + 48;
  EXPECT_EQ(id_at(g, mcal), "MCAL");
  EXPECT_EQ(get<uint32_t>(g, mcal + 4), 4096u);
  EXPECT_EQ(g[mcal + 8], std::byte{0});
  EXPECT_EQ(g[mcal + 8 + 2048], std::byte{0xFF});
}

TEST(ChunkWrite, ReferencesEmittersShadowAndLiquid) {
  MapChunk<versions::vanilla> c;
  c.doodad_refs = {1, 2, 3};
  c.object_refs = {7, 8};
  Bytes mono = payload(c, FileKind::monolithic);
  // The two lists share one chunk, doodads first: five ids of 4 bytes make 20, and the first
  // object id follows three doodads at byte 12. The counts at header bytes 16 and 56 are what lets
  // a reader split them again.
  const uint32_t refs = get<uint32_t>(mono, 8 + 32);
  EXPECT_EQ(id_at(mono, refs), "MCRF");
  EXPECT_EQ(get<uint32_t>(mono, refs + 4), 20u);
  EXPECT_EQ(get<uint32_t>(mono, refs + 8 + 12), 7u);
  EXPECT_EQ(get<uint32_t>(mono, 8 + 16), 3u);
  EXPECT_EQ(get<uint32_t>(mono, 8 + 56), 2u);
  Bytes obj0 = payload(c, FileKind::obj0);
  // In obj0 each list has its own chunk, 8 + 12 and 8 + 8 bytes, so no counts are needed.
  ASSERT_EQ(obj0.size(), 8u + 20 + 16);
  EXPECT_EQ(id_at(obj0, 8), "MCRD");
  EXPECT_EQ(id_at(obj0, 28), "MCRW");

  MapChunk<versions::vanilla> e;
  e.sound_emitters_raw.assign(161, std::byte{1});
  Bytes raw = payload(e, FileKind::root);
  EXPECT_EQ(get<uint32_t>(raw, 136 + 4), 161u);
  // Emitters are 52 bytes each. 161 raw bytes hold three whole ones and 5 left over: the count is
  // 3, but all 161 bytes are written back.
  EXPECT_EQ(get<uint32_t>(raw, 8 + 92), 3u);
  // An edited list wins over raw bytes kept from the file.
  e.sound_emitters.resize(2);
  Bytes edited = payload(e, FileKind::root);
  EXPECT_EQ(get<uint32_t>(edited, 136 + 4), 104u);
  EXPECT_EQ(get<uint32_t>(edited, 8 + 92), 2u);

  MapChunk<versions::wotlk> s;
  EXPECT_EQ(payload(s, FileKind::monolithic).size(), 8u + 128);
  EXPECT_EQ(payload(s, FileKind::tex0).size(), 8u);
  s.shadow_map.assign(4096, 0);
  // Shadow cells are packed eight to a byte, lowest bit first, so cells 3, 4 and 5 give 8 + 16 +
  // 32 = 0x38. The 4096 cells become 512 bytes, or 520 with the chunk header.
  s.shadow_map[3] = s.shadow_map[4] = s.shadow_map[5] = 1;
  s.legacy_liquid.vertices.resize(3);
  s.legacy_liquid.flows.resize(3);
  Bytes p = payload(s, FileKind::monolithic);
  const uint32_t sh = get<uint32_t>(p, 8 + 44), lq = get<uint32_t>(p, 8 + 96);
  EXPECT_EQ(get<uint32_t>(p, 8 + 48), 520u);
  EXPECT_EQ(p[sh + 8], std::byte{0x38});
  // Missing vertices are padded to the full 81: 8 bytes of height range, 648 of vertices and 64 of
  // tiles reach byte 720, then come a 4-byte count and two 40-byte flow slots. That is 804, plus 8
  // for the header. The third flow has no slot, so the count is 2.
  EXPECT_EQ(get<uint32_t>(p, 8 + 100), 812u);
  EXPECT_EQ(get<uint32_t>(p, lq + 8 + 720), 2u);  // flow count: the slots written
  // A root payload carries no texture data, so its texture bookkeeping is zero.
  Bytes r = payload(s, FileKind::root);
  EXPECT_EQ(get<uint32_t>(r, 8 + 44), 0u);
  EXPECT_EQ(get<uint32_t>(r, 8) & 0x8000u, 0x8000u);
}

TEST(TileWrite, ArraysLongerThanTheirLayoutAreRefused) {
  using Tile = ADT<versions::wotlk>;
  LiquidInstance inst;  // 8 x 8 tiles: 81 vertices, 8 mask bytes
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the liquid instance is
    // handed in as an argument.
    void (*edit)(Tile&, const LiquidInstance&);
    const char* message;
  } cases[] = {
      {"normals", [](Tile& t, const LiquidInstance&) { t.chunks[2].normals.resize(150); },
       "MCNK 2: normals holds 150 entries; its layout has room for 145"},
      {"alpha map", [](Tile& t, const LiquidInstance&) {
         t.chunks[2].layers.resize(2);
         t.chunks[2].layers[1].flags = 0x100;
         t.chunks[2].alpha_maps = {{}, std::vector<uint8_t>(4097)};
       },
       "MCNK 2: alpha_maps[1] holds 4097 entries; its layout has room for 4096"},
      {"shadow map", [](Tile& t, const LiquidInstance&) { t.chunks[2].shadow_map.resize(4100); },
       "MCNK 2: shadow_map holds 4100 entries; its layout has room for 4096"},
      {"heights", [](Tile& t, const LiquidInstance& i) {
         t.water.cells[7].instances = {i, i};
         t.water.cells[7].instances[1].heightmap.resize(82);
       },
       "MH2O cell 7 instance 1: heightmap holds 82 entries; its layout has room for 81"},
      {"depths", [](Tile& t, const LiquidInstance& i) {
         t.water.cells[7].instances = {i};
         t.water.cells[7].instances[0].depthmap.resize(90);
       },
       "MH2O cell 7 instance 0: depthmap holds 90 entries; its layout has room for 81"},
      {"uvs", [](Tile& t, const LiquidInstance& i) {
         t.water.cells[7].instances = {i};
         // The limit follows the instance's own size: 2 x 3 tiles have 3 x 4 = 12 vertices, so 13
         // entries are one too many.
         t.water.cells[7].instances[0].width = 2;
         t.water.cells[7].instances[0].height = 3;
         t.water.cells[7].instances[0].uvmap.resize(13);
       },
       "MH2O cell 7 instance 0: uvmap holds 13 entries; its layout has room for 12"},
      {"exists bitmap", [](Tile& t, const LiquidInstance& i) {
         t.water.cells[7].instances = {i};
         t.water.cells[7].instances[0].exists_bitmap.resize(9);
       },
       "MH2O cell 7 instance 0: exists_bitmap holds 9 entries; its layout has room for 8"},
  };
  for (const auto& c : cases) {
    Tile t;
    // Three chunks and 256 cells make the indexes 2 and 7 used by the edits valid. The message has
    // to name that index, so that the offending array can be found in a full tile.
    t.chunks.resize(3);
    t.water.cells.resize(256);
    c.edit(t, inst);
    auto r = t.write_file(FileKind::monolithic, AlphaFormat::lowres_4bit);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }

  // Arrays at their layout's length, or shorter, still write.
  Tile t;
  t.chunks.resize(1);
  t.chunks[0].normals.resize(145);
  // Short arrays are accepted and filled up, unlike long ones, whose surplus would be lost. The
  // same goes for a water list with fewer than 256 cells.
  t.chunks[0].shadow_map.resize(100);
  t.water.cells.resize(1);
  t.water.cells[0].instances = {inst};
  t.water.cells[0].instances[0].heightmap.resize(81);
  t.water.cells[0].instances[0].exists_bitmap.resize(3);
  EXPECT_TRUE(t.write_file(FileKind::monolithic, AlphaFormat::lowres_4bit));
}
