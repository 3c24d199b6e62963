/*
 * Tests a single group file on its own, apart from its root: an MVER chunk followed by a MOGP
 * chunk. Reading records the order of the chunks in a journal and keeps unknown ones, and writing
 * replays that journal, which is how a file comes back byte for byte. The cases cover malformed
 * input, repeated chunks, and journals set by hand to show how the writer treats odd entries.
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

namespace {

using GroupVanilla = WMOGroup<versions::vanilla>;
using GroupShadowlands = WMOGroup<versions::shadowlands>;

// The 4-byte payload alone; callers wrap it in a chunk.
Bytes mver(std::uint32_t v = 17) { return Bytes().u32(v); }

TEST(WmoGroupFileRead, Cases) {
  struct Case {
    const char* name;
    Bytes file;
    ErrorCode code;  // IoError: the read succeeds
    std::string message;
  };
  Bytes overrun;
  // Writes the MOGP header by hand, id reversed, because chunk_reversed takes the size from its
  // payload. It declares 69 bytes where 68 follow; the next buffer declares exactly 68.
  overrun.chunk_reversed("MVER", mver()).text("PGOM").u32(69).zeros(68);
  Bytes exact;
  exact.chunk_reversed("MVER", mver()).text("PGOM").u32(68).zeros(68);
  Bytes stray = exact;
  // Three bytes are too few for an 8-byte chunk header, so they are kept as trailing data and
  // written back.
  stray.bytes({1, 2, 3});
  const ErrorCode ok = ErrorCode::IoError;
  // Offsets in messages count from the buffer being read: MOGP sits at 0xc in the file, while the
  // short header is at 0x0 of the MOGP body. Version 16 is accepted because a group alone does not
  // judge the number; reading a whole WMO does.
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
  // The second MVER does not overwrite the version. It is kept as unknown chunk 0, so 99 returns
  // to its place on writing.
  EXPECT_EQ(group.journal[2], (JournalEntry{fourcc("MVER"), -1, 0}));
  EXPECT_EQ(group.write(), file.data);

  // The engine keeps what it read up to a failure.
  GroupVanilla partial;
  Bytes version_only = Bytes().chunk_reversed("MVER", mver(21));
  // Fails because MOGP is absent, by which time MVER has been stored and journaled.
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
  // Replayed in order: unknown chunk 1 is BBBB, member 7 matches nothing and is skipped, unknown
  // chunk 0 is AAAA. MVER and MOGP have no entry, so they follow at the end. CCCC has no entry
  // either and is not written.
  group.journal = {{0, -1, 1}, {0, 7, 0}, {0, -1, 0}};
  group.trailing = test::to_bytes({9});
  auto out = group.write();
  ASSERT_TRUE(out);
  EXPECT_EQ(chunk_ids(*out), split_ids("BBBB AAAA MVER MOGP"));
  EXPECT_EQ(out->back(), std::byte{9});

  // Member 3 is MVER and 4 is MOGP. A repeated entry writes its chunk again.
  group.journal = {{0, 3, 0}, {0, 3, 0}, {0, 4, 0}};
  EXPECT_EQ(chunk_ids(*group.write()), split_ids("MVER MVER MOGP"));

  // Three chunks are preserved, so the valid indexes are 0 to 2 and 3 is just past the end.
  group.journal = {{0, -1, 3}};
  auto bad = group.write();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "journal references unknown chunk 3, only 3 preserved");

  // A body that cannot be written fails the group.
  group.journal.clear();
  // The body has a journal and unknown chunks of its own. The message counts 0 preserved although
  // the group holds three, so the failure comes from the body.
  group.body.journal = {{0, -1, 0}};
  bad = group.write();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(bad.error().message, "journal references unknown chunk 0, only 0 preserved");
}

}  // namespace
