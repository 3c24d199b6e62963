// The offset-image primitives: the inclusive bounds rule, the exact detail
// texts, string cuts, and what a failure leaves behind.
#include <gtest/gtest.h>

#include "formats/m2/m2_image.h"
#include "m2_bytes.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;
using ostrel::formats::common::C3Vector;

namespace {

using Block = M2OffsetBlock<chunked::record::PabcData>;
using root::record::M2Texture;
using BoneW = root::record::detail::M2CompBone<versions::wotlk>;

// Folds both outcomes into one string, so a table row can state success and the exact failure text
// in the same column.
std::string message_of(const Expected<>& r) { return r ? std::string("ok") : r.error().message; }

// A record whose last row is present only when `a` is odd.
struct Probe {
  // In the image this record has a at 0, b at 4, c at 6, an eight-byte count-and-offset slot for d
  // at 8, and e at 16 when present. The table below fixes these offsets, not the C++ layout of the
  // struct.
  u32 a = 0;
  u16 b = 0;
  u16 c = 0;
  std::vector<u16> d;
  u32 e = 0;
};

}  // namespace

template <>
struct ostrel::formats::m2::MemberTable<Probe> {
  using R = Probe;
  // Row order is the order in the image. The predicate looks at the record itself, so `a` has to
  // be read before the row of `e` is reached.
  static constexpr auto members = make_table<R>(
      OSTREL_M2_F(a), OSTREL_M2_F(b), OSTREL_M2_F(c), OSTREL_M2_F(d),
      OSTREL_M2_F(e).when([](const Probe& p) { return (p.a & 1) != 0; }));
};

// The layout check behind every member-wise table: names, order, offsets
// and the size without conditional rows must all agree.
TEST(Primitives, LayoutCheckCatchesMovedRows) {
  // 4 + 2 + 2 + 8 gives 16. The conditional `e` is listed at 16 but adds nothing to the size.
  static_assert(matches_layout<Probe>(16, {{"a", 0}, {"b", 4}, {"c", 6}, {"d", 8}, {"e", 16}}));
  // b and c are both two bytes wide, so swapping them keeps the size at 16; the names at each
  // offset give it away.
  static_assert(!matches_layout<Probe>(16, {{"a", 0}, {"c", 4}, {"b", 6}, {"d", 8}, {"e", 16}}), "swapped");
  static_assert(!matches_layout<Probe>(16, {{"a", 0}, {"b", 4}, {"c", 8}, {"d", 8}, {"e", 16}}), "moved");
  // Leaving out `e` does not change the size either, so the check has to compare the number of
  // rows.
  static_assert(!matches_layout<Probe>(16, {{"a", 0}, {"b", 4}, {"c", 6}, {"d", 8}}), "row left out");
  static_assert(!matches_layout<Probe>(16, {{"a", 0}, {"b", 4}, {"c", 6}, {"d", 8}, {"e", 16}, {"f", 20}}),
                "row not in the table");
  static_assert(!matches_layout<Probe>(20, {{"a", 0}, {"b", 4}, {"c", 6}, {"d", 8}, {"e", 16}}), "size");
  static_assert(!matches_layout<Probe>(16, {{"a", 0}, {"x", 4}, {"c", 6}, {"d", 8}, {"e", 16}}), "renamed");
  // The checks above run at compile time, so a mismatch stops the build and nothing is left to do
  // at run time.
  SUCCEED();
}

TEST(Primitives, BoundsAreInclusiveAtTheEndOfTheView) {
  const Buffer zeros(16);
  struct Case {
    const char* what;
    std::size_t block, cursor;
    char kind;  // 's' slot, 'b' u8, 'w' u32
    const char* result;
  };
  // A read fits when cursor plus width is at most the length of the view: 0 + 8 fits in 8 but not
  // in 7, and 4 + 1 fits in 5 while 5 + 1 does not. In the last row the cursor is already past the
  // view; a remaining length taken as 4 - 9 would wrap to a huge unsigned number and let the slot
  // through.
  const Case cases[] = {
      {"slot ending at the end", 8, 0, 's', "ok"},
      {"slot one byte short", 7, 0, 's', "offset member 'x': M2Array slot overruns the image"},
      {"u8 at the last byte", 5, 4, 'b', "ok"},
      {"u8 at the end", 5, 5, 'b', "offset member 'x': 1-byte value at image offset 0x5 overruns the image"},
      {"u32 past the end", 0x12, 0x10, 'w', "offset member 'x': 4-byte value at image offset 0x10 overruns the image"},
      {"cursor beyond the view", 4, 9, 's', "offset member 'x': M2Array slot overruns the image"},
  };
  for (const auto& c : cases) {
    const ByteView block(zeros.data(), c.block);
    std::size_t cursor = c.cursor;
    M2ArrayRef slot;
    u8 b = 0;
    u32 w = 0;
    const Expected<> r = c.kind == 's'   ? Block::_read_array_ref(slot, block, cursor, "x")
                         : c.kind == 'b' ? Block::_read_scalar(b, block, cursor, "x")
                                         : Block::_read_scalar(w, block, cursor, "x");
    EXPECT_EQ(message_of(r), c.result) << c.what;
    if (!r) {
      EXPECT_EQ(r.error().code, ErrorCode::OffsetOutOfBounds);
      EXPECT_EQ(r.error().native_error, 0u);
      EXPECT_EQ(cursor, c.cursor) << c.what;  // a slot or scalar that does not fit moves nothing
    }
  }
}

TEST(Primitives, ListAndStringPayloads) {
  // A slot {count, offset} at 0, then payload bytes a, b, c, 0, ...
  struct Case {
    const char* what;
    u32 count, offset;
    std::size_t image;
    char kind;  // 'f' flat u16 list, 'r' texture records, 't' string
    const char* result;
    std::size_t elements;
  };
  // 8 + 3 * 2 = 14 is the shortest image that holds three u16, and 8 + 16 = 24 the shortest for
  // one texture record. The string's count of 4 includes its terminator, so three characters
  // remain. With count 0 the offset is not tested, even at 0xFFFFFFFF.
  const Case cases[] = {
      {"flat list ending at the end", 3, 8, 14, 'f', "ok", 3},
      {"flat list one byte short", 3, 8, 13, 'f',
       "offset member 'x': array [3 x 2 at 0x8] overruns the 13-byte buffer", 0},
      {"count 0, offset far away", 0, 0xFFFFFFFF, 8, 'f', "ok", 0},
      {"count 0 string", 0, 0xFFFFFFFF, 8, 't', "ok", 0},
      {"count 0 records", 0, 0xFFFFFFFF, 8, 'r', "ok", 0},
      {"string ending at the end", 4, 8, 12, 't', "ok", 3},
      {"string one byte short", 4, 8, 11, 't', "offset member 'x': string [4 at 0x8] overruns the 11-byte buffer", 0},
      {"records one byte short", 1, 8, 23, 'r', "offset member 'x': array [1 x 16 at 0x8] overruns the 23-byte buffer",
       0},
  };
  for (const auto& c : cases) {
    Image img(8);
    img.slot(0, c.count, c.offset);
    img.u8(8, 'a').u8(9, 'b').u8(10, 'c').u8(11, 0);
    // Taking the larger size keeps the backing bytes at least as long as the view made below. The
    // reader tests against the length of the view, not of the buffer.
    img.data.resize(std::max<std::size_t>(img.size(), c.image));
    const ByteView image(img.data.data(), c.image);
    std::size_t cursor = 0;
    // The outputs start out filled, so a result of 0 elements proves they were emptied rather than
    // never touched.
    std::vector<u16> flat{9};
    std::vector<M2Texture> records(2);
    std::string text = "old";
    // The image is passed twice, first as the block that holds the slot at the cursor, then as the
    // buffer its offset points into.
    const Expected<> r =
        c.kind == 'f'   ? Block::_read_array_member(flat, image, cursor, image, {}, false, "x")
        : c.kind == 'r' ? Block::_read_array_member(records, image, cursor, image, {}, false, "x")
                        : Block::_read_string_member(text, image, cursor, image, "x");
    EXPECT_EQ(message_of(r), c.result) << c.what;
    EXPECT_EQ(cursor, 8u) << c.what;  // past the slot, also after a payload failure
    const std::size_t n = c.kind == 'f' ? flat.size() : c.kind == 'r' ? records.size() : text.size();
    EXPECT_EQ(n, c.elements) << c.what;  // emptied before the bounds test
  }
}

TEST(Primitives, AnEmptyPayloadBufferEmptiesListsButFailsStrings) {
  Image header(8);
  header.slot(0, 3, 0);
  const ByteView none;
  std::size_t cursor = 0;
  std::vector<u16> flat{1};
  EXPECT_TRUE(Block::_read_array_member(flat, header, cursor, none, {}, false, "x"));
  EXPECT_TRUE(flat.empty());
  std::vector<M2Texture> records(1);
  EXPECT_TRUE(Block::_read_vector_block(records, M2ArrayRef{3, 0}, none, {}, false, "x"));
  EXPECT_TRUE(records.empty());
  std::string text;
  // The list read moved the cursor to 8, the end of the header, where no further slot fits.
  cursor = 0;
  EXPECT_EQ(message_of(Block::_read_string_member(text, header, cursor, none, "x")),
            "offset member 'x': string [3 at 0x0] overruns the 0-byte buffer");
}

TEST(Primitives, StringsAreCutAtTheFirstNul) {
  struct Case {
    // The length is given explicitly where a NUL is part of the bytes; a view built from the
    // literal alone would end before it.
    std::string_view bytes;
    const char* text;
  };
  // The third row stores a count of 3 and reads back one character, since the b lies behind the
  // NUL. The second has no NUL and keeps its three characters.
  const Case cases[] = {{{"abc\0", 4}, "abc"}, {"abc", "abc"}, {{"a\0b", 3}, "a"}, {{"\0", 1}, ""}};
  for (const auto& c : cases) {
    Image img(8);
    img.slot(0, static_cast<u32>(c.bytes.size()), img.add_text(c.bytes));
    std::string text = "old";
    std::size_t cursor = 0;
    ASSERT_TRUE(Block::_read_string_member(text, img, cursor, img, "x"));
    EXPECT_EQ(text, c.text);
  }
}

TEST(Primitives, DetailTextsName) {
  // The innermost member only, sizes in decimal, offsets in lower-case hex.
  struct Case {
    const char* what;
    Buffer image;
    ClientVersion era;
    const char* message;
  };
  auto with = [](std::size_t header, std::size_t size, auto patch) {
    Image img(header);
    img.data.resize(size);
    patch(img);
    return img.data;
  };
  // The sums behind two rows: two lights of 212 bytes at 0x1f00 end at 7936 + 424 = 8360, past
  // 8192, and a five-byte name at 0x130 ends at 309, past 306.
  const Case cases[] = {
      {"an empty image", {}, versions::wotlk, "offset member 'magic': 4-byte value at image offset 0x0 overruns the image"},
      {"a lookup past the end", with(304, 8000, [](Image& i) { i.slot(120, 10, 0x1f40); }), versions::wotlk,
       "offset member 'bone_lookup_table': array [10 x 2 at 0x1f40] overruns the 8000-byte buffer"},
      {"records past the end", with(324, 8192, [](Image& i) { i.slot(284, 2, 0x1f00); }), versions::vanilla,
       "offset member 'lights': array [2 x 212 at 0x1f00] overruns the 8192-byte buffer"},
      {"emitters past the end", with(324, 4096, [](Image& i) { i.slot(316, 3, 0x1000); }), versions::tbc,
       "offset member 'particle_emitters': array [3 x 504 at 0x1000] overruns the 4096-byte buffer"},
      {"a name past the end", with(304, 306, [](Image& i) { i.slot(8, 5, 0x130); }), versions::legion,
       "offset member 'name': string [5 at 0x130] overruns the 306-byte buffer"},
      {"values of a track inside a bone",
       with(324, 8000,
            [](Image& i) {
              // The bones slot at 52 names one record at 352. Its first track starts 12 bytes in
              // and keeps the slot of its values 20 bytes further on, at 384. The message then
              // names values, not bones.
              i.slot(52, 1, 352);
              i.slot(352 + 12 + 20, 3, 0x1f40);
            }),
       versions::vanilla, "offset member 'values': array [3 x 12 at 0x1f40] overruns the 8000-byte buffer"},
  };
  for (const auto& c : cases) {
    Expected<> r;
    if (c.era == versions::vanilla) r = root::M2Root<versions::vanilla>{}.read(c.image);
    if (c.era == versions::tbc) r = root::M2Root<versions::tbc>{}.read(c.image);
    if (c.era == versions::wotlk) r = root::M2Root<versions::wotlk>{}.read(c.image);
    if (c.era == versions::legion) r = root::M2Root<versions::legion>{}.read(c.image);
    EXPECT_EQ(message_of(r), c.message) << c.what;
  }
  // The scalar detail prints the cursor within the block: here a light's window.
  root::record::detail::M2Light<versions::wotlk> light;
  // The position starts at 4 and needs 12 bytes, so it would end at 16 in a window of 10.
  const Buffer window(10);
  std::size_t cursor = 0;
  EXPECT_EQ(message_of(Block::_read_members(light, window, cursor, window, {})),
            "offset member 'position': 12-byte value at image offset 0x4 overruns the image");
  // The members before the failing one stay consumed: the cursor stops at the failing member
  // instead of going back to 0.
  EXPECT_EQ(cursor, 4u);
}

TEST(Primitives, FailureInTheThirdOfFiveRecords) {
  Image img(0);
  const u32 bones = img.zeros(5 * 88);
  for (u32 i = 0; i < 5; ++i) img.u32(bones + 88 * i, 10 + i).u16(bones + 88 * i + 18, 0);
  // Bone 2: translation timestamps read, its values run past the image.
  const u32 ts = img.add_values<u32>({1, 2});
  img.slot(bones + 2 * 88 + 20, 1, img.table({{2, ts}}));
  img.slot(bones + 2 * 88 + 28, 1, img.table({{2, 0xFFFFFF00}}));
  std::vector<BoneW> out;
  auto r = Block::_read_vector_block(out, M2ArrayRef{5, bones}, img, {}, false, "bones");
  // rfind with position 0 tests for a prefix. The rest of the text is left out because the buffer
  // length in it depends on how the image was laid out.
  EXPECT_EQ(r.error().message.rfind("offset member 'values': array [2 x 12 at 0xffffff00]", 0), 0u);
  // The list gets its full length before the records are read, so a failure in the third still
  // leaves five.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].key_bone_id, 10);
  EXPECT_EQ(out[1].key_bone_id, 11);
  EXPECT_EQ(out[2].key_bone_id, 12);
  EXPECT_EQ(out[2].translation.timestamps, (std::vector<std::vector<u32>>{{1, 2}}));
  // The outer list has its one sequence; the inner list was left empty when its bounds test
  // failed.
  EXPECT_EQ(out[2].translation.values, (std::vector<std::vector<C3Vector>>{{}}));
  // The image holds the ids 13 and 14 here, yet the records behind the failure keep their
  // defaults.
  EXPECT_EQ(out[3], BoneW{});
  EXPECT_EQ(out[4], BoneW{});
}

TEST(Primitives, MembersAfterAFailureKeepTheirValues) {
  // A colour whose alpha values overrun: color is read, alpha holds its
  // timestamps and no values.
  Image img(56);
  // A track of this era takes 28 bytes, with the slot of its timestamps at 12 and that of its
  // values at 20. The second track, alpha, therefore starts at 28.
  img.slot(4, 0, 0).slot(12, 1, img.add_values<u32>({5})).slot(20, 1, img.zeros(12));
  img.slot(28 + 12, 1, img.add_values<u32>({6})).slot(28 + 20, 4, 0xFFFFFFF0);
  root::record::detail::M2Color<versions::vanilla> color;
  color.alpha.values = {{1}};
  std::size_t cursor = 0;
  // The record's own window is the first 56 bytes, while slot offsets count from the start of the
  // whole image, whose size the message prints.
  EXPECT_EQ(Block::_read_members(color, ByteView(img.data).first(56), cursor, img, {}).error().message,
            fmt::format("offset member 'values': array [4 x 2 at 0xfffffff0] overruns the {}-byte buffer", img.size()));
  EXPECT_EQ(color.color.timestamps, std::vector<u32>{5});
  EXPECT_EQ(color.color.values.size(), 1u);
  EXPECT_EQ(color.alpha.timestamps, std::vector<u32>{6});
  EXPECT_TRUE(color.alpha.values.empty());

  // An emitter whose alpha ramp keys overrun: the ramp keeps its timestamps,
  // every later member what it held.
  Image p(476);
  p.slot(260, 1, p.add_values<u16>({1})).slot(268, 1, p.zeros(12));
  // The two keys take 4 bytes, and 0xFFFFFFFE + 4 would wrap to 2 in 32 bits and seem to fit, so
  // the end must not be computed in 32 bits.
  p.slot(276, 2, p.add_values<u16>({1, 2})).slot(284, 2, 0xFFFFFFFE);
  root::record::detail::M2Particle<versions::wotlk> particle;
  particle.scale_track.timestamps = {9};
  particle.scale_vary = {3, 4};
  particle.tail_length = 5;
  cursor = 0;
  EXPECT_EQ(Block::_read_members(particle, ByteView(p.data).first(476), cursor, p, {}).error().message,
            fmt::format("offset member 'keys': array [2 x 2 at 0xfffffffe] overruns the {}-byte buffer", p.size()));
  EXPECT_EQ(particle.color_track.keys.size(), 1u);
  EXPECT_EQ(particle.alpha_track.timestamps, (std::vector<u16>{1, 2}));
  EXPECT_TRUE(particle.alpha_track.keys.empty());
  EXPECT_EQ(particle.scale_track.timestamps, std::vector<u16>{9});
  EXPECT_EQ(particle.scale_vary, (formats::common::C2Vector{3, 4}));
  EXPECT_EQ(particle.tail_length, 5);
}

TEST(Primitives, ReadingIntoAnExistingRoot) {
  Image img(304);
  img.u32(0, 0x3032444D).u32(4, 264);
  root::M2Root<versions::wotlk> r;
  r.texture_combiner_combos = {7, 8};
  r.name = "old";
  // The member walk leaves what the image does not reach (combos without bit 0x8) ...
  std::size_t cursor = 0;
  ASSERT_TRUE(r._read_members(r, img, cursor, img, {}));
  // With bit 0x8 set the walk would take one more slot and end at 312.
  EXPECT_EQ(cursor, 304u);
  EXPECT_EQ(r.texture_combiner_combos, (std::vector<u16>{7, 8}));
  EXPECT_TRUE(r.name.empty());
  // ... while read() replaces the whole root on success and nothing on failure.
  const root::M2Root<versions::wotlk> before = r;
  // The slice is one byte shorter than the header, and the copy taken above shows that the failed
  // read changed nothing in the root.
  EXPECT_FALSE(r.read(slice(img, 303)));
  EXPECT_EQ(r, before);
  ASSERT_TRUE(r.read(img));
  EXPECT_TRUE(r.texture_combiner_combos.empty());
}
