/*
 * Exercises the BLP entity against files built byte by byte: reading, writing, level access and
 * validation. Reading records the layout, that is offsets, sizes, gaps and file size, next to the
 * decoded fields. Writing replays that layout while it still fits the levels, which gives back
 * identical bytes; otherwise it packs the levels one after another behind the 1172-byte header
 * region. Much of the file probes the border between the two, since a wrong choice would lose an
 * edit or change bytes nobody touched. Validation is separate and reports problems that reading
 * and writing tolerate.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "blp_fixture.h"
#include "formats/blp/blp.h"

using namespace ostrel;
using namespace ostrel::formats::blp;
using ostrel::test::BlpFile;
using ostrel::test::pattern;

namespace {

// Copies the bytes because the position need not be aligned. The caller must make sure that four
// bytes exist there.
std::uint32_t u32_at(const std::vector<std::byte>& d, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

// A value-returning function cannot use ASSERT, so a failed read is reported here and the test
// goes on with an unread texture.
BLP read_ok(const std::vector<std::byte>& bytes) {
  BLP b;
  auto r = b.read(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return b;
}

}  // namespace

TEST(BlpRead, RefusesBadHeaders) {
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    ErrorCode code;
    const char* message;
  };
  BlpFile blp1;
  blp1.magic = 0x31504C42;
  BlpFile enc5;
  enc5.encoding = 5;
  // 10 and 12 are the neighbours of 11, which is accepted, so a plain range check up to 11 would
  // not be enough.
  BlpFile fmt10;
  fmt10.format = 10;
  BlpFile fmt12;
  fmt12.format = 12;
  BlpFile past_end;
  past_end.level(0, pattern(128, 1));
  auto past = past_end.bytes();
  // The level needs bytes 1172 to 1299; dropping one leaves a 1299-byte file, so the end at 1300
  // is just one too far.
  past.pop_back();
  BlpFile later_level;
  later_level.level(0, pattern(16, 1));
  later_level.offsets[5] = 0xFFFFFFF0u;
  // In 32 bits 0xFFFFFFF0 + 0x20 gives 0x10, which would seem to lie inside the 1188-byte file.
  // The sum has to be made in 64 bits, where it is 4294967312.
  later_level.sizes[5] = 0x20;  // wraps in 32 bits
  const Case cases[] = {
      {"short", std::vector<std::byte>(1171), ErrorCode::ChunkTruncated,
       "BLP file is 1171 bytes; the header region is 1172"},
      {"empty", {}, ErrorCode::ChunkTruncated, "BLP file is 0 bytes; the header region is 1172"},
      {"blp1", blp1.bytes(), ErrorCode::FormatVersionMismatch, "not a BLP2 file (magic 0x31504c42)"},
      {"encoding", enc5.bytes(), ErrorCode::NotSupported, "BLP colorEncoding 5 is unknown"},
      {"format10", fmt10.bytes(), ErrorCode::NotSupported, "BLP preferredFormat 10 is unknown"},
      {"format12", fmt12.bytes(), ErrorCode::NotSupported, "BLP preferredFormat 12 is unknown"},
      {"past_end", past, ErrorCode::OffsetOutOfBounds, "BLP mip 0 spans [1172, 1300) beyond the 1299-byte file"},
      {"wrap", later_level.bytes(), ErrorCode::OffsetOutOfBounds,
       "BLP mip 5 spans [4294967280, 4294967312) beyond the 1188-byte file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BLP b;
    // Values that differ from a new texture, so that a read which cleared or partly filled the
    // object before failing would be caught.
    b.width = 77;
    b.mips = {pattern(3, 9)};
    const BLP before = b;
    auto r = b.read(c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().native_error, 0u);
    EXPECT_EQ(b, before);  // a failed read leaves the texture as it was
  }
}

TEST(BlpRead, StoresHeaderFieldsAsRead) {
  BlpFile f;
  // Version 7 and alpha depth 3 are unusual on purpose: reading stores them unchanged and does not
  // judge them.
  f.version = 7;
  f.alpha = 3;
  f.format = 11;
  f.mip_byte = 0x12;
  f.width = 300;
  f.height = 5;
  // Entry 255 begins at 255 * 4 = 1020, so byte 1023 is its alpha.
  f.palette[0] = 1, f.palette[1] = 2, f.palette[2] = 3, f.palette[3] = 4, f.palette[1023] = 9;
  BLP b = read_ok(f.bytes());
  EXPECT_EQ(b.version, 7u);
  EXPECT_EQ(b.alpha_depth, 3);
  EXPECT_EQ(b.preferred_format, PixelFormat::Bc5);
  EXPECT_EQ(b.mip_flags, 0x12);
  EXPECT_EQ(b.width, 300u);
  EXPECT_EQ(b.height, 5u);
  EXPECT_EQ(b.palette[0], (formats::common::CImVector{1, 2, 3, 4}));
  EXPECT_EQ(b.palette[255].a, 9);
  EXPECT_EQ(b.mip_count(), 0u);
  EXPECT_TRUE(b.has_recorded_layout);
  // With no levels the file is just the header region: 148 bytes of fields and tables plus 256
  // palette entries of 4 bytes.
  EXPECT_EQ(b.recorded_file_size, 1172u);
  EXPECT_TRUE(b.recorded_gaps.empty());

  f.format = 9;
  EXPECT_EQ(read_ok(f.bytes()).preferred_format, PixelFormat::Argb2565);
}

TEST(BlpRead, LevelsAndGaps) {
  BlpFile f;
  f.filler(5, 0xAA);  // between the palette and the first level
  f.level(0, pattern(64, 1));
  f.level(1, pattern(16, 2));
  f.filler(3, 0xBB);  // between levels
  f.level(3, pattern(8, 3));
  f.filler(2, 0xCC);  // tail
  // The offset has no effect on the levels but is recorded, since a replay must write it back.
  f.offsets[2] = 1172;  // an offset without a size stores nothing
  BLP b = read_ok(f.bytes());
  // The count is the highest stored level plus one, so the empty level 2 is included.
  ASSERT_EQ(b.mip_count(), 4u);
  EXPECT_TRUE(b.mips[2].empty());
  EXPECT_EQ(*b.mip(0), pattern(64, 1));
  EXPECT_EQ(*b.mip(3), pattern(8, 3));
  // An empty level inside the count and a level past its end give the same kind of error.
  EXPECT_EQ(b.mip(2).error().message, "BLP mip level 2 is not stored (4 levels present)");
  EXPECT_EQ(b.mip(4).error().message, "BLP mip level 4 is not stored (4 levels present)");
  EXPECT_EQ(b.mip(4).error().code, ErrorCode::InvalidEntityState);
  ASSERT_EQ(b.recorded_gaps.size(), 3u);
  EXPECT_EQ(b.recorded_gaps[0], (LayoutGap{1172, std::vector<std::byte>(5, std::byte{0xAA})}));
  // The gap begins where level 1 ends, at 1257, and level 3 follows at 1260.
  EXPECT_EQ(b.recorded_gaps[1], (LayoutGap{1172 + 5 + 64 + 16, std::vector<std::byte>(3, std::byte{0xBB})}));
  EXPECT_EQ(b.recorded_gaps[2].bytes, std::vector<std::byte>(2, std::byte{0xCC}));
  EXPECT_EQ(b.recorded_offsets[2], 1172u);
  EXPECT_EQ(b.recorded_sizes[2], 0u);

  BlpFile exact;
  exact.level(0, pattern(32, 4));
  EXPECT_TRUE(read_ok(exact.bytes()).recorded_gaps.empty());  // ends at the end: no tail
}

TEST(BlpRead, SharedAndHeaderRanges) {
  BlpFile f;
  f.level(0, pattern(40, 5));
  // Both entries name the same bytes, and each level gets its own copy of them.
  f.offsets[1] = f.offsets[0];
  f.sizes[1] = f.sizes[0];
  // Ranges that reach into the header are legal as long as they stay inside the file.
  f.offsets[2] = 4;  // inside the header region
  f.sizes[2] = 16;
  auto bytes = f.bytes();
  BLP b = read_ok(bytes);
  EXPECT_EQ(b.mips[0], b.mips[1]);
  EXPECT_EQ(b.mips[2], std::vector<std::byte>(bytes.begin() + 4, bytes.begin() + 20));
}

TEST(BlpWrite, ReplaysRecordedLayouts) {
  std::vector<std::vector<std::byte>> files;
  {
    BlpFile f;  // gaps before, between and after levels
    f.filler(3, 0x11).level(0, pattern(64, 1)).filler(1, 0x22).level(1, pattern(16, 2)).filler(9, 0x33);
    // Neither of these two entries describes a level, yet both values must come back in the
    // written file.
    f.offsets[7] = 99;  // an offset without a size
    f.sizes[8] = 5;     // a size without an offset
    files.push_back(f.bytes());
  }
  {
    BlpFile f;  // levels stored in reverse order, overlapping, one inside the header region
    f.level(1, pattern(16, 4)).level(0, pattern(64, 3));
    // Bytes 8 to 47 of level 0, so this level is wholly contained in the other.
    f.offsets[2] = f.offsets[0] + 8;
    f.sizes[2] = 40;
    // Covers bytes 100 to 129, which are part of the size table itself (84 to 147).
    f.offsets[3] = 100;
    f.sizes[3] = 30;
    files.push_back(f.bytes());
  }
  {
    BlpFile f;  // odd offsets
    // Level 0 starts at 1173, so a writer that aligned its levels would fail here.
    f.filler(1, 0x44).level(0, pattern(7, 5)).filler(2, 0x55).level(4, pattern(3, 6));
    files.push_back(f.bytes());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    BLP b = read_ok(files[i]);
    auto out = b.write();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, files[i]);
    EXPECT_EQ(*b.write(), files[i]);  // writing does not change the entity
  }
}

TEST(BlpWrite, HeaderAndSameSizeEditsChangeOnlyTheirBytes) {
  BlpFile f;
  f.filler(4, 0x77).level(0, pattern(64, 1)).level(1, pattern(16, 2)).filler(6, 0x88);
  const auto original = f.bytes();
  BLP b = read_ok(original);
  b.width = 0x01020304;
  b.palette[3].g = 0xEE;
  // The new payload has the old size, so the recorded layout still fits; another size would lead
  // to packing.
  ASSERT_TRUE(b.set_mip(1, pattern(16, 200)).has_value());
  auto out = *b.write();
  ASSERT_EQ(out.size(), original.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] != original[i]) changed.push_back(i);
  const std::size_t level1 = f.offsets[1];
  // Allowed are the width at 12, the green byte of palette entry 3 at 148 + 13 = 161, and the 16
  // bytes of level 1. The fillers and the other fields must be as before.
  for (std::size_t at : changed)
    EXPECT_TRUE((at >= 12 && at < 16) || at == 148 + 3 * 4 + 1 || (at >= level1 && at < level1 + 16)) << at;
  EXPECT_EQ(u32_at(out, 12), 0x01020304u);
  EXPECT_EQ(std::vector<std::byte>(out.begin() + std::ptrdiff_t(level1), out.begin() + std::ptrdiff_t(level1 + 16)),
            pattern(16, 200));
}

TEST(BlpWrite, PacksWhenLevelsChange) {
  BlpFile f;
  f.filler(4, 0x77).level(0, pattern(64, 1)).level(1, pattern(16, 2)).filler(6, 0x88);
  const auto original = f.bytes();

  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*edit)(BLP&);
    std::vector<std::size_t> sizes;  // expected packed sizes per level entry
  };
  // Each edit changes the size of at least one level, so the recorded ranges no longer fit. With a
  // level 3 added the offsets are 1172, 1236, 0 and 1252, and the file ends at 1260.
  const Case cases[] = {
      {"resized level", [](BLP& b) { (void)b.set_mip(1, pattern(20, 3)); }, {64, 20}},
      {"added level", [](BLP& b) { (void)b.set_mip(3, pattern(8, 3)); }, {64, 16, 0, 8}},
      {"removed level", [](BLP& b) { b.mips.resize(1); }, {64}},
      {"emptied level", [](BLP& b) { b.mips[0].clear(); }, {0, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BLP b = read_ok(original);
    c.edit(b);
    auto out = *b.write();
    std::uint32_t expect_offset = 1172;
    std::size_t total = 1172;
    for (std::size_t i = 0; i < 16; ++i) {
      std::size_t size = i < c.sizes.size() ? c.sizes[i] : 0;
      EXPECT_EQ(u32_at(out, 84 + 4 * i), size) << i;
      // An empty level gets offset 0 and takes no room; the next stored level moves up to the
      // running offset.
      EXPECT_EQ(u32_at(out, 20 + 4 * i), size ? expect_offset : 0u) << i;
      if (size) {
        EXPECT_EQ(std::vector<std::byte>(out.begin() + expect_offset, out.begin() + expect_offset + std::ptrdiff_t(size)),
                  b.mips[i]);
        expect_offset += static_cast<std::uint32_t>(size);
        total += size;
      }
    }
    EXPECT_EQ(out.size(), total);  // no gaps, no tail
    EXPECT_TRUE(b.has_recorded_layout);  // a packed write keeps the recorded layout
  }
}

// A replay writes levels over one another where their recorded ranges meet;
// an edit there must not be lost under unchanged bytes.
TEST(BlpWrite, OverlappingEditsFallBackToPacking) {
  BlpFile f;
  f.level(0, pattern(64, 1));
  // File bytes 1204 to 1235 belong to both levels: byte 32 + n of level 0 is byte n of level 1.
  f.offsets[1] = f.offsets[0] + 32;  // second half of level 0
  f.sizes[1] = 32;
  // The range is bytes 8 to 23. The height at 16 lies inside it, the version at 4 does not.
  f.offsets[2] = 8;  // over the header fields width and height
  f.sizes[2] = 16;
  const auto original = f.bytes();

  struct Case {
    const char* name;
    void (*edit)(BLP&);
    bool packed;
  };
  // An edit forces packing when it touches a byte that another level or the header also claims,
  // because the two copies then disagree and a replay could keep just one. Byte 40 of level 0 is
  // byte 8 of level 1, so it clashes; byte 0 is not shared and can be replayed.
  const Case cases[] = {
      {"unchanged", [](BLP&) {}, false},
      {"edit outside the overlap", [](BLP& b) { b.mips[0][0] = std::byte{0xFE}; }, false},
      {"edit of the lower level inside the overlap", [](BLP& b) { b.mips[0][40] = std::byte{0xFE}; }, true},
      {"edit of the higher level inside the overlap", [](BLP& b) { b.mips[1][0] = std::byte{0xFE}; }, true},
      {"header edit under a level", [](BLP& b) { b.height = 999; }, true},
      {"level edit over the header", [](BLP& b) { b.mips[2][0] = std::byte{0xFE}; }, true},
      {"header edit outside every level", [](BLP& b) { b.version = 5; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BLP b = read_ok(original);
    c.edit(b);
    auto out = *b.write();
    // Packing puts level 1 at 1172 + 64 = 1236, while the recorded offset is 1204. Level 0 is at
    // 1172 either way, so the second offset decides.
    EXPECT_EQ(u32_at(out, 20) == 1172 && u32_at(out, 24) == 1172 + 64, c.packed);
    // Whatever the layout, every level reads back as edited.
    BLP again = read_ok(out);
    // Comparing against the edited texture, not the original, is what reveals a change overwritten
    // by stale bytes.
    EXPECT_EQ(again.mips, b.mips);
    EXPECT_EQ(again.height, b.height);
    EXPECT_EQ(again.version, b.version);
  }
}

TEST(BlpWrite, DefaultAndPackedLayouts) {
  auto out = *BLP{}.write();
  ASSERT_EQ(out.size(), 1172u);
  BlpFile expected;
  // The fixture's default dimensions are replaced by zero, which is what a new BLP holds.
  expected.width = expected.height = 0;
  EXPECT_EQ(out, expected.bytes());

  BLP b;
  b.width = b.height = 4;
  ASSERT_TRUE(b.set_mip(0, pattern(8, 1)).has_value());
  // Level 1 is left empty in between: its offset at 24 and size at 88 stay 0, and level 2 follows
  // level 0 at 1172 + 8 = 1180.
  ASSERT_TRUE(b.set_mip(2, pattern(8, 2)).has_value());
  out = *b.write();
  EXPECT_EQ(u32_at(out, 20), 1172u);
  EXPECT_EQ(u32_at(out, 24), 0u);
  EXPECT_EQ(u32_at(out, 88), 0u);
  EXPECT_EQ(u32_at(out, 28), 1180u);
  EXPECT_EQ(out.size(), 1188u);

  BlpFile f;
  f.level(0, pattern(8, 1));
  BLP many = read_ok(f.bytes());
  many.mips.resize(17, pattern(1, 1));
  // The surplus level is refused, not dropped silently, and nothing is written.
  EXPECT_EQ(many.write().error().message, "a BLP addresses at most 16 mip levels, 17 stored");
  EXPECT_EQ(many.write().error().code, ErrorCode::InvalidEntityState);
}

TEST(BlpLevels, SetMipAndDimensions) {
  BLP b;
  // Levels run from 0 to 15, so 16 is the first refused.
  EXPECT_EQ(b.set_mip(16, pattern(1, 1)).error().message, "a BLP addresses at most 16 mip levels");
  EXPECT_EQ(b.set_mip(0, {}).error().message,
            "an empty payload cannot be stored (drop trailing levels by resizing instead)");
  // The refused calls must not have grown the level list.
  EXPECT_EQ(b.mip_count(), 0u);
  ASSERT_TRUE(b.set_mip(0, pattern(4, 1)).has_value());
  ASSERT_TRUE(b.set_mip(5, pattern(4, 2)).has_value());
  EXPECT_EQ(b.mip_count(), 6u);
  // Setting level 5 first fills the skipped levels with empty payloads.
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(b.mips[i].empty());

  b.width = 256;
  b.height = 5;
  EXPECT_EQ(b.mip_width(0), 256u);
  // Each level halves the size and stops at 1: 256 >> 3 = 32, and 256 >> 9 would be 0.
  EXPECT_EQ(b.mip_width(3), 32u);
  EXPECT_EQ(b.mip_width(9), 1u);
  EXPECT_EQ(b.mip_height(2), 1u);
  b.width = 0xFFFFFFFFu;
  EXPECT_EQ(b.mip_width(31), 1u);
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels need a case of their
  // own.
  EXPECT_EQ(b.mip_width(32), 1u);  // no shift past the width of the field
  EXPECT_EQ(b.mip_width(40), 1u);
  b.width = 0;
  // The minimum of 1 also holds for an unset width, so callers never get a zero here; validate()
  // is what reports it.
  EXPECT_EQ(b.mip_width(0), 1u);
}

// The tables fix number, order, path and wording of the findings, so a change of text or of the
// order of checks shows up here.
TEST(BlpValidate, Findings) {
  using S = formats::ValidationSeverity;
  struct Finding {
    S severity;
    std::string path, message;
  };
  struct Case {
    const char* name;
    BLP blp;
    std::vector<Finding> findings;
  };
  // Builds a texture in memory without a file, so it can hold states a reader would refuse, such
  // as 17 levels. A size of 0 stands for an empty level.
  auto texture = [](ColorEncoding enc, PixelFormat pf, std::uint8_t alpha, std::uint32_t w, std::uint32_t h,
                    std::vector<std::size_t> sizes) {
    BLP b;
    b.color_encoding = enc;
    b.preferred_format = pf;
    b.alpha_depth = alpha;
    b.width = w;
    b.height = h;
    for (std::size_t s : sizes) b.mips.push_back(pattern(s, 1));
    return b;
  };
  const std::string dash = " \xE2\x80\x94 ";
  // Short DXT and BGRA levels are warnings with this ending; short palettized levels are errors
  // with the other one.
  const std::string quirk = dash + "short levels decode as transparent black (a known client quirk)";
  const std::string past = dash + "the client would read past the payload";
  // Needed sizes follow from the encoding. DXT counts 4x4 blocks: 64x64 gives 256 blocks, 4096
  // bytes at 16 each or 2048 at 8. Palettized levels take one byte per pixel plus the alpha bits
  // rounded up: 3x1 at depth 4 is 3 + 2 = 5. Longer payloads pass, as does an empty level other
  // than level 0. The huge DXT level needs 2^30 * 2^30 * 16 = 2^64 bytes, which even 64 bits would
  // wrap to 0.
  const Case cases[] = {
      {"default", BLP{},
       {{S::error, "width", "zero dimension (0x0): the client cannot size the texture"},
        {S::error, "mips[0]", "level 0 carries no payload; every texture needs its base level"}}},
      {"dxt1 exact", texture(ColorEncoding::Dxt, PixelFormat::Dxt1, 0, 64, 64, {2048, 512}), {}},
      {"dxt5 short", texture(ColorEncoding::Dxt, PixelFormat::Dxt5, 8, 64, 64, {4095}),
       {{S::warning, "mips[0]", "4095 bytes for a 64x64 level, 4096 needed" + quirk}}},
      {"dxt5 1x1 long", texture(ColorEncoding::Dxt, PixelFormat::Dxt5, 8, 1, 1, {17}), {}},
      {"hint with depth 0 sizes 8-byte blocks", texture(ColorEncoding::Dxt, PixelFormat::Argb8888, 0, 8, 8, {32}), {}},
      {"hint with depth 8 sizes 16-byte blocks", texture(ColorEncoding::Dxt, PixelFormat::Argb8888, 8, 8, 8, {32}),
       {{S::warning, "mips[0]", "32 bytes for a 8x8 level, 64 needed" + quirk}}},
      {"palettized 4x4 depth 1", texture(ColorEncoding::Palettized, PixelFormat::Unspecified, 1, 4, 4, {18}), {}},
      {"palettized short level 2",
       texture(ColorEncoding::Palettized, PixelFormat::Unspecified, 8, 16, 16, {512, 128, 31}),
       {{S::error, "mips[2]", "31 bytes for a 4x4 level, 32 needed" + past}}},
      // The alpha plane of a lone pixel at depth 1 takes a whole byte.
      {"palettized 1x1 depth 1 rounds up", texture(ColorEncoding::Palettized, PixelFormat::Unspecified, 1, 1, 1, {1}),
       {{S::error, "mips[0]", "1 bytes for a 1x1 level, 2 needed" + past}}},
      {"palettized 3x1 depth 4 rounds up", texture(ColorEncoding::Palettized, PixelFormat::Unspecified, 4, 3, 1, {4}),
       {{S::error, "mips[0]", "4 bytes for a 3x1 level, 5 needed" + past}}},
      {"bgra 2x2", texture(ColorEncoding::Bgra, PixelFormat::Argb8888, 8, 2, 2, {15}),
       {{S::warning, "mips[0]", "15 bytes for a 2x2 level, 16 needed" + quirk}}},
      {"palettized depth 3",
       texture(ColorEncoding::Palettized, PixelFormat::Unspecified, 3, 1, 1, {8}),
       {{S::error, "alpha_depth", "3 is not one of the 0/1/4/8 depths the client reads and sizes this file's alpha plane"}}},
      {"dxt depth 3", texture(ColorEncoding::Dxt, PixelFormat::Dxt5, 3, 4, 4, {16}),
       {{S::warning, "alpha_depth", "3 is not one of the 0/1/4/8 depths the client reads; ignored for this encoding"}}},
      {"jpeg", texture(ColorEncoding::Jpeg, PixelFormat::Unspecified, 8, 4, 4, {1}),
       {{S::warning, "color_encoding",
         "JPEG-encoded BLPs never shipped in WoW clients; the payload round-trips verbatim but cannot be decoded"}}},
      {"jpeg without base", texture(ColorEncoding::Jpeg, PixelFormat::Unspecified, 8, 4, 4, {0, 1}),
       {{S::error, "mips[0]", "level 0 carries no payload; every texture needs its base level"},
        {S::warning, "color_encoding",
         "JPEG-encoded BLPs never shipped in WoW clients; the payload round-trips verbatim but cannot be decoded"}}},
      {"empty middle level", texture(ColorEncoding::Bgra, PixelFormat::Argb8888, 8, 4, 4, {64, 0, 4}), {}},
      {"too many levels", texture(ColorEncoding::Bgra, PixelFormat::Argb8888, 8, 1, 1, std::vector<std::size_t>(17, 4)),
       {{S::error, "mips", "17 levels exceed the 16 the header can address"}}},
      // Sizes of huge levels must not wrap to a small number.
      {"huge dxt", texture(ColorEncoding::Dxt, PixelFormat::Dxt5, 8, 0xFFFFFFFFu, 0xFFFFFFFFu, {16}),
       {{S::warning, "mips[0]", "16 bytes for a 4294967295x4294967295 level, 18446744073709551616 needed" + quirk}}},
      {"huge palettized", texture(ColorEncoding::Palettized, PixelFormat::Unspecified, 8, 0xFFFFFFFFu, 0xFFFFFFFFu, {1}),
       {{S::error, "mips[0]", "1 bytes for a 4294967295x4294967295 level, 36893488130239234050 needed" + past}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = c.blp.validate();
    // Stops the case on a wrong count, since the loop would otherwise index past the shorter list.
    ASSERT_EQ(report.issues.size(), c.findings.size());
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      EXPECT_EQ(report.issues[i].severity, c.findings[i].severity);
      EXPECT_EQ(report.issues[i].path, c.findings[i].path);
      EXPECT_EQ(report.issues[i].message, c.findings[i].message);
    }
    // One error is enough to make ensure_valid() fail, while a texture with nothing but warnings
    // still passes.
    bool has_error = false;
    for (const auto& f : c.findings) has_error = has_error || f.severity == S::error;
    auto ensured = c.blp.ensure_valid();
    EXPECT_EQ(ensured.has_value(), !has_error);
    if (!ensured) {
      EXPECT_EQ(ensured.error().code, ErrorCode::InvalidEntityState);
    }
  }
}
