/*
 * Checks that WDL images come back from a read and a write byte for byte, and that malformed
 * images and inconsistent entities are refused with exact messages. Fixture images go through an
 * era's read, may be edited, and are written again. Two things shape the output: the journal
 * replays chunks in the order they were read, and the restamp fills the nonzero tile offset slots
 * with the positions of the written heightmaps. A slot's value in an entity therefore only says
 * that the tile is present.
 */
#include "wdl/wdl_test_preamble.h"
#include "wdt/chunk_list.h"

namespace {

// Reduces the journal to member slots in file order. A chunk the era does not model shows as -1.
template <class W>
std::vector<i32> slots_of(const W& w) {
  std::vector<i32> out;
  for (const auto& e : w.journal) out.push_back(e.member);
  return out;
}

// `maof_header` is where the chunk header starts, so the table begins 8 bytes later: with the
// header at 12, slot 5 is read at 12 + 8 + 20 = 40. The slot must lie within the table.
u32 slot_value(std::span<const std::byte> file, std::size_t maof_header, std::size_t slot) {
  u32 v;
  std::memcpy(&v, file.data() + maof_header + 8 + slot * 4, 4);
  return v;
}

// Every chunk any era models, plus MAOC and an unknown one, in an order no
// writer would choose.
std::vector<WdlChunk> every_chunk() {
  // Record arrays need payloads that are whole multiples of the record size, or the read refuses
  // them: the 72 bytes of MLDD are two records of 36.
  return {
      mver_chunk(),
      chunk("MWMO", Bytes().text("a.wmo").zeros(1)),
      chunk("XXXX", Bytes().text("??")),
      chunk("MWID", Bytes().u32(0)),
      chunk("MODF", Bytes().zeros(64)),
      chunk("MLDD", Bytes().zeros(72)),
      chunk("MLDX", Bytes().zeros(28)),
      chunk("MLMD", Bytes().zeros(40)),
      chunk("MLMX", Bytes().zeros(56)),
      chunk("MLDF", Bytes().zeros(16)),
      chunk("MLMB", Bytes().bytes({1, 2, 3})),
      chunk("MLDL", Bytes().u32(5)),
      chunk("MLDB", Bytes().bytes({4})),
      chunk("MSSN", Bytes().zeros(32)),
      chunk("MSSC", Bytes().zeros(28)),
      chunk("MSSO", Bytes().zeros(48)),
      chunk("MSSF", Bytes().zeros(8)),
      chunk("MSLD", Bytes().zeros(32)),
      chunk("MSLI", Bytes().i32(-1)),
      maof_table(),
      mare_chunk(1),
      chunk("MAOC", Bytes().bytes({7, 7})),
      maoe_chunk(1),
      maho_chunk(1),
      mare_chunk(2),
      maho_chunk(2),
      chunk("MAOC", Bytes()),
  };
}

}  // namespace

TEST(WdlReadWrite, EveryEraRewritesEveryChunkByteForByte) {
  // Two trailing bytes are too few for an 8-byte chunk header, so they end up in `trailing`. Slots
  // 3 and 4000 already hold the MARE positions, so the restamp must reproduce the same table.
  const Bytes file = wdl_file(every_chunk(), {3, 4000}, {0xEE, 0xEF});
  // A failed ASSERT leaves only this lambda, so the remaining eras still run.
  auto check = [&](auto w, std::vector<i32> want_slots, std::size_t want_unknown, const char* era) {
    auto r = w.read(file);
    ASSERT_TRUE(r) << era << ": " << r.error().message;
    EXPECT_EQ(slots_of(w), want_slots) << era;
    EXPECT_EQ(w.unknown.size(), want_unknown) << era;
    EXPECT_EQ(w.heightmaps.size(), 2u);
    EXPECT_EQ(w.tile_offsets.size(), 4096u);
    EXPECT_EQ(w.trailing, to_bytes({0xEE, 0xEF}));
    EXPECT_EQ(written(w), file.data) << era;
  };
  // Order: MVER MWMO XXXX MWID MODF MLDD MLDX MLMD MLMX MLDF MLMB MLDL MLDB MSSN MSSC MSSO MSSF MSLD MSLI
  //        MAOF MARE MAOC MAOE MAHO MARE MAHO MAOC
  check(Vanilla{}, {4, 5, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 3, -1, -1, 9, -1, 3},
        18, "1.12.1");
  // Tbc has a member for MAHO, slot 4, so the two MAHO chunks leave the unknown list: 18 becomes
  // 16.
  check(Tbc{}, {5, 6, -1, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, 10, 3, -1, 4, 10, 4, 3}, 16,
        "2.4.3");
  check(Legion{}, {9, 10, -1, 11, 12, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, 14, -1, 8, 3, 14, 3, -1},
        13, "7.3.5");
  check(Bfa{}, {11, 12, -1, 13, 14, 4, 5, 6, 7, 9, 10, -1, -1, -1, -1, -1, -1, -1, -1, 15, 16, -1, 8, 3, 16, 3, -1}, 11,
        "8.3.7");
  check(Sl{}, {17, 18, -1, 19, 20, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, -1, -1, 21, 22, -1, 8, 3, 22, 3, -1}, 5,
        "9.2.7");
  check(Tww{}, {19, 20, -1, 21, 22, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 23, 24, -1, 8, 3, 24, 3, -1}, 3,
        "11.2.7");

  auto tww = parsed<Tww>(file);
  EXPECT_EQ(tww.mlmb, (std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(tww.mldb.bytes, to_bytes({4}));
  EXPECT_EQ(tww.lod_doodads.size(), 2u);
  EXPECT_EQ(tww.lod_map_object_extents.size(), 2u);
  EXPECT_EQ(tww.scene_living_indices, std::vector<i32>{-1});
  EXPECT_EQ(tww.ocean_masks.at(0).mask[31], 1);
  // maho_chunk(2) repeats the byte 02, which gives 0x0202. mare_chunk(2) counts up from 2, so its
  // first bytes 02 03 give 0x0302 in little-endian order.
  EXPECT_EQ(tww.holes.at(1).rows[0], 0x0202);
  EXPECT_EQ(tww.heightmaps[1].outer[0], i16(0x0302));
  auto vanilla = parsed<Vanilla>(file);
  ASSERT_EQ(vanilla.occlusion_meshes.size(), 2u);
  EXPECT_TRUE(vanilla.occlusion_meshes[1].empty());
}

TEST(WdlReadWrite, WorkedJournal) {
  const Bytes file = wdl_file({mver_chunk(), chunk("MWMO"), chunk("MWID"), chunk("MODF"), maof_table(), mare_chunk(1),
                               maho_chunk(1), mare_chunk(2), maho_chunk(2), maoe_chunk(1), chunk("MAOF", Bytes().u32(9))},
                              {0, 1});
  auto w = parsed<Tbc>(file);
  // An entry holds the chunk id, the member slot and an index. The index counts within one member,
  // so the second MARE has 1. For slot -1 it counts all preserved chunks together, so MAOE has 0
  // and the second MAOF has 1.
  std::vector<JournalEntry> want{
      {fourcc("MVER"), 5, 0},  {fourcc("MWMO"), 6, 0}, {fourcc("MWID"), 7, 0},  {fourcc("MODF"), 8, 0},
      {fourcc("MAOF"), 9, 0},  {fourcc("MARE"), 10, 0}, {fourcc("MAHO"), 4, 0}, {fourcc("MARE"), 10, 1},
      {fourcc("MAHO"), 4, 1},  {fourcc("MAOE"), -1, 0}, {fourcc("MAOF"), -1, 1},
  };
  EXPECT_EQ(w.journal, want);
  // The empty MWMO, MWID and MODF are journaled and rewritten; the second
  // MAOF is written back verbatim, only the first is restamped.
  EXPECT_EQ(written(w), file.data);
}

// A bad size is reported ahead of a missing chunk: a lone 31-byte MAHO gives the size error
// although MVER is absent too. Offsets in the messages are those of the chunk header, so a MARE
// after a full table is at 12 + 8 + 16384 = 16404, or 0x4014.
TEST(WdlReadWrite, ReadErrors) {
  struct Case {
    const char* name;
    Bytes data;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {"empty", Bytes(), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"trailing only", Bytes().bytes({1, 2, 3}), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"MVER only", wdl_file({mver_chunk()}, {}), ErrorCode::ChunkMissing, "required chunk MAOF is absent"},
      {"MARE short", wdl_file({mver_chunk(), maof_table(), chunk("MARE", Bytes().zeros(1089))}, {}),
       ErrorCode::ChunkSizeMismatch, "chunk MARE at offset 0x4014: size 1089 != expected 1090"},
      {"MAOF overrun", Bytes().chunk_reversed("MVER", Bytes().u32(18)).text("FOAM").u32(16384).zeros(100),
       ErrorCode::ChunkTruncated, "chunk MAOF at offset 0xc: size 16384 overruns the buffer"},
      {"MLDX", wdl_file({mver_chunk(), chunk("MLDX", Bytes().zeros(30))}, {}), ErrorCode::ChunkSizeMismatch,
       "chunk MLDX at offset 0xc: size 30 is not a multiple of the 28-byte element"},
      {"MAHO", wdl_file({chunk("MAHO", Bytes().zeros(31))}, {}), ErrorCode::ChunkSizeMismatch,
       "chunk MAHO at offset 0x0: size 31 != expected 32"},
      {"MAOE", wdl_file({chunk("MAOE", Bytes().zeros(33))}, {}), ErrorCode::ChunkSizeMismatch,
       "chunk MAOE at offset 0x0: size 33 != expected 32"},
      {"MAOF", wdl_file({chunk("MAOF", Bytes().zeros(6))}, {}), ErrorCode::ChunkSizeMismatch,
       "chunk MAOF at offset 0x0: size 6 is not a multiple of the 4-byte element"},
      {"MSLI", wdl_file({chunk("MSLI", Bytes().zeros(2))}, {}), ErrorCode::ChunkSizeMismatch,
       "chunk MSLI at offset 0x0: size 2 is not a multiple of the 4-byte element"},
      {"MSSO", wdl_file({chunk("MSSO", Bytes().zeros(47))}, {}), ErrorCode::ChunkSizeMismatch,
       "chunk MSSO at offset 0x0: size 47 is not a multiple of the 48-byte element"},
      {"MLDD", wdl_file({chunk("MLDD", Bytes().zeros(37))}, {}), ErrorCode::ChunkSizeMismatch,
       "chunk MLDD at offset 0x0: size 37 is not a multiple of the 36-byte element"},
  };
  for (const auto& c : cases) {
    // Tww has a member for each chunk in the table; an era without one would preserve the chunk as
    // unknown instead.
    Tww w;
    auto r = w.read(c.data);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  // MAOF before MVER, a MAOF table of 10 entries, eight zero bytes at the
  // end: all accepted as they are.
  const Bytes odd = wdl_file({chunk("MAOF", Bytes().zeros(40)), mver_chunk(), chunk("XXXX")}, {});
  Bytes with_zeros = odd;
  with_zeros.zeros(8);
  auto w = parsed<Vanilla>(with_zeros);
  EXPECT_EQ(w.tile_offsets.size(), 10u);
  EXPECT_EQ(w.unknown.size(), 2u);
  // The eight zero bytes read as a chunk with id 0 and size 0, preserved after XXXX, so nothing is
  // left over as trailing.
  EXPECT_EQ(w.unknown[1].id, 0u);
  EXPECT_TRUE(w.trailing.empty());
}

TEST(WdlReadWrite, NewEntitiesAndTheRestamp) {
  // A default entity: MVER and an empty MAOF, nothing restamped.
  Bytes empty;
  // An empty table passes because no heightmap needs a slot; with heightmaps present it is
  // refused.
  empty.chunk_reversed("MVER", Bytes().u32(18)).chunk_reversed("MAOF", Bytes());
  EXPECT_EQ(written(Vanilla{}), empty.data);
  EXPECT_EQ(written(Tww{}), empty.data);

  // One heightmap on slot 0: MARE lands at 16404, and slot 0 says so.
  Vanilla v;
  v.tile_offsets.assign(4096, 0);
  // Any nonzero value marks the slot as present. The write puts 16404 there: 12 for MVER, 8 for
  // the MAOF header and 16384 for the table.
  v.tile_offsets[0] = 12345;
  v.heightmaps.resize(1);
  auto out = written(v);
  auto chunks = list_reversed_chunks(out);
  ASSERT_EQ(chunk_ids(out), (std::vector<std::string>{"MVER", "MAOF", "MARE"}));
  EXPECT_EQ(chunks[1].offset, 12u);
  EXPECT_EQ(chunks[2].offset, 16404u);
  EXPECT_EQ(slot_value(out, 12, 0), 16404u);
  EXPECT_EQ(slot_value(out, 12, 1), 0u);
  EXPECT_EQ(v.tile_offsets[0], 12345u);  // the entity keeps its values

  // All-zero table without heightmaps.
  Vanilla z;
  z.tile_offsets.assign(4096, 0);
  out = written(z);
  EXPECT_EQ(list_reversed_chunks(out)[1].size, 16384u);
}

TEST(WdlReadWrite, RestampChecksTheTableAgainstTheHeightmaps) {
  const Bytes file = wdl_file({mver_chunk(), maof_table(), mare_chunk(1), mare_chunk(2)}, {10, 20});
  // The table size is checked before the slot count: emptying the table also drops both nonzero
  // slots, yet the size is what gets reported. Removing the last slot takes away a zero, so the
  // count still matches and only the size, 4095 * 4 = 16380, is wrong.
  struct Case {
    const char* name;
    void (*edit)(Vanilla&);
    const char* message;
  } cases[] = {
      {"emptied", [](Vanilla& w) { w.tile_offsets.clear(); },
       "the written MAOF table holds 0 bytes, not 64*64 offsets \u2014 resize tile_offsets to 4096"},
      {"4095 slots", [](Vanilla& w) { w.tile_offsets.pop_back(); },
       "the written MAOF table holds 16380 bytes, not 64*64 offsets \u2014 resize tile_offsets to 4096"},
      {"third slot", [](Vanilla& w) { w.tile_offsets[30] = 1; },
       "more nonzero tile_offsets slots than the 2 written heightmaps"},
      {"one slot cleared", [](Vanilla& w) { w.tile_offsets[10] = 0; },
       "2 written heightmaps but only 1 nonzero tile_offsets slots"},
      {"both cleared",
       [](Vanilla& w) {
         w.tile_offsets[10] = 0;
         w.tile_offsets[20] = 0;
       },
       "2 written heightmaps but only 0 nonzero tile_offsets slots"},
  };
  for (const auto& c : cases) {
    auto w = parsed<Vanilla>(file);
    c.edit(w);
    auto r = w.write();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }

  // The restamp on its own is handed the chunks a write emitted.
  auto chunks_of = [](const Bytes& b, std::size_t from) {
    std::vector<WrittenChunk> out;
    // Steps over the 8-byte header and the payload length stored at p + 4. The positions recorded
    // count from the start of the buffer, not from `from`.
    for (std::size_t p = from; p + 8 <= b.data.size(); p += 8 + detail::load_u32(b.data, p + 4))
      out.push_back(WrittenChunk{detail::load_u32(b.data, p), p});
    return out;
  };
  // Heightmap chunks with no table at all (the writer always emits MAOF).
  Bytes bare = wdl_file({mver_chunk(), mare_chunk(1)}, {});
  EXPECT_EQ(wdl::detail::restamp_tile_offsets(bare.data, 0, chunks_of(bare, 0)).error().message,
            "heightmap chunks without a MAOF table to point at them");
  // Offsets count from where this write began.
  Bytes prefixed;
  prefixed.zeros(5).bytes(wdl_file({mver_chunk(), maof_table(), mare_chunk(1)}, {0}));
  // 5 for the prefix, 12 for MVER and 8 for the MAOF header lead to slot 0. The filler is nonzero,
  // so the slot still counts as present and must be overwritten.
  std::memset(prefixed.data.data() + 5 + 12 + 8, 0xFF, 4);
  ASSERT_TRUE(wdl::detail::restamp_tile_offsets(prefixed.data, 5, chunks_of(prefixed, 5)));
  EXPECT_EQ(slot_value(std::span<const std::byte>(prefixed.data).subspan(5), 12, 0), 16404u);
}

TEST(WdlReadWrite, MovedSlotsAndLateTablesPairInOrder) {
  // Moving the nonzero slots keeps the heightmap order; the lowest slot
  // points at the first MARE.
  const Bytes file = wdl_file({mver_chunk(), maof_table(), mare_chunk(1), mare_chunk(2)}, {10, 20});
  auto w = parsed<Vanilla>(file);
  w.tile_offsets[10] = 0;
  w.tile_offsets[20] = 0;
  w.tile_offsets[5] = 1;
  w.tile_offsets[4095] = 1;
  auto out = written(w);
  auto chunks = list_reversed_chunks(out);
  EXPECT_EQ(slot_value(out, 12, 5), chunks[2].offset);
  EXPECT_EQ(slot_value(out, 12, 4095), chunks[3].offset);
  EXPECT_EQ(slot_value(out, 12, 10), 0u);
  // 16412 is where the first MARE's payload starts, 8 bytes past its header; moving slots must not
  // alter it.
  EXPECT_EQ(std::vector<std::byte>(out.begin() + 16412, out.begin() + 16412 + 1090),
            std::vector<std::byte>(file.data.begin() + 16412, file.data.begin() + 16412 + 1090));

  // A table after the heightmaps is restamped the same way.
  const Bytes late = wdl_file({mver_chunk(), mare_chunk(1), mare_chunk(2), maof_table()}, {7, 9});
  auto l = parsed<Vanilla>(late);
  // The first MARE directly follows MVER, so slot 7 is 12 in the image. The restamp puts 12 back
  // over the 99, and the output equals the input.
  l.tile_offsets[7] = 99;
  EXPECT_EQ(written(l), late.data);
}

TEST(WdlReadWrite, JournalReplayErrorsAndNewMembers) {
  const Bytes file = wdl_file({mver_chunk(), chunk("XXXX"), chunk("YYYY"), maof_table(), mare_chunk(1),
                               mare_chunk(2), mare_chunk(3)},
                              {0, 1, 2}, {4, 4});
  auto w = parsed<Legion>(file);
  // Three heightmaps allow the indices 0 to 2.
  w.journal[6].index = 3;  // still three MARE entries, so the journal is kept
  auto r = w.write();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(r.error().message, "journal references occurrence 3 of chunk MARE, only 3 present");

  w = parsed<Legion>(file);
  // Entry 2 is YYYY. Its index picks from the preserved chunks, where only 0 and 1 exist.
  w.journal[2].index = 2;
  r = w.write();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "journal references unknown chunk 2, only 2 preserved");

  // A header member the file lacked goes after every replayed chunk; an
  // entry whose slot names no member writes nothing.
  w = parsed<Legion>(file);
  w.wmo_placements.resize(1);
  w.lod_doodads.clear();  // empty and not journaled: not written
  w.journal.insert(w.journal.begin() + 1, JournalEntry{0, 40, 0});
  auto out = written(w);
  EXPECT_EQ(chunk_ids(out),
            (std::vector<std::string>{"MVER", "XXXX", "YYYY", "MAOF", "MARE", "MARE", "MARE", "MODF"}));
  // One placement adds an 8-byte header and a 64-byte record. It goes in ahead of the trailing
  // bytes, which stay last.
  EXPECT_EQ(out.size(), file.size() + 72);
  EXPECT_EQ(out.back(), std::byte{4});
}

// Hostile input: every prefix of a file, and sizes bent to overrun, give an
// error or a parse, never a read outside the buffer or a huge allocation.
TEST(WdlReadWrite, TruncatedAndCorruptImagesAreRefusedSafely) {
  const Bytes file = wdl_file(every_chunk(), {3, 4000}, {1});
  std::size_t failures = 0;
  // Tries each length near both ends and samples the long middle every 97 bytes, which keeps the
  // number of parses low.
  for (std::size_t n = 0; n < file.size(); n += (n < 64 || n + 64 > file.size()) ? 1 : 97) {
    Tww w;
    auto r = w.read(std::span<const std::byte>(file.data.data(), n));
    if (!r) ++failures;
  }
  // Not every prefix fails: without just the trailing byte, the image still consists of whole
  // chunks.
  EXPECT_GT(failures, 0u);
  for (std::size_t at = 4; at + 4 <= 400; at += 4) {
    Bytes bent = file;
    const u32 huge = 0xFFFFFFF0u;
    // At 4 and 16 this replaces the sizes of MVER and MWMO. The 6-byte MWMO payload puts the next
    // header at 26, so later writes can straddle two fields. Added to the MWMO payload position,
    // 20, the value would wrap to 4 in 32 bits, so a bounds test in that width would miss the
    // overrun.
    std::memcpy(bent.data.data() + at, &huge, 4);
    Legion w;
    (void)w.read(bent);
    if (!w.heightmaps.empty()) (void)w.write();
  }
}
