// The canonical layout of the writer: the worked examples as byte images,
// per-sequence routing to external buffers, and the 32-bit slot range.
#include <gtest/gtest.h>

#include "formats/m2/m2_image.h"
#include "m2_bytes.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;
using ostrel::formats::common::C3Vector;

namespace {

namespace rd = root::record::detail;
template <class T>
using TrackW = rd::M2Track<T, versions::wotlk>;

// The expected image: zeros of `size` with the given values at their offsets.
Image expected(std::size_t size) { return Image(size); }

// A failed write is recorded as a non-fatal failure and yields an empty buffer. The caller can
// then still compare and print its own case without touching the missing result. The default
// context has no sink, so the payloads land in the returned image.
template <class T>
Buffer written(const T& block, const OffsetWriteContext& ctx = {}) {
  auto w = block.write(ctx);
  EXPECT_TRUE(w);
  return w ? *w : Buffer{};
}

}  // namespace

// The name is written even when empty, as a single NUL with count 1, which is why an otherwise
// empty root ends one byte past its payload start: 304 + 1 = 305. "abc" counts 4 with its NUL and
// ends at 336 + 4 = 340.
TEST(Writer, EmptyRootsOfEveryLayout) {
  struct Case {
    const char* what;
    Buffer image;
    Buffer golden;
  };
  root::M2Root<versions::wotlk> wotlk;
  root::M2Root<versions::legion> legion;
  // Bit 0x8 makes the combos slot part of the root, even with an empty list. Here the longer root
  // moves the name to 320, while the 3.3.5 and 4.3.4 images without the bit have it at 304.
  legion.global_flags = 0x8;
  legion.texture_combiner_combos = {};
  root::M2Root<versions::vanilla> vanilla;
  root::M2Root<versions::tbc> named;
  named.name = "abc";
  root::M2Root<versions::tbc> combos;
  combos.global_flags = 0x8;
  // The name takes one byte at 336, so the next payload goes to 352, and two u16 combos end the
  // image at 356. The slot itself is at 324.
  combos.texture_combiner_combos = {1, 2};
  // The copy still holds both combos in memory, but without the bit neither the slot nor the array
  // is written, and the image shrinks back to 337 bytes.
  root::M2Root<versions::tbc> clear = combos;
  clear.global_flags = 0;
  root::M2Root<versions::cata> no_flag_combos;
  no_flag_combos.texture_combiner_combos = {5};

  const Case cases[] = {
      {"3.3.5, name only", written(wotlk), expected(305).u32(0, 0x3032444D).u32(4, 264).slot(8, 1, 304).data},
      {"7.3.5 with combos slot", written(legion),
       expected(321).u32(0, 0x3032444D).u32(4, 274).slot(8, 1, 320).u32(16, 8).data},
      {"1.12.1", written(vanilla), expected(337).u32(0, 0x3032444D).u32(4, 256).slot(8, 1, 336).data},
      {"2.4.3 named abc", written(named),
       expected(340).u32(0, 0x3032444D).u32(4, 263).slot(8, 4, 336).u8(336, 'a').u8(337, 'b').u8(338, 'c').data},
      {"2.4.3 with combos", written(combos),
       expected(356).u32(0, 0x3032444D).u32(4, 263).slot(8, 1, 336).u32(16, 8).slot(324, 2, 352).u16(352, 1).u16(354, 2)
           .data},
      {"2.4.3 combos without the bit", written(clear),
       expected(337).u32(0, 0x3032444D).u32(4, 263).slot(8, 1, 336).data},
      {"4.3.4 combos without the bit", written(no_flag_combos),
       expected(305).u32(0, 0x3032444D).u32(4, 272).slot(8, 1, 304).data},
  };
  for (const auto& c : cases) EXPECT_EQ(c.image, c.golden) << c.what;
}

// The 2.4.3 bone is four bytes longer than the 1.12.1 one because of bone_name_crc at 364. That
// moves the tracks from 364 to 368 and the pivot from 448 to 452.
TEST(Writer, OneEmptyBoneBeforeWotlk) {
  root::M2Root<versions::vanilla> vanilla;
  vanilla.bones.resize(1);
  vanilla.bones[0].translation.interpolation_type = 1;
  vanilla.bones[0].pivot = {1, 2, 3};
  root::M2Root<versions::tbc> tbc;
  tbc.bones.resize(1);
  tbc.bones[0].translation.interpolation_type = 1;
  tbc.bones[0].bone_name_crc = 0x11223344;
  tbc.bones[0].pivot = {1, 2, 3};
  // Builds the bytes that both layouts share. The bone follows the one-byte name at 336, so it
  // starts at 352, and both images end right after the twelve-byte pivot because empty tracks add
  // no payload.
  auto bone = [](std::size_t size, std::size_t tracks, std::size_t pivot) {
    Image img = expected(size);
    // The total size doubles as the layout switch: 460 bytes selects version 256, anything else
    // 263.
    img.u32(0, 0x3032444D).u32(4, size == 460 ? 256 : 263).slot(8, 1, 336).slot(52, 1, 352);
    img.u32(352, 0xFFFFFFFF).u16(360, 0xFFFF);
    img.u16(tracks, 1);
    // A track of these layouts takes 28 bytes: two u16 and three eight-byte slots. The second u16
    // is 0xFFFF by default, in the untouched tracks too.
    for (std::size_t t = 0; t < 3; ++t) img.u16(tracks + 28 * t + 2, 0xFFFF);
    img.f32(pivot, 1).f32(pivot + 4, 2).f32(pivot + 8, 3);
    return img;
  };
  EXPECT_EQ(written(vanilla), bone(460, 364, 448).data);
  EXPECT_EQ(written(tbc), bone(464, 368, 452).u32(364, 0x11223344).data);
}

TEST(Writer, PayloadsAppendAtTheNext16ByteBoundary) {
  using Vanilla = M2OffsetBlock<root::M2Root<versions::vanilla>>;
  // A pre-3.3.5 track written when the payload is 100 bytes long.
  rd::M2Track<C3Vector, versions::vanilla> track;
  track.interpolation_ranges = {{0, 1}};
  track.timestamps = {0, 500};
  track.values = {{1, 2, 3}, {4, 5, 6}};
  // The same buffer is passed as block and as payload, so the track's inline bytes go to offset 0
  // while its arrays are appended after the existing 100 bytes.
  Buffer buf(100);
  std::size_t cursor = 0;
  ASSERT_TRUE(Vanilla::_write_members(track, buf, 0, cursor, buf, {}));
  // The cursor counts the inline bytes of the track and not the payload appended behind them.
  EXPECT_EQ(cursor, 28u);
  // From 100 the ranges go to 112 and take 8 bytes, the timestamps go to 128 and take 8, and the
  // values go to 144 and take 24, which gives 168. Leading zeros, such as the first timestamp,
  // need no entry because the image starts out zeroed.
  Image t = expected(168);
  t.u16(2, 0xFFFF).slot(4, 1, 112).slot(12, 2, 128).slot(20, 2, 144);
  t.u32(116, 1).u32(132, 500);
  for (int i = 0; i < 6; ++i) t.f32(144 + 4 * i, float(i + 1));
  EXPECT_EQ(buf, t.data);

  // Three attachments written when the payload is 330 bytes long: the block
  // at 336, then element by element their track payloads.
  std::vector<rd::M2Attachment<versions::vanilla>> attachments(3);
  for (u32 i = 0; i < 3; ++i) attachments[i].animate_attached.timestamps = {i + 7};
  Buffer a(330);
  cursor = 0;
  ASSERT_TRUE(Vanilla::_write_array_member(attachments, a, 0, cursor, a));
  // Three 48-byte records from 336 end at 480, already a multiple of 16. The single timestamps
  // then go to 480, 496 and 512, and the last one ends the image at 516. The track starts 20 bytes
  // into its record, with its timestamps slot 12 bytes further on.
  Image g = expected(516);
  g.slot(0, 3, 336);
  for (u32 i = 0; i < 3; ++i) {
    const std::size_t track = 336 + 48 * i + 20;
    g.u16(track + 2, 0xFFFF).slot(track + 12, 1, 480 + 16 * i).u32(480 + 16 * i, i + 7);
  }
  EXPECT_EQ(a, g.data);

  // Two events written when the payload is 1000 bytes long.
  std::vector<rd::M2Event<versions::wotlk>> events(2);
  events[0].enabled.timestamps = {{10}};
  Buffer e(1000);
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::wotlk>>::_write_event_block(events, e, 0, cursor, e, {}));
  // Two 36-byte events go to 1008 and end at 1080. The outer table with one slot follows at 1088,
  // and the timestamp it points to at 1104. The second event has no timestamps, so apart from its
  // 0xFFFF it stays zero.
  Image ev = expected(1108);
  ev.slot(0, 2, 1008).u16(1008 + 26, 0xFFFF).slot(1008 + 28, 1, 1088).slot(1088, 1, 1104).u32(1104, 10);
  ev.u16(1044 + 26, 0xFFFF);
  EXPECT_EQ(e, ev.data);

  // Each particle name gets its own aligned place, also when empty; an FBlock
  // writes its times, then its keys.
  rd::M2Particle<versions::wotlk> particle;
  Buffer p(512);
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::wotlk>>::_write_members(particle, p, 0, cursor, p, {}));
  EXPECT_EQ(cursor, 476u);
  // Both names are empty and take one NUL byte. The first is at 512, where the buffer ended, and
  // the second is aligned up from 513 to 528, so the size becomes 529.
  ASSERT_EQ(p.size(), 529u);
  EXPECT_EQ(slice(ByteView(p).subspan(24), 16), expected(16).slot(0, 1, 512).slot(8, 1, 528).data);
  root::record::FBlock<C3Vector> ramp;
  ramp.timestamps = {0, 1, 2};
  ramp.keys = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Buffer f(16);
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::wotlk>>::_write_members(ramp, f, 0, cursor, f, {}));
  // The two slots fill the first 16 bytes. Three u16 times go to 16 and end at 22, so the keys
  // start at 32 and their 36 bytes end at 68. The ones of the three unit vectors fall at 32, 48
  // and 64.
  Image fb = expected(68);
  fb.slot(0, 3, 16).slot(8, 3, 32).u16(18, 1).u16(20, 2).f32(32, 1).f32(48, 1).f32(64, 1);
  EXPECT_EQ(f, fb.data);
}

TEST(Writer, RecordBytesOfEachLayout) {
  // One record written alone into a block of its own size, as an array
  // element would be: the bytes whose width, place or sign differ by layout.
  const auto record = [](const auto& rec, std::size_t size, auto root) {
    using Block = M2OffsetBlock<decltype(root)>;
    // The root argument serves for its type alone, which selects the layout. The inline bytes must
    // fill the block exactly, so the cursor check catches a field that is missing or has the wrong
    // width. EXPECT is used because gtest's ASSERT macros need a function that returns void.
    Buffer buf(size);
    std::size_t cursor = 0;
    EXPECT_TRUE(Block::_write_members(rec, buf, 0, cursor, buf, {}));
    EXPECT_EQ(cursor, size);
    return buf;
  };
  // Both early layouts use the four bytes at 40 differently: 1.12.1 writes two u16 types, 4 and 1,
  // while 2.4.3 writes them as single bytes and puts the u16 colour index 11 behind them.
  rd::M2Particle<versions::vanilla> vanilla;
  vanilla.blending_type = 4;
  vanilla.emitter_type = 1;
  rd::M2Particle<versions::tbc> tbc;
  tbc.blending_type = 4;
  tbc.emitter_type = 1;
  tbc.particle_color_index = 11;
  rd::M2Particle<versions::wotlk> wotlk;
  wotlk.particle_type = 5;
  wotlk.head_or_tail = 2;
  rd::M2Particle<versions::cata> cata;
  // The scale pair takes the two bytes at 44 that hold particle_type and head_or_tail in 3.3.5.
  // The -1 shows up as 0xFF. The eight scroll values, two bytes apiece, account for the growth
  // from 476 to 492 bytes.
  cata.multi_tex_scale = {-1, 2};
  cata.multi_tex_scroll_mid = {{{1, 2}, {3, 4}}};
  cata.multi_tex_scroll_range = {{{5, 6}, {7, 8}}};
  // Two submeshes and one batch: the batches follow a 64- or 96-byte block.
  skin::detail::M2SkinProfile<versions::vanilla> view_vanilla;
  // The view is 44 bytes long, so the submeshes start at 48 in both layouts. Two of 32 bytes end
  // at 112 and two of 48 end at 144, where the batch slot must point.
  view_vanilla.submeshes.resize(2);
  view_vanilla.batches.resize(1);
  skin::detail::M2SkinProfile<versions::tbc> view_tbc;
  view_tbc.submeshes.resize(2);
  view_tbc.batches.resize(1);
  rd::M2Ribbon<versions::wotlk> ribbon;
  // Negative values make width and sign visible: -2 is written as the two bytes FE FF, and the
  // colour index -1 as a single FF in front of a zero byte.
  ribbon.priority_plane = -2;
  ribbon.ribbon_color_index = -1;

  struct Case {
    const char* what;
    Buffer image;
    std::size_t at;
    Buffer bytes;
  };
  // The number after each record call is the offset of the compared slice, so a row checks just
  // the named fields and not the whole record.
  const Case cases[] = {
      {"1.12.1 particle: u16 blending and emitter types", record(vanilla, 504, root::M2Root<versions::vanilla>{}), 40,
       test::to_bytes({4, 0, 1, 0})},
      {"2.4.3 particle: u8 types beside the colour index", record(tbc, 504, root::M2Root<versions::tbc>{}), 40,
       test::to_bytes({4, 1, 11, 0})},
      {"3.3.5 particle type and head or tail", record(wotlk, 476, root::M2Root<versions::wotlk>{}), 44,
       test::to_bytes({5, 2})},
      {"4.3.4 multi-texture scale", record(cata, 492, root::M2Root<versions::cata>{}), 44, test::to_bytes({0xFF, 2})},
      {"4.3.4 multi-texture scroll values", record(cata, 492, root::M2Root<versions::cata>{}), 476,
       test::to_bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0})},
      {"default light: a point light on no bone",
       record(rd::M2Light<versions::wotlk>{}, 156, root::M2Root<versions::wotlk>{}), 0,
       test::to_bytes({1, 0, 0xFF, 0xFF})},
      {"ribbon id", record(ribbon, 176, root::M2Root<versions::wotlk>{}), 0, test::to_bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"ribbon tail: signed priority and indices", record(ribbon, 176, root::M2Root<versions::wotlk>{}), 172,
       test::to_bytes({0xFE, 0xFF, 0xFF, 0})},
      {"1.12.1 view: 32-byte submeshes", record(view_vanilla, 44, root::M2Root<versions::vanilla>{}), 24,
       expected(16).slot(0, 2, 48).slot(8, 1, 112).data},
      {"2.4.3 view: 48-byte submeshes", record(view_tbc, 44, root::M2Root<versions::tbc>{}), 24,
       expected(16).slot(0, 2, 48).slot(8, 1, 144).data},
  };
  for (const auto& c : cases) {
    // Stops the test when an image is too short, because the subspan below would otherwise reach
    // past its end.
    ASSERT_GE(c.image.size(), c.at + c.bytes.size()) << c.what;
    EXPECT_EQ(slice(ByteView(c.image).subspan(c.at), c.bytes.size()), c.bytes) << c.what;
  }
}

TEST(Writer, TexturesAndCameras) {
  root::M2Root<versions::wotlk> r;
  r.textures.resize(2);
  r.textures[0].filename = "a";
  // The 16-byte texture records start at 320 and end at 352. "a" with its NUL takes two bytes
  // there, and the empty second name still gets a NUL at 368, so the image ends at 369. The
  // filename slot is 8 bytes into its record.
  Image img = expected(369);
  img.u32(0, 0x3032444D).u32(4, 264).slot(8, 1, 304).slot(80, 2, 320);
  img.slot(320 + 8, 2, 352).u8(352, 'a').slot(336 + 8, 1, 368);
  EXPECT_EQ(written(r), img.data);

  // A 3.3.5 camera keeps its fov as a float at 4; from 4.3.4 on the fov is a track at 96.
  root::M2Root<versions::wotlk> w;
  w.cameras.resize(1);
  w.cameras[0].fov = 1.5f;
  w.cameras[0].far_clip = 2.0f;
  root::M2Root<versions::cata> c;
  c.cameras.resize(1);
  c.cameras[0].far_clip = 2.0f;
  c.cameras[0].fov.interpolation_type = 3;
  const Buffer wi = written(w);
  const Buffer ci = written(c);
  // The camera starts at 320 and, with all its tracks empty, ends the image. Replacing the
  // four-byte float with a 20-byte track turns 100 bytes into 116 and moves far_clip from 8 to 4.
  ASSERT_EQ(wi.size(), 320u + 100u);
  ASSERT_EQ(ci.size(), 320u + 116u);
  EXPECT_EQ(slice(ByteView(wi).subspan(320), 12), expected(12).f32(4, 1.5f).f32(8, 2.0f).data);
  EXPECT_EQ(slice(ByteView(ci).subspan(320), 8), expected(8).f32(4, 2.0f).data);
  EXPECT_EQ(ci[320 + 96], std::byte{3});
}

TEST(Writer, SkeletonPartsSkinsAndPayloads) {
  detail::SkelSequences<versions::legion> sks1;
  sks1.global_loops.resize(1);
  sks1.sequences.resize(2);
  sks1.sequence_lookups = {0, 1, -1};
  Buffer s = written(sks1);
  // The inline part is 32 bytes long. One loop goes to 32, two 64-byte sequences go to 48 and end
  // at 176, and three two-byte lookups end at 182.
  ASSERT_EQ(s.size(), 182u);
  EXPECT_EQ(slice(s, 24), expected(24).slot(0, 1, 32).slot(8, 2, 48).slot(16, 3, 176).data);

  detail::SkelBones<versions::legion> skb1;
  skb1.bones.resize(1);
  skb1.bones[0].translation.timestamps = {{0, 10}};
  skb1.bones[0].translation.values = {{{1, 1, 1}, {2, 2, 2}}};
  // The 88-byte bone at 16 ends at 104. The timestamps follow as an outer table at 112 and an
  // array at 128, then the values as a table at 144 and an array at 160, ending at 184.
  Image unrouted = expected(184);
  unrouted.slot(0, 1, 16).u32(16, 0xFFFFFFFF).u16(24, 0xFFFF);
  unrouted.u16(16 + 18, 0xFFFF).slot(16 + 20, 1, 112).slot(16 + 28, 1, 144).u16(16 + 38, 0xFFFF).u16(16 + 58, 0xFFFF);
  unrouted.slot(112, 2, 128).u32(132, 10).slot(144, 2, 160);
  for (int i = 0; i < 6; ++i) unrouted.f32(160 + 4 * i, float(1 + i / 3));
  EXPECT_EQ(written(skb1), unrouted.data);
  // Routed: the tables stay in the image, the arrays go to the buffer.
  Buffer x;
  const OffsetWriteContext ctx{[&](std::size_t i) { return i == 0 ? &x : nullptr; }};
  Image routed = expected(136);
  // Everything up to the first outer table is the same as in the unrouted image. With the
  // timestamps gone from the image, the values table moves up from 144 to 128. Its slot then
  // overwrites the copied bytes there, which still hold the timestamps 0 and 10, so the slot calls
  // have to come after the copy.
  routed.data.assign(unrouted.data.begin(), unrouted.data.begin() + 136);
  routed.slot(16 + 28, 1, 128).slot(112, 2, 0).slot(128, 2, 16);
  EXPECT_EQ(written(skb1, ctx), routed.data);
  // The offsets in the routed tables count from the start of this buffer: the timestamps are at 0,
  // and the values are aligned from 8 up to 16 and end at 40.
  Image buffer = expected(40);
  buffer.u32(4, 10);
  for (int i = 0; i < 6; ++i) buffer.f32(16 + 4 * i, float(1 + i / 3));
  EXPECT_EQ(x, buffer.data);

  skin::detail::Skin<versions::wotlk> wotlk;
  wotlk.profile.vertices = {0, 1, 2};
  wotlk.profile.indices = {0, 1, 2, 2, 1, 0};
  wotlk.profile.shadow_batches.resize(2);  // not stored in this layout
  // The magic and the 44-byte profile take 48 bytes. The three vertices end at 54, so the indices
  // go to 64 and end at 76. The two shadow batches leave no trace in the size.
  Image w = expected(76);
  w.u32(0, 0x4E494B53).slot(4, 3, 48).slot(12, 6, 64).u16(50, 1).u16(52, 2);
  w.u16(66, 1).u16(68, 2).u16(70, 2).u16(72, 1);
  EXPECT_EQ(written(wotlk), w.data);
  skin::detail::Skin<versions::cata> cata;
  // The magic is written as it stands in the struct and not forced to a constant. The first
  // payload starts at 64 here instead of 48, because the inline part of this layout is longer.
  cata.magic = 0x12345678;
  cata.profile.indices = {7};
  EXPECT_EQ(written(cata), expected(66).u32(0, 0x12345678).slot(12, 1, 64).u16(64, 7).data);

  chunked::record::PabcData pabc;
  pabc.replacement_parent_sequence_lookups = {1, 2, 3};
  EXPECT_EQ(written(pabc), expected(22).slot(0, 3, 16).u16(16, 1).u16(18, 2).u16(20, 3).data);
  // Default parts show which members cost payload. Empty arrays leave zero slots and add nothing,
  // while the empty name of the header still takes its NUL at 16, hence 17 bytes.
  EXPECT_EQ(written(chunked::record::Exp2Data{}), expected(8).data);
  EXPECT_EQ(written(detail::SkelHeader<versions::legion>{}), expected(17).u32(0, 0x100).slot(4, 1, 16).data);
  EXPECT_EQ(written(detail::SkelBones<versions::legion>{}), expected(16).data);
  EXPECT_EQ(written(detail::SkelSequences<versions::legion>{}), expected(32).data);
}

TEST(Writer, RoutedArraysAlignWithinTheirOwnBuffer) {
  // One C3Vector, then three bytes, then a timestamp, all routed to one buffer.
  TrackW<C3Vector> a;
  // An outer list with one empty inner list differs from an empty outer list: it has a table
  // entry, so the sink is asked for index 0 although there is nothing to store.
  a.timestamps = {{}};
  a.values = {{{1, 2, 3}}};
  TrackW<u8> b;
  b.timestamps = {{}};
  b.values = {{1, 2, 3}};
  TrackW<u8> c;
  c.timestamps = {{5}};
  c.values = {{}};
  Buffer x;
  std::vector<std::size_t> calls;
  const OffsetWriteContext ctx{[&](std::size_t i) {
    calls.push_back(i);
    return &x;
  }};
  // Room for the inline part of three 20-byte tracks. The shared cursor places them one behind the
  // other, while their tables are appended to the same image.
  Buffer image(60);
  std::size_t cursor = 0;
  using Block = M2OffsetBlock<root::M2Root<versions::wotlk>>;
  ASSERT_TRUE(Block::_write_members(a, image, 0, cursor, image, ctx));
  ASSERT_TRUE(Block::_write_members(b, image, 0, cursor, image, ctx));
  ASSERT_TRUE(Block::_write_members(c, image, 0, cursor, image, ctx));
  // The vector fills 0 to 12, the three bytes go to 16 and end at 19, and the timestamp goes to 32
  // and ends at 36. The empty arrays in between add neither bytes nor padding.
  EXPECT_EQ(x, expected(36).f32(0, 1).f32(4, 2).f32(8, 3).u8(16, 1).u8(17, 2).u8(18, 3).u32(32, 5).data);
  EXPECT_EQ(calls.size(), 6u);  // every index of every table, empty arrays included

  // The sink is never asked for a global-sequence track or an empty outer list.
  calls.clear();
  TrackW<float> global;
  // Two filled sequences would bring four calls on an ordinary track, so the empty list below is
  // due to the global sequence and not to a lack of data.
  global.global_sequence = 0;
  global.timestamps = {{1}, {2}};
  global.values = {{1}, {2}};
  TrackW<float> empty;
  cursor = 0;
  ASSERT_TRUE(Block::_write_members(global, image, 0, cursor, image, ctx));
  ASSERT_TRUE(Block::_write_members(empty, image, 0, cursor, image, ctx));
  EXPECT_TRUE(calls.empty());
}

TEST(Writer, LossyMembersAreNotStored) {
  // The pre-3.3.5 ribbon has no tail, the 3.3.5 skin no shadow batches.
  root::M2Root<versions::vanilla> plain;
  // The comparison needs a ribbon in both roots. Two whole images are compared, so a stray byte
  // from the extra members would show anywhere in the file.
  plain.ribbon_emitters.resize(1);
  root::M2Root<versions::vanilla> tail = plain;
  tail.ribbon_emitters[0].priority_plane = 5;
  tail.ribbon_emitters[0].ribbon_color_index = -1;
  EXPECT_EQ(written(tail), written(plain));
  // A name with a NUL inside is written whole and reads back cut.
  detail::SkelHeader<versions::legion> h;
  // The explicit length keeps the bytes behind the NUL, since a string built from the literal
  // alone would stop at "ab". The image holds 16 inline bytes, the five characters and a closing
  // NUL, 22 in all. Reading stops at the first NUL and returns "ab".
  h.name = std::string("ab\0cd", 5);
  const Buffer bytes = written(h);
  EXPECT_EQ(bytes.size(), 22u);
  detail::SkelHeader<versions::legion> back;
  ASSERT_TRUE(back.read(bytes));
  EXPECT_EQ(back.name, "ab");
}

// The limit is tested on both sides: 0xFFFFFFFF is accepted for count and offset alike, and
// 0x100000000 is refused for either one. The messages give the count in decimal and the offset in
// hex.
TEST(Writer, SlotsMustFit32Bits) {
  Buffer buf(8);
  struct Case {
    std::size_t count, offset;
    const char* message;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, nullptr},
      {0x100000000ull, 0, "offset member 'values': count 4294967296 does not fit a 32-bit M2Array slot"},
      {1, 0x100000000ull, "offset member 'values': offset 0x100000000 does not fit a 32-bit M2Array slot"},
  };
  for (const auto& c : cases) {
    const auto r = detail::store_slot(buf, 0, c.count, c.offset, "values");
    // A null message marks the case that must succeed. The others must fail before error() is
    // read, which is why that branch asserts first.
    if (!c.message) {
      EXPECT_TRUE(r);
      EXPECT_EQ(buf, expected(8).slot(0, 0xFFFFFFFF, 0xFFFFFFFF).data);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
      EXPECT_EQ(r.error().message, c.message);
    }
  }
}
