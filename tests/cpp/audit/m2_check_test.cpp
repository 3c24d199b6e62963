// Anim-buffer routing and lookup, the buffer compare and the stability check,
// over fake blocks and skins that do what each case asks.
#include <algorithm>

#include "audit/m2_check.h"
#include "audit_client.h"
#include "formats/m2/skeleton_parts.h"

namespace {

using namespace audit_test;
using ostrel::Expected;
using ostrel::audit::detail::anim_buffer_lookup;
using ostrel::audit::detail::anim_buffer_router;
using ostrel::audit::detail::AnimBufferMap;
using ostrel::audit::detail::check_offset_block;
using ostrel::audit::detail::check_skin_views;
using ostrel::audit::detail::compare_anim_buffers;
using ostrel::formats::m2::ByteView;
using ostrel::formats::m2::OffsetReadContext;
using ostrel::formats::m2::OffsetWriteContext;

// The router is given a table of these, so a flags member is all it needs from a sequence type.
struct FakeSequence {
  u32 flags = 0;
};

// A sequence gets a buffer unless 0x10, 0x20, 0x40 or 0x100 is set. One such bit is enough to
// refuse it, as 0x90 shows, while 0x80 and 0x200 do not matter, alone or together.
TEST(AuditAnimBuffers, RouterHandsOutBuffersOnlyToSequencesWithTheirOwnFile) {
  const std::vector<FakeSequence> table{{0}, {0x80}, {0x200}, {0x10}, {0x20}, {0x40}, {0x100}, {0x90}, {0x280}};
  AnimBufferMap map;
  const auto route = anim_buffer_router(map, table);
  const bool routed[] = {true, true, true, false, false, false, false, false, true};
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(route(i) != nullptr, routed[i]) << i;
  // The index one past the table is refused instead of being read.
  EXPECT_EQ(route(table.size()), nullptr);
  EXPECT_EQ(route(0), route(0));  // one buffer per sequence for every track
  // Only indices 0, 1, 2 and 8 made an entry; refused ones leave no trace in the map, and asking
  // again for index 0 adds nothing.
  EXPECT_EQ(map.size(), 4u);

  const std::vector<FakeSequence> none;
  AnimBufferMap untouched;
  EXPECT_EQ(anim_buffer_router(untouched, none)(0), nullptr);
  EXPECT_TRUE(untouched.empty());
}

TEST(AuditAnimBuffers, LookupPrefersAnEntryEvenWhenEmpty) {
  const ByteVec image(40, std::byte{1});
  AnimBufferMap map;
  // operator[] creates an empty entry for sequence 0, which is not the same as having none.
  map[0];
  map[2] = ByteVec(16);
  const auto lookup = anim_buffer_lookup(map, image);
  // The empty entry wins: falling back to the 40-byte image here would read keys from the wrong
  // place.
  EXPECT_EQ(lookup(0).size(), 0u);
  // The lookup returns a view into the map's own buffer, not a copy, so the map has to outlive it.
  EXPECT_EQ(lookup(2).data(), map[2].data());
  // Sequence 1 has no entry, so its data is looked up in the whole model image.
  EXPECT_EQ(lookup(1).data(), image.data());
  EXPECT_EQ(lookup(1).size(), image.size());
}

TEST(AuditAnimBuffers, RealTracksShareTheBufferOfTheirSequenceOnSixteenByteBoundaries) {
  ostrel::formats::m2::detail::SkelAttachments<v::legion> block;
  // Two attachments with keys for sequence 3 only: times 10, 20 with values 10, 11, and times 30,
  // 40 with values 30, 31. Both tracks must end up in that one buffer.
  for (u32 base : {10u, 30u}) {
    auto& a = block.attachments.emplace_back();
    a.animate_attached.timestamps = {{}, {}, {}, {base, base + 10}};
    a.animate_attached.values = {{}, {}, {}, {std::uint8_t(base), std::uint8_t(base + 1)}};
  }
  // Four sequences with no flags set, so the router gives each of them a buffer.
  const std::vector<FakeSequence> table(4);
  AnimBufferMap map;
  ASSERT_TRUE(block.write(OffsetWriteContext{anim_buffer_router(map, table)}));
  ASSERT_EQ(map.size(), 4u);
  EXPECT_TRUE(map[0].empty());  // sequences without keys still get their entry
  const ByteVec& three = map[3];
  // Returns where the bytes first occur in buffer 3. A miss fails the test but does not stop it,
  // and then gives the buffer's size.
  auto find = [&](ByteVec needle) {
    const auto at = std::search(three.begin(), three.end(), needle.begin(), needle.end());
    EXPECT_NE(at, three.end());
    return static_cast<std::size_t>(at - three.begin());
  };
  const std::size_t first = find(Bytes().u32(10).u32(20).data), second = find(Bytes().u32(30).u32(40).data);
  // The tracks are appended in attachment order, so the second does not overwrite the first.
  EXPECT_LT(first, second);
  EXPECT_EQ(first % 16, 0u);
  EXPECT_EQ(second % 16, 0u);
  EXPECT_EQ(find(ostrel::test::to_bytes({10, 11})) % 16, 0u);
  EXPECT_EQ(find(ostrel::test::to_bytes({30, 31})) % 16, 0u);

  RoundtripReport r;
  // The same block must also survive a write, a reparse and a second write with equal image and
  // buffers.
  EXPECT_EQ(check_offset_block(block, "SKA1", table, r), std::nullopt);
}

// At most one finding comes back. With entries 2 and 5 against 5 and 9, the missing 2 is reported
// and the extra 9 is not. An entry with an empty buffer still counts as present, so it differs
// from having no entry at all.
TEST(AuditAnimBuffers, BufferCompareGivesTheFirstFinding) {
  auto map = [](std::initializer_list<std::pair<const std::size_t, ByteVec>> entries) {
    return AnimBufferMap(entries);
  };
  ByteVec forty(40, std::byte{5});
  ByteVec changed = forty;
  changed[18] = std::byte{6};
  struct Case {
    const char* name;
    AnimBufferMap first, second;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"both empty", {}, {}, std::nullopt},
      {"empty buffers", map({{3, {}}}), map({{3, {}}}), std::nullopt},
      {"missing", map({{2, {}}, {5, {}}}), map({{5, {}}, {9, {}}}), "anim 2 missing from the rewrite"},
      {"appeared", {}, map({{4, {}}}), "anim 4 appeared only in the rewrite"},
      {"empty vs 48", map({{3, {}}}), map({{3, ByteVec(48)}}), "anim 3: first divergence at 0x0 (sizes 0 vs 48)"},
      {"prefix", map({{1, forty}}), map({{1, ByteVec(forty.begin(), forty.begin() + 24)}}),
       "anim 1: first divergence at 0x18 (sizes 40 vs 24)"},
      {"byte 18", map({{7, forty}}), map({{7, changed}}), "anim 7: first divergence at 0x12 (sizes 40 vs 40)"},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_anim_buffers(c.first, c.second), c.want) << c.name;
}

// What the fake block's writes and reparse do, and what they saw.
struct Script {
  bool fail_write = false, fail_reparse = false, fail_rewrite = false;
  bool image_differs = false, anim_differs = false;
  // A write that is refused adds no list, so the size counts the writes that got through.
  std::vector<std::vector<std::size_t>> routed{};  // per write
};
// Global because the check creates the reparsed block itself, which leaves a test no other way to
// hand it the script. It must be set before a FakeBlock writes or reads.
Script* script = nullptr;

// Stands in for a block of offset data. The reparsed flag tells the second write from the first,
// so a script can make only the rewrite fail or differ.
struct FakeBlock {
  bool reparsed = false;
  std::vector<FakeSequence> sequences;  // its own; the check must not route by them

  Expected<ByteVec> write(const OffsetWriteContext& ctx) const {
    if (reparsed ? script->fail_rewrite : script->fail_write)
      return ostrel::fail(ErrorCode::InvalidEntityState, reparsed ? "rewrite refused" : "write refused");
    ByteVec image(32, std::byte{1});
    // Byte 18 is the 0x12 in the expected text.
    if (reparsed && script->image_differs) image[18] = std::byte{2};
    auto& taken = script->routed.emplace_back();
    // Asks for a buffer for each of four sequences and notes which ones it got; a null sink means
    // the sequence has no buffer.
    for (std::size_t i = 0; i < 4; ++i)
      if (ByteVec* buffer = ctx.sequence_sink(i)) {
        taken.push_back(i);
        // Buffers hold 0, 16 and 32 bytes for sequences 0, 1 and 2. The changed last byte of
        // sequence 2 is therefore at offset 31, or 0x1f.
        buffer->assign(16 * i, std::byte(i));
        if (reparsed && script->anim_differs && i == 2) buffer->back() = std::byte{9};
      }
    return image;
  }
  static Expected<> _read_members(FakeBlock& out, ByteView image, std::size_t& cursor, ByteView base,
                                  const OffsetReadContext& ctx) {
    if (script->fail_reparse)
      return ostrel::fail(ErrorCode::OffsetOutOfBounds, "offset member 'bones': M2Array slot overruns the image");
    out.reparsed = true;
    // The router refuses flag 0x20, so if the rewrite were routed by these sequences it would get
    // no buffers and its routed list would be empty.
    out.sequences.assign(4, FakeSequence{0x20});
    // Marks the whole image as consumed.
    cursor = image.size();
    return {};
  }
};

TEST(AuditStabilityCheck, EveryStageFailsWithItsLabelAndKeepsTheChunks) {
  // The designated table. 0x100 is refused, so writes routed by it reach sequences 0, 1 and 2 but
  // not 3.
  const std::vector<FakeSequence> table{{0}, {0x80}, {0x200}, {0x100}};
  struct Case {
    const char* name;
    Script script;
    std::optional<RoundtripReport> want;
    // Writes expected to get past the refusal: none when the first is refused, one when the
    // reparse or the rewrite fails, two when both images exist to be compared.
    std::size_t writes;
  };
  const std::vector<std::string> chunks{"SFID", "XTRA"};
  // The stages run in the order write, reparse, rewrite, image compare, buffer compare, and the
  // first failure ends the check. That is why the case with both differences reports only the
  // image.
  const Case cases[] = {
      {"stable", {}, std::nullopt, 2},
      {"write", {.fail_write = true}, report(false, "SKB1 write", "write refused", chunks), 0},
      {"reparse", {.fail_reparse = true},
       report(false, "SKB1 reparse", "offset member 'bones': M2Array slot overruns the image", chunks), 1},
      {"rewrite", {.fail_rewrite = true}, report(false, "SKB1 rewrite", "rewrite refused", chunks), 1},
      {"image", {.image_differs = true},
       report(false, "SKB1 compare", "first divergence at 0x12 (sizes 32 vs 32)", chunks), 2},
      {"buffers", {.anim_differs = true},
       report(false, "SKB1 anim compare", "anim 2: first divergence at 0x1f (sizes 32 vs 32)", chunks), 2},
      {"both", {.image_differs = true, .anim_differs = true},
       report(false, "SKB1 compare", "first divergence at 0x12 (sizes 32 vs 32)", chunks), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the cases are const and the writes append to routed.
    Script s = c.script;
    script = &s;
    RoundtripReport working = report(true, "", "", chunks);
    FakeBlock block;
    // The block's own sequences would all be refused, so any buffer handed out must come from the
    // table.
    block.sequences.assign(4, FakeSequence{0x20});
    EXPECT_EQ(check_offset_block(block, "SKB1", table, working), c.want);
    ASSERT_EQ(s.routed.size(), c.writes);
    // Both writes route by the designated table alone.
    for (const auto& taken : s.routed) EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2}));
  }
  // s went out of scope with the loop, so the pointer must not be left on it.
  script = nullptr;
}

struct FakeSkin {
  // 99 matches no view, so by default every rewrite is equal.
  static inline std::size_t unstable = 99;  // the view whose rewrite differs
  std::uint8_t view = 0;
  bool reparsed = false;

  Expected<ByteVec> write() const {
    ByteVec image{std::byte{view}, std::byte{0}, std::byte{0}};
    // Only the rewrite changes, at byte 2 of 3, which gives the 0x2 in the expected text.
    if (reparsed && view == unstable) image[2] = std::byte{1};
    return image;
  }
  Expected<> read(ByteView image) {
    // The view number travels in the first byte, so a reparsed skin still knows whether it is the
    // unstable one.
    view = std::to_integer<std::uint8_t>(image[0]);
    reparsed = true;
    return {};
  }
};

TEST(AuditStabilityCheck, SkinViewsAreComparedInViewOrder) {
  const std::vector<FakeSkin> skins{{0}, {1}, {2}};
  const std::vector<std::string> chunks{"SKID"};
  const std::pair<std::size_t, std::optional<RoundtripReport>> cases[] = {
      {99, std::nullopt},
      {2, report(false, "skin 2 compare", "first divergence at 0x2 (sizes 3 vs 3)", chunks)},
      {0, report(false, "skin 0 compare", "first divergence at 0x2 (sizes 3 vs 3)", chunks)},
  };
  for (const auto& [unstable, want] : cases) {
    // A static keeps its value from one case to the next, so each case sets it.
    FakeSkin::unstable = unstable;
    RoundtripReport working = report(true, "", "", chunks);
    EXPECT_EQ(check_skin_views(skins, working), want) << unstable;
  }
}

}  // namespace
