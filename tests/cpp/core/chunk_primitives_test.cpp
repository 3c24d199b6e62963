/*
 * Tests the helpers beneath the chunk engine one by one: ids and error text, typed payload reads,
 * appending of records, chunk framing, the layout of common records, and string blocks. Most cases
 * build a small buffer, run one helper and compare exact bytes, values or messages. Several
 * failure cases also check that the target keeps what it held before.
 */
#include <gtest/gtest.h>

#include "core/chunk.h"
#include "core/common_records.h"
#include "core/string_block.h"
#include "support/bytes.h"

using namespace ostrel;
using namespace ostrel::formats;
using ostrel::test::Bytes;

TEST(ChunkError, PrintsIdsInReadingOrder) {
  u32 mver = fourcc("MVER");
  // fourcc puts the first character in the highest byte and fourcc_forward in the lowest: 'M' is
  // 0x4D, which leads this value and ends the next one.
  EXPECT_EQ(mver, 0x4D564552u);
  EXPECT_EQ(fourcc_forward("MD21"), 0x3132444Du);
  EXPECT_EQ(detail::fourcc_text(mver), "MVER");

  struct Case {
    u32 id;
    // Tells how to turn the id back into text. The same BIDA id prints as BIDA when taken as
    // forward and as ADIB when taken as reversed, so a caller must pass the order its ids were
    // made with.
    FourCCEndian endian;
    std::size_t offset;
    std::string want;
  } cases[] = {
      {mver, FourCCEndian::Reversed, 0, "chunk MVER at offset 0x0: x"},
      {mver, FourCCEndian::Reversed, 255, "chunk MVER at offset 0xff: x"},
      {fourcc_forward("BIDA"), FourCCEndian::Forward, 12, "chunk BIDA at offset 0xc: x"},
      {fourcc_forward("BIDA"), FourCCEndian::Reversed, 12, "chunk ADIB at offset 0xc: x"},
      // Non-printable id bytes stay valid UTF-8 in messages.
      {0x00FF4101, FourCCEndian::Reversed, 1, "chunk \\x00\\xffA\\x01 at offset 0x1: x"},
  };
  for (const auto& c : cases) {
    Error e = detail::chunk_error(ErrorCode::ChunkTruncated, c.id, c.offset, "x", c.endian);
    EXPECT_EQ(e.message, c.want);
    EXPECT_EQ(e.code, ErrorCode::ChunkTruncated);
    EXPECT_EQ(e.native_error, 0u);
  }
}

TEST(ReadValue, ScalarsAndRecordVectors) {
  // A value no payload here contains, to show that the failed read leaves the target alone.
  u32 v = 99;
  auto three = test::to_bytes({1, 2, 3});
  auto r = detail::read_value(v, three, fourcc("MVER"), 12, FourCCEndian::Reversed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(r.error().message, "chunk MVER at offset 0xc: size 3 != expected 4");
  EXPECT_EQ(v, 99u);
  ASSERT_TRUE(detail::read_value(v, Bytes().u32(18), fourcc("MVER"), 0, FourCCEndian::Reversed));
  EXPECT_EQ(v, 18u);

  std::vector<common::SMMapObjDef> defs(3);
  Bytes odd;
  // Two 64-byte records and 2 bytes over.
  odd.zeros(130);
  r = detail::read_value(defs, odd, fourcc("MODF"), 0, FourCCEndian::Reversed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "chunk MODF at offset 0x0: size 130 is not a multiple of the 64-byte element");
  EXPECT_EQ(defs.size(), 3u);

  Bytes two;
  // The 56 zeros put the four u16 values in the last 8 bytes of the first record, with flags at
  // byte 56 and scale at byte 62. The other 64 zeros are the second record.
  two.zeros(56).u16(0x10).u16(2).u16(3).u16(2048).zeros(64);
  ASSERT_TRUE(detail::read_value(defs, two, fourcc("MODF"), 0, FourCCEndian::Reversed));
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].flags, 0x10);  // unnamed bits survive
  EXPECT_EQ(defs[0].scale, 2048);

  // An empty payload is a valid list of no records, and it replaces the two held from the read
  // before.
  ASSERT_TRUE(detail::read_value(defs, std::span<const std::byte>{}, fourcc("MODF"), 0, FourCCEndian::Reversed));
  EXPECT_TRUE(defs.empty());

  std::vector<common::SMDoodadDef> dd;
  Bytes d72;
  // Two 36-byte records; the value at byte 36 is the first field of the second one.
  d72.zeros(36).u32(77).zeros(32);
  ASSERT_TRUE(detail::read_value(dd, d72, fourcc("MDDF"), 0, FourCCEndian::Reversed));
  ASSERT_EQ(dd.size(), 2u);
  EXPECT_EQ(dd[1].name_id, 77u);
}

// Payloads sit at any offset of the file; records copy the same from an
// address aligned for them and from one that is not.
TEST(ReadValue, RecordsAtAnyPayloadAlignment) {
  Bytes file;
  // This byte pushes the records off alignment in the source buffer; subspan(1) below drops it
  // again, so only skew decides where the payload starts.
  file.u8(0xEE);
  for (u32 i = 0; i < 5; ++i) file.u32(1000 + i).f32(0.5f * i).f32(2.0f).f32(-1.0f);
  for (std::size_t skew : {0, 1, 2, 3}) {
    Bytes shifted;
    shifted.zeros(skew).bytes(std::span(file.data).subspan(1));
    const auto payload = std::span<const std::byte>(shifted.data).subspan(skew);
    // Holds more records than the payload has, so a read that appended or kept the old tail would
    // give the wrong size.
    std::vector<common::C4Plane> planes(7);
    ASSERT_TRUE(detail::read_value(planes, payload, fourcc("MCVP"), 0, FourCCEndian::Reversed)) << skew;
    ASSERT_EQ(planes.size(), 5u) << skew;
    for (u32 i = 0; i < 5; ++i) {
      u32 first;
      // The first word was written as an integer, so its bits are copied out instead of being read
      // as a float.
      std::memcpy(&first, &planes[i], 4);
      EXPECT_EQ(first, 1000 + i) << skew;
      EXPECT_EQ(planes[i].distance, -1.0f) << skew;
    }
  }
}

// Runs large enough to be faulted in ahead grow the vector themselves: what
// it held stays, and the run follows it, from aligned and unaligned bytes.
TEST(AppendRecords, LargeRunsFollowWhatWasThere) {
  // Counted in 4-byte values, so the run ends just above prefault_bytes whatever its value.
  const std::size_t large = prefault_bytes / 4 + 3;
  struct Case {
    // Skew shifts the source by that many bytes. The case with 7 values is the small run, which
    // must give the same result as the large ones.
    std::size_t held, appended, skew;
  } cases[] = {{0, large, 0}, {5, large, 0}, {large, large, 0}, {5, large, 1}, {5, 7, 0}};
  for (const auto& c : cases) {
    std::vector<std::byte> bytes(c.skew + 4 * c.appended);
    for (std::size_t i = 0; i < c.appended; ++i) {
      const u32 v = static_cast<u32>(i * 7 + 1);
      std::memcpy(bytes.data() + c.skew + 4 * i, &v, 4);
    }
    std::vector<u32> out(c.held, 0xDEADu);
    detail::append_records(out, bytes.data() + c.skew, c.appended);
    ASSERT_EQ(out.size(), c.held + c.appended) << c.held << " " << c.skew;
    for (std::size_t i = 0; i < c.held; ++i) ASSERT_EQ(out[i], 0xDEADu) << i;
    for (std::size_t i = 0; i < c.appended; ++i) ASSERT_EQ(out[c.held + i], i * 7 + 1) << i;
  }
}

TEST(ChunkWriter, FramesPayloads) {
  std::vector<std::byte> out;
  detail::ChunkWriter w{&out};
  // The offset handed back is 4 for an empty buffer, where the size field lies. end_chunk needs it
  // to fill in the size once the payload is there.
  std::size_t off = w.begin_chunk(fourcc("MVER"));
  EXPECT_EQ(off, 4u);
  out.resize(out.size() + 10);
  ASSERT_TRUE(w.end_chunk(off, fourcc("MVER"), FourCCEndian::Reversed));
  ASSERT_EQ(out.size(), 18u);
  // The size leaves out the 8-byte header: 18 bytes in all give 10.
  EXPECT_EQ(detail::load_u32(out, 4), 10u);
  EXPECT_EQ(out[0], std::byte{'R'});

  ChunkBlob empty;
  std::vector<std::byte> o2;
  detail::ChunkWriter w2{&o2};
  auto o = w2.begin_chunk(fourcc("MPVD"));
  ASSERT_TRUE(empty.write(o2));
  ASSERT_TRUE(w2.end_chunk(o, fourcc("MPVD"), FourCCEndian::Reversed));
  EXPECT_EQ(o2.size(), 8u);
}

TEST(CommonRecords, LayoutsAndDefaults) {
  EXPECT_EQ(common::fixed16{32767}.as_float(), 1.0f);
  EXPECT_EQ(common::fixed16{0}.as_float(), 0.0f);
  // The scale is 1/32767, so the lowest value falls slightly below -1: -32768 / 32767 is about
  // -1.0000305.
  EXPECT_NEAR(common::fixed16{-32768}.as_float(), -1.0000305f, 1e-6);
  EXPECT_EQ(common::C4Quaternion{}.w, 1.0f);
  EXPECT_EQ(common::SMDoodadDef{}.scale, 1024);
  EXPECT_EQ(common::SMMapObjDef{}.scale, 0);

  // Both records store their four bytes in the order given, but the first one is r in CArgb and b
  // in CImVector. Swapping the types keeps the bytes and exchanges the colours.
  common::CArgb argb{1, 2, 3, 4};
  common::CImVector im{1, 2, 3, 4};
  std::vector<std::byte> a, b;
  detail::append_value(a, argb);
  detail::append_value(b, im);
  EXPECT_EQ(a, test::to_bytes({1, 2, 3, 4}));
  EXPECT_EQ(b, test::to_bytes({1, 2, 3, 4}));
  EXPECT_EQ(argb.r, 1);
  EXPECT_EQ(im.b, 1);

  float nan = std::numeric_limits<float>::quiet_NaN();
  // Equality goes by float value, not by bytes: a record with a NaN differs from itself, and 0.0
  // equals -0.0 although their bits differ.
  EXPECT_NE((common::C3Vector{nan, 0, 0}), (common::C3Vector{nan, 0, 0}));
  EXPECT_EQ((common::C3Vector{0.0f, 0, 0}), (common::C3Vector{-0.0f, 0, 0}));
}

namespace {
std::vector<std::byte> write_block(const StringBlock& sb) {
  std::vector<std::byte> out;
  EXPECT_TRUE(sb.write(out));
  return out;
}
}  // namespace

// Entries hold only the strings that are not empty, with their offsets, while the size is kept
// apart. That is how four zeros come back as four zeros with no entry, and how "xy" without a
// terminator is written without one.
TEST(StringBlocks, ReadWriteRoundTrips) {
  struct Case {
    std::vector<std::byte> in;
    std::vector<std::pair<u32, std::string>> entries;
  } cases[] = {
      {test::to_bytes({'a', 'b', 'c', 0, 0, 0, 'd', 'e', 'f', 0, 0, 0}), {{0, "abc"}, {6, "def"}}},
      {test::to_bytes({'x', 'y'}), {{0, "xy"}}},
      {test::to_bytes({0, 0, 0, 0}), {}},
      {{}, {}},
      {test::to_bytes({0, 'q', 0}), {{1, "q"}}},
  };
  for (const auto& c : cases) {
    StringBlock sb;
    ASSERT_TRUE(sb.read(c.in));
    EXPECT_EQ(sb.size(), c.in.size());
    ASSERT_EQ(sb.entries().size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(sb.entries()[i].offset, c.entries[i].first);
      EXPECT_EQ(sb.entries()[i].value, c.entries[i].second);
    }
    EXPECT_EQ(write_block(sb), c.in);
    // empty() asks about bytes, not strings: the block of four zeros has no entries and is still
    // not empty.
    EXPECT_EQ(sb.empty(), c.in.empty());
    // The entry list is sized to the strings, not to the block's bytes.
    EXPECT_EQ(sb.entries().capacity(), c.entries.size());
  }
}

TEST(StringBlocks, LookupAndAdd) {
  StringBlock sb;
  auto in = test::to_bytes({'a', 'b', 'c', 0, 0, 0, 'd', 'e', 'f', 0, 0, 0});
  ASSERT_TRUE(sb.read(in));
  EXPECT_EQ(sb.at(0), "abc");
  // An offset inside a string gives the rest of it, while one on a terminator, on padding or past
  // the end gives an empty string.
  EXPECT_EQ(sb.at(1), "bc");
  EXPECT_EQ(sb.at(3), "");
  EXPECT_EQ(sb.at(4), "");
  EXPECT_EQ(sb.at(6), "def");
  EXPECT_EQ(sb.at(100), "");

  // A new string goes to the end of the block, at 12, and takes its two characters and a
  // terminator, which makes the size 15.
  EXPECT_EQ(sb.add("gh"), 12u);
  EXPECT_EQ(sb.size(), 15u);
  auto out = write_block(sb);
  auto want = in;
  for (auto b : {'g', 'h', '\0'}) want.push_back(std::byte(b));
  EXPECT_EQ(out, want);
  EXPECT_EQ(sb.at(12), "gh");

  // Equal strings are not merged; each call appends and returns an offset of its own.
  EXPECT_NE(sb.add("same"), sb.add("same"));
}

TEST(StringBlocks, AddAfterUnterminatedTailKeepsBothStrings) {
  StringBlock sb;
  ASSERT_TRUE(sb.read(test::to_bytes({'x', 'y'})));
  u32 off = sb.add("zz");
  // "xy" fills bytes 0 and 1, and add has to supply the terminator it lacks at byte 2. Without it
  // the two strings would read back as "xyzz".
  EXPECT_EQ(off, 3u);
  StringBlock again;
  ASSERT_TRUE(again.read(write_block(sb)));
  EXPECT_EQ(again.at(0), "xy");
  EXPECT_EQ(again.at(off), "zz");
}

TEST(StringBlocks, EntryOutsideBlockIsAnError) {
  StringBlock sb;
  sb.entries().push_back({4, "abc"});
  // The entry would need bytes 4 to 6 of a block that ends at 5. The write has to notice this
  // before it appends anything, as the last check shows.
  sb.set_size(5);
  std::vector<std::byte> out;
  auto r = sb.write(out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  EXPECT_TRUE(out.empty());
}
