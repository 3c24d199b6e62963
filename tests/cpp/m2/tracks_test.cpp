// Tracks of both layouts: which buffer each sequence's arrays come from, when
// the per-sequence source is asked, and the flat pre-3.3.5 timeline.
#include <gtest/gtest.h>

#include "formats/m2/m2_image.h"
#include "m2_bytes.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;
using ostrel::formats::common::C3Vector;

namespace {

using Block = M2OffsetBlock<root::M2Root<versions::wotlk>>;
// In this layout timestamps and values are tables of slots, one entry per sequence, and a track
// takes 20 bytes: two u16, then the table slots at 4 and 12.
template <class T>
using TrackW = root::record::detail::M2Track<T, versions::wotlk>;
template <class T>
using TrackV = root::record::detail::M2Track<T, versions::vanilla>;
using root::record::M2SplineKey;

// A 20-byte track at 0 whose two tables have these entries.
Image routed_track(u16 global_sequence, std::initializer_list<M2ArrayRef> ts, std::initializer_list<M2ArrayRef> values) {
  // The tables are appended behind the track, but the offsets inside their entries are stored as
  // given, so a caller must choose them for the buffer that the entry will be read from.
  Image img(20);
  img.u16(2, global_sequence);
  img.slot(4, static_cast<u32>(ts.size()), img.table(ts));
  img.slot(12, static_cast<u32>(values.size()), img.table(values));
  return img;
}

}  // namespace

TEST(Tracks, PerSequenceSourceIsAskedForEveryEntryInOrder) {
  // Sequence 0 in the image, 1 without keys, 2 in an external view, 3 with
  // an empty view although its slots hold counts.
  Image ext;
  const u32 ext_ts = ext.add_values<u32>({70});
  const u32 ext_v = ext.add_values<float>({1, 2, 3});
  Image img(20);
  const u32 ts = img.add_values<u32>({10, 20});
  const u32 v = img.add_values<float>({4, 5, 6, 7, 8, 9});
  img.u16(2, 0xFFFF);
  // The offset of entry 2 counts from the start of ext, not of img. Entry 1 has count 0, so its
  // wild offset is not followed. Entry 3 has no view in counting.views, so its count of 5 must not
  // be tried against img, where 0xFFFFFFF0 would overrun.
  img.slot(4, 4, img.table({{2, ts}, {0, 0xFFFFFFFF}, {1, ext_ts}, {5, 0xFFFFFFF0}}));
  img.slot(12, 4, img.table({{2, v}, {0, 0}, {1, ext_v}, {5, 0xFFFFFFF0}}));

  CountingContext counting;
  counting.views = {{0, img}, {1, img}, {2, ext}};
  TrackW<C3Vector> t;
  std::size_t cursor = 0;
  // The member bytes and the image are separate arguments: the cursor runs over the 20-byte track,
  // while table offsets resolve against the whole img.
  ASSERT_TRUE(Block::_read_members(t, ByteView(img.data).first(20), cursor, img, counting.context()));
  EXPECT_EQ(cursor, 20u);
  // The timestamps entries are all resolved before the first values entry, and the empty entry 1
  // is asked for as well.
  EXPECT_EQ(counting.calls, (std::vector<std::size_t>{0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(t.timestamps, (std::vector<std::vector<u32>>{{10, 20}, {}, {70}, {}}));
  ASSERT_EQ(t.values.size(), 4u);
  EXPECT_EQ(t.values[2], (std::vector<C3Vector>{{1, 2, 3}}));
  EXPECT_TRUE(t.values[3].empty());
}

TEST(Tracks, WhenTheSourceIsNotAsked) {
  const Image img = routed_track(0xFFFF, {{0, 0}, {0, 0}}, {});
  struct Case {
    const char* what;
    u16 global_sequence;
    bool ctx;
    std::size_t calls;
  };
  const Case cases[] = {
      {"per-sequence, empty entries", 0xFFFF, true, 2},
      {"global sequence 0", 0, true, 0},
      {"per-sequence with an empty context", 0xFFFF, false, 0},
  };
  for (const auto& c : cases) {
    Image copy = img;
    copy.u16(2, c.global_sequence);
    CountingContext counting;
    TrackW<u8> t;
    std::size_t cursor = 0;
    ASSERT_TRUE(Block::_read_members(t, copy, cursor, copy, c.ctx ? counting.context() : OffsetReadContext{}));
    EXPECT_EQ(counting.calls.size(), c.calls) << c.what;
    EXPECT_EQ(t.timestamps.size(), 2u) << c.what;
  }
  // A global-sequence track reads every sequence from the image, whatever the context says.
  Image g(20);
  // Bytes 2 and 3 stay zero, which makes this global sequence 0. counting has no views, so 42 must
  // have come from the image.
  g.slot(4, 1, g.table({{1, g.add_values<u32>({42})}}));
  CountingContext counting;
  TrackW<u8> t;
  std::size_t cursor = 0;
  ASSERT_TRUE(Block::_read_members(t, g, cursor, g, counting.context()));
  EXPECT_TRUE(counting.calls.empty());
  EXPECT_EQ(t.timestamps, (std::vector<std::vector<u32>>{{42}}));
}

TEST(Tracks, TableBoundsAndElementSizes) {
  struct Case {
    const char* what;
    Image img;
    std::size_t size;  // of the image handed over
    const char* message;
  };
  // Two keys of 36 bytes at offset 100 end at 172. Global sequence 0 and the empty context below
  // keep the reads in the image.
  Image spline = routed_track(0, {}, {{2, 100}});
  spline.data.resize(172);
  Image at_end(20);
  // Two 8-byte entries at 20 end at 36. Both entries are zero, so the table itself is the one
  // thing that can overrun.
  at_end.slot(4, 2, 20);
  at_end.data.resize(36);
  const Case cases[] = {
      {"two spline keys ending at the end", spline, 172, "ok"},
      {"two spline keys one byte short", spline, 171,
       "offset member 'values': array [2 x 36 at 0x64] overruns the 171-byte buffer"},
      {"a table ending at the end", at_end, 36, "ok"},
      {"a table one entry too long", at_end, 35,
       "offset member 'timestamps': array [2 x 8 at 0x14] overruns the 35-byte buffer"},
  };
  for (const auto& c : cases) {
    const ByteView image(c.img.data.data(), c.size);
    TrackW<M2SplineKey<C3Vector>> t;
    std::size_t cursor = 0;
    const auto r = Block::_read_members(t, image, cursor, image, {});
    EXPECT_EQ(r ? std::string("ok") : r.error().message, c.message) << c.what;
  }
}

TEST(Tracks, FailureInAnExternalEntryReportsThatBuffer) {
  Image ext;
  ext.data.resize(20);
  // Entry 2 asks for 5 x 12 = 60 bytes at 0. That would fit in img, which is larger, so the 20 in
  // the message shows that the bound came from ext.
  Image img = routed_track(0xFFFF, {}, {{1, 0}, {1, 0}, {5, 0}, {1, 0}, {1, 0}});
  img.zeros(60);
  CountingContext counting;
  counting.views = {{0, img}, {1, img}, {2, ext}, {3, img}, {4, img}};
  TrackW<C3Vector> t;
  std::size_t cursor = 0;
  const auto r = Block::_read_members(t, img, cursor, img, counting.context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "offset member 'values': array [5 x 12 at 0x0] overruns the 20-byte buffer");
  // The outer vector already has its five elements when an entry fails, so the track is left
  // partly filled: entries 0 and 1 are read, the rest stay empty, and the source is not asked for
  // entries 3 and 4.
  ASSERT_EQ(t.values.size(), 5u);
  EXPECT_EQ(t.values[1].size(), 1u);
  EXPECT_TRUE(t.values[2].empty() && t.values[3].empty() && t.values[4].empty());
  EXPECT_EQ(counting.calls, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(Tracks, CountsAreReadAsStored) {
  // Three timestamp entries, two value entries; four timestamps, three values.
  Image img(20);
  img.slot(4, 3, img.table({{4, img.add_values<u32>({1, 2, 3, 4})}, {0, 0}, {0, 0}}));
  img.slot(12, 2, img.table({{3, img.add_values<u8>({1, 2, 3})}, {0, 0}}));
  TrackW<u8> t;
  std::size_t cursor = 0;
  ASSERT_TRUE(Block::_read_members(t, img, cursor, img, {}));
  EXPECT_EQ(t.timestamps.size(), 3u);
  EXPECT_EQ(t.timestamps[0].size(), 4u);
  EXPECT_EQ(t.values, (std::vector<std::vector<u8>>{{1, 2, 3}, {}}));
}

TEST(Tracks, PreWotlkTracksAreOneFlatTimeline) {
  Image img(28);
  img.u16(0, 2).u16(2, 0xFFFF);
  // Four u32 are two 8-byte ranges, {0, 1} and {2, 2}, and the slot counts ranges, not numbers.
  img.slot(4, 2, img.add_values<u32>({0, 1, 2, 2}));  // two ranges
  img.array<u32>(12, {0, 33, 66});
  img.slot(20, 2, img.add_values<float>({1, 2, 3, 4, 5, 6}));  // fewer values than timestamps
  CountingContext counting;
  TrackV<C3Vector> t;
  std::size_t cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::vanilla>>::_read_members(t, img, cursor, img, counting.context()));
  EXPECT_EQ(cursor, 28u);
  EXPECT_TRUE(counting.calls.empty());
  EXPECT_EQ(t.interpolation_type, 2);
  EXPECT_EQ(t.interpolation_ranges.size(), 2u);
  EXPECT_EQ(t.interpolation_ranges[1].minimum, 2u);
  EXPECT_EQ(t.timestamps, (std::vector<u32>{0, 33, 66}));
  EXPECT_EQ(t.values.size(), 2u);

  // The event's value-less track takes 20 bytes; its ranges and timestamps follow the flat rule.
  root::record::detail::M2Event<versions::vanilla> e;
  Image ev(44);
  // The event's track begins at 24, so its global sequence is at 26 and its timestamps slot at 36,
  // and 24 + 20 gives the 44 bytes. The identifier is little-endian: its low byte 0x24 is '$' and
  // its high byte 0x48 is 'H'.
  ev.u32(0, 0x48544424).u16(26, 0xFFFF);
  ev.array<u32>(36, {5, 6});
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::vanilla>>::_read_members(e, ev, cursor, ev, {}));
  EXPECT_EQ(cursor, 44u);
  EXPECT_EQ(e.identifier & 0xFF, u32('$'));
  EXPECT_EQ(e.identifier >> 24, u32('H'));
  EXPECT_EQ(e.enabled.timestamps, (std::vector<u32>{5, 6}));
}

TEST(Tracks, EntriesBeyondTheSequenceListReadFromTheImage) {
  using Seq = root::record::detail::M2Sequence<versions::wotlk>;
  const std::vector<Seq> sequences(1);  // flags 0: its data lives in the .anim buffer of {0, 0}
  std::map<SequenceKey, Buffer> buffers;
  Image anim;
  const u32 from_anim = anim.add_values<u32>({11});
  buffers[{0, 0}] = anim.data;
  Image img(20);
  img.u16(2, 0xFFFF);
  const u32 from_image = img.add_values<u32>({22});
  // The two offsets belong to different buffers: the first counts in anim, the second in img. The
  // list holds one sequence, so entry 1 has none to choose a buffer by and falls back to the
  // image.
  img.slot(4, 2, img.table({{1, from_anim}, {1, from_image}}));
  TrackW<u8> t;
  std::size_t cursor = 0;
  ASSERT_TRUE(Block::_read_members(t, img, cursor, img, model_read_context(sequences, img, buffers)));
  EXPECT_EQ(t.timestamps, (std::vector<std::vector<u32>>{{11}, {22}}));
}

TEST(Tracks, RecordListsFollowTheSourceWhenAskedTo) {
  // With per_sequence set, element i of a record list reads its payloads
  // (here a texture's name) from the view of sequence i.
  Image ext;
  const u32 name = ext.add_text("far.blp");
  Image img(0);
  const u32 textures = img.zeros(32);
  // Both textures, 16 bytes apart, store the same slot. ext has the text at that offset and img
  // has zero bytes there, so the name that comes back tells which buffer was used.
  img.slot(textures + 8, 7, name).slot(textures + 24, 7, name);
  CountingContext counting;
  counting.views = {{0, ext}, {1, img}};
  std::vector<root::record::M2Texture> out;
  ASSERT_TRUE(Block::_read_vector_block(out, M2ArrayRef{2, textures}, img, counting.context(), true, "textures"));
  EXPECT_EQ(out.at(0).filename, "far.blp");
  EXPECT_EQ(out.at(1).filename, "");  // the same slot, resolved in the image
  EXPECT_EQ(counting.calls, (std::vector<std::size_t>{0, 1}));
  counting.calls.clear();
  // With the flag off the context is ignored even though it is passed in, so both names resolve in
  // img.
  ASSERT_TRUE(Block::_read_vector_block(out, M2ArrayRef{2, textures}, img, counting.context(), false, "textures"));
  EXPECT_TRUE(counting.calls.empty());
  EXPECT_EQ(out.at(0).filename, "");
}
