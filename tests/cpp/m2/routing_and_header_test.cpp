// The external animation buffers a write routes to, and the MD20 header
// check of each model era.
#include <gtest/gtest.h>

#include "formats/m2/m2_image.h"

using namespace ostrel;
using namespace ostrel::formats::m2;

namespace {

using SeqW = root::record::detail::M2Sequence<versions::wotlk>;
using SeqWod = root::record::detail::M2Sequence<versions::wod>;

template <class S>
S sequence(u16 id, u16 variation, u32 flags) {
  S s;
  s.id = id;
  s.variation_index = variation;
  s.flags = flags;
  return s;
}

}  // namespace

TEST(AnimBuffers, SinkRoutesByFlagsAndSharesKeys) {
  // In these rows a sequence is routed unless it has one of the flags 0x10, 0x20, 0x40 or 0x100;
  // 0x1, 0x80 and 0x200 do not prevent it. The two entries with id 7 and variation 0 are there to
  // meet on one key.
  const std::vector<SeqW> sequences = {
      sequence<SeqW>(1, 0, 0x10),  sequence<SeqW>(1, 1, 0x20),  sequence<SeqW>(7, 0, 0x80),
      sequence<SeqW>(7, 0, 0x1),   sequence<SeqW>(2, 0, 0x40),  sequence<SeqW>(3, 0, 0x100),
      sequence<SeqW>(4, 1, 0),     sequence<SeqW>(4, 0, 0x200), sequence<SeqW>(5, 0, 0x140),
  };
  AnimBuffers buffers;
  // The context hands out pointers to buffers that `buffers` owns, so that object has to outlive
  // their use.
  const OffsetWriteContext ctx = buffers.sink(sequences);
  struct Case {
    std::size_t index;
    bool routed;
  };
  // Index 9 is one past the nine sequences and must give null, not an access out of range.
  const Case cases[] = {{0, false}, {1, false}, {2, true},  {3, true},  {4, false},
                        {5, false}, {6, true},  {7, true},  {8, false}, {9, false}};
  for (const auto& c : cases) EXPECT_EQ(ctx.sequence_sink(c.index) != nullptr, c.routed) << c.index;
  // Equal keys share one buffer; asking again gives the same buffer.
  EXPECT_EQ(ctx.sequence_sink(2), ctx.sequence_sink(3));
  EXPECT_EQ(ctx.sequence_sink(6), ctx.sequence_sink(6));
  EXPECT_NE(ctx.sequence_sink(6), ctx.sequence_sink(7));
  std::vector<SequenceKey> keys;
  for (const auto& [key, bytes] : buffers.buffers) keys.push_back(key);
  // The buffers iterate by id, then by variation, so 4-0 comes before 4-1 although 4-1 was asked
  // for first. The sequences that are not routed left no entry behind.
  EXPECT_EQ(keys, (std::vector<SequenceKey>{{4, 0}, {4, 1}, {7, 0}}));
  // A routed buffer stays where it is while others are created.
  ByteBuffer* first = ctx.sequence_sink(2);
  first->push_back(std::byte{1});
  AnimBuffers more;
  const std::vector<SeqWod> many = [] {
    std::vector<SeqWod> v;
    // Two hundred distinct ids without flags, so each index gets a buffer of its own.
    for (u16 i = 0; i < 200; ++i) v.push_back(sequence<SeqWod>(i, 0, 0));
    return v;
  }();
  const OffsetWriteContext grow = more.sink(many);
  // A caller may hold this pointer while later sequences add buffers; a container that moved its
  // elements when growing would leave it dangling.
  ByteBuffer* kept = grow.sequence_sink(100);
  for (std::size_t i = 0; i < many.size(); ++i) grow.sequence_sink(i);
  EXPECT_EQ(grow.sequence_sink(100), kept);

  AnimBuffers none;
  const std::vector<SeqW> empty;
  EXPECT_EQ(none.sink(empty).sequence_sink(0), nullptr);
  EXPECT_TRUE(none.buffers.empty());
}

TEST(HeaderCheck, WindowsOfEveryModelEra) {
  struct Case {
    ClientVersion era;
    u32 version;
    const char* message;  // null: accepted
  };
  // Both ends of a window are accepted. The windows of vanilla, tbc and wotlk meet without a gap,
  // at 257 and 258 and at 263 and 264. Mop and wod share 265 to 273. The legion window runs from
  // 264 to 274 and so overlaps theirs.
  const Case cases[] = {
      {versions::vanilla, 256, nullptr},
      {versions::vanilla, 257, nullptr},
      {versions::vanilla, 258, "MD20 version 258 is outside the requested client's era [256, 257]"},
      {versions::tbc, 257, "MD20 version 257 is outside the requested client's era [258, 263]"},
      {versions::tbc, 263, nullptr},
      {versions::wotlk, 263, "MD20 version 263 is outside the requested client's era [264, 264]"},
      {versions::wotlk, 264, nullptr},
      {versions::wotlk, 265, "MD20 version 265 is outside the requested client's era [264, 264]"},
      {versions::cata, 265, nullptr},
      {versions::mop, 273, nullptr},
      {versions::mop, 274, "MD20 version 274 is outside the requested client's era [265, 273]"},
      {versions::wod, 264, "MD20 version 264 is outside the requested client's era [265, 273]"},
      {versions::legion, 263, "MD20 version 263 is outside the requested client's era [264, 274]"},
      {versions::legion, 264, nullptr},
      {versions::the_war_within, 274, nullptr},
      {versions::bfa, 275, "MD20 version 275 is outside the requested client's era [264, 274]"},
  };
  for (const auto& c : cases) {
    const auto r = check_md20_header(0x3032444D, c.version, md20_version_window(c.era));
    if (!c.message) {
      EXPECT_TRUE(r) << c.version;
    } else {
      // ASSERT ends the test here on an unexpected success, because reading error() needs a failed
      // result.
      ASSERT_FALSE(r) << c.version;
      EXPECT_EQ(r.error().code, ErrorCode::FormatVersionMismatch);
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // The magic comes first, also with a wrong version.
  for (ClientVersion era : {versions::vanilla, versions::wotlk, versions::legion, versions::the_war_within}) {
    const auto r = check_md20_header(0x3132444D, 1, md20_version_window(era));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not an MD20 model (magic 0x3132444d; a Legion+ chunked file starts with MD21 instead)");
  }
  // The magic is printed as eight hex digits with leading zeros, so 7 becomes 0x00000007.
  EXPECT_EQ(check_md20_header(7, 256, md20_version_window(versions::vanilla)).error().message,
            "not an MD20 model (magic 0x00000007; a Legion+ chunked file starts with MD21 instead)");
  const Error e = make_version_mismatch_error("bare MD20");
  EXPECT_EQ(e, (Error{ErrorCode::FormatVersionMismatch, "bare MD20", 0}));
}

TEST(HeaderCheck, DefaultRootsPassTheirOwnEra) {
  auto passes = [](const auto& root, ClientVersion era) {
    return static_cast<bool>(check_md20_header(root.magic, root.format_version, md20_version_window(era)));
  };
  EXPECT_TRUE(passes(root::M2Root<versions::vanilla>{}, versions::vanilla));
  EXPECT_TRUE(passes(root::M2Root<versions::tbc>{}, versions::tbc));
  EXPECT_TRUE(passes(root::M2Root<versions::wotlk>{}, versions::wotlk));
  // The cata root's 272 has to lie in mop's window of 265 to 273, because mop clients are served
  // by that root.
  EXPECT_TRUE(passes(root::M2Root<versions::cata>{}, versions::mop));
  EXPECT_TRUE(passes(root::M2Root<versions::wod>{}, versions::wod));
  EXPECT_TRUE(passes(root::M2Root<versions::legion>{}, versions::dragonflight));
}
