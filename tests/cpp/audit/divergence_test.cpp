/*
 * Checks how the audit words the difference between two byte images and how it lists chunks it
 * does not model. The chunked form names the chunk of the first image that holds the differing
 * offset, while the plain form gives only offset and sizes; both give nullopt for equal images.
 * The cases start from one small image and cut it short or change a single byte, so the expected
 * offsets can be counted by hand.
 */
#include "audit/compare.h"
#include "audit_client.h"

namespace {

using namespace audit_test;
using ostrel::audit::detail::collect_unknown_chunks;
using ostrel::audit::detail::first_divergence;
using ostrel::audit::detail::first_divergence_chunked;
using ostrel::formats::ChunkExtras;
using ostrel::formats::FourCCEndian;
using ostrel::formats::PreservedChunk;

// Works on its own copy, so the caller's image stays as it was; at() throws for an offset outside
// the image.
ByteVec with_byte(ByteVec b, std::size_t at, std::uint8_t v) {
  b.at(at) = std::byte{v};
  return b;
}
// n must not exceed b.size(), since nothing here clamps it.
ByteVec first_n(const ByteVec& b, std::size_t n) { return ByteVec(b.begin(), b.begin() + static_cast<long>(n)); }

TEST(AuditDivergence, NamesTheChunkOfTheFirstImageHoldingTheFirstDifference) {
  // MVER (12 bytes), MOHD (8 + 64), MOTX (8 + 4).
  const ByteVec root = Bytes()
                           .chunk_reversed("MVER", Bytes().u32(17))
                           .chunk_reversed("MOHD", Bytes().zeros(64))
                           .chunk_reversed("MOTX", Bytes().text("abc").u8(0))
                           .data;
  // The second header states 100 bytes but 10 follow, so the image is 12 + 8 + 10 = 30 bytes. Byte
  // 25 still counts as inside that chunk, whose stored EDCB reads as BCDE.
  ByteVec overrun = Bytes().chunk_reversed("MVER", Bytes().u32(17)).text("EDCB").u32(100).zeros(10).data;
  ByteVec trailing = root;
  trailing.insert(trailing.end(), {std::byte{1}, std::byte{2}, std::byte{3}});

  struct Case {
    const char* name;
    ByteVec first, second;
    std::optional<std::string> want;
  };
  // MVER covers bytes 0-11, MOHD 12-83 and MOTX 84-95. Where one image is a prefix of the other,
  // the divergence is at the end of the shorter: 30 is 0x1e, inside MOHD. A first image cut to 84
  // bytes ends before 0x54, so no chunk is named even though the second has MOTX there.
  const Case cases[] = {
      {"equal", root, root, std::nullopt},
      {"both empty", {}, {}, std::nullopt},
      {"empty first", {}, ByteVec(5), "first divergence at 0x0 inside chunk <no chunk> (sizes 0 vs 5)"},
      {"second stops short", root, first_n(root, 30),
       "first divergence at 0x1e inside chunk MOHD (sizes 96 vs 30)"},
      {"second runs on", first_n(root, 84), root, "first divergence at 0x54 inside chunk <no chunk> (sizes 84 vs 96)"},
      {"in the second header", root, with_byte(root, 13, 0xAA),
       "first divergence at 0xd inside chunk MOHD (sizes 96 vs 96)"},
      {"20 bytes into MOHD", root, with_byte(root, 40, 0xAA),
       "first divergence at 0x28 inside chunk MOHD (sizes 96 vs 96)"},
      {"seven bytes", first_n(root, 7), with_byte(first_n(root, 7), 1, 0),
       "first divergence at 0x1 inside chunk <no chunk> (sizes 7 vs 7)"},
      {"trailing bytes", trailing, with_byte(trailing, 97, 9),
       "first divergence at 0x61 inside chunk <no chunk> (sizes 99 vs 99)"},
      {"past a stated end", overrun, with_byte(overrun, 25, 1),
       "first divergence at 0x19 inside chunk BCDE (sizes 30 vs 30)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_divergence_chunked(c.first, c.second), c.want);
  }
}

TEST(AuditDivergence, PlainImagesGiveOffsetAndSizes) {
  const ByteVec a(40, std::byte{3});
  EXPECT_EQ(first_divergence(a, a), std::nullopt);
  EXPECT_EQ(first_divergence(a, with_byte(a, 18, 0)), "first divergence at 0x12 (sizes 40 vs 40)");
  EXPECT_EQ(first_divergence(a, first_n(a, 16)), "first divergence at 0x10 (sizes 40 vs 16)");
}

TEST(AuditDivergence, UnknownChunksAreListedPerOccurrenceAndEscaped) {
  ChunkExtras extras;
  // Reversed ids print from the high byte down, so 0x4D4F4844 gives MOHD. The repeated id must
  // show up twice, after the MVER already in the report.
  for (u32 id : {0x4D4F4844u, 0x4D4F4844u, 0xFF414243u}) extras.unknown.push_back(PreservedChunk{id, {}});
  RoundtripReport r = report(true, "", "", {"MVER"});
  collect_unknown_chunks(r, extras, FourCCEndian::Reversed);
  EXPECT_EQ(r.unknown_chunks, (std::vector<std::string>{"MVER", "MOHD", "MOHD", "\\xffABC"}));

  ChunkExtras forward;
  // Forward ids print from the low byte up: 0x3132444D is 4D 44 32 31, which gives MD21.
  for (u32 id : {0x3132444Du, 0x8044494Bu}) forward.unknown.push_back(PreservedChunk{id, {}});
  RoundtripReport f;
  collect_unknown_chunks(f, forward, FourCCEndian::Forward);
  EXPECT_EQ(f.unknown_chunks, (std::vector<std::string>{"MD21", "KID\\x80"}));
}

}  // namespace
