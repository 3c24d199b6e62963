/*
 * Checks reading and writing of WMO root files for five eras, from vanilla to the_war_within.
 * Tests build a file from a list of chunks, read it into a WMORoot and compare its members, its
 * journal and the bytes it writes. The journal notes each chunk as id, slot and index, with slot
 * -1 for chunks kept in unknown. Writing replays it, appends members it does not name in a fixed
 * order and ends with the trailing bytes. Three counts in MOHD are recomputed on the way out, so a
 * byte-exact round trip needs input whose counts are right.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/wmo/wmo_root.h"
#include "wmo_chunk_bytes.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::wmo::root::detail;
using ostrel::test::Bytes;
using ostrel::test::wmo::chunk_ids;
using ostrel::test::wmo::pattern;
using ostrel::test::wmo::split_ids;

namespace {

using RootVanilla = WMORoot<versions::vanilla>;
using RootLegionEra = WMORoot<versions::legion>;
using RootBfa = WMORoot<versions::bfa>;
using RootShadowlands = WMORoot<versions::shadowlands>;
using RootTww = WMORoot<versions::the_war_within>;

// Four payload bytes and an 8-byte chunk header make 12, so a chunk that follows MVER starts at
// 0xc.
Bytes mver(std::uint32_t v = 17) { return Bytes().u32(v); }

// A 64-byte MOHD with the given group, portal and doodad-set counts and a
// recognisable value in every other field.
Bytes mohd(std::uint32_t groups, std::uint32_t portals, std::uint32_t sets) {
  Bytes b;
  // The three parameters land at payload bytes 4, 8 and 24. The fixed 4 at byte 12 is the light
  // count, which a write leaves as it is.
  b.u32(9).u32(groups).u32(portals).u32(4).u32(5).u32(6).u32(sets);
  b.bytes({0x10, 0x20, 0x30, 0x40});  // ambient colour
  b.u32(1234);
  for (int i = 0; i < 6; ++i) b.f32(static_cast<float>(i) - 2.5f);
  b.u16(0x3).u16(2);
  return b;
}

struct Chunk {
  const char* id;
  Bytes payload;
};

Bytes file_of(const std::vector<Chunk>& chunks) {
  Bytes b;
  // The id letters are stored backwards, so MOHD stands in the file as DHOM.
  for (const auto& c : chunks) b.chunk_reversed(c.id, c.payload);
  return b;
}

// Every chunk that every era models, with payloads of whole records.
std::vector<Chunk> common_chunks() {
  // The counts in mohd(2, 1, 1) agree with the payloads: 64 bytes of MOGI are two 32-byte records,
  // 20 bytes of MOPT one portal and 32 bytes of MODS one set. With other counts the write would
  // correct them and the byte comparison would fail. The string blocks carry extra zeros, which
  // must come back as well.
  return {
      {"MVER", mver()},
      {"MOHD", mohd(2, 1, 1)},
      {"MOMT", pattern(128, 3)},
      {"MOGN", Bytes().zeros(1).text("hall").zeros(1).text("room").zeros(3)},
      {"MOGI", pattern(64, 5)},
      {"MOSB", Bytes().text("sky.m2").zeros(2)},
      {"MOPV", pattern(48, 7)},
      {"MOPT", pattern(20, 9)},
      {"MOPR", pattern(16, 11)},
      {"MOVV", pattern(24, 13)},
      {"MOVB", pattern(8, 15)},
      {"MOLT", pattern(48, 17)},
      {"MODS", pattern(32, 19)},
      {"MODD", pattern(80, 21)},
      {"MFOG", pattern(48, 23)},
      {"MCVP", pattern(32, 25)},
      {"MOMX", pattern(5, 27)},
  };
}

std::vector<Chunk> era_chunks(int era) {
  std::vector<Chunk> out;
  // Eras are numbered 0 vanilla, 1 legion, 2 bfa, 3 shadowlands and 4 the_war_within. MOTX and
  // MODN are the only chunks here that later eras drop; the conditions after this one only add.
  if (era <= 1) {
    out.push_back({"MOTX", Bytes().text("a.blp").zeros(1).text("b.blp").zeros(5)});
    out.push_back({"MODN", Bytes().text("tree.m2").zeros(1)});
  }
  if (era >= 1) {
    out.push_back({"MOUV", pattern(32, 31)});
    out.push_back({"GFID", pattern(8, 33)});
  }
  if (era >= 2) {
    out.push_back({"MOSI", pattern(4, 35)});
    out.push_back({"MODI", pattern(8, 37)});
    out.push_back({"MDDI", pattern(8, 39)});
    out.push_back({"MPVD", pattern(7, 41)});
    out.push_back({"MAVG", pattern(48, 43)});
    out.push_back({"MAVD", pattern(96, 45)});
    out.push_back({"MBVD", pattern(128, 47)});
  }
  if (era >= 3) {
    out.push_back({"MFED", pattern(16, 49)});
    out.push_back({"MGI2", pattern(16, 51)});
    out.push_back({"MNLD", pattern(184, 53)});
    out.push_back({"MDDL", pattern(3, 55)});
    out.push_back({"MOLV", pattern(100, 57)});
  }
  if (era >= 4) {
    out.push_back({"MOM3", pattern(9, 59)});
    out.push_back({"MOPE", pattern(16, 61)});
  }
  return out;
}

// A full root of one era: every modelled chunk, interleaved with a chunk the
// era does not know, a chunk of another era, a second MVER and 3 stray bytes.
template <class Root>
void check_full_root(int era, i32 mver_slot, const char* foreign) {
  SCOPED_TRACE(era);
  auto chunks = common_chunks();
  auto extra = era_chunks(era);
  // The era's chunks go in behind MOMT. There are at least two in every era, so ZZZZ at index 5
  // comes after the first of them and journal[5] is the same entry for all eras.
  chunks.insert(chunks.begin() + 3, extra.begin(), extra.end());
  chunks.insert(chunks.begin() + 5, Chunk{"ZZZZ", pattern(5)});
  chunks.push_back({foreign, Bytes().text("x.blp").zeros(3)});
  chunks.push_back({"MVER", mver(16)});
  Bytes file = file_of(chunks);
  file.bytes({0xAA, 0xBB, 0xCC});

  Root root;
  auto r = root.read(file);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(root.journal.size(), chunks.size());
  EXPECT_EQ(root.unknown.size(), 3u);
  EXPECT_EQ(root.journal[0], (JournalEntry{fourcc("MVER"), mver_slot, 0}));
  // MOHD is declared directly after MVER, so its slot is one higher in every era, wherever the
  // mixins have moved MVER.
  EXPECT_EQ(root.journal[1], (JournalEntry{fourcc("MOHD"), mver_slot + 1, 0}));
  EXPECT_EQ(root.journal[5], (JournalEntry{fourcc("ZZZZ"), -1, 0}));
  // The second MVER is the third unknown chunk, after ZZZZ and the foreign one, so its index is 2.
  // The version it carries, 16, must not replace 17.
  EXPECT_EQ(root.journal.back(), (JournalEntry{fourcc("MVER"), -1, 2}));
  EXPECT_EQ(root.mver, 17u);
  EXPECT_EQ(root.group_infos.size(), 2u);
  EXPECT_EQ(root.doodad_defs.size(), 2u);
  EXPECT_EQ(root.momx.bytes.size(), 5u);
  EXPECT_EQ(root.header.n_lights, 4u);
  EXPECT_EQ(root.header.wmo_id, 1234u);
  EXPECT_EQ(root.header.num_lod, 2u);
  EXPECT_EQ(root.trailing, test::to_bytes({0xAA, 0xBB, 0xCC}));

  auto out = root.write();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, file.data);
}

TEST(WmoRootRead, FullFileOfEveryEraRewritesByteForByte) {
  // The numbers are the era's index for era_chunks and the slot of MVER. The last argument is a
  // chunk the era has no member for, either because it came later, as GFID for vanilla, or because
  // it was dropped, as MOTX for bfa.
  check_full_root<RootVanilla>(0, 5, "GFID");
  check_full_root<RootLegionEra>(1, 7, "MOSI");
  check_full_root<RootBfa>(2, 12, "MOTX");
  check_full_root<RootShadowlands>(3, 17, "MOM3");
  check_full_root<RootTww>(4, 19, "MODN");
}

TEST(WmoRootRead, DecodesRecordsByTheirLayout) {
  Bytes light;
  // The record is 48 bytes long. Its type is the first byte alone, the rotation stores w last, and
  // 7 and 9 are the start and end of the attenuation.
  light.u8(1).u8(1).u16(0xBEEF).bytes({1, 2, 3, 4}).f32(1).f32(2).f32(3).f32(0.5f);
  light.f32(0).f32(0).f32(0).f32(1).f32(7).f32(9);
  Bytes set;
  // 18 characters and two zeros fill the 20-byte name field, and name() ends at the first zero.
  set.text("Set_$DefaultGlobal").zeros(2).u32(4).u32(6).u32(0xDEADBEEF);
  Bytes def;
  // The first value is 0x0300002A. name_index() drops the two bits set in the top byte and returns
  // 0x2A, which is 42.
  def.u32(0x03000000u | 42).f32(1).f32(2).f32(3).f32(0).f32(0).f32(0).f32(1).f32(2.0f).bytes({9, 8, 7, 0x80});
  Bytes info;
  // The name offset is signed, so an entry without a name can hold -1.
  info.u32(0x2008).zeros(24).i32(-1);
  Bytes file = file_of({{"MVER", mver(18)}, {"MOHD", mohd(0, 0, 0)}, {"MOLT", light}, {"MODS", set},
                        {"MODD", def}, {"MOGI", info}, {"MOSB", Bytes()}});

  RootVanilla root;
  ASSERT_TRUE(root.read(file));
  EXPECT_EQ(root.mver, 18u);
  ASSERT_EQ(root.lights.size(), 1u);
  EXPECT_EQ(root.lights[0].type, 1u);
  EXPECT_EQ(root.lights[0].position.z, 3.0f);
  EXPECT_EQ(root.lights[0].rotation.w, 1.0f);
  EXPECT_EQ(root.lights[0].atten_end, 9.0f);
  ASSERT_EQ(root.doodad_sets.size(), 1u);
  EXPECT_EQ(root.doodad_sets[0].name(), "Set_$DefaultGlobal");
  EXPECT_EQ(root.doodad_sets[0].start_index, 4u);
  EXPECT_EQ(root.doodad_sets[0].count, 6u);
  ASSERT_EQ(root.doodad_defs.size(), 1u);
  EXPECT_EQ(root.doodad_defs[0].name_index(), 42u);
  EXPECT_EQ(root.doodad_defs[0].scale, 2.0f);
  EXPECT_EQ(root.doodad_defs[0].color.a, 0x80);
  EXPECT_EQ(root.group_infos[0].flags, 0x2008u);
  EXPECT_EQ(root.group_infos[0].name_offset, -1);
  // An empty MOSB is a chunk like any other.
  EXPECT_TRUE(root.skybox_name.bytes.empty());
  EXPECT_EQ(root.journal.back(), (JournalEntry{fourcc("MOSB"), 10, 0}));

  wmo::root::chunks::SMODoodadSet full;
  // A name that uses all 20 bytes has no terminating zero, so name() must stop at the end of the
  // array.
  std::memset(full.name_bytes.data(), 'n', full.name_bytes.size());
  EXPECT_EQ(full.name().size(), 20u);
}

TEST(WmoRootRead, FailuresNameTheChunkAndOffset) {
  struct Case {
    const char* name;
    Bytes file;
    ErrorCode code;
    std::string message;
  };
  // MVER, MOHD and the empty MOSB take 12 + 72 + 8 = 92 bytes, so MOGI starts at 0x5c.
  Bytes mogi_overrun = file_of({{"MVER", mver()}, {"MOHD", mohd(0, 0, 0)}, {"MOSB", Bytes()}});
  mogi_overrun.text("IGOM").u32(4096).zeros(100);
  // A size field at its maximum must not wrap the bounds check.
  Bytes huge_size = file_of({{"MVER", mver()}});
  huge_size.text("DHOM").u32(0xFFFFFFFFu).zeros(64);
  // Sizes are judged while the chunks are walked, and required chunks only after the walk. That is
  // why the long version and the partial material are reported for their size although MOHD is
  // absent as well. When both required chunks are absent, MVER is the one named.
  std::vector<Case> cases = {
      {"empty", Bytes(), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"stray bytes only", pattern(5), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"no header", file_of({{"MVER", mver()}}), ErrorCode::ChunkMissing, "required chunk MOHD is absent"},
      {"neither", file_of({{"ZZZZ", pattern(4)}}), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      // Letters in reading order are another id altogether.
      {"unreversed id", Bytes().text("MVER").u32(4).u32(17).text("MOHD").u32(64).zeros(64), ErrorCode::ChunkMissing,
       "required chunk MVER is absent"},
      {"overrun", mogi_overrun, ErrorCode::ChunkTruncated, "chunk MOGI at offset 0x5c: size 4096 overruns the buffer"},
      {"largest size", huge_size, ErrorCode::ChunkTruncated,
       "chunk MOHD at offset 0xc: size 4294967295 overruns the buffer"},
      {"short header", file_of({{"MVER", mver()}, {"MOHD", pattern(60)}}), ErrorCode::ChunkSizeMismatch,
       "chunk MOHD at offset 0xc: size 60 != expected 64"},
      {"long version", file_of({{"MVER", pattern(8)}}), ErrorCode::ChunkSizeMismatch,
       "chunk MVER at offset 0x0: size 8 != expected 4"},
      {"partial material", file_of({{"MVER", mver()}, {"MOMT", pattern(100)}}), ErrorCode::ChunkSizeMismatch,
       "chunk MOMT at offset 0xc: size 100 is not a multiple of the 64-byte element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RootVanilla root;
    // Version 16 differs from the default of 17, so a failed read that reset the root would show
    // up in the comparison below.
    ASSERT_TRUE(root.read(file_of({{"MVER", mver(16)}, {"MOHD", mohd(0, 0, 0)}})));
    auto before = root.write();
    auto r = root.read(c.file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().native_error, 0u);
    // A failed read leaves the root as it was.
    EXPECT_EQ(root.write(), before);
  }

  // The engine underneath keeps what it read before the failure.
  RootVanilla partial;
  Bytes five = pattern(5);
  // Five bytes cannot hold a chunk header, so they are stored as trailing before the check for
  // MVER fails.
  EXPECT_FALSE(formats::detail::read_entity(partial, five));
  EXPECT_EQ(partial.trailing, five.data);
  EXPECT_FALSE(formats::detail::read_entity(partial, file_of({{"MVER", mver(20)}})));
  EXPECT_EQ(partial.mver, 20u);
}

TEST(WmoRootRead, ZeroPaddingIsKeptAsChunks) {
  // Sixteen zero bytes read as two id-0 chunks of size 0, the 5 after them
  // as trailing bytes; all of it comes back.
  Bytes file = file_of({{"MVER", mver()}, {"MOHD", mohd(0, 0, 0)}});
  file.zeros(21);
  RootBfa root;
  ASSERT_TRUE(root.read(file));
  ASSERT_EQ(root.unknown.size(), 2u);
  EXPECT_EQ(root.unknown[1], (PreservedChunk{0, {}}));
  EXPECT_EQ(root.trailing.size(), 5u);
  EXPECT_EQ(root.write(), file.data);
}

TEST(WmoRootRead, ReadingAgainReplacesTheWholeRoot) {
  Bytes file = file_of({{"MVER", mver()}, {"MOHD", mohd(0, 0, 0)}, {"ZZZZ", pattern(3)}, {"MCVP", pattern(16)}});
  RootLegionEra root;
  // The file has no GFID, so these ids must be gone after the read and not survive from before it.
  root.group_fdids = {1, 2, 3};
  ASSERT_TRUE(root.read(file));
  ASSERT_TRUE(root.read(file));
  EXPECT_EQ(root.journal.size(), 4u);
  EXPECT_EQ(root.unknown.size(), 1u);
  EXPECT_TRUE(root.group_fdids.empty());
  EXPECT_EQ(root.write(), file.data);
}

TEST(WmoRootWrite, DefaultRootIsVersionAndHeaderWithRestampedCounts) {
  RootShadowlands root;
  // The root holds no groups, portals or doodad sets, so these three are written as 0. n_lights is
  // not recomputed and keeps its 8, although there are no lights either.
  root.header.n_groups = 5;
  root.header.n_portals = 6;
  root.header.n_doodad_sets = 7;
  root.header.n_lights = 8;
  auto out = root.write();
  ASSERT_TRUE(out);
  Bytes expected;
  expected.chunk_reversed("MVER", mver());
  Bytes h;
  h.u32(0).u32(0).u32(0).u32(8).zeros(48);
  expected.chunk_reversed("MOHD", h);
  // 12 bytes of MVER and 8 + 64 of MOHD.
  EXPECT_EQ(out->size(), 84u);
  EXPECT_EQ(*out, expected.data);
  // The corrected counts go into the output only, and the header in memory keeps the caller's
  // value.
  EXPECT_EQ(root.header.n_groups, 5u);
}

TEST(WmoRootWrite, HeaderCountsFollowTheRecordsHeld) {
  // The file claims 9 groups, 9 portals and 9 doodad sets but holds 2, 1 and 1.
  Bytes file = file_of({{"MVER", mver()}, {"MOHD", mohd(9, 9, 9)}, {"MOGI", pattern(64)}, {"MOPT", pattern(20)},
                        {"MODS", pattern(32)}});
  RootVanilla root;
  ASSERT_TRUE(root.read(file));
  auto out = root.write();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), file.size());
  // Only the low byte of each count changes, from 9 to 2, 1 and 1, so exactly three offsets should
  // differ. A fourth would mean that the write touched something else.
  std::vector<std::size_t> differing;
  for (std::size_t i = 0; i < out->size(); ++i)
    if ((*out)[i] != file.data[i]) differing.push_back(i);
  // n_groups at payload byte 4, n_portals at 8, n_doodad_sets at 24; the MOHD
  // payload starts at 20.
  EXPECT_EQ(differing, (std::vector<std::size_t>{24, 28, 44}));
  std::uint32_t v;
  std::memcpy(&v, out->data() + 24, 4);
  EXPECT_EQ(v, 2u);
}

TEST(WmoRootWrite, EditsKeepJournalPlacesAndAppendNewMembersInFreshOrder) {
  Bytes file =
      file_of({{"MVER", mver()}, {"MOHD", mohd(0, 0, 0)}, {"MOSB", pattern(8)}, {"MOLT", pattern(48)}, {"ZZZZ", pattern(2)}});
  file.bytes({1, 2});
  RootVanilla root;
  ASSERT_TRUE(root.read(file));
  // Both chunks were read from the file, so their journal entries remain and they are written in
  // place with size 0. Clearing a member does not remove its chunk.
  root.skybox_name.bytes.clear();
  root.lights.clear();
  // Filled as planes, materials, names. None of them is in the journal, so they follow ZZZZ in the
  // writer's order, MOMT, MODN, MCVP, with the two trailing bytes still last.
  root.convex_volume_planes.resize(1);
  root.materials.resize(1);
  root.doodad_names.add("tree.m2");
  auto out = root.write();
  ASSERT_TRUE(out);
  EXPECT_EQ(chunk_ids(*out), split_ids("MVER MOHD MOSB MOLT ZZZZ MOMT MODN MCVP"));
  auto seen = test::wmo::walk_chunks(*out);
  EXPECT_EQ(seen[2].size, 0u);
  EXPECT_EQ(seen[3].size, 0u);
  EXPECT_EQ(out->back(), std::byte{2});
}

// Fills one element into every member of the root, whatever its era.
template <class Root>
void fill_every_member(Root& r) {
  // Each branch depends on a mixin being a base of Root, and if constexpr is needed because the
  // members named inside do not exist in the other eras.
  if constexpr (std::is_base_of_v<RootLegion, Root>) r.group_fdids = {1};
  if constexpr (std::is_base_of_v<Root73, Root>) r.uv_animations.resize(1);
  // The one mixin that later eras lose. The others stay once they have been added.
  if constexpr (std::is_base_of_v<RootPre83, Root>) {
    r.textures.add("a.blp");
    r.doodad_names.add("b.m2");
  }
  if constexpr (std::is_base_of_v<Root81, Root>) {
    r.skybox_fdid = {1};
    r.doodad_fdids = {1};
  }
  if constexpr (std::is_base_of_v<Root83, Root>) {
    r.doodad_color_mults = {1};
    r.particulate_volumes.bytes.resize(1);
    r.global_ambient_volumes.resize(1);
    r.ambient_volumes.resize(1);
    r.ambient_box_volumes.resize(1);
  }
  if constexpr (std::is_base_of_v<Root90, Root>) {
    r.fog_extras.resize(1);
    r.group_infos2.resize(1);
    r.new_lights.resize(1);
    r.detail_doodads.bytes.resize(1);
  }
  if constexpr (std::is_base_of_v<Root91, Root>) r.light_extensions.resize(1);
  if constexpr (std::is_base_of_v<Root110, Root>) r.materials_m3.bytes.resize(1);
  if constexpr (std::is_base_of_v<Root111, Root>) r.portal_extras.resize(1);
  r.materials.resize(1);
  r.group_names.add("g");
  r.group_infos.resize(1);
  r.skybox_name.bytes.resize(1);
  r.portal_vertices.resize(1);
  r.portals.resize(1);
  r.portal_refs.resize(1);
  r.visible_block_vertices.resize(1);
  r.visible_blocks.resize(1);
  r.lights.resize(1);
  r.doodad_sets.resize(1);
  r.doodad_defs.resize(1);
  r.fogs.resize(1);
  r.convex_volume_planes.resize(1);
  r.momx.bytes.resize(1);
}

template <class Root>
void check_fresh_order(std::string_view expected) {
  Root root;
  fill_every_member(root);
  auto out = root.write();
  ASSERT_TRUE(out);
  EXPECT_EQ(chunk_ids(*out), split_ids(expected));
  // And read back, every chunk lands in its member again.
  Root again;
  ASSERT_TRUE(again.read(*out));
  // Checked separately from the bytes, since a chunk that landed in unknown would be written back
  // just as well.
  EXPECT_TRUE(again.unknown.empty());
  EXPECT_EQ(again.write(), out);
}

TEST(WmoRootWrite, FreshOrderOfEveryEra) {
  // File order is not slot order. GFID has slot 3 from legion on but is written after MCVP, and
  // MOLV and MOPE stand next to MOLT and MOPR although they are declared ahead of MVER.
  check_fresh_order<RootVanilla>(
      "MVER MOHD MOTX MOMT MOGN MOGI MOSB MOPV MOPT MOPR MOVV MOVB MOLT MODS MODN MODD MFOG MCVP MOMX");
  check_fresh_order<RootLegionEra>(
      "MVER MOHD MOTX MOMT MOUV MOGN MOGI MOSB MOPV MOPT MOPR MOVV MOVB MOLT MODS MODN MODD MFOG MCVP GFID MOMX");
  check_fresh_order<RootBfa>(
      "MVER MOHD MOMT MOUV MOGN MOGI MOSB MOSI MOPV MOPT MOPR MOVV MOVB MOLT MODS MODI MODD MFOG MCVP GFID MDDI MPVD "
      "MAVG MAVD MBVD MOMX");
  check_fresh_order<RootShadowlands>(
      "MVER MOHD MOMT MOUV MOGN MOGI MOSB MOSI MOPV MOPT MOPR MOVV MOVB MOLT MOLV MODS MODI MODD MFOG MCVP GFID MDDI "
      "MPVD MAVG MAVD MBVD MFED MGI2 MNLD MDDL MOMX");
  check_fresh_order<RootTww>(
      "MVER MOHD MOMT MOM3 MOUV MOGN MOGI MOSB MOSI MOPV MOPT MOPR MOPE MOVV MOVB MOLT MOLV MODS MODI MODD MFOG MCVP "
      "GFID MDDI MPVD MAVG MAVD MBVD MFED MGI2 MNLD MDDL MOMX");
}

// Slots are the members' places in declaration order, the mixins' members
// first; a member an era lacks takes none.
TEST(WmoRootTable, SlotsOfEveryEra) {
  struct Case {
    char id[5];
    std::vector<i32> slots;  // 1.12.1, 7.3.5, 8.3.7, 9.2.7, 11.2.7
  };
  // Vanilla has MOTX at 3, MODN at 4 and MVER at 5. Legion declares GFID and MOUV before them,
  // which moves MOTX to 5 and MVER to 7. MOMX stays 16 after MVER in every column, because the
  // eras add nothing among the shared members. -1 stands for an era without the chunk.
  const Case cases[] = {
      {"MOTX", {3, 5, -1, -1, -1}},  {"GFID", {-1, 3, 3, 3, 3}},     {"MOSI", {-1, -1, 5, 5, 5}},
      {"MOLV", {-1, -1, -1, 16, 16}}, {"MOPE", {-1, -1, -1, -1, 18}}, {"MVER", {5, 7, 12, 17, 19}},
      {"MOMX", {21, 23, 28, 33, 35}},
  };
  // The call has to name the root types through operator(), as they cannot be deduced from the id.
  auto slots = []<class... Roots>(u32 id) { return std::vector<i32>{slot_of<Roots>(id)...}; };
  for (const auto& c : cases)
    EXPECT_EQ((slots.operator()<RootVanilla, RootLegionEra, RootBfa, RootShadowlands, RootTww>(fourcc(c.id))),
              c.slots)
        << c.id;
}

TEST(WmoRootWrite, JournalReplayEdgeCases) {
  RootVanilla root;
  root.unknown.push_back(PreservedChunk{fourcc("ZZZZ"), test::to_bytes({1})});
  root.unknown.push_back(PreservedChunk{fourcc("YYYY"), {}});
  // A preserved chunk named twice is written twice, one named never is
  // dropped, a member named twice is written twice and a slot without a
  // member writes nothing.
  root.journal = {{0, -1, 0}, {0, 5, 0}, {0, 99, 0}, {0, 2, 0}, {0, -1, 0}, {0, 5, 0}};
  // Slot 5 is MVER in this era, so it appears twice. MOHD, at slot 6, has no entry, but a member
  // left out of the journal is still appended after the replay.
  auto out = root.write();
  ASSERT_TRUE(out);
  EXPECT_EQ(chunk_ids(*out), split_ids("ZZZZ MVER ZZZZ MVER MOHD"));

  // Two chunks are preserved, so index 2 is one past the last. The whole write fails, unlike for a
  // slot without a member, which is passed over.
  root.journal.push_back({fourcc("ZZZZ"), -1, 2});
  auto bad = root.write();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(bad.error().message, "journal references unknown chunk 2, only 2 preserved");
}

TEST(WmoRootWrite, StringBlocksAreJudgedBySize) {
  RootVanilla root;
  // The block gets four bytes but no name. Its size alone makes MOTX count as present, behind MVER
  // and MOHD.
  root.textures.set_size(4);
  auto out = root.write();
  ASSERT_TRUE(out);
  auto seen = test::wmo::walk_chunks(*out);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].id, "MOTX");
  EXPECT_EQ(seen[2].size, 4u);
}

}  // namespace
