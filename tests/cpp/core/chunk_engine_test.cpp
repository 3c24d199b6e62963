/*
 * Reads and writes small chunked entities and compares the results byte for byte. A read fills the
 * members, keeps what it cannot place as unknown chunks or trailing bytes, and journals the order
 * in which the chunks came. A write replays that journal and then adds the members it does not
 * cover, in the order given by the trait table. The later tests edit entities between the two
 * steps, or build them without a read, to show which part of that order applies.
 */
#include <gtest/gtest.h>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "support/bytes.h"

using namespace ostrel;
using namespace ostrel::formats;
using ostrel::test::Bytes;

namespace {

// Plain bytes ahead of the first chunk, with no id or size of their own, so a chunk's offset in
// these files starts at 4.
struct Prelude {
  u32 version = 0;
  friend bool operator==(const Prelude&, const Prelude&) = default;
};

// A test entity with every member kind: prelude, required single, bounded
// repeated, unbounded repeated, string block and an optional vector.
struct TestEntity : ChunkedFile<TestEntity> {
  Prelude header;                    // slot 3
  u32 mver = 0;                      // slot 4
  std::vector<std::vector<u16>> tv;  // slot 5, at most 2
  std::vector<ChunkBlob> parts;      // slot 6, unbounded
  StringBlock names;                 // slot 7
  std::vector<common::C3Vector> verts;  // slot 8
};

}  // namespace

template <>
struct ostrel::formats::ChunkTraits<TestEntity> {
  using T = TestEntity;
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr auto prelude = &T::header;
  // The last argument of each row is the member's place in a fresh write, which differs from its
  // slot: MNAM has slot 7 but place 1, so it goes out before MOTV with slot 5 and place 3. In the
  // repeated rows the number after the slot is the limit, and 0 means none.
  static constexpr std::array<ChunkMember<T>, 5> members{{
      single<T, &T::mver>(fourcc("MVER"), 4, true, 0),
      repeated<T, &T::tv>(fourcc("MOTV"), 5, 2, false, 3),
      repeated<T, &T::parts>(fourcc("PART"), 6, 0, false, 4),
      single<T, &T::names>(fourcc("MNAM"), 7, false, 1),
      single<T, &T::verts>(fourcc("MVRT"), 8, false, 2),
  }};
};

namespace {

Bytes payload_u32(u32 v) { return Bytes().u32(v); }

// The smallest file that reads without error: 4 bytes of prelude and the 12-byte MVER chunk.
Bytes minimal_file() {
  Bytes b;
  b.u32(7);
  b.chunk_reversed("MVER", payload_u32(18));
  return b;
}

// The entity is dropped when the read fails, so tests that look at what was read before a failure
// call read themselves.
Expected<TestEntity> parse(std::span<const std::byte> data) {
  TestEntity e;
  if (auto r = e.read(data); !r) return std::unexpected(r.error());
  return e;
}

// A failed write is reported here with its message and gives an empty vector, so the caller's
// comparison runs without touching a missing result.
std::vector<std::byte> write(const TestEntity& e) {
  auto r = e.write();
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : std::vector<std::byte>{};
}

}  // namespace

TEST(ChunkEngine, UnchangedEntitiesRewriteByteForByte) {
  Bytes strings;
  // The two extra zeros after the terminator of "abc" are padding that the rewrite has to
  // reproduce.
  strings.text("abc").zeros(3).text("d").zeros(1);
  Bytes full;
  full.u32(9);
  full.chunk_reversed("XUNK", Bytes().text("??"));
  full.chunk_reversed("MOTV", Bytes().u16(1).u16(2));
  full.chunk_reversed("MNAM", strings);
  full.chunk_reversed("MOTV", Bytes().u16(3));
  full.chunk_reversed("MOTV", Bytes().u16(4));  // third: over budget, preserved
  full.chunk_reversed("PART", Bytes().text("p0"));
  full.chunk_reversed("MVER", payload_u32(18));
  full.chunk_reversed("MVER", payload_u32(19));  // second single: preserved
  full.chunk_reversed("PART", Bytes());
  // Eight zeros make a complete header with id 0 and size 0, so sixteen give two empty chunks. The
  // three bytes after them are too few for a header and end up in trailing.
  full.zeros(16);  // two id-0 chunks
  full.bytes({1, 2, 3});

  auto e = parse(full);
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->header.version, 9u);
  EXPECT_EQ(e->mver, 18u);
  ASSERT_EQ(e->tv.size(), 2u);
  EXPECT_EQ(e->tv[1], std::vector<u16>{3});
  ASSERT_EQ(e->parts.size(), 2u);
  EXPECT_EQ(e->unknown.size(), 5u);  // XUNK, third MOTV, second MVER, two id-0 chunks
  EXPECT_EQ(e->trailing, test::to_bytes({1, 2, 3}));
  // An entry holds the id, the slot and an index. With a real slot the index counts occurrences of
  // that member; with slot -1 it is the position in unknown. The third MOTV is therefore {-1, 1},
  // as it follows XUNK in unknown, while the first two are occurrences 0 and 1 of slot 5.
  std::vector<JournalEntry> want_journal{
      {fourcc("XUNK"), -1, 0}, {fourcc("MOTV"), 5, 0}, {fourcc("MNAM"), 7, 0}, {fourcc("MOTV"), 5, 1},
      {fourcc("MOTV"), -1, 1}, {fourcc("PART"), 6, 0}, {fourcc("MVER"), 4, 0}, {fourcc("MVER"), -1, 2},
      {fourcc("PART"), 6, 1},  {0, -1, 3},             {0, -1, 4},
  };
  EXPECT_EQ(e->journal, want_journal);
  EXPECT_EQ(write(*e), full.data);

  // The journal, unknown chunks and trailing bytes must all travel with a copy, or it would write
  // a different file.
  TestEntity copy = *e;
  EXPECT_EQ(write(copy), full.data);
}

// Offsets in the messages point at the chunk's header, not its payload: 4 bytes of prelude and 12
// of MVER put the next header at 16, printed as 0x10. The huge size guards the bounds check
// against wrapping, since payload offset 12 plus 0xFFFFFFFF is 11 in 32 bits.
TEST(ChunkEngine, ReadErrors) {
  struct Case {
    const char* name;
    Bytes data;
    ErrorCode code;
    std::string message;
  } cases[] = {
      {"empty", Bytes(), ErrorCode::ChunkTruncated, "header prelude at offset 0x0: 4 bytes needed, 0 left"},
      {"short prelude", Bytes().bytes({1, 2}), ErrorCode::ChunkTruncated,
       "header prelude at offset 0x0: 4 bytes needed, 2 left"},
      {"prelude only", Bytes().u32(1), ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"overrun", Bytes().u32(1).chunk_reversed("MVER", payload_u32(18)).text("REVM").u32(5).bytes({1, 2, 3, 4}),
       ErrorCode::ChunkTruncated, "chunk MVER at offset 0x10: size 5 overruns the buffer"},
      {"huge size", Bytes().u32(1).text("REVM").u32(0xFFFFFFFF), ErrorCode::ChunkTruncated,
       "chunk MVER at offset 0x4: size 4294967295 overruns the buffer"},
      {"codec", Bytes().u32(1).chunk_reversed("MVER", Bytes().bytes({1, 2, 3})), ErrorCode::ChunkSizeMismatch,
       "chunk MVER at offset 0x4: size 3 != expected 4"},
      {"record multiple", Bytes().u32(1).chunk_reversed("MVER", payload_u32(1)).chunk_reversed("MVRT", Bytes().zeros(13)),
       ErrorCode::ChunkSizeMismatch, "chunk MVRT at offset 0x10: size 13 is not a multiple of the 12-byte element"},
  };
  for (const auto& c : cases) {
    auto e = parse(c.data);
    ASSERT_FALSE(e) << c.name;
    EXPECT_EQ(e.error().code, c.code) << c.name;
    EXPECT_EQ(e.error().message, c.message) << c.name;
    EXPECT_EQ(e.error().native_error, 0u);
  }
}

// Five bytes are no multiple of the 12-byte vector, so MVRT fails. The entity keeps what was
// decoded before it, and the failing chunk gets no journal entry: the two entries are MVER and
// MOTV.
TEST(ChunkEngine, CodecFailureKeepsEarlierChunks) {
  TestEntity e;
  Bytes b;
  b.u32(1).chunk_reversed("MVER", payload_u32(18)).chunk_reversed("MOTV", Bytes().u16(1));
  b.chunk_reversed("MVRT", Bytes().zeros(5));
  ASSERT_FALSE(e.read(b));
  EXPECT_EQ(e.journal.size(), 2u);
  EXPECT_EQ(e.mver, 18u);
}

namespace {
// A bounded repeated member held in a fixed array of slots.
struct Layered : ChunkedFile<Layered> {
  // All three slots exist from the start, so size() must tell how many of them hold a decoded
  // chunk.
  RepeatedChunk<std::vector<common::C2Vector>, 3> layers;
};
}  // namespace

template <>
struct ostrel::formats::ChunkTraits<Layered> {
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  // No prelude is declared, so the first chunk starts at byte 0.
  static constexpr std::array<ChunkMember<Layered>, 1> members{{
      repeated<Layered, &Layered::layers>(fourcc("MOTV"), 0),
  }};
};

// Eight bytes are one C2Vector, five are not a whole one. The count must rise only after a
// successful decode; otherwise the failed second chunk would show up as an empty layer.
TEST(ChunkEngine, BoundedRepeatCountsOnlyDecodedOccurrences) {
  Bytes b;
  b.chunk_reversed("MOTV", Bytes().zeros(8)).chunk_reversed("MOTV", Bytes().zeros(5));
  Layered e;
  auto r = e.read(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(e.layers.size(), 1u);
  EXPECT_TRUE(e.layers.items[1].empty());
}

TEST(ChunkEngine, OrderAndEdgeForms) {
  // Known chunks in an unusual order read the same; only the journal differs.
  Bytes a, b;
  a.u32(1).chunk_reversed("MVER", payload_u32(18)).chunk_reversed("MVRT", Bytes().zeros(12));
  b.u32(1).chunk_reversed("MVRT", Bytes().zeros(12)).chunk_reversed("MVER", payload_u32(18));
  auto ea = parse(a), eb = parse(b);
  ASSERT_TRUE(ea && eb);
  EXPECT_EQ(ea->verts, eb->verts);
  EXPECT_NE(ea->journal, eb->journal);
  // The journal brings the unusual order back; a fresh write would put MVER first.
  EXPECT_EQ(write(*eb), b.data);

  // A zero-size known chunk is journaled and rewritten with size 0.
  Bytes z;
  z.u32(1).chunk_reversed("MVER", payload_u32(18)).chunk_reversed("MVRT", Bytes());
  auto ez = parse(z);
  ASSERT_TRUE(ez);
  // The entry for the empty MVRT is what keeps its header in the file, as an empty optional member
  // without one is left out.
  EXPECT_EQ(ez->journal.size(), 2u);
  EXPECT_EQ(write(*ez), z.data);

  // Fewer than 8 trailing bytes become trailing; 8 zeros become a chunk.
  for (std::size_t n = 1; n <= 8; ++n) {
    Bytes t = minimal_file();
    t.zeros(n);
    auto et = parse(t);
    ASSERT_TRUE(et);
    EXPECT_EQ(et->trailing.size(), n < 8 ? n : 0) << n;
    EXPECT_EQ(et->unknown.size(), n < 8 ? 0u : 1u);
    EXPECT_EQ(write(*et), t.data);
  }
}

TEST(ChunkEngine, FreshEntitiesUseFreshOrder) {
  TestEntity e;
  e.header.version = 2;
  e.mver = 18;
  // Empty optional members are left out; the required one is always written.
  EXPECT_EQ(write(e), Bytes().u32(2).chunk_reversed("MVER", payload_u32(18)).data);

  e.verts.push_back({1, 2, 3});
  e.names.add("n");
  e.tv.push_back({5});
  e.parts.push_back(ChunkBlob{test::to_bytes({9})});
  // The expected order follows the last column of the trait table, not the slots and not the order
  // in which the members were filled above.
  Bytes want;
  want.u32(2).chunk_reversed("MVER", payload_u32(18));
  want.chunk_reversed("MNAM", Bytes().text("n").zeros(1));
  want.chunk_reversed("MVRT", Bytes().f32(1).f32(2).f32(3));
  want.chunk_reversed("MOTV", Bytes().u16(5));
  want.chunk_reversed("PART", Bytes().u8(9));
  EXPECT_EQ(write(e), want.data);

  auto j = detail::fresh_journal(e);
  std::vector<JournalEntry> want_j{{fourcc("MVER"), 4, 0}, {fourcc("MNAM"), 7, 0}, {fourcc("MVRT"), 8, 0},
                                   {fourcc("MOTV"), 5, 0}, {fourcc("PART"), 6, 0}};
  EXPECT_EQ(j, want_j);
  // Replaying the fresh journal writes exactly what the fallback writes.
  TestEntity replayed = e;
  replayed.journal = j;
  EXPECT_EQ(write(replayed), want.data);
}

TEST(ChunkEngine, EditsFollowJournalThenFreshOrder) {
  Bytes in;
  in.u32(1).chunk_reversed("MVRT", Bytes().zeros(12)).chunk_reversed("MVER", payload_u32(18));
  in.chunk_reversed("MOTV", Bytes().u16(1));
  auto e = parse(in);
  ASSERT_TRUE(e);

  // Emptied journaled member: still written, with size 0. New members after.
  e->verts.clear();
  e->names.add("x");
  // The journal knows only occurrence 0 of MOTV. This second one is new, so it is written after
  // the replay, and behind MNAM because of its place in the fresh order.
  e->tv.push_back({2});
  Bytes want;
  want.u32(1).chunk_reversed("MVRT", Bytes()).chunk_reversed("MVER", payload_u32(18));
  want.chunk_reversed("MOTV", Bytes().u16(1));
  want.chunk_reversed("MNAM", Bytes().text("x").zeros(1));
  want.chunk_reversed("MOTV", Bytes().u16(2));
  EXPECT_EQ(write(*e), want.data);

  // A journaled occurrence that no longer exists fails the write.
  e->tv.clear();
  auto r = e->write();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(r.error().message, "journal references occurrence 0 of chunk MOTV, only 0 present");

  // So does a journal that names a preserved chunk that was cleared.
  Bytes u;
  u.u32(1).chunk_reversed("MVER", payload_u32(18)).chunk_reversed("ZZZZ", Bytes());
  auto eu = parse(u);
  ASSERT_TRUE(eu);
  eu->unknown.clear();
  r = eu->write();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "journal references unknown chunk 0, only 0 preserved");

  // Trailing bytes a caller stores are written verbatim at the end.
  TestEntity t;
  t.mver = 1;
  // Ten bytes are more than a read leaves in trailing, where at most 7 remain, so the writer must
  // not assume that limit.
  t.trailing = test::to_bytes({7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
  auto out = write(t);
  ASSERT_GE(out.size(), 10u);
  EXPECT_EQ(std::vector<std::byte>(out.end() - 10, out.end()), t.trailing);
}

TEST(ChunkEngine, WriteAroundGivesThePlainFile) {
  // The payload of MVRT handed in a buffer at some head: the file made around
  // it equals the plain write, wherever the payload lay and whatever the
  // journal puts before it.
  TestEntity fresh;
  fresh.header.version = 2;
  fresh.mver = 18;
  fresh.names.add("n");
  fresh.tv.push_back({5});
  fresh.verts = {{1, 2, 3}, {4, 5, 6}};
  Bytes in;
  in.u32(1).chunk_reversed("MVRT", Bytes().zeros(12)).chunk_reversed("MVER", payload_u32(18));
  in.chunk_reversed("MNAM", Bytes().text("abcdefgh").zeros(1));
  auto journaled = parse(in);
  ASSERT_TRUE(journaled);
  // The file held one vertex and the entity now has two, so the size in the MVRT header has to
  // come from the new payload, 24 bytes, and not from the one that was read.
  journaled->verts = fresh.verts;

  for (const TestEntity* e : {&fresh, &*journaled}) {
    const std::vector<std::byte> want = write(*e);
    // The vertices' memory serves as the payload as it stands, which relies on C3Vector being
    // three floats without padding, 12 bytes each.
    const auto* v = reinterpret_cast<const std::byte*>(e->verts.data());
    const std::vector<std::byte> payload(v, v + 12 * e->verts.size());
    // The member is emptied so that the vertex bytes can come only from the buffer.
    TestEntity without = *e;
    without.verts.clear();
    // In the plain file of the fresh entity the payload starts at byte 34: prelude 4, MVER 12,
    // MNAM 10 and the 8-byte MVRT header. In the journaled one MVRT comes first, so it starts at
    // 12.
    const std::size_t place = detail::payload_place(without, 8);
    EXPECT_NE(place, 0u);
    // With head equal to place the payload already lies where it belongs. Zero and place / 2 leave
    // too little room in front of it, and place + 20 too much, so it has to move either way.
    for (std::size_t head : {place, std::size_t(0), place / 2, place + 20}) {
      // The filler differs from zero so that a head byte left unwritten shows up in the
      // comparison.
      std::vector<std::byte> buffer(head, std::byte{0xAB});
      buffer.insert(buffer.end(), payload.begin(), payload.end());
      ASSERT_TRUE(detail::write_entity_around(without, 8, buffer, head)) << head;
      EXPECT_EQ(buffer, want) << "head " << head << " place " << place;
    }
  }
}
