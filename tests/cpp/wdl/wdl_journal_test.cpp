#include "wdl/wdl_test_preamble.h"
#include "wdt/chunk_list.h"

namespace {

// A journal written as "MARE 0, MAOE 0, ..." for readable expectations.
template <class W>
std::vector<std::string> journal_text(const std::vector<JournalEntry>& j) {
  std::vector<std::string> out;
  for (const auto& e : j) {
    if (e.member < 0) {
      out.push_back(fmt::format("preserved {}", e.index));
      continue;
    }
    std::string text = "?";
    for (const auto& m : ChunkTraits<W>::members)
      if (m.slot == e.member) {
        text = formats::detail::fourcc_text(m.id);
        if (m.repeated()) text += fmt::format(" {}", e.index);
      }
    out.push_back(text);
  }
  return out;
}

template <class W>
std::vector<std::string> rebuilt(const W& w) {
  auto j = w.resequenced_journal();
  EXPECT_TRUE(j) << (j ? "" : j.error().message);
  if (!j || !*j) return {"(stored)"};
  return journal_text<W>(**j);
}

template <class W>
void present_tiles(W& w, std::size_t n) {
  w.tile_offsets.assign(4096, 0);
  for (std::size_t i = 0; i < n; ++i) w.tile_offsets[i * 7 + 1] = 1;
}

// Heightmaps 0..5; ocean masks after heightmaps 0 and 5.
Bytes legion_file_with_masks() {
  std::vector<WdlChunk> c{mver_chunk(), maof_table()};
  for (u8 i = 0; i < 6; ++i) {
    c.push_back(mare_chunk(i));
    if (i == 0 || i == 5) c.push_back(maoe_chunk(i));
    c.push_back(maho_chunk(i));
  }
  return wdl_file(c, {1, 8, 15, 22, 29, 36});
}

}  // namespace

TEST(WdlJournal, StoredJournalIsKeptWhileTileCountsMatch) {
  const Bytes file = legion_file_with_masks();
  auto w = parsed<Legion>(file);
  EXPECT_EQ(rebuilt(w), std::vector<std::string>{"(stored)"});
  // Header edits do not touch the tile-bound members.
  w.wmo_placements.resize(1);
  w.wmo_filenames = StringBlock{};
  w.lod_map_objects.resize(2);
  EXPECT_EQ(rebuilt(w), std::vector<std::string>{"(stored)"});
}

TEST(WdlJournal, FreshEntitiesGetTheCanonicalOrder) {
  Tww h;
  h.wmo_filenames.set_size(0);
  h.sky_scenes.resize(1);
  h.wmo_placements.resize(1);
  h.scene_living_indices.push_back(0);
  h.lod_doodads.resize(1);
  h.mldb.bytes.resize(1);
  EXPECT_EQ(rebuilt(h), (std::vector<std::string>{"MVER", "MODF", "MLDD", "MLDB", "MSSN", "MSLI", "MAOF"}));

  // The worked example: three tiles, masks on the first two, holes on all.
  Legion l;
  present_tiles(l, 3);
  l.heightmaps.resize(3);
  l.ocean_masks.resize(2);
  l.holes.resize(3);
  const std::vector<std::string> want{"MVER",   "MAOF",   "MARE 0", "MAOE 0", "MAHO 0", "MARE 1",
                                      "MAOE 1", "MAHO 1", "MARE 2", "MAHO 2"};
  EXPECT_EQ(rebuilt(l), want);
  auto out = l.write();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(chunk_ids(*out), (std::vector<std::string>{"MVER", "MAOF", "MARE", "MAOE", "MAHO", "MARE", "MAOE", "MAHO",
                                                       "MARE", "MAHO"}));

  Tbc t;
  present_tiles(t, 3);
  t.heightmaps.resize(3);
  t.occlusion_meshes.resize(2);
  t.holes.resize(3);
  EXPECT_EQ(rebuilt(t), (std::vector<std::string>{"MVER", "MAOF", "MARE 0", "MAOC 0", "MAHO 0", "MARE 1", "MAOC 1",
                                                  "MAHO 1", "MARE 2", "MAHO 2"}));

  // More masks than heightmaps cannot be laid out: validation refuses.
  Legion bad;
  present_tiles(bad, 1);
  bad.heightmaps.resize(1);
  bad.holes.resize(2);
  auto r = bad.write();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  EXPECT_NE(r.error().message.find("2 hole masks but 1 heightmaps"), std::string::npos) << r.error().message;
}

TEST(WdlJournal, RebuildKeepsMasksOnTheirTiles) {
  auto w = parsed<Legion>(legion_file_with_masks());
  EXPECT_EQ(w.ocean_mask_tiles(), (std::vector<u32>{0, 5}));
  // One heightmap (with its slot and hole mask) appended at the end.
  w.heightmaps.emplace_back();
  w.holes.emplace_back();
  w.tile_offsets[4000] = 1;
  auto j = rebuilt(w);
  std::vector<std::string> want{"MVER", "MAOF"};
  for (int i = 0; i < 7; ++i) {
    want.push_back(fmt::format("MARE {}", i));
    if (i == 0) want.push_back("MAOE 0");
    if (i == 5) want.push_back("MAOE 1");
    want.push_back(fmt::format("MAHO {}", i));
  }
  EXPECT_EQ(j, want);
  auto out = w.write();
  ASSERT_TRUE(out) << out.error().message;
  auto again = parsed<Legion>(*out);
  EXPECT_EQ(again.ocean_mask_tiles(), (std::vector<u32>{0, 5}));
  EXPECT_EQ(again.heightmaps.size(), 7u);
}

// Which mask went is unknown once the count changed; pairing them by
// position would move the rest to other tiles, so the write refuses.
TEST(WdlJournal, ChangedMaskCountsAfterReadingAreRefused) {
  auto w = parsed<Legion>(legion_file_with_masks());
  w.ocean_masks.erase(w.ocean_masks.begin());
  auto r = w.write();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(r.error().message,
            "1 ocean_masks now but 2 in the file read: the tile each one belongs to cannot be derived");

  // Dropping the removed mask's journal entry as well says which one went.
  std::erase_if(w.journal, [](const JournalEntry& e) { return e.member == 8 && e.index == 0; });
  for (auto& e : w.journal)
    if (e.member == 8) e.index = 0;
  w.heightmaps.emplace_back();
  w.holes.emplace_back();
  w.tile_offsets[4000] = 1;
  EXPECT_EQ(w.ocean_mask_tiles(), (std::vector<u32>{5}));
  auto out = w.write();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(parsed<Legion>(*out).ocean_mask_tiles(), (std::vector<u32>{5}));

  // The same holds for the occlusion meshes of the older eras.
  const Bytes old = wdl_file({mver_chunk(), maof_table(), mare_chunk(1), mare_chunk(2), chunk("MAOC", Bytes().u8(1))},
                             {3, 4});
  auto v = parsed<Vanilla>(old);
  v.occlusion_meshes.emplace_back();
  r = v.write();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "2 occlusion_meshes now but 1 in the file read: the tile each one belongs to cannot be derived");
}

TEST(WdlJournal, UnusableStoredPositionsFallBackToOrder) {
  // A mask before any heightmap stays on tile 0, where ocean_mask_tiles()
  // puts it; the masks after it keep their own tiles.
  const Bytes early = wdl_file({mver_chunk(), maof_table(), maoe_chunk(1), mare_chunk(1), mare_chunk(2), mare_chunk(3),
                                maoe_chunk(2)},
                               {0, 1, 2});
  auto w = parsed<Legion>(early);
  EXPECT_EQ(w.ocean_mask_tiles(), (std::vector<u32>{0, 2}));
  w.heightmaps.emplace_back();
  w.tile_offsets[3] = 1;
  EXPECT_EQ(rebuilt(w),
            (std::vector<std::string>{"MVER", "MAOF", "MARE 0", "MAOE 0", "MARE 1", "MARE 2", "MAOE 1", "MARE 3"}));
  auto out = w.write();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(parsed<Legion>(*out).ocean_mask_tiles(), (std::vector<u32>{0, 2}));

  // Stored indices that do not name each mask once (past the masks, or one
  // mask twice, which would write it twice and lose the other): mask k goes
  // to tile k.
  struct Case {
    const char* name;
    u32 first, second;
  } cases[] = {{"past the masks", 7, 7}, {"one mask twice", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto x = parsed<Legion>(legion_file_with_masks());
    bool first = true;
    for (auto& e : x.journal)
      if (e.member == 8) {
        e.index = first ? c.first : c.second;
        first = false;
      }
    x.heightmaps.emplace_back();
    x.holes.emplace_back();
    x.tile_offsets[4000] = 1;
    auto j = rebuilt(x);
    ASSERT_GE(j.size(), 8u);
    EXPECT_EQ(j[3], "MAOE 0");
    EXPECT_EQ(j[6], "MAOE 1");  // MARE 1's group
  }

  // Fewer heightmaps now than MAREs before a mask: it goes to the last tile.
  auto y = parsed<Legion>(legion_file_with_masks());
  y.heightmaps.resize(3);
  y.holes.resize(3);
  y.tile_offsets.assign(4096, 0);
  y.tile_offsets[0] = y.tile_offsets[1] = y.tile_offsets[2] = 1;
  EXPECT_EQ(rebuilt(y), (std::vector<std::string>{"MVER", "MAOF", "MARE 0", "MAOE 0", "MAHO 0", "MARE 1", "MAHO 1",
                                                  "MARE 2", "MAOE 1", "MAHO 2"}));
}

TEST(WdlJournal, PreservedChunksMoveBehindTheTiles) {
  const Bytes file = wdl_file({mver_chunk(), chunk("XXXX", Bytes().u8(1)), maof_table(), mare_chunk(1),
                               chunk("YYYY")},
                              {0});
  auto w = parsed<Vanilla>(file);
  w.heightmaps.emplace_back();
  w.tile_offsets[9] = 1;
  EXPECT_EQ(rebuilt(w), (std::vector<std::string>{"MVER", "MAOF", "MARE 0", "MARE 1", "preserved 0", "preserved 1"}));
  auto out = w.write();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(chunk_ids(*out), (std::vector<std::string>{"MVER", "MAOF", "MARE", "MARE", "XXXX", "YYYY"}));
}

TEST(WdlJournal, OceanMaskTiles) {
  const Bytes file =
      wdl_file({mver_chunk(), maof_table(), mare_chunk(1), maoe_chunk(1), maho_chunk(1), mare_chunk(2), maho_chunk(2),
                mare_chunk(3), maoe_chunk(2), maho_chunk(3)},
               {0, 1, 2});
  EXPECT_EQ(parsed<Legion>(file).ocean_mask_tiles(), (std::vector<u32>{0, 2}));

  Legion fresh;
  fresh.ocean_masks.resize(3);
  EXPECT_EQ(fresh.ocean_mask_tiles(), (std::vector<u32>{0, 0, 0}));
  fresh.heightmaps.resize(2);
  EXPECT_EQ(fresh.ocean_mask_tiles(), (std::vector<u32>{0, 1, 1}));
  EXPECT_TRUE(Legion{}.ocean_mask_tiles().empty());
  EXPECT_TRUE(parsed<Tbc>(file).ocean_mask_tiles().empty());
}
