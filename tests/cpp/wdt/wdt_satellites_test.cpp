/*
 * Checks the occlusion, lights, fogs and particulate entities that accompany a root WDT, across
 * several eras. file_of builds an image from chunk ids and sizes, and expect_rewrite reads it,
 * compares the journal's slots and requires identical bytes back. All entities share the journal
 * scheme: replayed chunks come first, then members that gained data, then the trailing bytes.
 * Particulates differ in that their chunks may repeat, each repeat becoming a further group, so
 * their journal entries also need an index into the group list.
 */
#include <gtest/gtest.h>

#include "formats/wdt/wdt_fogs.h"
#include "formats/wdt/wdt_lights.h"
#include "formats/wdt/wdt_occlusion.h"
#include "formats/wdt/wdt_particulates.h"
#include "support/bytes.h"
#include "wdt/chunk_list.h"
#include "wdt/entity_io.h"

using namespace ostrel;
using namespace ostrel::formats;
using ostrel::test::Bytes;
using ostrel::test::chunk_ids;
using ostrel::test::written;

namespace {

using Occlusion = wdt::occlusion::detail::WDTOcclusion<versions::wod>;
using LightsWod = wdt::lights::detail::WDTLights<versions::wod>;
using LightsLegion = wdt::lights::detail::WDTLights<versions::legion>;
using LightsSl = wdt::lights::detail::WDTLights<versions::shadowlands>;
using FogsLegion = wdt::fogs::detail::WDTFogs<versions::legion>;
using FogsBfa = wdt::fogs::detail::WDTFogs<versions::bfa>;
using FogsTww = wdt::fogs::detail::WDTFogs<versions::the_war_within>;
using Particulates = wdt::mpv::detail::WDTParticulates<versions::bfa>;

Bytes mver(u32 v) {
  Bytes b;
  return b.chunk_reversed("MVER", Bytes().u32(v));
}

// Gives the member slot of each chunk in file order, with -1 for a chunk that was kept raw.
template <class S>
std::vector<i32> slots_of(const S& s) {
  std::vector<i32> out;
  for (const auto& e : s.journal) out.push_back(e.member);
  return out;
}

// One chunk of each letter set with a payload of the given size.
struct ChunkSpec {
  const char* id;
  std::size_t size;
};

// Fills each payload with a byte that depends on the chunk's position, so two chunks with the same
// id still differ and a swap changes the output. In {MVER, VFOG, VFEX} the fog bytes are 2 and the
// extra bytes 3.
Bytes file_of(std::initializer_list<ChunkSpec> chunks, std::initializer_list<std::uint8_t> trailing = {}) {
  Bytes b;
  u8 fill = 1;
  for (const auto& c : chunks) {
    Bytes p;
    // The listed size is ignored for MVER, which is always one u32 here. The value 7 matches none
    // of the default versions checked below, so a reader that kept its default would be noticed.
    if (std::string_view(c.id) == "MVER") {
      p.u32(7);
    } else {
      for (std::size_t i = 0; i < c.size; ++i) p.u8(fill);
    }
    ++fill;
    b.chunk_reversed(c.id, p);
  }
  b.bytes(trailing);
  return b;
}

// The function returns void because ASSERT_TRUE needs that. A failed read leaves only this helper,
// so the caller goes on with its next image, and what tells which one broke.
template <class S>
void expect_rewrite(const Bytes& file, const std::vector<i32>& slots, const char* what) {
  S s;
  auto r = s.read(file);
  ASSERT_TRUE(r) << what << ": " << r.error().message;
  EXPECT_EQ(slots_of(s), slots) << what;
  EXPECT_EQ(written(s), file.data) << what;
  // The image carries version 7, so this also pins down that validation of these entities accepts
  // a version other than the default.
  EXPECT_TRUE(s.validate().issues.empty());
  EXPECT_TRUE(s.ensure_valid());
}

}  // namespace

// Each era's member table: chunks in an unusual order with the ones the era
// does not model, a repeated single chunk and trailing bytes.
TEST(WdtSatellites, MemberTablesPerEraRewriteByteForByte) {
  // MAOH, MVER and MAOI map to 5, 3 and 4. The second MAOI is -1 because a single-chunk member
  // takes the first occurrence and the repeat is kept raw.
  expect_rewrite<Occlusion>(file_of({{"MAOH", 4}, {"MVER", 4}, {"MAOI", 24}, {"MAOI", 12}}, {5}), {5, 3, 4, -1},
                            "occ");
  expect_rewrite<LightsWod>(file_of({{"MPL2", 52}, {"MPLT", 72}, {"MVER", 4}}), {-1, 3, 4}, "lgt 6.2.4");
  // MPLT and MPL3 do not belong to this era and the second MSLT is a repeat, which gives the three
  // -1 entries. The seven trailing bytes are one short of an 8-byte chunk header, the longest tail
  // that cannot be taken for a chunk.
  expect_rewrite<LightsLegion>(
      file_of({{"MVER", 4}, {"MPLT", 36}, {"MPL2", 52}, {"MSLT", 64}, {"MTEX", 8}, {"MLTA", 12}, {"MPL3", 56}, {"MSLT", 64}},
              {1, 2, 3, 4, 5, 6, 7}),
      {7, -1, 3, 4, 5, 6, -1, -1}, "lgt 7.3.5");
  // MPL3 is a member here and takes slot 7, so MVER moves from 7 to 8. The MLTA of size 0 still
  // gets its slot and is written back.
  expect_rewrite<LightsSl>(file_of({{"MPL3", 112}, {"MVER", 4}, {"MPL2", 52}, {"MLTA", 0}, {"MTEX", 4}, {"MSLT", 64}}),
                           {7, 8, 3, 6, 5, 4}, "lgt 9.2.7");
  expect_rewrite<FogsLegion>(file_of({{"MVER", 4}, {"VFOG", 104}}), {3, -1}, "fogs 7.3.5");
  expect_rewrite<FogsBfa>(file_of({{"VFEX", 96}, {"VFOG", 208}, {"MVER", 4}}), {-1, 3, 4}, "fogs 8.3.7");
  expect_rewrite<FogsTww>(file_of({{"VFEX", 96}, {"VFOG", 208}, {"MVER", 4}, {"MVER", 4}}, {9, 9}), {4, 3, 5, -1},
                          "fogs 11.2.7");
  // PVMI, PVPD and PVBD come back as 4, 5, 6 both times, since repeats are new groups. The second
  // MVER is still a -1, because the version is a single member. An empty PVMI counts as a group as
  // well.
  expect_rewrite<Particulates>(file_of({{"MVER", 4}, {"PVMI", 10}, {"PVPD", 32}, {"PVBD", 64}, {"PVMI", 0},
                                        {"PVPD", 16}, {"PVBD", 128}, {"MVER", 4}, {"XXXX", 3}}),
                               {3, 4, 5, 6, 4, 5, 6, -1, -1}, "mpv");
}

TEST(WdtSatellites, ParsedValues) {
  FogsTww f;
  ASSERT_TRUE(f.read(file_of({{"MVER", 4}, {"VFOG", 208}, {"VFEX", 96}})));
  EXPECT_EQ(f.fogs.size(), 2u);
  EXPECT_EQ(f.fog_extras.size(), 1u);
  EXPECT_EQ(f.mver, 7u);

  Particulates p;
  ASSERT_TRUE(p.read(file_of({{"MVER", 4}, {"PVMI", 0}, {"PVPD", 48}, {"PVBD", 64}, {"PVPD", 0}})));
  ASSERT_EQ(p.volume_data.size(), 1u);
  // A chunk of size 0 yields an empty group, not a missing one. Dropping it would shift the index
  // of any later group.
  EXPECT_TRUE(p.volume_data[0].empty());
  ASSERT_EQ(p.point_groups.size(), 2u);
  EXPECT_EQ(p.point_groups[0].size(), 3u);
  EXPECT_TRUE(p.point_groups[1].empty());
  // The entry holds the chunk id, the slot and the index in the list: this is the second PVPD,
  // hence index 1, even though a PVBD lies between the two.
  EXPECT_EQ(p.journal[4], (JournalEntry{fourcc("PVPD"), 5, 1}));

  LightsSl l;
  ASSERT_TRUE(l.read(file_of({{"MVER", 4}, {"MPL2", 104}, {"MPL3", 56}})));
  EXPECT_EQ(l.point_lights.size(), 2u);
  EXPECT_EQ(l.point_lights_v3.size(), 1u);
}

TEST(WdtSatellites, DefaultsAndFreshOrders) {
  Bytes occ;
  // Occlusion requires both of its tables, so they are written when empty. The other entities
  // below have optional members and write MVER alone.
  occ.chunk_reversed("MVER", Bytes().u32(18)).chunk_reversed("MAOI", Bytes()).chunk_reversed("MAOH", Bytes());
  EXPECT_EQ(written(Occlusion{}), occ.data);
  EXPECT_EQ(written(LightsWod{}), mver(18).data);
  EXPECT_EQ(written(LightsLegion{}), mver(20).data);
  EXPECT_EQ(written(LightsSl{}), mver(20).data);
  EXPECT_EQ(written(FogsLegion{}), mver(1).data);
  EXPECT_EQ(written(FogsBfa{}), mver(1).data);
  EXPECT_EQ(written(FogsTww{}), mver(2).data);
  EXPECT_EQ(written(Particulates{}), mver(4).data);

  LightsSl l;
  // The members are filled in the reverse of the expected output, which shows that the order comes
  // from the entity and not from the sequence of edits.
  l.light_animations.resize(1);
  l.texture_fdids.push_back(5);
  l.spot_lights.resize(1);
  l.point_lights_v3.resize(1);
  l.point_lights.resize(1);
  EXPECT_EQ(chunk_ids(written(l)), (std::vector<std::string>{"MVER", "MPL2", "MPL3", "MSLT", "MTEX", "MLTA"}));

  FogsTww f;
  f.fog_extras.resize(1);
  f.fogs.resize(1);
  EXPECT_EQ(chunk_ids(written(f)), (std::vector<std::string>{"MVER", "VFOG", "VFEX"}));

  Particulates p;
  for (int i = 0; i < 2; ++i) {
    p.volume_data.push_back(ChunkBlob{test::to_bytes({1, 2})});
    // Builds a group holding one default record; the argument is a record count, not a value.
    p.point_groups.emplace_back(1);
    p.bound_groups.emplace_back(1);
  }
  // Without a journal the chunks are sorted by kind, all PVMI first, and not interleaved per
  // group. An interleaved layout comes only from replaying a file that was read.
  EXPECT_EQ(chunk_ids(written(p)),
            (std::vector<std::string>{"MVER", "PVMI", "PVMI", "PVPD", "PVPD", "PVBD", "PVBD"}));

  // Records appended without values carry their defaults.
  wdt::lights::chunks::MapPointLight3 l3;
  // The index fields default to -1 and not 0, since 0 would be a valid position in a list.
  EXPECT_EQ(l3.mlta_index, -1);
  EXPECT_EQ(l3.texture_index, -1);
  EXPECT_EQ(l3.scale_half, 0x3800);
  EXPECT_EQ(wdt::lights::chunks::MapSpotLight{}.texture_index, -1);
  EXPECT_EQ(wdt::mpv::chunks::ParticulateBounds{}.complete, 1u);
  EXPECT_EQ(wdt::fogs::chunks::VolumetricFogExtra{}.unk_0, 1u);
}

TEST(WdtSatellites, EditsAfterReading) {
  // A member that gains records after reading is appended before the trailing bytes.
  LightsSl l;
  ASSERT_TRUE(l.read(file_of({{"MVER", 4}, {"MPL2", 52}}, {3, 3})));
  l.spot_lights.resize(1);
  auto out = written(l);
  EXPECT_EQ(chunk_ids(out), (std::vector<std::string>{"MVER", "MPL2", "MSLT"}));
  EXPECT_EQ(out.back(), std::byte{3});

  // A journaled member that was emptied keeps its place with size 0.
  ASSERT_TRUE(l.read(file_of({{"MVER", 4}, {"MSLT", 64}, {"MTEX", 4}})));
  l.spot_lights.clear();
  auto chunks = test::list_reversed_chunks(written(l));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[1].id, "MSLT");
  EXPECT_EQ(chunks[1].size, 0u);

  // New particulate groups follow all replayed chunks.
  Particulates p;
  ASSERT_TRUE(p.read(file_of({{"MVER", 4}, {"PVMI", 4}, {"PVPD", 16}, {"PVBD", 64}}, {1})));
  // The new blob and point group are empty but still get chunks, because a group's presence in its
  // list counts and not its size. This differs from an optional single member, which is skipped
  // when empty.
  p.volume_data.emplace_back();
  p.point_groups.emplace_back();
  p.bound_groups.emplace_back(2);
  EXPECT_EQ(chunk_ids(written(p)),
            (std::vector<std::string>{"MVER", "PVMI", "PVPD", "PVBD", "PVMI", "PVPD", "PVBD"}));
}

// Removing a group of a file-read _mpv entity drops the journal entries that
// point past the end of their list instead of making the file unwritable.
TEST(WdtSatellites, ShortenedParticulateListsStillWrite) {
  const Bytes file = file_of({{"MVER", 4}, {"PVMI", 4}, {"PVPD", 16}, {"PVBD", 64}, {"PVMI", 8}, {"PVPD", 32},
                              {"PVBD", 128}, {"XXXX", 1}});
  Particulates p;
  ASSERT_TRUE(p.read(file));
  // The journal still has a PVBD entry with index 1 while the list now has one group. The writer
  // skips that entry, and the replay goes on to the raw XXXX chunk after it.
  p.bound_groups.pop_back();
  auto out = written(p);
  EXPECT_EQ(chunk_ids(out), (std::vector<std::string>{"MVER", "PVMI", "PVPD", "PVBD", "PVMI", "PVPD", "XXXX"}));
  Particulates again;
  ASSERT_TRUE(again.read(out));
  EXPECT_EQ(again.bound_groups.size(), 1u);
  EXPECT_EQ(again.point_groups.size(), 2u);

  // Removing the first group writes the second one at its place.
  ASSERT_TRUE(p.read(file));
  // Journal entries refer to groups by index. After the erase, index 0 is the former second group,
  // so it is written at the first group's place, and the entries with index 1 are skipped.
  p.volume_data.erase(p.volume_data.begin());
  p.point_groups.erase(p.point_groups.begin());
  p.bound_groups.erase(p.bound_groups.begin());
  out = written(p);
  auto chunks = test::list_reversed_chunks(out);
  ASSERT_EQ(chunk_ids(out), (std::vector<std::string>{"MVER", "PVMI", "PVPD", "PVBD", "XXXX"}));
  // 8 and 128 are the sizes of the second PVMI and PVBD; the erased group had 4 and 64.
  EXPECT_EQ(chunks[1].size, 8u);
  EXPECT_EQ(chunks[3].size, 128u);
  // The journal keeps its 8 entries, one per chunk of the file, so skipping stale ones happens
  // during the write alone.
  EXPECT_TRUE(p.journal.size() == 8u);  // the entity itself is not changed
}

TEST(WdtSatellites, ReadErrors) {
  // Holds finished results instead of input bytes, because the rows use different entity types and
  // could not share one read call in the loop.
  struct Case {
    const char* name;
    Expected<> result;
    ErrorCode code;
    const char* message;
  };
  // Takes the entity by value, so each row reads into its own fresh object. The reads happen while
  // the table is built, and the loop below just compares. In the PVBD row, 12 bytes of MVER and 12
  // of PVMI put the bad chunk at 0x18. For occlusion, MAOI is reported before MAOH when both are
  // absent.
  auto read_as = [](auto entity, const Bytes& b) { return entity.read(b); };
  Case cases[] = {
      {"occ empty", read_as(Occlusion{}, Bytes()), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"occ no MAOH", read_as(Occlusion{}, file_of({{"MVER", 4}, {"MAOI", 0}})), ErrorCode::ChunkMissing,
       "required chunk MAOH is absent"},
      {"occ MVER only", read_as(Occlusion{}, file_of({{"MVER", 4}})), ErrorCode::ChunkMissing,
       "required chunk MAOI is absent"},
      {"occ MAOH odd", read_as(Occlusion{}, file_of({{"MVER", 4}, {"MAOH", 5}})), ErrorCode::ChunkSizeMismatch,
       "chunk MAOH at offset 0xc: size 5 is not a multiple of the 2-byte element"},
      {"occ MAOI", read_as(Occlusion{}, file_of({{"MAOI", 13}})), ErrorCode::ChunkSizeMismatch,
       "chunk MAOI at offset 0x0: size 13 is not a multiple of the 12-byte element"},
      {"lgt empty", read_as(LightsLegion{}, Bytes()), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"lgt MTEX", read_as(LightsLegion{}, file_of({{"MVER", 4}, {"MTEX", 6}})), ErrorCode::ChunkSizeMismatch,
       "chunk MTEX at offset 0xc: size 6 is not a multiple of the 4-byte element"},
      {"lgt MPL2", read_as(LightsSl{}, file_of({{"MPL2", 53}})), ErrorCode::ChunkSizeMismatch,
       "chunk MPL2 at offset 0x0: size 53 is not a multiple of the 52-byte element"},
      {"lgt MPLT", read_as(LightsWod{}, file_of({{"MPLT", 35}})), ErrorCode::ChunkSizeMismatch,
       "chunk MPLT at offset 0x0: size 35 is not a multiple of the 36-byte element"},
      {"lgt MPL3", read_as(LightsSl{}, file_of({{"MPL3", 55}})), ErrorCode::ChunkSizeMismatch,
       "chunk MPL3 at offset 0x0: size 55 is not a multiple of the 56-byte element"},
      {"fogs VFOG", read_as(FogsBfa{}, file_of({{"VFOG", 100}})), ErrorCode::ChunkSizeMismatch,
       "chunk VFOG at offset 0x0: size 100 is not a multiple of the 104-byte element"},
      {"fogs VFEX", read_as(FogsTww{}, file_of({{"VFEX", 95}})), ErrorCode::ChunkSizeMismatch,
       "chunk VFEX at offset 0x0: size 95 is not a multiple of the 96-byte element"},
      {"mpv PVBD", read_as(Particulates{}, file_of({{"MVER", 4}, {"PVMI", 4}, {"PVBD", 100}})),
       ErrorCode::ChunkSizeMismatch, "chunk PVBD at offset 0x18: size 100 is not a multiple of the 64-byte element"},
      {"mpv PVPD", read_as(Particulates{}, file_of({{"PVPD", 17}})), ErrorCode::ChunkSizeMismatch,
       "chunk PVPD at offset 0x0: size 17 is not a multiple of the 16-byte element"},
      {"mpv overrun", read_as(Particulates{}, Bytes().text("IMVP").u32(9).zeros(8)), ErrorCode::ChunkTruncated,
       "chunk PVMI at offset 0x0: size 9 overruns the buffer"},
      {"fogs MVER size", read_as(FogsLegion{}, Bytes().chunk_reversed("MVER", Bytes().zeros(8))),
       ErrorCode::ChunkSizeMismatch, "chunk MVER at offset 0x0: size 8 != expected 4"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().code, c.code) << c.name;
    EXPECT_EQ(c.result.error().message, c.message) << c.name;
  }
}

TEST(WdtSatellites, ReadReplacesPreviousContents) {
  Particulates p;
  ASSERT_TRUE(p.read(file_of({{"MVER", 4}, {"PVMI", 4}, {"PVPD", 16}, {"XXXX", 2}})));
  const Bytes second = file_of({{"MVER", 4}, {"PVBD", 64}});
  // The second file has no PVMI, PVPD or XXXX. Groups must be cleared and not appended to, or the
  // first file's groups would be written out again.
  ASSERT_TRUE(p.read(second));
  EXPECT_TRUE(p.volume_data.empty());
  EXPECT_TRUE(p.unknown.empty());
  EXPECT_EQ(p.bound_groups.size(), 1u);
  EXPECT_EQ(written(p), second.data);
}

// Hostile input: every prefix of a particulate file parses or fails cleanly.
TEST(WdtSatellites, TruncatedImagesAreRefusedSafely) {
  const Bytes file = file_of({{"MVER", 4}, {"PVMI", 40}, {"PVPD", 32}, {"PVBD", 64}, {"PVPD", 16}, {"XXXX", 3}}, {1, 2});
  // The bound includes the full size, so the complete file is tried too. A cut passes at a chunk
  // boundary or up to 7 bytes past it, where the rest counts as trailing bytes: 12 to 19 parse,
  // while at 20 the PVMI header announces 40 bytes that are not there. Below 12 there is no
  // complete MVER.
  for (std::size_t n = 0; n <= file.size(); ++n) {
    Particulates p;
    auto r = p.read(std::span<const std::byte>(file.data.data(), n));
    if (r) {
      // A prefix that parses must also be written back unchanged, so bytes of a cut-off chunk
      // header cannot be dropped silently.
      EXPECT_EQ(written(p), std::vector<std::byte>(file.data.begin(), file.data.begin() + static_cast<std::ptrdiff_t>(n)));
    }
  }
}
