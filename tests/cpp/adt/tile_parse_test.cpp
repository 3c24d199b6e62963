/*
 * Feeds hand-built chunk streams to the tile parser and checks which members they fill, which
 * errors they raise and how several files combine into one tile. The small builders produce whole
 * chunks with their 8-byte headers, so offsets in expected messages can be worked out from the
 * sizes before them. Parsing changes the tile in place: successive files merge into it, and a
 * failure keeps what was read before it.
 */
#include <gtest/gtest.h>

#include "adt_test_names.h"
#include "formats/adt/adt.h"

namespace {

// 8 header bytes plus 4 of payload make 12, so a chunk placed after this one starts at 0xc, as the
// expected messages below say.
Bytes mver() { return chunk("MVER", Builder().u32(18)); }
// Builds the full 64-byte payload: 4 for the flags, 44 for eleven offsets, 1 for the mamp value
// and 15 reserved. The offsets are junk on purpose, so that a test can tell whether they were
// taken over from the file.
Bytes mhdr(uint32_t flags, uint8_t mamp) {
  Builder b;
  b.u32(flags);
  for (int i = 0; i < 11; ++i) b.u32(0x1000 + i);
  b.u8(mamp);
  for (int i = 0; i < 15; ++i) b.u8(static_cast<uint8_t>(i + 1));
  return chunk("MHDR", b);
}
// One placement is 4 + 4 + 24 + 2 + 2 = 36 bytes, the element size MDDF has to be a multiple of.
Bytes doodad(uint32_t name_id) { return Builder().u32(name_id).u32(1).zeros(24).u16(1024).u16(0); }
// The heights take 145 floats, 145 * 4 = 580 bytes.
Bytes mcnk_root(uint32_t area) { return chunk("MCNK", cat({Header().area(area), chunk("MCVT", Builder().zeros(580))})); }

}  // namespace

TEST(TileParse, ShortInputsAndTrailingBytesAreIgnored) {
  // A chunk header takes 8 bytes, so 0 to 7 bytes cannot hold one, neither alone nor after a
  // complete chunk. They are skipped without an error, and a file with nothing else leaves mver at
  // its old value.
  for (size_t n = 0; n < 8; ++n) {
    ADT<versions::wotlk> t;
    t.mver = 5;
    ASSERT_TRUE(t.parse_file(Bytes(n, std::byte{0xFF}), FileKind::monolithic));
    EXPECT_EQ(t.mver, 5u);
    ASSERT_TRUE(t.parse_file(cat({chunk("MVER", Builder().u32(17)), Bytes(n, std::byte{0xFF})}), FileKind::monolithic));
    EXPECT_EQ(t.mver, 17u);
  }
}

TEST(TileParse, MalformedTopLevelChunksFail) {
  struct Case {
    const char* name;
    // Where a third argument is given to chunk, it is the declared size, which may differ from the
    // bytes present. Declaring 5 with 4 there overruns by one byte. Declaring 0xFFFFFFF8 is the
    // wrapping case: adding the 8 header bytes gives 2^32, which is 0 in 32 bits and would pass a
    // bounds check done at that width.
    Bytes file;
    ErrorCode code;
    std::string message;
  } cases[] = {
      {"one byte too many", cat({mver(), chunk("MMDX", Builder().zeros(4), 5)}), ErrorCode::ChunkTruncated,
       "ADT chunk MMDX at 0xc overruns the file"},
      {"size near 4 GiB", cat({mver(), chunk("MCNK", Builder().zeros(4), 0xFFFFFFF8)}), ErrorCode::ChunkTruncated,
       "ADT chunk MCNK at 0xc overruns the file"},
      {"short MVER", chunk("MVER", Builder().u16(18)), ErrorCode::ChunkSizeMismatch,
       "chunk MVER at offset 0x0: size 2 != expected 4"},
      {"short MHDR", cat({mver(), chunk("MHDR", Builder().zeros(60))}), ErrorCode::ChunkSizeMismatch,
       "chunk MHDR at offset 0xc: size 60 != expected 64"},
      {"ragged MDDF", cat({mver(), chunk("MDDF", Builder().zeros(37))}), ErrorCode::ChunkSizeMismatch,
       "chunk MDDF at offset 0xc: size 37 is not a multiple of the 36-byte element"},
      {"ragged MODF", chunk("MODF", Builder().zeros(65)), ErrorCode::ChunkSizeMismatch,
       "chunk MODF at offset 0x0: size 65 is not a multiple of the 64-byte element"},
      {"ragged MTXF", chunk("MTXF", Builder().zeros(5)), ErrorCode::ChunkSizeMismatch,
       "chunk MTXF at offset 0x0: size 5 is not a multiple of the 4-byte element"},
      {"short MFBO", chunk("MFBO", Builder().zeros(34)), ErrorCode::ChunkSizeMismatch,
       "chunk MFBO at offset 0x0: size 34 != expected 36"},
      {"bad MCNK passes its error up", cat({mver(), chunk("MCNK", Builder().zeros(20))}), ErrorCode::ChunkTruncated,
       "MCNK header needs 128 bytes, got 20"},
      {"bad MH2O passes its error up", chunk("MH2O", Builder().zeros(100)), ErrorCode::ChunkTruncated,
       "MH2O needs 3072 header bytes, got 100"},
  };
  for (const auto& c : cases) {
    ADT<versions::wotlk> t;
    auto r = t.parse_file(c.file, FileKind::monolithic);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  // Chunks before the failure stay applied.
  ADT<versions::wotlk> t;
  // The MVER chunk is complete and is applied before the parser reaches the overrunning MMDX.
  // Callers that need all or nothing cannot parse straight into a tile they want to keep.
  ASSERT_FALSE(t.parse_file(cat({chunk("MVER", Builder().u32(3)), chunk("MMDX", Builder().zeros(4), 5)}),
                            FileKind::monolithic));
  EXPECT_EQ(t.mver, 3u);
}

TEST(TileParse, MonolithicFileFillsEveryMember) {
  // 256 cell headers of 12 bytes, all zero: every cell exists but has no water.
  Bytes mh2o = Builder().zeros(3072);
  // The MCIN contents are junk and XXXX is an unknown id; both must be passed over without
  // disturbing the chunks around them.
  Bytes file = cat({mver(), mhdr(0x3, 4), chunk("MCIN", Builder().fill(4096, 0xAB)),
                    chunk("MTEX", Builder().text("a.blp").u8(0).text("b.blp").u8(0)),
                    chunk("MMDX", Builder().text("m.m2").u8(0)), chunk("MMID", Builder().u32(0)),
                    chunk("MWMO", Builder().text("w.wmo").u8(0)), chunk("MWID", Builder().u32(0)),
                    chunk("MDDF", cat({doodad(0), doodad(1)})), chunk("MODF", Builder().zeros(64)),
                    chunk("MH2O", mh2o), chunk("XXXX", Builder().zeros(3)), mcnk_root(11), mcnk_root(12),
                    chunk("MFBO", Builder().u16(5).zeros(34)), chunk("MTXF", Builder().u32(1).u32(2))});
  ADT<versions::wotlk> t;
  ASSERT_TRUE(t.parse_file(file, FileKind::monolithic));
  EXPECT_EQ(t.header.flags, 3u);
  EXPECT_EQ(t.header.mamp_value, 4);
  EXPECT_EQ(t.header.reserved[14], 15);
  // The file held 0x1000 and upwards in these fields. They read as 0 because positions in a loaded
  // file are not kept.
  EXPECT_EQ(t.header.mcin_offset + t.header.mtex_offset + t.header.mh2o_offset + t.header.mtxf_offset, 0u);
  ASSERT_EQ(t.textures.entries().size(), 2u);
  EXPECT_EQ(t.textures.entries()[1].value, "b.blp");
  // The offset is the byte position inside the string block: "a.blp" takes 5 bytes and its
  // terminator 1.
  EXPECT_EQ(t.textures.entries()[1].offset, 6u);
  EXPECT_EQ(t.doodad_placements.size(), 2u);
  EXPECT_EQ(t.doodad_placements[1].name_id, 1u);
  EXPECT_EQ(t.wmo_placements.size(), 1u);
  EXPECT_EQ(t.water.cells.size(), 256u);
  ASSERT_EQ(t.chunks.size(), 2u);
  EXPECT_EQ(t.chunks[1].header.area_id, 12u);
  // The first 16-bit value of MFBO is the first maximum.
  EXPECT_EQ(t.flying_bounds.maximum[0], 5);
  EXPECT_EQ(t.texture_flags.size(), 2u);

  // The same bytes in a 1.12.1 tile: MH2O, MFBO and MTXF mean nothing there.
  ADT<versions::vanilla> v;
  ASSERT_TRUE(v.parse_file(file, FileKind::monolithic));
  EXPECT_EQ(v.chunks.size(), 2u);
}

TEST(TileParse, ChunksMergeByOrdinalAndNeverShrink) {
  ADT<versions::wotlk> t;
  t.chunks.resize(256);
  for (auto& c : t.chunks) c.header.area_id = 99;
  // MCNK chunks carry no index that is used here: the n-th one in a file goes to slot n. Two
  // chunks therefore change slots 0 and 1, and the other 254 keep their area of 99.
  ASSERT_TRUE(t.parse_file(cat({mver(), mcnk_root(1), mcnk_root(2)}), FileKind::root));
  EXPECT_EQ(t.chunks.size(), 256u);
  EXPECT_EQ(t.chunks[1].header.area_id, 2u);
  EXPECT_EQ(t.chunks[2].header.area_id, 99u);

  // Starting again at slot 0, 300 chunks overwrite the 256 present and extend the list by 44. The
  // parser sets no upper limit; writing such a tile is what fails.
  Bytes many = mver();
  for (int i = 0; i < 300; ++i) many = cat({many, mcnk_root(i)});
  ASSERT_TRUE(t.parse_file(many, FileKind::root));
  EXPECT_EQ(t.chunks.size(), 300u);
  EXPECT_EQ(t.chunks[299].header.area_id, 299u);
}

TEST(TileParse, SplitFilesMergeIntoOneTile) {
  // Only the root's MCNK has the 128-byte header. Its doodad count of 1 comes with no reference
  // list in this file; the references arrive with obj0.
  Bytes root = cat({mver(), mhdr(0, 0), chunk("MCNK", cat({Header().doodad_refs(1).area(7),
                                                            chunk("MCVT", Builder().zeros(580))}))});
  // In tex0 and obj0 the MCNK payload begins directly with sub-chunks, so the file kind decides
  // how it is parsed.
  Bytes tex0 = cat({mver(), chunk("MAMP", Builder().u32(1)), chunk("MDID", Builder().u32(500).u32(501)),
                    chunk("MHID", Builder().u32(0).u32(600)),
                    chunk("MTXP", Builder().u32(1).f32(2).f32(3).u32(4)),
                    chunk("MCNK", chunk("MCLY", cat({adt_test::layer(1, 0, 0)})))});
  Bytes obj0 = cat({mver(), chunk("MMDX", Builder().text("a.m2").u8(0)), chunk("MMID", Builder().u32(0)),
                    chunk("MDDF", doodad(0)),
                    chunk("MCNK", cat({chunk("MCRD", Builder().u32(0)), chunk("MCRW", Builder().u32(4).u32(5))}))});
  ADT<versions::bfa> t;
  ASSERT_TRUE(t.parse_file(root, FileKind::root));
  ASSERT_TRUE(t.parse_file(tex0, FileKind::tex0));
  ASSERT_TRUE(t.parse_file(obj0, FileKind::obj0));
  ASSERT_EQ(t.chunks.size(), 1u);
  const auto& c = t.chunks[0];
  // The later files must not reset what the root gave: area and heights survive both merges.
  EXPECT_EQ(c.header.area_id, 7u);
  EXPECT_EQ(c.heights.size(), 145u);
  ASSERT_EQ(c.layers.size(), 1u);
  EXPECT_EQ(c.layers[0].texture_id, 1u);
  EXPECT_EQ(c.doodad_refs, (std::vector<uint32_t>{0}));
  EXPECT_EQ(c.object_refs, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(t.mamp, 1u);
  // Set by the presence of MDID in the texture file.
  EXPECT_TRUE(t.uses_texture_fdids);
  EXPECT_EQ(t.height_texture_ids[1], 600u);
  ASSERT_EQ(t.texture_params.size(), 1u);
  // The third of the four values in the MTXP entry.
  EXPECT_EQ(t.texture_params[0].height_offset, 3.0f);
  EXPECT_EQ(t.model_name_offsets.size(), 1u);

  // MHID alone does not switch a tile to FileDataID textures.
  ADT<versions::bfa> h;
  ASSERT_TRUE(h.parse_file(chunk("MHID", Builder().u32(1)), FileKind::tex0));
  EXPECT_FALSE(h.uses_texture_fdids);
}

TEST(TileModel, Defaults) {
  ADT<versions::vanilla> v;
  EXPECT_EQ(v.mver, 18u);
  EXPECT_TRUE(v.chunks.empty());
  EXPECT_EQ(v.alpha_format, AlphaFormat::lowres_4bit);
  ADT<versions::bfa> b;
  EXPECT_FALSE(b.uses_texture_fdids);
  EXPECT_EQ(b.mamp, 0u);
  // Versions with the same chunk layout share one chunk type, so code written for one accepts the
  // other's chunks. Tile features can still differ, as the flying bounds do between vanilla and
  // tbc.
  static_assert(std::is_same_v<ADT<versions::vanilla>::Chunk, ADT<versions::tbc>::Chunk>);
  static_assert(std::is_same_v<ADT<versions::cata>::Chunk, ADT<versions::bfa>::Chunk>);
  static_assert(!ADT<versions::vanilla>::has_flying && ADT<versions::tbc>::has_flying);
}
