/*
 * Checks that reading and writing a terrain tile settles after one pass: bytes written from a
 * tile, parsed into a fresh tile and written again must not change. Tiles come from fixture files
 * through parsed or are edited by hand in odd_tile, and expect_fixed_point compares the output of
 * write_all before and after the parse. The typed suite repeats this for five client versions,
 * with both alpha formats and with monolithic and split files. A second test compares decoded
 * fixture fields with known values, because a reader and writer that drop the same data would
 * still reach a fixed point.
 */
#include <gtest/gtest.h>

#include "adt_fixtures.h"
#include "formats/adt/adt.h"

using namespace ostrel;
using namespace ostrel::formats::adt;
using adt_test::Bytes;
using adt_test::Era;

namespace {

// The positions matter: the helpers below use 0 for the monolithic file and 1, 2 and 3 for root,
// _tex0 and _obj0, both as indices here and as the kind number given to tile_file.
constexpr FileKind kinds[] = {FileKind::monolithic, FileKind::root, FileKind::tex0, FileKind::obj0, FileKind::obj1,
                              FileKind::lod};

template <class Tile>
std::vector<Bytes> write_all(const Tile& t, AlphaFormat alpha) {
  std::vector<Bytes> out;
  for (FileKind k : kinds) {
    auto r = t.write_file(k, alpha);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    // A failed write still adds an empty entry, so each index in the result keeps matching the
    // same index in kinds.
    out.push_back(r ? *r : Bytes{});
  }
  return out;
}

// Writes the tile, parses what was written into a fresh tile (the monolithic
// file alone, or root then _tex0 then _obj0) and checks that writing that
// tile gives the same bytes for every kind of file.
template <class Tile>
void expect_fixed_point(const Tile& t, AlphaFormat alpha, const char* name) {
  const auto first = write_all(t, alpha);
  for (bool split : {false, true}) {
    Tile back;
    // parse_file takes no alpha format, so the tile must be given it before it reads.
    back.alpha_format = alpha;
    if (split) {
      for (int k : {1, 2, 3}) ASSERT_TRUE(back.parse_file(first[k], kinds[k])) << name;
    } else {
      ASSERT_TRUE(back.parse_file(first[0], FileKind::monolithic)) << name;
    }
    const auto second = write_all(back, alpha);
    // All six kinds are compared although at most three were parsed, so the obj1 and lod output
    // must also follow from what the parsed files carry.
    for (size_t k = 0; k < first.size(); ++k)
      EXPECT_EQ(second[k], first[k]) << name << (split ? " via split files" : " via monolithic") << ", kind " << k;
  }
}

// Parse errors are reported with EXPECT because ASSERT needs a function that returns void, so a
// tile that failed to parse is still returned.
template <class Tile>
Tile parsed(Era e, bool split, AlphaFormat alpha) {
  Tile t;
  t.alpha_format = alpha;
  if (split) {
    for (int k : {1, 2, 3}) {
      auto r = t.parse_file(adt_test::tile_file(e, k, 16), kinds[k]);
      EXPECT_TRUE(r) << (r ? "" : r.error().message);
    }
  } else {
    auto r = t.parse_file(adt_test::tile_file(e, 0, 16), FileKind::monolithic);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
  }
  return t;
}

// A tile edited into shapes no client file has: stale bookkeeping, maps of
// the wrong size, layers missing their maps, raw emitters beside a list.
template <class Tile>
Tile odd_tile() {
  Tile t;
  t.header.flags = 1;
  t.header.mh2o_offset = 77;
  t.textures.add("x.blp");
  t.model_name_offsets = {3, 4};
  // Resized before c is bound to the first chunk, since a later resize could move the chunks and
  // leave c dangling.
  t.chunks.resize(3);
  auto& c = t.chunks[0];
  c.header.layer_count = 9;
  c.header.alpha_size = 5;
  c.header.liquid_size = 3;
  c.header.refs_offset = 1234;
  c.header.doodad_ref_count = 50;
  c.heights.assign(10, 2.0f);
  c.normals.resize(100);
  c.normals[50].normal = {1, 2, 3};
  c.layers.resize(4);
  c.layers[1].flags = 0x100;
  c.layers[2].flags = 0x300;
  c.layers[3].flags = 0x100;
  // Three maps for four layers: 3 texels, 100 texels and none, while layer 3 has no entry at all.
  c.alpha_maps = {{1, 2, 3}, std::vector<uint8_t>(100, 255), {}};
  c.shadow_map.assign(3000, 3);
  c.doodad_refs = {1};
  c.sound_emitters.resize(1);
  c.sound_emitters_raw.assign(7, std::byte{1});
  t.chunks[1].sound_emitters_raw.assign(7, std::byte{2});
  t.chunks[1].header.set_holes_high_res(0x8000000000000001ull);
  t.chunks[1].heights.resize(145);
  // Its last column and row differ from the ones before them.
  t.chunks[1].layers.resize(2);
  t.chunks[1].layers[1].flags = 0x100;
  t.chunks[1].alpha_maps.resize(2);
  // The values wrap every 16 texels, so column 62 of a row holds 224 and column 63 holds 240,
  // which shows whether an edge fix-up has copied one over the other.
  for (int i = 0; i < 4096; ++i) t.chunks[1].alpha_maps[1].push_back(static_cast<uint8_t>(i * 16));
  t.chunks[2].alpha_maps.resize(6);
  if constexpr (Tile::Chunk::has_legacy_liquid) {
    c.legacy_liquid.vertices.resize(5);
    c.legacy_liquid.flows.resize(4);
  }
  if constexpr (Tile::Chunk::has_color) c.vertex_colors.resize(3);
  if constexpr (Tile::has_wotlk) {
    // An MH2O table has 256 cells, so cell 299, filled below, lies beyond its end.
    t.water.cells.resize(300);
    t.water.cells[2].has_attributes = true;
    LiquidInstance in;
    in.width = 3;
    in.height = 0;
    in.uvmap.resize(2);
    t.water.cells[299].instances = {in};
    t.water.cells[4].instances = {in, LiquidInstance{}};
  }
  if constexpr (Tile::has_tex_fdids) t.diffuse_texture_ids = {5};
  return t;
}

}  // namespace

template <class Tile>
class FixedPoint : public ::testing::Test {};

// Pairs a client version with the era its fixtures are built for, so that one type parameter
// carries both.
template <ClientVersion V, Era E>
struct EraOf {
  using Tile = ADT<V>;
  static constexpr Era era = E;
};
using Eras = ::testing::Types<EraOf<versions::vanilla, Era::vanilla>, EraOf<versions::tbc, Era::tbc>,
                              EraOf<versions::wotlk, Era::wotlk>, EraOf<versions::cata, Era::cata>,
                              EraOf<versions::bfa, Era::bfa>>;
TYPED_TEST_SUITE(FixedPoint, Eras);

TYPED_TEST(FixedPoint, FixturesAndEditedTilesRewriteTheSameBytes) {
  using Tile = typename TypeParam::Tile;
  for (AlphaFormat alpha : {AlphaFormat::lowres_4bit, AlphaFormat::highres_8bit}) {
    for (bool split : {false, true}) {
      Tile t = parsed<Tile>(TypeParam::era, split, alpha);
      ASSERT_EQ(t.chunks.size(), 16u);
      expect_fixed_point(t, alpha, split ? "split fixture" : "monolithic fixture");
    }
    expect_fixed_point(odd_tile<Tile>(), alpha, "edited tile");
    expect_fixed_point(Tile{}, alpha, "default tile");
  }
}

TYPED_TEST(FixedPoint, FixtureDecodesAsBuilt) {
  using Tile = typename TypeParam::Tile;
  Tile t = parsed<Tile>(TypeParam::era, Tile::has_split, AlphaFormat::lowres_4bit);
  const auto& c = t.chunks[3];
  EXPECT_EQ(c.header.area_id, 103u);
  EXPECT_EQ(c.header.index_x, 3u);
  EXPECT_EQ(c.heights.size(), 145u);
  EXPECT_EQ(c.normals_padding[12], 0xEE);
  ASSERT_EQ(c.alpha_maps.size(), 3u);
  EXPECT_TRUE(c.alpha_maps[0].empty());
  // Packed texels, fixed up: column 63 repeats column 62.
  EXPECT_EQ(c.alpha_maps[1][1], ((7 >> 4) & 0xF) * 17);
  EXPECT_EQ(c.alpha_maps[1][63], c.alpha_maps[1][62]);
  EXPECT_EQ(c.alpha_maps[2][64 * 5 + 10], 195);
  EXPECT_EQ(c.layers[2].effect_id, 6);
  EXPECT_EQ(c.shadow_map.size(), 4096u);
  EXPECT_EQ(c.sound_emitters.size(), 1u);
  EXPECT_EQ(t.textures.entries().size(), 2u);
  EXPECT_EQ(t.doodad_placements.size(), 2u);
  if constexpr (Tile::has_split) {
    EXPECT_EQ(c.doodad_refs, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(c.object_refs, (std::vector<uint32_t>{0}));
    EXPECT_EQ(t.mamp, 1u);
    EXPECT_EQ(t.texture_params.size(), 2u);
    EXPECT_EQ(c.material_ids.size(), 1u);
  } else {
    EXPECT_EQ(c.doodad_refs, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(c.object_refs, (std::vector<uint32_t>{0}));
  }
  if constexpr (Tile::Chunk::has_legacy_liquid) {
    ASSERT_EQ(c.legacy_liquid.vertices.size(), 81u);
    // Vertex 80 is the last of the 9 by 9 grid.
    EXPECT_EQ(c.legacy_liquid.vertices[80].height, 80.0f);
    EXPECT_EQ(c.legacy_liquid.flows.size(), 1u);
  }
  if constexpr (Tile::has_wotlk) {
    const auto& cell = t.water.cells[5];
    ASSERT_EQ(cell.instances.size(), 1u);
    EXPECT_EQ(cell.instances[0].vertex_format, formats::adt::chunks::LiquidVertexFormat::height_depth);
    EXPECT_EQ(cell.instances[0].depthmap[14], 14);
    EXPECT_EQ(cell.fishable, 0xFF00u);
    EXPECT_TRUE(t.water.cells[7].has_attributes);
    EXPECT_EQ(t.texture_flags.size(), 2u);
  }
  if constexpr (Tile::has_flying) EXPECT_EQ(t.flying_bounds.minimum[8], 0x0202);
  if constexpr (Tile::has_tex_fdids) {
    EXPECT_TRUE(t.uses_texture_fdids);
    EXPECT_EQ(t.height_texture_ids[1], 7u);
  }
}
