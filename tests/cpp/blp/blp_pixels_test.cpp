/*
 * Exercises the BLP texture class through its public calls, from raw file bytes or pixels to the
 * finished result. Decoding cases either pass hand-laid bytes to read or set fields and mips
 * directly on a BLP, then compare pixels. Encoding cases start mostly from a computed gradient and
 * look at the resolved header, the payload sizes or the pixels that come back. Where a call must
 * fail, both the error code and the full message are compared, so rewording a message breaks a
 * test. The tests share no state; each builds its own textures.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "blp_fixture.h"
#include "formats/blp/blp.h"

using namespace ostrel;
using namespace ostrel::formats::blp;
using ostrel::test::bytes_of;
using ostrel::test::BlpFile;
using ostrel::test::pattern;

namespace {

// Red rises to the right and green rises downwards, each from 0 to 255, so neighbouring pixels
// stay close in colour, which the error bounds of the block formats rely on.
Image gradient(std::uint32_t w, std::uint32_t h, bool alpha_ramp) {
  // Widening w first makes the whole product 64-bit, so large sizes do not wrap.
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixels.data() + 4 * (std::size_t(y) * w + x);
      // The max keeps the divisor at 1 for a one-pixel side: a 256x1 image has h - 1 = 0, and its
      // green is simply 0.
      p[0] = std::uint8_t(x * 255 / std::max(1u, w - 1));
      p[1] = std::uint8_t(y * 255 / std::max(1u, h - 1));
      // Blue stays within 128 to 191 and wraps after 64 steps.
      p[2] = std::uint8_t(128 + (x + y) % 64);
      // How far the ramp gets depends on the size: 8x8 ends at 7 * 4 + 7 * 2 = 42 and 16x16 at 90,
      // both wholly below the cut at 128, while 32x16 reaches 154 and has pixels on either side of
      // it.
      p[3] = alpha_ramp ? std::uint8_t((x * 4 + y * 2) % 256) : 255;
    }
  return img;
}

}  // namespace

// Hand-built files of every encoding and alpha depth decode to the pixels
// worked out by hand and rewrite unchanged.
TEST(BlpDecode, HandBuiltFiles) {
  struct Case {
    const char* name;
    std::uint8_t encoding, alpha, format;
    // Palettized levels are four index bytes, then an alpha plane filled from the low bits up:
    // 0x09 sets bits 0 and 3, so pixels 0 and 3 are opaque; 0x2F gives 15 * 17 = 255, then 2 * 17
    // = 34. Block levels hold a whole 4x4 tile although only its top left 2x2 pixels are in the
    // picture, so DXT1 index bytes 0x04 and 0x0E supply indices 0, 1 and 2, 3, and the last two
    // bytes do not show.
    std::vector<std::byte> level0;
    std::vector<std::uint8_t> pixels;  // 2x2 RGBA
  };
  // 2x2 levels; palette entry 1 = (r 30, g 20, b 10), entry 2 = (r 3, g 2, b 1).
  const Case cases[] = {
      {"palettized depth 0", 1, 0, 8, bytes_of({1, 2, 2, 1}),
       {30, 20, 10, 255, 3, 2, 1, 255, 3, 2, 1, 255, 30, 20, 10, 255}},
      {"palettized depth 1", 1, 1, 8, bytes_of({1, 2, 2, 1, 0x09}),
       {30, 20, 10, 255, 3, 2, 1, 0, 3, 2, 1, 0, 30, 20, 10, 255}},
      {"palettized depth 4", 1, 4, 8, bytes_of({1, 2, 2, 1, 0x2F, 0x00}),
       {30, 20, 10, 255, 3, 2, 1, 34, 3, 2, 1, 0, 30, 20, 10, 0}},
      {"palettized depth 8", 1, 8, 8, bytes_of({1, 2, 2, 1, 10, 20, 30, 40}),
       {30, 20, 10, 10, 3, 2, 1, 20, 3, 2, 1, 30, 30, 20, 10, 40}},
      // c0 = red > c1 = blue: four opaque colours; indices 0, 1 / 2, 3.
      {"dxt1 opaque", 2, 0, 0, bytes_of({0x00, 0xF8, 0x1F, 0x00, 0x04, 0x0E, 0, 0}),
       {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}},
      // c0 = blue < c1 = red: three colours and a hole.
      {"dxt1 punch-through", 2, 1, 0, bytes_of({0x1F, 0x00, 0x00, 0xF8, 0x04, 0x0E, 0, 0}),
       {0, 0, 255, 255, 255, 0, 0, 255, 127, 0, 127, 255, 0, 0, 0, 0}},
      {"dxt3", 2, 4, 1,
       bytes_of({0xF0, 0, 0x5A, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0, 0}),
       {255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 170, 255, 0, 0, 85}},
      // Alpha 255/0 eight-value table; indices 0, 1, 2, 7 on the first pixels of rows 0 and 1.
      {"dxt5", 2, 8, 7,
       bytes_of({255, 0, 0x08, 0xA0, 0x03, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}),
       {0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 0, 218, 0, 255, 0, 36}},
      {"bc5", 2, 0, 11, bytes_of({200, 200, 0, 0, 0, 0, 0, 0, 30, 30, 0, 0, 0, 0, 0, 0}),
       {200, 30, 0, 255, 200, 30, 0, 255, 200, 30, 0, 255, 200, 30, 0, 255}},
      {"bgra", 3, 8, 2, bytes_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
       {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
      {"bgra alt", 4, 8, 2, bytes_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
       {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlpFile f;
    f.encoding = c.encoding, f.alpha = c.alpha, f.format = c.format;
    f.width = f.height = 2;
    // Entries are four bytes with blue first, so entry 1 starts at byte 4 and 10, 20, 30 decodes
    // to r 30, g 20, b 10.
    f.palette[4] = 10, f.palette[5] = 20, f.palette[6] = 30;
    // The fourth byte of entry 2 is set to show that it never becomes alpha: at depth 0 those
    // pixels must still read 255. The write comparison below also needs it kept.
    f.palette[8] = 1, f.palette[9] = 2, f.palette[10] = 3, f.palette[11] = 0xEE;
    f.level(0, c.level0);
    const auto file = f.bytes();
    BLP b;
    ASSERT_TRUE(b.read(file).has_value());
    auto img = b.decode();
    ASSERT_TRUE(img.has_value()) << img.error().message;
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->pixels, c.pixels);
    // Calling decode without an argument means level 0.
    EXPECT_EQ(*b.decode(0), *img);
    EXPECT_EQ(*b.write(), file);
    EXPECT_TRUE(b.validate().issues.empty());
  }
}

TEST(BlpDecode, DispatchAndErrors) {
  BLP b;
  b.width = 5;
  b.height = 3;
  b.color_encoding = ColorEncoding::Bgra;
  // A 64-byte payload covers the largest level, 5 * 3 * 4 = 60 bytes, and is longer than the
  // others need. The full chain of a 5x3 image has three levels, so level 3 lies beyond it.
  for (std::uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(b.set_mip(i, pattern(64, 1)).has_value());
  auto l1 = *b.decode(1);
  EXPECT_EQ(l1.width, 2u);
  EXPECT_EQ(l1.height, 1u);
  // 5 >> 3 and 3 >> 3 are both 0; level sizes are held at 1.
  auto l3 = *b.decode(3);
  EXPECT_EQ(l3.width, 1u);
  EXPECT_EQ(l3.height, 1u);

  // Hints that are no block format fall back to the alpha depth: with alpha
  // depth 1 the 8-byte blocks of BC1, with 2 the 16-byte blocks of BC3.
  BLP d;
  d.width = d.height = 4;
  d.color_encoding = ColorEncoding::Dxt;
  d.preferred_format = PixelFormat::Argb8888;
  // Read as BC1, the end points are equal, which selects three-colour mode, and all indices are 3,
  // the transparent entry. The same 8 bytes are only half a BC3 block. Changing alpha_depth alone
  // therefore switches the result, with no new payload.
  ASSERT_TRUE(d.set_mip(0, bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})).has_value());
  d.alpha_depth = 1;
  EXPECT_EQ(d.decode()->pixels[3], 0);  // index 3 in three-colour mode
  d.alpha_depth = 2;
  EXPECT_EQ(d.decode()->pixels, std::vector<std::uint8_t>(64, 0));  // one short BC3 block: nothing decodes

  struct Case {
    const char* name;
    BLP blp;
    std::uint32_t level;
    ErrorCode code;
    std::string message;
  };
  // The variants copy b, whose mips are all stored, and change one thing each, so the error can
  // only come from that change.
  BLP jpeg = b;
  jpeg.color_encoding = ColorEncoding::Jpeg;
  BLP zero = b;
  zero.width = 0;
  BLP odd = b;
  // Assigning the field directly goes around read, which is how decode's last fallback is reached.
  odd.color_encoding = static_cast<ColorEncoding>(9);
  BLP gap = b;
  // The emptied entry still counts as a level: the expected message says 4 levels present,
  // although level 2 has no bytes.
  gap.mips[2].clear();
  const Case cases[] = {
      {"absent", BLP{}, 0, ErrorCode::InvalidEntityState, "BLP mip level 0 is not stored (0 levels present)"},
      {"empty entry", gap, 2, ErrorCode::InvalidEntityState, "BLP mip level 2 is not stored (4 levels present)"},
      {"zero width", zero, 0, ErrorCode::InvalidEntityState, "BLP has zero width or height"},
      {"jpeg", jpeg, 0, ErrorCode::NotSupported,
       "JPEG-encoded BLPs never shipped in WoW clients and are not decodable (the payload round-trips verbatim)"},
      {"outside the enumeration", odd, 0, ErrorCode::NotSupported, "unreachable: validated on read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.blp.decode(c.level);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  // Only decoding is refused; the stored payload can still be fetched from both textures.
  EXPECT_TRUE(jpeg.mip(0).has_value());
  EXPECT_TRUE(zero.mip(0).has_value());
}

// A header alone must not size an allocation: the payload has to describe
// the level it claims to be.
TEST(BlpDecode, HostileDimensions) {
  // The 4 GiB limit is reported ahead of a payload that is too small. 30000 * 30000 * 4 is 3.6
  // billion bytes, under the limit, so there the payload is measured: one 8-byte DXT1 block
  // describes 16 pixels, and 100 palettized bytes describe 100. 65535 * 65535 * 4 is over it. For
  // sides of 2^31 the byte count is 2^64, which wraps to 0 in 64 bits, so a plain product would
  // slip under the limit.
  struct Case {
    const char* name;
    std::uint8_t encoding, alpha, format;
    std::uint32_t w, h;
    std::size_t payload;
    std::string message;
  };
  const Case cases[] = {
      {"dxt1 tiny payload", 2, 0, 0, 30000, 30000, 8,
       "BLP mip 0 is 30000x30000 but its 8-byte payload describes only 16 of its 900000000 pixels"},
      {"dxt1 past 4 GiB", 2, 0, 0, 65535, 65535, 8,
       "BLP mip 0 is 65535x65535; its RGBA pixels would pass the 4 GiB limit"},
      {"palettized tiny payload", 1, 8, 8, 30000, 30000, 100,
       "BLP mip 0 is 30000x30000 but its 100-byte payload describes only 100 of its 900000000 pixels"},
      {"raw past 4 GiB", 3, 8, 2, 0x80000000u, 0x80000000u, 16,
       "BLP mip 0 is 2147483648x2147483648; its RGBA pixels would pass the 4 GiB limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlpFile f;
    f.encoding = c.encoding, f.alpha = c.alpha, f.format = c.format;
    f.width = c.w, f.height = c.h;
    f.level(0, pattern(c.payload, 3));
    BLP b;
    // Reading accepts these headers; the refusal belongs to decode.
    ASSERT_TRUE(b.read(f.bytes()).has_value());
    auto r = b.decode();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
    EXPECT_EQ(r.error().message, c.message);
  }
  // A level a little short still decodes, its tail transparent black.
  BLP b;
  b.width = b.height = 64;
  b.color_encoding = ColorEncoding::Bgra;
  // 16384 - 5 = 16379 bytes hold 4094 whole pixels and three bytes of the next.
  ASSERT_TRUE(b.set_mip(0, pattern(64 * 64 * 4 - 5, 1)).has_value());
  auto img = b.decode();
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->pixels.back(), 0);
  // This is the red of pixel 4094, the one with three of its four bytes present. It must be 0, so
  // a partial pixel is dropped whole and not half decoded.
  EXPECT_EQ(img->pixels[img->pixels.size() - 8], 0);
}

// A block format named in the settings wins over the alpha depth, though DXT1 lowers depth 8 to 1.
// Without one, depths 0 and 1 give DXT1 and 4 gives DXT3. Palettized ignores the format hint and
// stores Unspecified, and both raw encodings end up as Bgra with depth 8.
TEST(BlpEncode, SettingsResolveTheHeader) {
  using CE = ColorEncoding;
  using PF = PixelFormat;
  struct Case {
    EncodeSettings settings;
    CE encoding;
    std::uint8_t alpha;
    PF format;
    // An 8x8 image is four blocks: 4 * 8 = 32 bytes for DXT1 and 4 * 16 = 64 for the others.
    // Palettized at depth 4 is 64 indices plus 32 alpha bytes, 96 in all, and raw is 64 * 4 = 256.
    std::size_t level0_size;  // for an 8x8 image
  };
  const Case cases[] = {
      {{}, CE::Dxt, 8, PF::Dxt5, 64},
      {{CE::Dxt, PF::Dxt1, 8, true}, CE::Dxt, 1, PF::Dxt1, 32},
      {{CE::Dxt, PF::Dxt1, 0, true}, CE::Dxt, 0, PF::Dxt1, 32},
      {{CE::Dxt, PF::Unspecified, 4, true}, CE::Dxt, 4, PF::Dxt3, 64},
      {{CE::Dxt, PF::Unspecified, 1, true}, CE::Dxt, 1, PF::Dxt1, 32},
      {{CE::Dxt, PF::Argb8888, 0, true}, CE::Dxt, 0, PF::Dxt1, 32},
      {{CE::Dxt, PF::Dxt3, 8, true}, CE::Dxt, 8, PF::Dxt3, 64},
      {{CE::Dxt, PF::Bc5, 0, true}, CE::Dxt, 0, PF::Bc5, 64},
      {{CE::Palettized, PF::Dxt5, 4, true}, CE::Palettized, 4, PF::Unspecified, 96},
      {{CE::Palettized, PF::Unspecified, 0, true}, CE::Palettized, 0, PF::Unspecified, 64},
      {{CE::Bgra, PF::Dxt1, 0, true}, CE::Bgra, 8, PF::Argb8888, 256},
      {{CE::BgraAlt, PF::Unspecified, 1, false}, CE::Bgra, 8, PF::Argb8888, 256},
  };
  const Image img = gradient(8, 8, true);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    BLP b;
    ASSERT_TRUE(b.encode(img, c.settings).has_value());
    EXPECT_EQ(b.color_encoding, c.encoding);
    EXPECT_EQ(b.alpha_depth, c.alpha);
    EXPECT_EQ(b.preferred_format, c.format);
    EXPECT_EQ(b.version, 1u);
    EXPECT_EQ(b.mip_flags, c.settings.mipmaps ? 1 : 0);
    // The chain is 8, 4, 2, 1.
    EXPECT_EQ(b.mip_count(), c.settings.mipmaps ? 4u : 1u);
    EXPECT_EQ(b.mips[0].size(), c.level0_size);
    EXPECT_FALSE(b.has_recorded_layout);
    EXPECT_TRUE(b.validate().issues.empty());
    // Encodings without a palette must leave it all zero.
    if (c.encoding != CE::Palettized) EXPECT_EQ(b.palette, (std::array<formats::common::CImVector, 256>{}));
  }
}

// A chain halves both sides, holding each at 1, until it reaches 1x1 or fills the 16 level slots.
// 5x3 gives 5x3, 2x1, 1x1. A width of 65536 would need 17 levels, so it stops at level 15 with
// 65536 >> 15 = 2.
TEST(BlpEncode, MipChains) {
  struct Case {
    std::uint32_t w, h;
    bool mipmaps;
    std::uint32_t levels, last_w, last_h;
  };
  const Case cases[] = {
      {256, 256, true, 9, 1, 1}, {256, 1, true, 9, 1, 1}, {65536, 1, true, 16, 2, 1},
      {1, 1, true, 1, 1, 1},     {5, 3, true, 3, 1, 1},   {64, 64, false, 1, 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w * 100000 + c.h);
    BLP b;
    ASSERT_TRUE(b.encode(gradient(c.w, c.h, false), {ColorEncoding::Bgra, PixelFormat::Unspecified, 8, c.mipmaps})
                    .has_value());
    ASSERT_EQ(b.mip_count(), c.levels);
    for (std::uint32_t i = 0; i < c.levels; ++i)
      EXPECT_EQ(b.mips[i].size(), std::size_t(b.mip_width(i)) * b.mip_height(i) * 4) << i;
    auto last = *b.decode(c.levels - 1);
    EXPECT_EQ(last.width, c.last_w);
    EXPECT_EQ(last.height, c.last_h);
  }
  // Each level is the box filter of the one before.
  Image img{2, 2, {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}};
  BLP b;
  ASSERT_TRUE(b.encode(img, {ColorEncoding::Bgra, PixelFormat::Unspecified, 8, true}).has_value());
  // One sample of 0 and three of 255 average to 191.25, stored as 191; alpha is averaged like the
  // colours.
  EXPECT_EQ(b.decode(1)->pixels, (std::vector<std::uint8_t>{191, 191, 191, 191}));
}

TEST(BlpEncode, RefusalsLeaveTheTextureAlone) {
  struct Case {
    const char* name;
    // The oversized images carry no pixels, yet the limit is what gets reported, so the size is
    // checked before the pixel count and the test needs no huge buffer. 32768 * 32768 * 4 is
    // exactly 2^32, so reaching the limit is already refused.
    Image image;
    EncodeSettings settings;
    ErrorCode code;
    std::string message;
  };
  const Case cases[] = {
      {"short pixels", Image{2, 2, std::vector<std::uint8_t>(15)}, {}, ErrorCode::InvalidEntityState,
       "image holds 15 pixel bytes; 2x2 RGBA needs 16"},
      {"zero width", Image{0, 5, {}}, {}, ErrorCode::InvalidEntityState, "encoding needs a non-empty image"},
      {"alpha depth", gradient(2, 2, false), {ColorEncoding::Dxt, PixelFormat::Unspecified, 2, true},
       ErrorCode::InvalidEntityState, "alpha_depth must be 0, 1, 4 or 8, not 2"},
      {"jpeg", gradient(2, 2, false), {ColorEncoding::Jpeg, PixelFormat::Unspecified, 8, true},
       ErrorCode::NotSupported, "ostrel does not produce JPEG-encoded BLPs"},
      // 2^31 x 2^31 x 4 wraps to 0 in 64 bits; it must not pass as an empty image.
      {"wrapping size", Image{0x80000000u, 0x80000000u, {}}, {}, ErrorCode::InvalidEntityState,
       "a 2147483648x2147483648 RGBA image would pass the 4 GiB limit"},
      {"4 GiB", Image{32768, 32768, {}}, {}, ErrorCode::InvalidEntityState,
       "a 32768x32768 RGBA image would pass the 4 GiB limit"},
  };
  BlpFile f;
  // The three filler bytes after the payload belong to no level, which gives the texture a
  // recorded layout that a failed encode could damage.
  f.level(0, pattern(16, 1)).filler(3, 9);
  BLP base;
  ASSERT_TRUE(base.read(f.bytes()).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BLP b = base;
    auto r = b.encode(c.image, c.settings);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    // Whole-object equality catches an encode that changes a field before it finds the fault.
    EXPECT_EQ(b, base);
  }
  // A successful encode drops the recorded layout: the next write packs.
  BLP b = base;
  ASSERT_TRUE(b.encode(gradient(4, 4, false)).has_value());
  EXPECT_FALSE(b.has_recorded_layout);
  EXPECT_TRUE(b.recorded_gaps.empty());
  // The 4x4, 2x2 and 1x1 levels take one 16-byte block each, directly after the 1172-byte header,
  // and the three filler bytes are gone.
  EXPECT_EQ(b.write()->size(), 1172u + 16 + 16 + 16);
}

// Encode, write, re-read and decode: each encoding within its stated bound.
TEST(BlpEncode, RoundTripsThroughTheFile) {
  struct Case {
    const char* name;
    EncodeSettings settings;
    // Four-bit alpha is stored in steps of 17, so rounding to the nearest step is off by at most
    // 8, which is the bound used for the depth 4 cases.
    int color_bound, alpha_bound;  // alpha_bound -1: alpha must be 255; -2: alpha cut at 128
  };
  const Case cases[] = {
      {"dxt1 opaque", {ColorEncoding::Dxt, PixelFormat::Unspecified, 0, true}, 40, -1},
      {"dxt1 punch-through", {ColorEncoding::Dxt, PixelFormat::Unspecified, 1, true}, 40, -2},
      {"dxt3", {ColorEncoding::Dxt, PixelFormat::Unspecified, 4, true}, 40, 8},
      {"dxt5", {ColorEncoding::Dxt, PixelFormat::Unspecified, 8, true}, 40, 24},
      {"palettized 8", {ColorEncoding::Palettized, PixelFormat::Unspecified, 8, true}, 24, 0},
      {"palettized 4", {ColorEncoding::Palettized, PixelFormat::Unspecified, 4, true}, 24, 8},
      {"palettized 1", {ColorEncoding::Palettized, PixelFormat::Unspecified, 1, true}, 24, -2},
      {"palettized 0", {ColorEncoding::Palettized, PixelFormat::Unspecified, 0, true}, 24, -1},
      {"bgra", {ColorEncoding::Bgra, PixelFormat::Unspecified, 8, true}, 0, 0},
  };
  // Alpha has to reach both sides of 128 here, or the cases cut at 128 would see only one outcome.
  const Image img = gradient(32, 16, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BLP b;
    ASSERT_TRUE(b.encode(img, c.settings).has_value());
    BLP again;
    ASSERT_TRUE(again.read(*b.write()).has_value());
    // Reading and writing again must not change a byte.
    EXPECT_EQ(*again.write(), *b.write());
    auto out = again.decode();
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->pixels.size(), img.pixels.size());
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
      const int a = img.pixels[i + 3], got = out->pixels[i + 3];
      // BC1 holes are transparent black; their colour is gone.
      const bool hole = c.settings.encoding == ColorEncoding::Dxt && got == 0;
      // The skip applies to any DXT pixel that comes back with alpha 0, DXT3 and DXT5 included.
      // Palettized pixels keep their colour under zero alpha and are still compared.
      for (int ch = 0; ch < 3 && !hole; ++ch)
        ASSERT_LE(std::abs(int(out->pixels[i + ch]) - int(img.pixels[i + ch])), c.color_bound) << i / 4;
      if (c.alpha_bound == -1)
        ASSERT_EQ(got, 255) << i / 4;
      else if (c.alpha_bound == -2)
        ASSERT_EQ(got, a >= 128 ? 255 : 0) << i / 4;
      else
        ASSERT_LE(std::abs(got - a), c.alpha_bound) << i / 4;
    }
    // The smaller levels are only required to decode; their pixels are not compared.
    for (std::uint32_t level = 1; level < again.mip_count(); ++level) ASSERT_TRUE(again.decode(level).has_value());
  }
}

// A texture that declares no alpha carries no punch-through texels, whatever
// the image's alpha.
TEST(BlpEncode, AlphaDepthZeroDxt1IsOpaque) {
  // Naming DXT1 and leaving the format to be derived from depth 0 must both end opaque.
  for (PixelFormat f : {PixelFormat::Dxt1, PixelFormat::Unspecified}) {
    BLP b;
    // This gradient's alpha never passes 90, so if the encoder looked at it, all the pixels would
    // turn into holes.
    ASSERT_TRUE(b.encode(gradient(16, 16, true), {ColorEncoding::Dxt, f, 0, true}).has_value());
    ASSERT_EQ(b.alpha_depth, 0);
    // Smaller levels are averages of the same low alpha, so they are checked as well as level 0.
    for (std::uint32_t level = 0; level < b.mip_count(); ++level) {
      auto img = *b.decode(level);
      for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 255) << level;
    }
  }
}
