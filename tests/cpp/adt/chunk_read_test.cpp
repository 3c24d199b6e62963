/*
 * Feeds hand-built MCNK payloads to MapChunk::read_from and checks the fields it fills. The
 * payloads join a Header, where the file kind has one, with sub-chunks from chunk(), and some
 * declare a size that differs from their bytes on purpose. The same bytes are read as different
 * eras and file kinds where these change the outcome. Failures are compared by code and by exact
 * message, so rewording an error in the reader means changing this file too.
 */
#include <gtest/gtest.h>

#include "adt_test_names.h"
#include "formats/adt/map_chunk.h"

using Vanilla = MapChunk<versions::vanilla>;
using Wotlk = MapChunk<versions::wotlk>;
using Cata = MapChunk<versions::cata>;

namespace {
// A bit of the chunk header's flags. The edge fix-up is on while it is clear, so a chunk without a
// header gets the fix-up as well.
constexpr uint32_t do_not_fix = 0x8000;
// Bits of a layer's flags, not of the header: the first says that the layer has an alpha map, the
// second that the map is run-length coded.
constexpr uint32_t use_alpha = 0x100, compressed = 0x200;

Bytes normals_bytes(size_t n, uint8_t v) { return Builder().fill(n, v); }
}  // namespace

TEST(ChunkRead, HeaderAloneIsReadAndItsBookkeepingCleared) {
  Header h;
  h.flags(0x41).index(3, 7).area(1234).layer_count(4).doodad_refs(9).alpha_size(77).liquid_size(812);
  // These are raw offsets in the header. Counts, sizes and sub-chunk offsets describe the bytes
  // just read and come back as zero, while the last word, at 124, is plain data and must survive.
  h.set(20, 111).set(24, 222).set(88, 5).set(116, 9).set(124, 0xABCD);
  Vanilla c;
  ASSERT_TRUE(c.read_from(Bytes(h), FileKind::root, AlphaFormat::lowres_4bit));
  EXPECT_EQ(c.header.flags, 0x41u);
  EXPECT_EQ(c.header.index_x, 3u);
  EXPECT_EQ(c.header.index_y, 7u);
  EXPECT_EQ(c.header.area_id, 1234u);
  EXPECT_EQ(c.header.unused, 0xABCDu);
  for (uint32_t v : {c.header.layer_count, c.header.doodad_ref_count, c.header.heights_offset,
                     c.header.normals_offset, c.header.alpha_size, c.header.liquid_size,
                     c.header.sound_emitters_offset, c.header.vertex_colors_offset})
    EXPECT_EQ(v, 0u);

  // The hole mask shares the two offsets and survives.
  Header holes;
  // With flag 0x10000 the words at 20 and 24 are the low and high half of the hole mask instead of
  // two offsets. The word at 28 stays an offset under that flag and is still cleared.
  holes.flags(0x10000).set(20, 0x11223344).set(24, 0x55667788).set(28, 5);
  ASSERT_TRUE(c.read_from(Bytes(holes), FileKind::monolithic, AlphaFormat::lowres_4bit));
  EXPECT_EQ(c.header.holes_high_res(), 0x5566778811223344ull);
  EXPECT_EQ(c.header.layers_offset, 0u);
}

TEST(ChunkRead, HeaderlessPayloadsAndShortHeaders) {
  Vanilla c;
  c.layers.resize(2);
  c.layers[1].mcal_offset = 99;
  c.header.area_id = 5;
  // A tex0 payload has no header, and three bytes are too few for a sub-chunk's id and size, yet
  // the read succeeds. It leaves the earlier header and the layers in place but clears their
  // mcal_offset.
  ASSERT_TRUE(c.read_from(adt_test::bytes_of({1, 2, 3}), FileKind::tex0, AlphaFormat::lowres_4bit));
  EXPECT_EQ(c.layers[1].mcal_offset, 0u);
  EXPECT_EQ(c.header.area_id, 5u);

  // A monolithic chunk must start with the 128-byte header, so 100 bytes fail before any sub-chunk
  // is looked at.
  auto r = c.read_from(Bytes(100), FileKind::monolithic, AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkTruncated);
  EXPECT_EQ(r.error().message, "MCNK header needs 128 bytes, got 100");
}

TEST(ChunkRead, NormalsTakeTheirThirteenByteTailOnlyWhenDeclared435) {
  // 435 bytes are 145 normals of three bytes. The 13 bytes that may follow lie outside the
  // declared size, and reading them as the next sub-chunk's id would lose the MCLY behind them.
  const Bytes tail = Builder().fill(13, 0xEE);
  const Bytes mcly = chunk("MCLY", adt_test::layer(7, 0, 0));
  struct Case {
    const char* name;
    Bytes subs;
    size_t layers;
    uint8_t padding0;
  } cases[] = {
      {"435 then tail then MCLY", cat({chunk("MCNR", normals_bytes(435, 1)), tail, mcly}), 1, 0xEE},
      {"435 with no room for the tail", chunk("MCNR", normals_bytes(435, 1)), 0, 0},
      {"448 declared", chunk("MCNR", cat({normals_bytes(435, 1), tail})), 0, 0xEE},
      // A short MCNR must not swallow the next sub-chunk.
      {"400 declared then MCLY", cat({chunk("MCNR", normals_bytes(400, 1)), mcly, Builder().zeros(8)}), 1, 0},
  };
  for (const auto& cs : cases) {
    Vanilla c;
    ASSERT_TRUE(c.read_from(cat({Header(), cs.subs}), FileKind::root, AlphaFormat::lowres_4bit)) << cs.name;
    // Holds for the 400-byte case as well: the list has 145 entries however many bytes were
    // declared.
    EXPECT_EQ(c.normals.size(), 145u) << cs.name;
    EXPECT_EQ(c.normals[0].normal[0], 1) << cs.name;
    EXPECT_EQ(c.layers.size(), cs.layers) << cs.name;
    if (cs.layers) {
      // Texture id 7 proves that the reader resumed exactly at the MCLY, neither 13 bytes early
      // nor late.
      EXPECT_EQ(c.layers[0].texture_id, 7u) << cs.name;
    }
    EXPECT_EQ(c.normals_padding[0], cs.padding0) << cs.name;
  }
}

TEST(ChunkRead, HeaderSizesDecideMcalAndMclqLengths) {
  // MCLQ declared 0: the header's liquid size (812) decides, and MCVT follows.
  Bytes liquid = Builder().f32(1).f32(2).zeros(648).fill(64, 3).u32(1).zeros(80);
  // The header's liquid size counts the eight bytes of id and size too: 804 + 8 = 812. If the
  // reader took 812 as payload it would eat the start of the MCVT.
  ASSERT_EQ(liquid.size(), 804u);
  Bytes heights = Builder().zeros(580);
  Vanilla c;
  ASSERT_TRUE(c.read_from(cat({Header().liquid_size(812), chunk("MCLQ", liquid, 0), chunk("MCVT", heights)}),
                          FileKind::monolithic, AlphaFormat::lowres_4bit));
  EXPECT_EQ(c.legacy_liquid.vertices.size(), 81u);
  EXPECT_EQ(c.legacy_liquid.height_range.max, 2.0f);
  EXPECT_EQ(c.legacy_liquid.tiles[63], 3);
  // The 80 bytes have room for two flows of 40, but the count before them says one.
  EXPECT_EQ(c.legacy_liquid.flows.size(), 1u);
  EXPECT_EQ(c.heights.size(), 145u);

  // The same in a Cata chunk only steps over the liquid.
  Cata cata;
  // The declared 0 must not be believed here either, or the liquid's bytes would be parsed as
  // sub-chunks and the MCVT missed.
  ASSERT_TRUE(cata.read_from(cat({Header().liquid_size(812), chunk("MCLQ", liquid, 0), chunk("MCVT", heights)}),
                             FileKind::root, AlphaFormat::lowres_4bit));
  EXPECT_EQ(cata.heights.size(), 145u);

  // alpha_size 0: the declared size is used; a map at the very end decodes no input.
  Bytes mcal = Builder().fill(2048, 0x11);
  Vanilla a;
  // Layer 2 starts at 2048, exactly where the MCAL ends. That counts as an empty input and gives a
  // map of zeros, whereas an offset beyond the end gives no map.
  ASSERT_TRUE(a.read_from(cat({Header().flags(do_not_fix),
                               chunk("MCLY", cat({adt_test::layer(0, 0, 0), adt_test::layer(1, use_alpha, 0),
                                                  adt_test::layer(2, use_alpha, 2048)})),
                               chunk("MCAL", mcal)}),
                          FileKind::monolithic, AlphaFormat::lowres_4bit));
  ASSERT_EQ(a.alpha_maps.size(), 3u);
  // A layer without use_alpha keeps its slot as an empty vector, so maps and layers share their
  // indices.
  EXPECT_TRUE(a.alpha_maps[0].empty());
  // 0x11 holds two nibbles of 1, and 1 x 17 = 17.
  EXPECT_EQ(a.alpha_maps[1], std::vector<uint8_t>(4096, 17));
  EXPECT_EQ(a.alpha_maps[2], std::vector<uint8_t>(4096, 0));
  EXPECT_EQ(a.layers[2].mcal_offset, 0u);
}

TEST(ChunkRead, MixedAlphaFormsInOneMcal) {
  // Layer 1: 8-bit raw at 0; layer 2: run-length at 4096; layer 3: offset past the end.
  Bytes mcal = Builder().fill(4096, 200).u8(0xFF).u8(9).u8(0x81).u8(9);
  Wotlk c;
  ASSERT_TRUE(c.read_from(cat({chunk("MCLY", cat({adt_test::layer(0, 0, 0), adt_test::layer(1, use_alpha, 0),
                                                   adt_test::layer(2, use_alpha | compressed, 4096),
                                                   adt_test::layer(3, use_alpha, 5000)})),
                               chunk("MCAL", mcal)}),
                          FileKind::tex0, AlphaFormat::highres_8bit));
  ASSERT_EQ(c.alpha_maps.size(), 4u);
  EXPECT_EQ(c.alpha_maps[1][4095], 200);
  // 0xFF fills 127 texels and 0x81 one more, so texels 0 to 127 hold 9 and texel 128 is the first
  // left at zero. The compressed flag picks this decoding although the tile's format is 8-bit.
  EXPECT_EQ(c.alpha_maps[2][127], 9);
  // No header in a tex0 chunk of a fresh value: the fix-up applies.
  EXPECT_EQ(c.alpha_maps[2][128], 0);
  // Offset 5000 lies past the 4100 bytes of the MCAL: the layer is left without a map and the read
  // still succeeds.
  EXPECT_TRUE(c.alpha_maps[3].empty());
}

TEST(ChunkRead, ShadowMapBitsAndFixup) {
  Bytes bits = Builder().fill(512, 0).b;
  // Bits count from the lowest: 0x38 = 8 + 16 + 32 sets bits 3, 4 and 5. In byte 7, 0x40 is bit 6,
  // so the texel is 7 x 8 + 6 = 62.
  bits[0] = std::byte{0x38};   // texels 3, 4, 5
  bits[7] = std::byte{0x40};   // texel 62
  for (bool fix : {false, true}) {
    Vanilla c;
    ASSERT_TRUE(c.read_from(cat({Header().flags(fix ? 0 : do_not_fix), chunk("MCSH", bits)}), FileKind::monolithic,
                            AlphaFormat::lowres_4bit));
    ASSERT_EQ(c.shadow_map.size(), 4096u);
    EXPECT_EQ(c.shadow_map[2], 0);
    EXPECT_EQ(c.shadow_map[3], 1);
    EXPECT_EQ(c.shadow_map[62], 1);
    // Bit 63 is clear in the input, so a 1 here can come only from the fix-up copying column 62.
    EXPECT_EQ(c.shadow_map[63], fix ? 1 : 0);
  }
}

TEST(ChunkRead, ReferencesAndEmitters) {
  Bytes refs = Builder().u32(1).u32(2).u32(3).u32(4).u32(5);
  Vanilla mono;
  ASSERT_TRUE(mono.read_from(cat({Header().doodad_refs(2), chunk("MCRF", refs)}), FileKind::monolithic,
                             AlphaFormat::lowres_4bit));
  // The header's count of 2 splits the one list: the first two are doodads, the rest objects.
  EXPECT_EQ(mono.doodad_refs, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(mono.object_refs, (std::vector<uint32_t>{3, 4, 5}));
  for (FileKind k : {FileKind::tex0, FileKind::obj0}) {
    Vanilla split;
    // No header means a count of zero, so all five references land in object_refs.
    ASSERT_TRUE(split.read_from(chunk("MCRF", refs), k, AlphaFormat::lowres_4bit));
    EXPECT_TRUE(split.doodad_refs.empty());
    EXPECT_EQ(split.object_refs.size(), 5u);
  }

  Vanilla odd;
  // The existing entry shows whether the reader touches the list. 53 bytes don't divide into whole
  // emitters, so they are kept raw and the list stays as it was.
  odd.sound_emitters.resize(1);
  ASSERT_TRUE(odd.read_from(cat({Header(), chunk("MCSE", Builder().zeros(53))}), FileKind::root,
                            AlphaFormat::lowres_4bit));
  EXPECT_EQ(odd.sound_emitters_raw.size(), 53u);
  EXPECT_EQ(odd.sound_emitters.size(), 1u);
  Wotlk two;
  // Two records of 4 + 24 = 28 bytes; the second id is right only if the reader steps by 28.
  ASSERT_TRUE(two.read_from(cat({Header(), chunk("MCSE", Builder().u32(77).zeros(24).u32(78).zeros(24))}),
                            FileKind::root, AlphaFormat::lowres_4bit));
  ASSERT_EQ(two.sound_emitters.size(), 2u);
  EXPECT_EQ(two.sound_emitters[1].entry_id, 78u);
}

TEST(ChunkRead, EraDecidesWhichSubChunksAreDecoded) {
  Bytes colours = chunk("MCCV", Builder().fill(580, 0x7F));
  Bytes lighting = chunk("MCLV", Builder().fill(580, 0x10));
  Bytes materials = chunk("MCMT", Builder().u8(1).u8(2).u8(3).u8(4));
  Bytes payload = cat({Header(), colours, lighting, materials});
  Vanilla v;
  Wotlk w;
  Cata c;
  // The vanilla read is checked just for success: sub-chunks of later eras must not make it fail.
  ASSERT_TRUE(v.read_from(payload, FileKind::root, AlphaFormat::lowres_4bit));
  ASSERT_TRUE(w.read_from(payload, FileKind::root, AlphaFormat::lowres_4bit));
  ASSERT_TRUE(c.read_from(payload, FileKind::root, AlphaFormat::lowres_4bit));
  EXPECT_EQ(w.vertex_colors.size(), 145u);
  EXPECT_EQ(c.vertex_colors.size(), 145u);
  EXPECT_EQ(c.vertex_lighting.size(), 145u);
  ASSERT_EQ(c.material_ids.size(), 1u);
  EXPECT_EQ(c.material_ids[0].material_id[3], 4);
}

TEST(ChunkRead, MalformedSubChunksFail) {
  struct Case {
    const char* name;
    Bytes payload;
    ErrorCode code;
    std::string message;
  } cases[] = {
      {"MCVT not a multiple of 4", cat({Header(), chunk("MCVT", Builder().zeros(578))}), ErrorCode::ChunkSizeMismatch,
       "chunk MCVT at offset 0x80: size 578 is not a multiple of the 4-byte element"},
      {"overrun", cat({Header(), chunk("MCLY", Builder().zeros(16), 40)}), ErrorCode::ChunkTruncated,
       "MCNK sub-chunk MCLY overruns the chunk"},
      {"MCRW second", cat({chunk("MCRD", Builder().u32(1)), chunk("MCRW", Builder().zeros(6))}),
       ErrorCode::ChunkSizeMismatch, "chunk MCRW at offset 0xc: size 6 is not a multiple of the 4-byte element"},
      {"declared size near 4 GiB", cat({Header(), chunk("MCSH", Builder().zeros(4), 0xFFFFFFFF)}),
       ErrorCode::ChunkTruncated, "MCNK sub-chunk MCSH overruns the chunk"},
  };
  for (const auto& c : cases) {
    Cata chunk_value;
    // The cases with a Header have at least 128 bytes and are read as root. The MCRW case has 12 +
    // 14 = 26 and needs a kind without a header. Its offset 0xc is the length of the MCRD before
    // it, just as 0x80 in the first case is the length of the header.
    FileKind kind = c.payload.size() >= 128 ? FileKind::root : FileKind::obj0;
    auto r = chunk_value.read_from(c.payload, kind, AlphaFormat::lowres_4bit);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(ChunkRecords, AccessorsAndDefaults) {
  formats::adt::chunks::SMChunk h;
  // The setter also raises flag 0x10000, without which the two words would be read as offsets. The
  // low half goes to heights_offset and the high half to normals_offset.
  h.set_holes_high_res(0x0102030405060708ull);
  EXPECT_EQ(h.flags, 0x10000u);
  EXPECT_EQ(h.holes_high_res(), 0x0102030405060708ull);
  EXPECT_EQ(h.heights_offset, 0x05060708u);
  EXPECT_EQ(h.normals_offset, 0x01020304u);

  formats::adt::chunks::SMLayer l;
  EXPECT_EQ(l.effect_id, -1);
  // The low six bits hold both values, three bits each, so 0x3F gives 7 and 7; 0x100 lies above
  // them and must not leak into either.
  l.flags = 0x3F;
  EXPECT_EQ(l.animation_rotation(), 7u);
  EXPECT_EQ(l.animation_speed(), 7u);
  l.flags = 0x100;
  EXPECT_EQ(l.animation_rotation() + l.animation_speed(), 0u);

  // The same four bytes serve as two little-endian 16-bit numbers: 0x34, 0x12 reads as 0x1234.
  // Writing them back through set_magma has to restore the bytes exactly.
  formats::adt::chunks::SLVert v{0x34, 0x12, 0x78, 0x56, 1.5f};
  auto m = v.as_magma();
  EXPECT_EQ(m.s, 0x1234);
  EXPECT_EQ(m.t, 0x5678);
  EXPECT_EQ(m.height, 1.5f);
  formats::adt::chunks::SLVert w;
  w.set_magma(m);
  EXPECT_EQ(w, v);

  formats::adt::chunks::SMTextureParams p;
  // The default isn't all zeros: the third field starts at 1.
  EXPECT_EQ(p, (formats::adt::chunks::SMTextureParams{0, 0.0f, 1.0f, 0}));
}
