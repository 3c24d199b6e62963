/*
 * Builds MH2O and MCLQ liquid payloads byte by byte and checks how they are decoded, refused and
 * written. The Mh2o helper starts with a blank table, appends blocks and returns their offsets,
 * which the tests put into table entries and records before reading the payload. Write tests
 * compare exact offsets, then read the bytes back. Offsets count from the start of the payload, so
 * the order in which blocks are appended decides what every hand-computed number means.
 */
#include <gtest/gtest.h>

#include "adt_bytes.h"
#include "formats/adt/liquid.h"

using namespace ostrel;
using namespace ostrel::formats::adt;
using adt_test::Builder;
using adt_test::Bytes;
using adt_test::get;
using Lvf = formats::adt::chunks::LiquidVertexFormat;

namespace {

// An MH2O payload: the 3072-byte table, then whatever blocks are appended.
struct Mh2o {
  // The table is 256 cells of 12 bytes: offset of the first record, record count, offset of the
  // attributes. An offset of 0 stands for no block.
  Bytes b = Bytes(3072);
  void cell(size_t c, uint32_t first, uint32_t count, uint32_t attributes) {
    std::memcpy(b.data() + c * 12, &first, 4);
    std::memcpy(b.data() + c * 12 + 4, &count, 4);
    std::memcpy(b.data() + c * 12 + 8, &attributes, 4);
  }
  uint32_t add(const Bytes& block) {
    uint32_t at = static_cast<uint32_t>(b.size());
    b.insert(b.end(), block.begin(), block.end());
    return at;
  }
  // A record takes 24 bytes, with the mask offset at byte 16 and the vertex offset at byte 20. The
  // tests use these numbers to place what follows.
  static Bytes record(uint16_t type, uint16_t lvf, uint8_t w, uint8_t h, uint32_t exists, uint32_t vertices) {
    return Builder().u16(type).u16(lvf).f32(1).f32(2).u8(0).u8(0).u8(w).u8(h).u32(exists).u32(vertices);
  }
};

Expected<> read(MH2OData& m, const Bytes& b) { return m.read(b); }

}  // namespace

TEST(Mh2o, HeaderTableBounds) {
  MH2OData m;
  auto r = read(m, Bytes(3071));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkTruncated);
  EXPECT_EQ(r.error().message, "MH2O needs 3072 header bytes, got 3071");
  EXPECT_TRUE(m.cells.empty());
  ASSERT_TRUE(read(m, Bytes(3072)));
  EXPECT_EQ(m.cells.size(), 256u);
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(m.cells[0].has_attributes);
}

// A rectangle of 8 by 8 tiles has 81 vertices, each with 4 bytes of height, 4 of uv and 1 of
// depth, where present. A span that equals one of the layouts decides the format whatever the
// field says: 405 is 81 * 5, heights and depths, even with field 3. With 700 bytes nothing fits
// and the field decides.
TEST(Mh2o, VertexLayoutFromSpanOrStoredField) {
  struct Case {
    const char* name;
    uint16_t field;
    size_t span;        // bytes of vertex data before the next referenced block
    bool with_vertices;
    Lvf expected;
    size_t heights, uvs, depths;
  } cases[] = {
      {"span 729 -> heights, uv, depths", 0, 729, true, Lvf::height_uv_depth, 81, 81, 81},
      {"span 405 -> heights, depths", 3, 405, true, Lvf::height_depth, 81, 0, 81},
      {"span 648 -> heights, uv", 0, 648, true, Lvf::height_uv, 81, 81, 0},
      {"span 81 -> depths", 1, 81, true, Lvf::depth_only, 0, 0, 81},
      {"no fit, field 1", 1, 700, true, Lvf::height_uv, 81, 81, 0},
      {"no fit, field 42", 42, 700, true, Lvf::depth_only, 0, 0, 81},
      {"no vertex data, field 3", 3, 0, false, Lvf::height_uv_depth, 0, 0, 0},
      {"no vertex data, field 77", 77, 0, false, Lvf::depth_only, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Mh2o p;
    p.cell(0, 3072, 1, 0);
    p.add(Mh2o::record(5, c.field, 8, 8, 0, c.with_vertices ? 3072 + 24 + 16 : 0));
    // This block starts at 3096 and takes 16 bytes, hence the vertex offset 3072 + 24 + 16 above.
    // Lying before the vertices, it must not be taken for the end of their span.
    p.cell(1, 0, 0, p.add(Builder().u64(1).u64(2)));  // attributes of cell 1 sit before the vertex data
    p.add(Builder().fill(c.span, 7));
    if (c.with_vertices) p.cell(2, 0, 0, p.add(Builder().u64(3).u64(4)));  // bounds the span
    MH2OData m;
    ASSERT_TRUE(read(m, p.b)) << c.name;
    ASSERT_EQ(m.cells[0].instances.size(), 1u) << c.name;
    const auto& in = m.cells[0].instances[0];
    EXPECT_EQ(in.vertex_format, c.expected) << c.name;
    EXPECT_EQ(in.heightmap.size(), c.heights) << c.name;
    EXPECT_EQ(in.uvmap.size(), c.uvs) << c.name;
    EXPECT_EQ(in.depthmap.size(), c.depths) << c.name;
    EXPECT_EQ(in.liquid_type, 5) << c.name;
    EXPECT_EQ(m.cells[1].deep, 2u) << c.name;
  }
}

TEST(Mh2o, HostileOffsetsAndCountsFail) {
  struct Case {
    const char* name;
    Mh2o payload;
    std::string message;
  };
  std::vector<Case> cases;
  {
    Mh2o p;
    p.cell(5, 3072, 2, 0);
    // Only one of the two records exists; the second would start at 3096, where the payload ends.
    p.add(Mh2o::record(1, 0, 8, 8, 0, 0));
    cases.push_back({"second record past the end", p, "MH2O instance of cell 5 overruns the chunk"});
  }
  {
    Mh2o p;
    p.cell(0, 3072, 0xFFFFFFFF, 0);
    p.add(Mh2o::record(1, 0, 8, 8, 0, 0));
    cases.push_back({"layer count that cannot fit", p, "MH2O instance of cell 0 overruns the chunk"});
  }
  {
    Mh2o p;
    // The block starts 2 bytes before the end of the table, so its offset is inside the payload
    // but its 16 bytes are not.
    p.cell(2, 0, 0, 3070);
    cases.push_back({"attributes past the end", p, "MH2O attributes of cell 2 overrun"});
  }
  {
    Mh2o p;
    p.cell(0, 3072, 1, 0);
    // Width 0 leaves no mask bits to read, yet the offset itself is still checked.
    p.add(Mh2o::record(1, 0, 0, 8, 0xFFFFFFF0, 0));
    cases.push_back({"exists mask past the end, empty rectangle", p, "MH2O exists mask of cell 0 overruns"});
  }
  {
    Mh2o p;
    p.cell(0, 3072, 1, 0);
    p.add(Mh2o::record(1, 3, 8, 8, 0, 3072 + 24));
    // With 100 bytes no layout fits, so field 3 asks for 81 * 9 = 729 bytes.
    p.add(Builder().zeros(100));
    cases.push_back({"vertex arrays past the end", p, "MH2O vertex data of cell 0 overruns"});
  }
  {
    // Every cell points at the same records: decoding them all would dwarf the chunk.
    Mh2o p;
    uint32_t vertices = 3072 + 24 * 40;
    for (int i = 0; i < 40; ++i) p.add(Mh2o::record(1, 0, 8, 8, 0, vertices));
    p.add(Builder().zeros(81 * 9));
    // Each cell asks for 40 * 729 = 29,160 vertex bytes from a payload of 4,761. Some sharing is
    // accepted, and cell 9 is the first to go over the limit.
    for (int c = 0; c < 256; ++c) p.cell(c, 3072, 40, 0);
    cases.push_back({"shared records", p, "MH2O liquid of cell 9 references more data than the chunk holds"});
  }
  for (const auto& c : cases) {
    MH2OData m;
    auto r = read(m, c.payload.b);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, ErrorCode::ChunkTruncated) << c.name;
    // Only the start of the message is compared, so it may go on with further detail.
    EXPECT_EQ(r.error().message.substr(0, c.message.size()), c.message) << c.name;
  }

  // An exists offset inside the payload with an empty rectangle is an empty mask.
  Mh2o p;
  p.cell(0, 3072, 1, 0);
  p.add(Mh2o::record(1, 0, 0, 8, 100, 0));
  MH2OData m;
  ASSERT_TRUE(read(m, p.b));
  EXPECT_TRUE(m.cells[0].instances[0].exists_bitmap.empty());
}

TEST(Mh2o, WriteLayoutAndRoundTrip) {
  MH2OData empty;
  empty.cells.resize(256);
  Bytes out;
  ASSERT_TRUE(empty.write(out));
  EXPECT_EQ(out, Bytes(3072));

  MH2OData m;
  m.cells.resize(256);
  m.cells[1].has_attributes = true;  // zero masks still keep their block
  LiquidInstance a;
  a.liquid_type = 2;
  a.liquid_object_or_lvf = 0;
  a.width = 2;
  a.height = 3;
  a.exists_bitmap = {0x3F};
  // A rectangle of 2 by 3 tiles has 3 * 4 = 12 vertices, and its 6 mask bits fit in one byte.
  a.heightmap.assign(12, 1.5f);
  a.depthmap.assign(12, 9);
  // The stored field stays 0, so reading back must find this layout from the span: 3121 to 3181 is
  // 60 bytes, or 12 vertices of 5.
  a.vertex_format = Lvf::height_depth;
  LiquidInstance b;
  b.uvmap.assign(81, {1, 2});
  b.heightmap.assign(81, 4.0f);
  b.vertex_format = Lvf::height_uv;
  m.cells[0].instances = {a};
  m.cells[3].instances = {b};
  m.cells[3].has_attributes = true;
  m.cells[3].fishable = 0xF0F0;
  m.cells[4].fishable = 0xFF;  // no attributes block without has_attributes

  Bytes w;
  ASSERT_TRUE(m.write(w));
  // Records of cells 0 and 3 right after the table, then the blocks cell by cell.
  EXPECT_EQ(get<uint32_t>(w, 0), 3072u);
  EXPECT_EQ(get<uint32_t>(w, 36), 3096u);
  EXPECT_EQ(get<uint32_t>(w, 3072 + 16), 3120u);          // a's mask
  EXPECT_EQ(get<uint32_t>(w, 3072 + 20), 3121u);          // a's vertices
  EXPECT_EQ(get<uint32_t>(w, 12 + 8), 3121u + 12 * 5);    // cell 1 attributes
  // The attributes of cell 3 come before its vertex data, which fills the last 81 * 8 bytes.
  // Blocks follow each other without padding, as the odd offset 3121 shows.
  EXPECT_EQ(get<uint32_t>(w, 36 + 8), 3121u + 60 + 16);   // cell 3 attributes
  EXPECT_EQ(get<uint32_t>(w, 48 + 8), 0u);
  EXPECT_EQ(w.size(), 3121u + 60 + 16 + 16 + 81 * 8);

  MH2OData back;
  ASSERT_TRUE(back.read(w));
  // The mask of cell 4 was not written, so it is cleared here before the two are compared.
  m.cells[4].fishable = 0;
  EXPECT_EQ(back, m);

  // Arrays that fit no layout are written as the nearest one, so they re-read as written.
  MH2OData odd;
  odd.cells.resize(1);
  LiquidInstance h;
  h.heightmap.assign(10, 3.0f);
  h.exists_bitmap = {1, 2, 3, 4, 5};
  odd.cells[0].instances = {h};
  Bytes ow;
  ASSERT_TRUE(odd.write(ow));
  MH2OData oback;
  ASSERT_TRUE(oback.read(ow));
  const auto& r = oback.cells[0].instances[0];
  // Ten heights without depths become 81 heights with depths. Index 9 is the last height given and
  // index 10 the first one filled with zero; the mask grows from 5 to 8 bytes for 64 tiles.
  EXPECT_EQ(r.vertex_format, Lvf::height_depth);
  EXPECT_EQ(r.heightmap.size(), 81u);
  EXPECT_EQ(r.heightmap[9], 3.0f);
  EXPECT_EQ(r.heightmap[10], 0.0f);
  EXPECT_EQ(r.exists_bitmap.size(), 8u);
  Bytes ow2;
  ASSERT_TRUE(oback.write(ow2));
  EXPECT_EQ(ow2, ow);
}

// The 804 bytes are 8 of header, 81 vertices of 8, 64 tile bytes from 656, the flow count at 720
// and two flow slots of 40 from 724. Longer arrays are cut to this shape and shorter ones filled
// with zeros, so vertex 81 and the third flow are lost.
TEST(Mclq, WriteAndDecode) {
  MCLQData d;
  Bytes w;
  ASSERT_TRUE(d.write(w));
  EXPECT_EQ(w, Bytes(804));

  d.vertices.resize(100);
  d.vertices[80].height = 8.0f;
  d.vertices[81].height = 9.0f;
  d.tiles.assign(10, 1);
  d.flows.resize(3);
  d.flows[1].velocity = 2.0f;
  d.flows[2].velocity = 3.0f;
  Bytes f;
  ASSERT_TRUE(d.write(f));
  ASSERT_EQ(f.size(), 804u);
  EXPECT_EQ(get<float>(f, 8 + 80 * 8 + 4), 8.0f);
  EXPECT_EQ(f[656 + 9], std::byte{1});
  EXPECT_EQ(f[656 + 10], std::byte{0});
  EXPECT_EQ(get<uint32_t>(f, 720), 2u);
  EXPECT_EQ(get<float>(f, 724 + 40 + 28), 2.0f);

  MCLQData back;
  back.read(f);
  EXPECT_EQ(back.vertices.size(), 81u);
  EXPECT_EQ(back.flows.size(), 2u);

  struct Case {
    size_t size;
    uint32_t count;
    bool decoded;
    size_t flows;
  } cases[] = {{723, 2, false, 0}, {724, 2, true, 0}, {764, 2, true, 1}, {804, 9, true, 2}, {804, 1, true, 1}};
  for (auto c : cases) {
    Bytes p = Builder().zeros(720).u32(c.count).zeros(c.size > 724 ? c.size - 724 : 0);
    p.resize(c.size);
    MCLQData m;
    m.read(p);
    EXPECT_EQ(!m.empty(), c.decoded) << c.size;
    EXPECT_EQ(m.flows.size(), c.flows) << c.size;
  }
}
