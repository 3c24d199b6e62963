/*
 * Checks reading and writing of WMO group data at two levels: a body, which is a 68-byte header
 * followed by sub-chunks, and the group file that holds a body in MOGP beside MVER. Reading notes
 * each chunk in a journal as id, member slot and occurrence; a chunk the body has no place for
 * goes to unknown with slot -1. Writing replays the journal, appends filled members it does not
 * name in a fixed order, and ends with the trailing bytes. The helpers are templates, so the same
 * checks run on eight era layouts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/wmo/wmo_group.h"
#include "wmo_chunk_bytes.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::wmo::group::detail;
using ostrel::test::Bytes;
using ostrel::test::wmo::chunk_ids;
using ostrel::test::wmo::pattern;
using ostrel::test::wmo::split_ids;
using ostrel::test::wmo::walk_chunks;

namespace {

using BodyVanilla = WMOGroupBody<versions::vanilla>;
using BodyCata = WMOGroupBody<versions::cata>;
using BodyMop = WMOGroupBody<versions::mop>;
using BodyWod = WMOGroupBody<versions::wod>;
using BodyLegionEra = WMOGroupBody<versions::legion>;
using BodyBfa = WMOGroupBody<versions::bfa>;
using BodyShadowlands = WMOGroupBody<versions::shadowlands>;
using BodyDragonflight = WMOGroupBody<versions::dragonflight>;

// The id is given in reading order and stored reversed by body_of, so MOVT becomes the bytes TVOM.
struct Chunk {
  const char* id;
  Bytes payload;
};

// An MLIQ payload with the given grid, its vertices and tiles patterned, and
// `surplus` extra bytes after the tiles.
Bytes mliq(std::int32_t xv, std::int32_t yv, std::int32_t xt, std::int32_t yt, std::size_t surplus = 0) {
  Bytes b;
  b.i32(xv).i32(yv).i32(xt).i32(yt).f32(1.5f).f32(-2).f32(100).u16(7);
  // Each factor is clamped by itself, so two negative dimensions cannot multiply to a positive
  // count. For mliq(2, 2, 1, 1, 5) this gives 4 vertices and 1 tile, hence 33 body bytes and then
  // 5 surplus ones.
  std::size_t nv = static_cast<std::size_t>(std::max(0, xv) * std::max(0, yv));
  std::size_t nt = static_cast<std::size_t>(std::max(0, xt) * std::max(0, yt));
  b.bytes(pattern(8 * nv + nt, 90));
  b.bytes(pattern(surplus, 200));
  return b;
}

// Works on a copy, so the caller's header can be used again. With a 68-byte header the first chunk
// stands at offset 0x44.
Bytes body_of(const Bytes& header, const std::vector<Chunk>& chunks) {
  Bytes b = header;
  for (const auto& c : chunks) b.chunk_reversed(c.id, c.payload);
  return b;
}

// Eras count from 0 for vanilla to 7 for dragonflight, and each one keeps the chunks of those
// before it. Payloads hold whole records, since a read refuses a partial one; MOP2, for example,
// gets exactly one 96-byte element.
std::vector<Chunk> era_chunks(int era) {
  std::vector<Chunk> out;
  if (era >= 1) {
    out.push_back({"MORB", pattern(16, 31)});
    out.push_back({"MOTA", pattern(7, 33)});
    out.push_back({"MOBS", pattern(24, 35)});
  }
  if (era >= 2) out.push_back({"MDAL", pattern(4, 37)});
  if (era >= 3) out.push_back({"MOPL", pattern(16, 39)});
  if (era >= 4) {
    out.push_back({"MOPB", pattern(5, 41)});
    out.push_back({"MOLS", pattern(3, 43)});
    out.push_back({"MOLP", pattern(44, 45)});
  }
  if (era >= 5) {
    out.push_back({"MLSS", pattern(8, 47)});
    out.push_back({"MLSP", pattern(8, 49)});
    out.push_back({"MLSK", pattern(8, 51)});
    out.push_back({"MOP2", pattern(96, 53)});
    out.push_back({"MPVR", pattern(2, 55)});
  }
  if (era >= 6) {
    out.push_back({"MOVX", pattern(12, 57)});
    out.push_back({"MAVR", pattern(2, 59)});
    out.push_back({"MBVR", pattern(2, 61)});
    out.push_back({"MFVR", pattern(2, 63)});
    out.push_back({"MNLR", pattern(2, 65)});
  }
  if (era >= 7) {
    out.push_back({"MOGX", pattern(4, 67)});
    out.push_back({"MPY2", pattern(12, 69)});
    out.push_back({"MOQG", pattern(12, 71)});
  }
  return out;
}

// Every sub-chunk of the era, five MOTV, three MOCV, an MLIQ with surplus
// bytes, an unknown chunk, a chunk of a later era and stray trailing bytes.
template <class Body>
Bytes full_body(int era, const char* later) {
  // The five MOTV entries cover three situations: the third is empty and must still hold its
  // place, the fourth has a single 8-byte coordinate, and the fifth is one more than the body has
  // layers for.
  std::vector<Chunk> chunks = {
      {"MOPY", pattern(6, 3)},  {"MOVI", pattern(12, 5)}, {"MOVT", pattern(36, 7)},  {"MONR", pattern(36, 9)},
      {"MOTV", pattern(24, 11)}, {"MOTV", pattern(24, 12)}, {"MOTV", Bytes()},        {"MOTV", pattern(8, 14)},
      {"MOTV", pattern(24, 15)}, {"MOBA", pattern(48, 17)}, {"MOLR", pattern(4, 19)},  {"MODR", pattern(4, 21)},
      {"MOBN", pattern(32, 23)}, {"MOBR", pattern(6, 25)},  {"MOCV", pattern(12, 27)}, {"MOCV", pattern(12, 28)},
      {"MOCV", pattern(12, 29)}, {"MOC2", pattern(12, 30)}, {"MLIQ", mliq(2, 2, 1, 1, 5)},
      {"MORI", pattern(6, 32)},
  };
  auto extra = era_chunks(era);
  // Puts the era's chunks between MOBA and MOLR. ZZZZ goes in afterwards, between MOVI and MOVT;
  // inserted first, it would shift index 10 to the place before MOBA.
  chunks.insert(chunks.begin() + 10, extra.begin(), extra.end());
  chunks.insert(chunks.begin() + 2, Chunk{"ZZZZ", pattern(3)});
  chunks.push_back({later, pattern(4, 99)});
  Bytes b = body_of(pattern(68, 1), chunks);
  // Two bytes are too few for the 8-byte id and size of a chunk, so a read keeps them as trailing.
  b.bytes({0xEE, 0xFF});
  return b;
}

template <class Body>
void check_full_body(int era, const char* later) {
  SCOPED_TRACE(era);
  Bytes payload = full_body<Body>(era, later);
  Body body;
  auto r = body.read(payload);
  ASSERT_TRUE(r) << r.error().message;
  // All four texture coordinate layers share one slot, and the journal tells them apart by
  // occurrence, 0 to 3.
  const i32 motv = slot_of<Body>(fourcc("MOTV"));
  EXPECT_EQ(body.texcoords.count, 4u);
  EXPECT_EQ(body.texcoords.items[2].size(), 0u);
  EXPECT_EQ(body.texcoords.items[3].size(), 1u);
  EXPECT_EQ(body.vertex_colors.count, 2u);
  EXPECT_EQ(body.unknown.size(), 4u);  // ZZZZ, fifth MOTV, third MOCV, later era
  std::vector<JournalEntry> motv_entries;
  for (const auto& e : body.journal)
    if (e.id == fourcc("MOTV")) motv_entries.push_back(e);
  ASSERT_EQ(motv_entries.size(), 5u);
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(motv_entries[k], (JournalEntry{fourcc("MOTV"), motv, k}));
  // No layer is free for the fifth MOTV, so its journal entry points into unknown and not at the
  // MOTV slot.
  EXPECT_EQ(motv_entries[4].member, -1);
  EXPECT_EQ(body.liquid.vertices.size(), 4u);
  EXPECT_EQ(body.liquid.tiles.size(), 1u);
  EXPECT_EQ(body.liquid.trailing.size(), 5u);
  // 36 bytes make three 12-byte vertices, and 48 bytes make two 24-byte batches.
  EXPECT_EQ(body.vertices.size(), 3u);
  EXPECT_EQ(body.batches.size(), 2u);
  EXPECT_EQ(body.trailing, test::to_bytes({0xEE, 0xFF}));
  auto out = body.write();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, payload.data);

  // The same body inside a group file, MOGP before MVER.
  Bytes file;
  // A new group writes MVER first. With the two swapped here, the output can match only if the
  // journal decides the order.
  file.chunk_reversed("MOGP", payload).chunk_reversed("MVER", Bytes().u32(17)).bytes({1, 2, 3});
  WMOGroup<Body::version> group;
  auto g = group.read(file);
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(group.journal,
            (std::vector<JournalEntry>{{fourcc("MOGP"), 4, 0}, {fourcc("MVER"), 3, 0}}));
  EXPECT_EQ(group.trailing, test::to_bytes({1, 2, 3}));
  EXPECT_EQ(group.write(), file.data);
}

TEST(WmoGroupBodyRead, FullBodyOfEveryEraRewritesByteForByte) {
  // The second argument is a chunk that first appears in a later era than the one tested. Era 7
  // has no successor in this list, so it gets an id that no body here models.
  check_full_body<BodyVanilla>(0, "MOVX");
  check_full_body<BodyCata>(1, "MDAL");
  check_full_body<BodyMop>(2, "MOPL");
  check_full_body<BodyWod>(3, "MOLP");
  check_full_body<BodyLegionEra>(4, "MLSS");
  check_full_body<BodyBfa>(5, "MNLR");
  check_full_body<BodyShadowlands>(6, "MOGX");
  check_full_body<BodyDragonflight>(7, "YYYY");
}

TEST(WmoGroupBodyRead, HeaderAndRecordsDecodeByTheirLayout) {
  Bytes header;
  // The fields add up to 68 bytes: 12 for names and flags, 24 for the bounding box, 12 for six
  // 16-bit values, 4 fog ids, three 4-byte values and two 16-bit indices.
  header.u32(11).u32(22).u32(0x40001009u);
  for (int i = 0; i < 6; ++i) header.f32(static_cast<float>(i));
  header.u16(3).u16(4).u16(1).u16(2).u16(5).u16(6).bytes({7, 8, 9, 10}).u32(0x1F).u32(555).u32(0x80);
  header.u16(0xFFFE).u16(12);  // split-group indices -2 and 12
  Bytes batch;
  // The first 12 bytes have two readings. Shadowlands takes them as reserved bytes with a 16-bit
  // large material id at the end, where 6, 0 gives 6. Vanilla takes them as six 16-bit box
  // coordinates, 1 to 6, so box_min[1] is 2 and box_max[2] is 6.
  batch.bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}).u32(100).u16(30).u16(7).u16(19).u8(0x2).u8(0x33);
  Bytes node;
  // 0xFFFB is -5 as a signed 16-bit child index.
  node.u16(4).u16(0xFFFB).u16(3).u16(2).u32(17).f32(0.25f);

  BodyShadowlands body;
  ASSERT_TRUE(body.read(body_of(header, {{"MOBA", batch}, {"MOBN", node}})));
  const auto& h = body.header;
  EXPECT_EQ(h.group_name, 11u);
  EXPECT_EQ(h.descriptive_group_name, 22u);
  EXPECT_EQ(h.flags, 0x40001009u);
  EXPECT_EQ(h.bounding_box.max.z, 5.0f);
  EXPECT_EQ(h.portal_start, 3u);
  EXPECT_EQ(h.ext_batch_count, 5u);
  EXPECT_EQ(h.batch_type_d, 6u);
  EXPECT_EQ(h.fog_ids[3], 10u);
  EXPECT_EQ(h.group_liquid, 0x1Fu);
  EXPECT_EQ(h.unique_id, 555u);
  EXPECT_EQ(h.flags2, 0x80u);
  EXPECT_EQ(h.parent_or_first_child_split_group_index, -2);
  EXPECT_EQ(h.next_split_child_group_index, 12);
  ASSERT_EQ(body.batches.size(), 1u);
  EXPECT_EQ(body.batches[0].material_id_large, 0x0006u);
  EXPECT_EQ(body.batches[0].reserved[4], 3u);
  EXPECT_EQ(body.batches[0].start_index, 100u);
  EXPECT_EQ(body.batches[0].max_index, 19u);
  EXPECT_EQ(body.batches[0].material_id, 0x33u);
  EXPECT_EQ(body.bsp_nodes[0].neg_child, -5);
  EXPECT_EQ(body.bsp_nodes[0].face_start, 17u);

  BodyVanilla old;
  ASSERT_TRUE(old.read(body_of(pattern(68), {{"MOBA", batch}})));
  EXPECT_EQ(old.batches[0].box_min[1], 2);
  EXPECT_EQ(old.batches[0].box_max[2], 6);
  EXPECT_EQ(old.batches[0].count, 30u);
}

TEST(WmoGroupBodyRead, DefaultsOfTheEras) {
  // The split-group indices start at -1 because 0 would be a valid index; vanilla has an unused
  // field in its header instead, and that starts at 0.
  BodyShadowlands split;
  EXPECT_EQ(split.header.parent_or_first_child_split_group_index, -1);
  EXPECT_EQ(split.header.next_split_child_group_index, -1);
  WMOGroup<versions::dragonflight> group;
  EXPECT_EQ(group.mver, 17u);
  EXPECT_EQ(group.body.header.next_split_child_group_index, -1);
  WMOGroup<versions::vanilla> old;
  EXPECT_EQ(old.body.header.unused, 0u);
  EXPECT_EQ(old.body.header.flags, 0u);
  wmo::group::chunks::CAaBspNode node;
  EXPECT_EQ(node.neg_child, -1);
  EXPECT_EQ(node.pos_child, -1);
}

TEST(WmoGroupBodyRead, Failures) {
  struct Case {
    const char* name;
    Bytes payload;
    ErrorCode code;
    std::string message;
  };
  Bytes overrun = pattern(68);
  // TVOM is MOVT as stored. It claims 13 bytes where 12 follow, while the exact fit at the end of
  // this test claims 12 and is accepted.
  overrun.text("TVOM").u32(13).zeros(12);
  Bytes huge_size = pattern(68);
  // The payload would start at 68 + 8 = 76, and 76 + 0xFFFFFFFF is 75 in 32-bit arithmetic, so a
  // bounds check that wraps would let this size through.
  huge_size.text("YPOM").u32(0xFFFFFFFFu).zeros(8);
  Bytes short_liquid = mliq(2, 2, 1, 1);
  // The grid still asks for 30 + 32 + 1 = 63 bytes, and one is now gone. The chunk's own size
  // field is correct, so the error has to come from the liquid reader.
  short_liquid.data.pop_back();
  // Offsets count from the start of the body with its header included, which is why the first
  // chunk is reported at 0x44. The liquid message carries no offset, as that reader sees its
  // payload only.
  std::vector<Case> cases = {
      {"short prelude", pattern(67), ErrorCode::ChunkTruncated,
       "header prelude at offset 0x0: 68 bytes needed, 67 left"},
      {"overrun", overrun, ErrorCode::ChunkTruncated, "chunk MOVT at offset 0x44: size 13 overruns the buffer"},
      {"largest size", huge_size, ErrorCode::ChunkTruncated,
       "chunk MOPY at offset 0x44: size 4294967295 overruns the buffer"},
      {"odd polys", body_of(pattern(68), {{"MOPY", pattern(7)}}), ErrorCode::ChunkSizeMismatch,
       "chunk MOPY at offset 0x44: size 7 is not a multiple of the 2-byte element"},
      {"odd light animations", body_of(pattern(68), {{"MOP2", pattern(100)}}), ErrorCode::ChunkSizeMismatch,
       "chunk MOP2 at offset 0x44: size 100 is not a multiple of the 96-byte element"},
      {"truncated liquid", body_of(pattern(68), {{"MLIQ", short_liquid}}), ErrorCode::ChunkTruncated,
       "MLIQ body needs 63 bytes (4 verts, 1 tiles), got 62"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This era is chosen because it models MOP2. An era without that chunk would keep the 100
    // bytes as unknown and the read would succeed.
    BodyBfa body;
    auto r = body.read(c.payload);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }

  // An exact fit is fine, and 68 bytes alone are a whole body.
  Bytes exact = pattern(68);
  exact.text("TVOM").u32(12).zeros(12);
  BodyVanilla body;
  EXPECT_TRUE(body.read(exact));
  EXPECT_TRUE(body.read(pattern(68)));
  // The read before last journalled a MOVT, so an empty journal also shows that each read starts
  // afresh.
  EXPECT_TRUE(body.journal.empty());
}

// Fills every member of a body of any era with one element.
template <class Body>
void fill_every_member(Body& b) {
  // The era mixins are base classes of Body. Plain if would not do here, because the members named
  // in a branch do not exist in eras without that mixin and the template would not compile.
  if constexpr (std::is_base_of_v<GroupBodyCata, Body>) {
    b.batch_overrides.resize(1);
    b.tangents.bytes.resize(1);
    b.shadow_batches.resize(1);
  }
  if constexpr (std::is_base_of_v<GroupBodyMop, Body>) b.ambient_color_override.resize(1);
  if constexpr (std::is_base_of_v<GroupBodyWod, Body>) b.terrain_cut_planes.resize(1);
  if constexpr (std::is_base_of_v<GroupBodyLegion, Body>) {
    b.prepass_batches.bytes.resize(1);
    b.spot_lights.bytes.resize(1);
    b.point_lights.resize(1);
  }
  if constexpr (std::is_base_of_v<GroupBody81, Body>) {
    b.spot_light_sets.resize(1);
    b.point_light_sets.resize(1);
    b.point_light_anim_sets.resize(1);
    b.point_light_anims.resize(1);
  }
  if constexpr (std::is_base_of_v<GroupBody83, Body>) b.particulate_refs.resize(1);
  if constexpr (std::is_base_of_v<GroupBody90, Body>) {
    b.large_indices.resize(1);
    b.ambient_volume_refs.resize(1);
    b.box_volume_refs.resize(1);
    b.fog_volume_refs.resize(1);
    b.new_light_refs.resize(1);
  }
  if constexpr (std::is_base_of_v<GroupBody100, Body>) {
    b.query_face_start.resize(1);
    b.polys2.resize(1);
    b.query_faces.resize(1);
  }
  b.polys.resize(1);
  b.indices.resize(1);
  b.vertices.resize(1);
  b.normals.resize(1);
  // Raising the count is enough. The two layers stay empty but are written as two MOTV chunks of
  // size 0, which is why the expected orders name MOTV twice.
  b.texcoords.count = 2;
  b.batches.resize(1);
  b.light_refs.resize(1);
  b.doodad_refs.resize(1);
  b.bsp_nodes.resize(1);
  b.bsp_face_indices.resize(1);
  b.vertex_colors.count = 1;
  b.vertex_colors2.resize(1);
  // The dimensions stay zero, so when this is read back the vertex's 8 bytes lie beyond the grid
  // and become surplus bytes of the liquid. They are written again from there, and the second
  // output still equals the first.
  b.liquid.vertices.resize(1);
  b.trans_batch_indices.resize(1);
}

template <class Body>
void check_fresh_order(std::string_view expected) {
  Body body;
  fill_every_member(body);
  // Nothing was read, so the journal is empty and the order is the writer's own.
  auto out = body.write();
  ASSERT_TRUE(out);
  // The walk starts at 68 because the header prelude has no id and size in front of it.
  EXPECT_EQ(chunk_ids(*out, 68), split_ids(expected));
  Body again;
  ASSERT_TRUE(again.read(*out));
  // The byte comparison alone would not notice a chunk that the reader failed to match to a
  // member, since an unknown chunk is written back unchanged too.
  EXPECT_TRUE(again.unknown.empty());
  EXPECT_EQ(again.write(), out);
}

TEST(WmoGroupBodyWrite, FreshOrderOfEveryEra) {
  // Chunks added up to bfa all follow MORI, so those eras can extend this string. Shadowlands puts
  // MOVX behind MOVI, and dragonflight also places MOGX before MOPY, MPY2 after it and MOQG behind
  // MOBA, so these two spell out the full order.
  const std::string base = "MOPY MOVI MOVT MONR MOTV MOTV MOBA MOLR MODR MOBN MOBR MOCV MOC2 MLIQ MORI";
  check_fresh_order<BodyVanilla>(base);
  check_fresh_order<BodyCata>(base + " MORB MOTA MOBS");
  check_fresh_order<BodyMop>(base + " MORB MOTA MOBS MDAL");
  check_fresh_order<BodyWod>(base + " MORB MOTA MOBS MDAL MOPL");
  check_fresh_order<BodyLegionEra>(base + " MORB MOTA MOBS MDAL MOPL MOPB MOLS MOLP");
  check_fresh_order<BodyBfa>(base + " MORB MOTA MOBS MDAL MOPL MOPB MOLS MOLP MLSS MLSP MLSK MOP2 MPVR");
  check_fresh_order<BodyShadowlands>(
      "MOPY MOVI MOVX MOVT MONR MOTV MOTV MOBA MOLR MODR MOBN MOBR MOCV MOC2 MLIQ MORI MORB MOTA MOBS MDAL MOPL "
      "MOPB MOLS MOLP MLSS MLSP MLSK MOP2 MPVR MAVR MBVR MFVR MNLR");
  check_fresh_order<BodyDragonflight>(
      "MOGX MOPY MPY2 MOVI MOVX MOVT MONR MOTV MOTV MOBA MOQG MOLR MODR MOBN MOBR MOCV MOC2 MLIQ MORI MORB MOTA "
      "MOBS MDAL MOPL MOPB MOLS MOLP MLSS MLSP MLSK MOP2 MPVR MAVR MBVR MFVR MNLR");
}

// Slots are the members' places in declaration order: the mixins' members
// first, the header prelude keeping its place, none for what an era lacks.
TEST(WmoGroupBodyTable, SlotsOfEveryEra) {
  struct Case {
    char id[5];
    std::vector<i32> slots;  // 1.12.1, 4.3.4, 5.4.8, 6.2.4, 7.3.5, 8.3.7, 9.2.7, 10.2.7
  };
  // In vanilla the header has slot 3 and MOPY slot 4. Cata declares MORB, MOTA and MOBS first, at
  // 3 to 5, which moves the header to 6 and MOPY to 7. MORI stays 13 after MOPY in every column,
  // because a repeated chunk such as MOTV takes one slot for all its layers. An era without the
  // chunk gives -1.
  const Case cases[] = {
      {"MORB", {-1, 3, 3, 3, 3, 3, 3, 3}},
      {"MOLP", {-1, -1, -1, -1, 10, 10, 10, 10}},
      {"MPVR", {-1, -1, -1, -1, -1, 15, 15, 15}},
      {"MNLR", {-1, -1, -1, -1, -1, -1, 20, 20}},
      {"MOQG", {-1, -1, -1, -1, -1, -1, -1, 23}},
      {"MOPY", {4, 7, 8, 9, 12, 17, 22, 25}},
      {"MORI", {17, 20, 21, 22, 25, 30, 35, 38}},
  };
  // The bodies cannot be deduced from the id, so the call below names them through operator(). The
  // pack expands to one slot per body, in the order of the columns above.
  auto slots = []<class... Bodies>(u32 id) { return std::vector<i32>{slot_of<Bodies>(id)...}; };
  for (const auto& c : cases)
    EXPECT_EQ((slots.operator()<BodyVanilla, BodyCata, BodyMop, BodyWod, BodyLegionEra, BodyBfa, BodyShadowlands,
                                 BodyDragonflight>(fourcc(c.id))),
              c.slots)
        << c.id;
}

TEST(WmoGroupBodyWrite, DefaultBodyIsTheHeaderAlone) {
  BodyDragonflight body;
  auto out = body.write();
  ASSERT_TRUE(out);
  Bytes expected;
  // The last four bytes are the two split-group indices at their default of -1.
  expected.zeros(64).u16(0xFFFF).u16(0xFFFF);
  EXPECT_EQ(*out, expected.data);
  // Header flags do not steer the writing.
  body.header.flags = 0x4 | 0x2000000;
  EXPECT_EQ(body.write()->size(), 68u);
}

TEST(WmoGroupBodyWrite, EditsAfterReading) {
  // Reading this leaves a journal of MOVT, MOTV 0, MOLR, MOTV 1 and ZZZZ. Each block below reads
  // it into a new body and then edits that.
  Bytes payload = body_of(pattern(68), {{"MOVT", pattern(12)},
                                        {"MOTV", pattern(8)},
                                        {"MOLR", pattern(4)},
                                        {"MOTV", pattern(8)},
                                        {"ZZZZ", pattern(1)}});
  payload.bytes({5});

  {
    SCOPED_TRACE("grown texcoords and new doodad refs go after the journal");
    BodyVanilla body;
    ASSERT_TRUE(body.read(payload));
    body.texcoords.count = 3;
    body.texcoords.items[2].resize(1);
    body.doodad_refs = {1, 2};
    // Clearing a member leaves its journal entry alone, so MOLR is still written in its old place,
    // with size 0. MODR has no entry and is added after ZZZZ, behind the third MOTV.
    body.light_refs.clear();
    auto out = body.write();
    ASSERT_TRUE(out);
    EXPECT_EQ(chunk_ids(*out, 68), split_ids("MOVT MOTV MOLR MOTV ZZZZ MOTV MODR"));
    EXPECT_EQ(walk_chunks(*out, 68)[2].size, 0u);
    EXPECT_EQ(out->back(), std::byte{5});
  }
  {
    SCOPED_TRACE("a lost occurrence the journal names");
    BodyVanilla body;
    ASSERT_TRUE(body.read(payload));
    // The journal still names occurrences 0 and 1. With one layer left the second has no data, and
    // write reports that instead of skipping the chunk.
    body.texcoords.count = 1;
    auto out = body.write();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, ErrorCode::ChunkSizeMismatch);
    EXPECT_EQ(out.error().message, "journal references occurrence 1 of chunk MOTV, only 1 present");
  }
  {
    SCOPED_TRACE("a lost preserved chunk, and the header slot");
    BodyVanilla body;
    ASSERT_TRUE(body.read(payload));
    // Slot 3 is the vanilla header, which is written at the front in any case, so an entry naming
    // it adds nothing to the output.
    body.journal.insert(body.journal.begin(), JournalEntry{0, 3, 0});
    auto ok = body.write();
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, payload.data);
    body.unknown.clear();
    auto out = body.write();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "journal references unknown chunk 0, only 0 preserved");
  }
  {
    SCOPED_TRACE("reading again replaces the body");
    BodyVanilla body;
    ASSERT_TRUE(body.read(payload));
    ASSERT_TRUE(body.read(payload));
    EXPECT_EQ(body.texcoords.count, 2u);
    // Five entries and not ten: the second read did not add to the first.
    EXPECT_EQ(body.journal.size(), 5u);
    EXPECT_EQ(body.write(), payload.data);
  }
}

TEST(WmoGroupBodyWrite, LiquidAndRepeatedMembersBuiltFromNothing) {
  struct Case {
    const char* name;
    void (*edit)(BodyVanilla&);
    const char* ids;
  };
  // Two cases need care. Negative zero compares equal to 0.0f, so a liquid check that used float
  // comparison would take that base for the default and drop the chunk. A count of 9 exceeds the
  // two vertex colour layers a body has, and the writer must stop at two.
  const Case cases[] = {
      {"indices and vertices",
       [](BodyVanilla& b) {
         // Filled in the opposite order to the output, since the order of edits must not matter.
         b.vertices.resize(1);
         b.indices.resize(3);
       },
       "MOVI MOVT"},
      // Tiles without vertices are still a liquid to write.
      {"tiles without vertices", [](BodyVanilla& b) { b.liquid.tiles.resize(2); }, "MLIQ"},
      // So is a liquid header before any vertex or tile is added.
      {"liquid dimensions alone",
       [](BodyVanilla& b) {
         b.liquid.verts_dim = {2, 2};
         b.liquid.tiles_dim = {1, 1};
       },
       "MLIQ"},
      {"liquid base alone", [](BodyVanilla& b) { b.liquid.base_coords.z = -0.0f; }, "MLIQ"},
      {"liquid material alone", [](BodyVanilla& b) { b.liquid.material_id = 3; }, "MLIQ"},
      {"empty filled texcoords", [](BodyVanilla& b) { b.texcoords.count = 1; }, "MOTV"},
      {"vertex colours flagged but absent", [](BodyVanilla& b) { b.header.flags = 0x4; }, ""},
      {"one vertex colour layer", [](BodyVanilla& b) { b.vertex_colors.count = 1; }, "MOCV"},
      {"count beyond capacity", [](BodyVanilla& b) { b.vertex_colors.count = 9; }, "MOCV MOCV"},
  };
  // Every case edits a default body with an empty journal, so the ids show which members count as
  // present. Layers go by their count even when they are empty, and header flags play no part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BodyVanilla body;
    c.edit(body);
    auto out = body.write();
    ASSERT_TRUE(out);
    EXPECT_EQ(chunk_ids(*out, 68), split_ids(c.ids));
  }

  BodyVanilla header_only;
  // The dimensions stay zero, so the 30 header bytes are a complete liquid that can be read back.
  header_only.liquid.base_coords = {1.0f, 2.0f, 3.0f};
  header_only.liquid.material_id = 7;
  auto header_bytes = header_only.write();
  ASSERT_TRUE(header_bytes);
  BodyVanilla header_back;
  ASSERT_TRUE(header_back.read(*header_bytes));
  EXPECT_EQ(header_back.liquid.base_coords, header_only.liquid.base_coords);
  EXPECT_EQ(header_back.liquid.material_id, 7u);

  BodyVanilla dry;
  // Resizing the tiles does not set the dimensions, so they are given by hand. With 1 by 2 the
  // reader expects 30 + 2 = 32 bytes and takes both as tiles; with zeros it would treat them as
  // surplus.
  dry.liquid.tiles_dim = {1, 2};
  dry.liquid.tiles.resize(2);
  auto out = dry.write();
  ASSERT_TRUE(out);
  auto seen = walk_chunks(*out, 68);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size, 32u);
  BodyVanilla back;
  ASSERT_TRUE(back.read(*out));
  EXPECT_EQ(back.liquid.tiles.size(), 2u);
  EXPECT_TRUE(back.liquid.vertices.empty());
}

// ---------------------------------------------------------- group file ----

using GroupVanilla = WMOGroup<versions::vanilla>;
using GroupShadowlands = WMOGroup<versions::shadowlands>;

// The default equals the version a new group starts with, and the layout test below relies on
// that.
Bytes mver(std::uint32_t v = 17) { return Bytes().u32(v); }

TEST(WmoGroupFileRead, Cases) {
  struct Case {
    const char* name;
    Bytes file;
    ErrorCode code;  // IoError: the read succeeds
    std::string message;
  };
  Bytes overrun;
  // MVER fills 12 bytes, so MOGP stands at 0xc. It claims 69 bytes with 68 left, one more than the
  // exact case.
  overrun.chunk_reversed("MVER", mver()).text("PGOM").u32(69).zeros(68);
  Bytes exact;
  exact.chunk_reversed("MVER", mver()).text("PGOM").u32(68).zeros(68);
  Bytes stray = exact;
  stray.bytes({1, 2, 3});
  const ErrorCode ok = ErrorCode::IoError;
  // Size errors come up while the chunks are walked, and absent chunks are looked for afterwards,
  // MVER before MOGP. So an eight-byte MVER is reported for its size although MOGP is absent too.
  // The body counts its own offsets from zero, hence 0x0 for the short body inside MOGP. Version
  // 16 is accepted and comes back unchanged.
  std::vector<Case> cases = {
      {"empty", Bytes(), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"five bytes", pattern(5), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"version only", Bytes().chunk_reversed("MVER", mver()), ErrorCode::ChunkMissing,
       "required chunk MOGP is absent"},
      {"unknown only", Bytes().chunk_reversed("ZZZZ", pattern(2)), ErrorCode::ChunkMissing,
       "required chunk MVER is absent"},
      {"long version", Bytes().chunk_reversed("MVER", pattern(8)), ErrorCode::ChunkSizeMismatch,
       "chunk MVER at offset 0x0: size 8 != expected 4"},
      {"body overruns", overrun, ErrorCode::ChunkTruncated, "chunk MOGP at offset 0xc: size 69 overruns the buffer"},
      {"short body", Bytes().chunk_reversed("MVER", mver()).chunk_reversed("MOGP", pattern(20)),
       ErrorCode::ChunkTruncated, "header prelude at offset 0x0: 68 bytes needed, 20 left"},
      {"exact", exact, ok, ""},
      {"stray bytes", stray, ok, ""},
      {"version 16", Bytes().chunk_reversed("MVER", mver(16)).chunk_reversed("MOGP", pattern(68)), ok, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GroupVanilla group;
    auto r = group.read(c.file);
    if (c.code == ok) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(group.write(), c.file.data);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, c.code);
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_EQ(r.error().native_error, 0u);
    }
  }
}

TEST(WmoGroupFileRead, RepeatedAndPartialReads) {
  Bytes file;
  file.chunk_reversed("MVER", mver(17)).chunk_reversed("MOGP", pattern(68)).chunk_reversed("MVER", mver(99));
  GroupVanilla group;
  ASSERT_TRUE(group.read(file));
  EXPECT_EQ(group.mver, 17u);
  ASSERT_EQ(group.journal.size(), 3u);
  // The first MVER fills the member and the second goes to unknown at index 0. So 99 does not
  // replace 17, yet it is still written back in its place.
  EXPECT_EQ(group.journal[2], (JournalEntry{fourcc("MVER"), -1, 0}));
  EXPECT_EQ(group.write(), file.data);

  // The engine keeps what it read up to a failure.
  GroupVanilla partial;
  Bytes version_only = Bytes().chunk_reversed("MVER", mver(21));
  // Calls the layer below WMOGroup::read. It fails because MOGP is absent, after MVER has already
  // been stored and journalled.
  EXPECT_FALSE(formats::detail::read_entity(partial, version_only));
  EXPECT_EQ(partial.mver, 21u);
  EXPECT_EQ(partial.journal, (std::vector<JournalEntry>{{fourcc("MVER"), 3, 0}}));
}

TEST(WmoGroupFileWrite, Layouts) {
  GroupShadowlands group;
  auto fresh = group.write();
  ASSERT_TRUE(fresh);
  Bytes header;
  header.zeros(64).u16(0xFFFF).u16(0xFFFF);
  Bytes expected;
  expected.chunk_reversed("MVER", mver()).chunk_reversed("MOGP", header);
  EXPECT_EQ(*fresh, expected.data);

  group.unknown = {{fourcc("AAAA"), test::to_bytes({1})}, {fourcc("BBBB"), {}}, {fourcc("CCCC"), {}}};
  // Entries are followed by slot and index, so their ids can stay 0. Unknown 1 comes first, slot 7
  // has no member here and writes nothing, then comes unknown 0. CCCC has no entry and is left
  // out, while the members MVER and MOGP have none either but are appended.
  group.journal = {{0, -1, 1}, {0, 7, 0}, {0, -1, 0}};
  group.trailing = test::to_bytes({9});
  auto out = group.write();
  ASSERT_TRUE(out);
  EXPECT_EQ(chunk_ids(*out), split_ids("BBBB AAAA MVER MOGP"));
  EXPECT_EQ(out->back(), std::byte{9});

  // Slot 3 is MVER and slot 4 is MOGP. A member named twice is written twice, and as both are
  // named nothing is appended.
  group.journal = {{0, 3, 0}, {0, 3, 0}, {0, 4, 0}};
  EXPECT_EQ(chunk_ids(*group.write()), split_ids("MVER MVER MOGP"));

  // Three chunks are preserved, so valid indices are 0 to 2.
  group.journal = {{0, -1, 3}};
  auto bad = group.write();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "journal references unknown chunk 3, only 3 preserved");

  // A body that cannot be written fails the group.
  group.journal.clear();
  group.body.journal = {{0, -1, 0}};
  bad = group.write();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(bad.error().message, "journal references unknown chunk 0, only 0 preserved");
}

}  // namespace
