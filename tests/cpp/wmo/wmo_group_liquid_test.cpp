/*
 * Checks how an MLIQ payload is read into MLIQData and written back, and when that struct counts
 * as empty. A payload is the 30-byte header from liquid_header plus a body of 8 bytes per vertex
 * and one per tile. The header's dimensions decide how a read splits the body, and a write puts
 * them back as stored, whatever the vectors hold by then.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/wmo/group_chunks.h"
#include "wmo_chunk_bytes.h"

using namespace ostrel;
using namespace ostrel::formats::wmo::group::chunks;
using ostrel::test::Bytes;
using ostrel::test::wmo::pattern;

namespace {

Bytes liquid_header(std::int32_t xv, std::int32_t yv, std::int32_t xt, std::int32_t yt) {
  return Bytes().i32(xv).i32(yv).i32(xt).i32(yt).f32(1).f32(2).f32(3).u16(0x0102);
}

TEST(WmoGroupLiquid, ReadCases) {
  struct Case {
    const char* name;
    Bytes payload;
    std::string error;  // empty: reads
    std::size_t vertices, tiles;
  };
  // The size needed is 30 + 8 * verts + tiles in unsigned 64-bit arithmetic, so 2 by 2 vertices
  // and one tile need 30 + 32 + 1 = 63. A product of -1 wraps that sum to 30 - 8 = 22, which 94
  // bytes would satisfy, so comparing the sum alone is not enough to reject the payload.
  const std::vector<Case> cases = {
      {"short header", pattern(29), "MLIQ header needs 30 bytes, got 29", 0, 0},
      {"empty grid", liquid_header(0, 0, 0, 0), "", 0, 0},
      {"two by two", liquid_header(2, 2, 1, 1).bytes(pattern(33)), "", 4, 1},
      {"one byte short", liquid_header(2, 2, 1, 1).bytes(pattern(32)),
       "MLIQ body needs 63 bytes (4 verts, 1 tiles), got 62", 0, 0},
      {"surplus bytes", liquid_header(2, 2, 1, 1).bytes(pattern(38)), "", 4, 1},
      {"negative vertices", liquid_header(-1, 1, 0, 0).bytes(pattern(64)),
       "MLIQ body needs 22 bytes (18446744073709551615 verts, 0 tiles), got 94", 0, 0},
      {"negative tiles", liquid_header(0, 0, 3, -2), "MLIQ body needs 24 bytes (0 verts, 18446744073709551610 tiles), got 30",
       0, 0},
      {"negative times zero", liquid_header(-3, 0, 0, 0), "", 0, 0},
      {"huge grid", liquid_header(0x7FFFFFFF, 0x7FFFFFFF, 0, 0),
       "MLIQ body needs 18446744039349813286 bytes (4611686014132420609 verts, 0 tiles), got 30", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MLIQData liquid;
    // Stale vertices prove that a read replaces old contents: the empty grid must bring nine down
    // to zero.
    liquid.vertices.resize(9);
    auto r = liquid.read(c.payload);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, ErrorCode::ChunkTruncated);
      EXPECT_EQ(r.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(liquid.vertices.size(), c.vertices);
    EXPECT_EQ(liquid.tiles.size(), c.tiles);
    EXPECT_EQ(liquid.material_id, 0x0102u);
    EXPECT_EQ(liquid.base_coords.z, 3.0f);
    // Every byte comes back, surplus and odd dimensions included.
    std::vector<std::byte> out;
    ASSERT_TRUE(liquid.write(out));
    EXPECT_EQ(out, c.payload.data);
  }
}

TEST(WmoGroupLiquid, DimensionsAreStoredValues) {
  MLIQData liquid;
  ASSERT_TRUE(liquid.read(liquid_header(1, 1, 0, 0).bytes(pattern(8))));
  liquid.vertices.push_back(SMOLVert{});
  std::vector<std::byte> out;
  ASSERT_TRUE(liquid.write(out));
  // The added vertex costs 8 more bytes, while the first dimension still says 1.
  EXPECT_EQ(out.size(), 30u + 16u);
  EXPECT_EQ(out[0], std::byte{1});
  EXPECT_FALSE(liquid.empty());

  MLIQData tiles_only;
  tiles_only.tiles.resize(1);
  EXPECT_FALSE(tiles_only.empty());
  EXPECT_TRUE(MLIQData{}.empty());
}

TEST(WmoGroupLiquid, MagmaReadingSharesTheBytes) {
  SMOLVert v;
  v.flow1 = 0x34;
  v.flow2 = 0x12;
  v.flow1_pct = 0xFE;
  v.filler = 0xFF;
  v.height = 4.5f;
  auto m = v.as_magma();
  // The four flow bytes are two little-endian 16-bit values: 0x34, 0x12 give 0x1234, and 0xFE,
  // 0xFF give 0xFFFE, which is -2 when signed.
  EXPECT_EQ(m.s, 0x1234);
  EXPECT_EQ(m.t, -2);
  EXPECT_EQ(m.height, 4.5f);
  v.set_magma(SMOMVert{-7, 9, 1.25f});
  EXPECT_EQ(v.height, 1.25f);
  auto back = v.as_magma();
  EXPECT_EQ(back.s, -7);
  EXPECT_EQ(back.t, 9);
}

}  // namespace
