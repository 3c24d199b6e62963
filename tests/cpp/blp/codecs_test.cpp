#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <unordered_map>

#include "blp_fixture.h"
#include "core/cpu_paths.h"
#include "formats/blp/dxt_codec.h"
#include "formats/blp/palette_codec.h"
#include "formats/blp/raw_codec.h"

using namespace ostrel;
using namespace ostrel::formats::blp;
using ostrel::test::bytes_of;
using namespace ostrel::formats::blp::detail;

namespace {

// A colour block whose 16 indices are given row-major.
std::vector<std::byte> color_block(std::uint16_t c0, std::uint16_t c1, std::array<int, 16> idx) {
  std::vector<std::byte> out = bytes_of({c0 & 0xFF, c0 >> 8, c1 & 0xFF, c1 >> 8});
  for (int y = 0; y < 4; ++y) {
    int row = 0;
    for (int x = 0; x < 4; ++x) row |= idx[4 * y + x] << (2 * x);
    out.push_back(std::byte(static_cast<std::uint8_t>(row)));
  }
  return out;
}

std::array<std::uint8_t, 4> px(const std::vector<std::uint8_t>& rgba, std::size_t w, std::size_t x, std::size_t y) {
  const std::uint8_t* p = rgba.data() + 4 * (y * w + x);
  return {p[0], p[1], p[2], p[3]};
}
using Px = std::array<std::uint8_t, 4>;

constexpr std::array<int, 16> ramp{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

}  // namespace

TEST(DxtDecode, ColorBlockModes) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::uint16_t c0, c1;
    Px e2, e3;
  };
  const Case cases[] = {
      // Equal endpoints: three colours and transparent black in BC1 only.
      {"dxt1 equal", PixelFormat::Dxt1, 0x07E0, 0x07E0, {0, 255, 0, 255}, {0, 0, 0, 0}},
      {"dxt3 equal", PixelFormat::Dxt3, 0x07E0, 0x07E0, {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"dxt5 equal", PixelFormat::Dxt5, 0x07E0, 0x07E0, {0, 255, 0, 255}, {0, 255, 0, 255}},
      {"dxt1 red blue", PixelFormat::Dxt1, 0xF800, 0x001F, {170, 0, 85, 255}, {85, 0, 170, 255}},
      {"dxt1 three colour", PixelFormat::Dxt1, 0x001F, 0xF800, {127, 0, 127, 255}, {0, 0, 0, 0}},
      {"dxt5 reversed endpoints", PixelFormat::Dxt5, 0x001F, 0xF800, {85, 0, 170, 255}, {170, 0, 85, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::byte> block = color_block(c.c0, c.c1, ramp);
    if (c.format != PixelFormat::Dxt1) {
      // Opaque explicit alpha / an interpolated block of constant 255.
      std::vector<std::byte> alpha = c.format == PixelFormat::Dxt3 ? std::vector<std::byte>(8, std::byte{0xFF})
                                                                     : bytes_of({255, 255, 0, 0, 0, 0, 0, 0});
      block.insert(block.begin(), alpha.begin(), alpha.end());
    }
    auto out = DxtCodec{c.format}.decode(block, 4, 4);
    ASSERT_TRUE(out.has_value());
    auto expand = [](std::uint16_t v) {
      int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      return Px{std::uint8_t((r << 3) | (r >> 2)), std::uint8_t((g << 2) | (g >> 4)), std::uint8_t((b << 3) | (b >> 2)),
                255};
    };
    EXPECT_EQ(px(*out, 4, 0, 2), expand(c.c0));
    EXPECT_EQ(px(*out, 4, 1, 2), expand(c.c1));
    EXPECT_EQ(px(*out, 4, 2, 3), c.e2);
    EXPECT_EQ(px(*out, 4, 3, 0), c.e3);
  }
}

TEST(DxtDecode, AlphaBlocks) {
  std::uint8_t values[16];
  DxtCodec::decode_interpolated_alpha(bytes_of({255, 0, 0, 0, 0, 0, 0, 0}).data(), values);
  // indices 0 everywhere, then check the table via crafted index fields
  struct Case {
    int a0, a1;
    std::array<int, 8> table;
  };
  const Case cases[] = {
      {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
      {40, 40, {40, 40, 40, 40, 40, 40, 0, 255}},
      {10, 60, {10, 60, 20, 30, 40, 50, 0, 255}},
  };
  for (const auto& c : cases) {
    // Pixel i takes index i % 8.
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= std::uint64_t(i % 8) << (3 * i);
    std::vector<std::byte> block = bytes_of({c.a0, c.a1});
    for (int i = 0; i < 6; ++i) block.push_back(std::byte(static_cast<std::uint8_t>(bits >> (8 * i))));
    DxtCodec::decode_interpolated_alpha(block.data(), values);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], c.table[i % 8]) << c.a0 << "/" << c.a1 << " pixel " << i;
  }

  std::uint8_t pixels[64] = {};
  pixels[0] = 7;
  DxtCodec::decode_explicit_alpha(bytes_of({0x10, 0xF7, 0, 0, 0, 0, 0, 0x80}).data(), pixels);
  EXPECT_EQ(pixels[0], 7);  // colour untouched
  EXPECT_EQ(pixels[3], 0);
  EXPECT_EQ(pixels[7], 17);
  EXPECT_EQ(pixels[11], 7 * 17);
  EXPECT_EQ(pixels[15], 255);
  EXPECT_EQ(pixels[63], 8 * 17);
}

TEST(DxtDecode, PartialPayloadsAndEdges) {
  // 5x3 is two tiles; only whole blocks decode.
  std::vector<std::byte> two = color_block(0xFFFF, 0xFFFF, {});
  auto second = color_block(0xF800, 0xF800, {});
  two.insert(two.end(), second.begin(), second.end());
  auto full = *DxtCodec{PixelFormat::Dxt1}.decode(two, 5, 3);
  ASSERT_EQ(full.size(), 5u * 3 * 4);
  EXPECT_EQ(px(full, 5, 3, 2), (Px{255, 255, 255, 255}));
  EXPECT_EQ(px(full, 5, 4, 2), (Px{255, 0, 0, 255}));
  two.pop_back();
  auto part = *DxtCodec{PixelFormat::Dxt1}.decode(two, 5, 3);
  EXPECT_EQ(px(part, 5, 3, 0), (Px{255, 255, 255, 255}));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(px(part, 5, 4, y), (Px{0, 0, 0, 0}));

  // BC5: red and green interpolated, blue 0, alpha 255.
  auto bc5 = *DxtCodec{PixelFormat::Bc5}.decode(bytes_of({200, 200, 0, 0, 0, 0, 0, 0, 30, 30, 0, 0, 0, 0, 0, 0}), 2, 2);
  EXPECT_EQ(px(bc5, 2, 1, 1), (Px{200, 30, 0, 255}));
}

TEST(DxtCodecErrors, NonBlockFormats) {
  auto d = DxtCodec{PixelFormat::Argb8888}.decode(std::vector<std::byte>(16), 4, 4);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().code, ErrorCode::NotSupported);
  EXPECT_EQ(d.error().message, "BLP DXT decode: pixel format 2 is not a block format");
  // The format is only looked at once a block is there.
  EXPECT_TRUE(DxtCodec{PixelFormat::Argb8888}.decode({}, 4, 4).has_value());
  auto e = DxtCodec{PixelFormat::Argb8888}.encode(std::vector<std::uint8_t>(64), 4, 4);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "BLP DXT encode: pixel format 2 is not a block format");
  EXPECT_TRUE(DxtCodec{PixelFormat::Argb8888}.encode({}, 0, 0)->empty());
}

// Encoders never read past the pixels they are given.
TEST(CodecErrors, ShortPixelBuffers) {
  const std::vector<std::uint8_t> pixels(63);
  const std::string message = "pixel buffer holds 63 bytes; 4x4 RGBA needs 64";
  EXPECT_EQ(DxtCodec{PixelFormat::Dxt5}.encode(pixels, 4, 4).error().message, message);
  EXPECT_EQ(PaletteCodec{8}.encode(pixels, Palette{}, 4, 4).error().message, message);
  EXPECT_EQ(RawCodec{}.encode(pixels, 4, 4).error().message, message);
  EXPECT_EQ(RawCodec{}.encode(pixels, 0x80000000u, 0x80000000u).error().code, ErrorCode::InvalidEntityState);
}

TEST(DxtEncode, ExtractBlockReplicatesEdges) {
  std::vector<std::uint8_t> img(5 * 3 * 4);
  for (std::size_t i = 0; i < 15; ++i) img[4 * i] = std::uint8_t(i);  // red = pixel number
  auto block = DxtCodec::extract_block(img, 5, 3, 1, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(block[4 * (4 * y + x)], 5 * std::min(y, 2) + 4) << x << "," << y;
}

TEST(DxtEncode, PunchThroughBlocks) {
  std::array<std::uint8_t, 64> pixels{};
  std::byte out[8];
  DxtCodec::encode_punch_through_block(pixels.data(), out);
  EXPECT_EQ(std::vector<std::byte>(out, out + 8), bytes_of({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

  // Red and blue opaque, the rest transparent: both sit nearest the middle.
  pixels[0] = 255, pixels[3] = 255;
  pixels[4 + 2] = 255, pixels[4 + 3] = 128;
  pixels[8 + 3] = 127;
  DxtCodec::encode_punch_through_block(pixels.data(), out);
  EXPECT_EQ(std::vector<std::byte>(out, out + 8), bytes_of({0x00, 0x00, 0x1F, 0xF8, 0xFA, 0xFF, 0xFF, 0xFF}));

  // A tile with one transparent pixel among opaque ones keeps the hole.
  std::vector<std::uint8_t> img(16 * 4, 200);
  img[4 * 5 + 3] = 127;
  auto payload = *DxtCodec{PixelFormat::Dxt1}.encode(img, 4, 4);
  auto back = *DxtCodec{PixelFormat::Dxt1}.decode(payload, 4, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[4 * i + 3], i == 5 ? 0 : 255) << i;
  // Declared without alpha the same tile stays opaque.
  auto opaque = *DxtCodec{PixelFormat::Dxt1, true}.encode(img, 4, 4);
  back = *DxtCodec{PixelFormat::Dxt1}.decode(opaque, 4, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[4 * i + 3], 255) << i;
}

TEST(DxtEncode, ExplicitAlphaQuantisation) {
  const std::pair<int, int> cases[] = {{0, 0}, {8, 0}, {9, 1}, {25, 1}, {26, 2}, {136, 8}, {246, 14}, {247, 15}, {255, 15}};
  std::vector<std::uint8_t> img(16 * 4, 90);
  for (std::size_t i = 0; i < std::size(cases); ++i) img[4 * i + 3] = std::uint8_t(cases[i].first);
  auto payload = *DxtCodec{PixelFormat::Dxt3}.encode(img, 4, 4);
  ASSERT_EQ(payload.size(), 16u);
  auto back = *DxtCodec{PixelFormat::Dxt3}.decode(payload, 4, 4);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    int nibble = (static_cast<int>(payload[i / 2]) >> (4 * (i % 2))) & 0xF;
    EXPECT_EQ(nibble, cases[i].second) << cases[i].first;
    EXPECT_EQ(back[4 * i + 3], cases[i].second * 17);
  }
}

// Encoding then decoding stays within a bound per format (properties, not
// the compressor's exact bytes).
TEST(DxtEncode, RoundTripErrorBounds) {
  const std::uint32_t w = 13, h = 10;
  std::vector<std::uint8_t> img(w * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.data() + 4 * (y * w + x);
      p[0] = std::uint8_t(40 + 12 * x), p[1] = std::uint8_t(200 - 9 * y), p[2] = std::uint8_t(90 + 3 * x + 2 * y);
      p[3] = std::uint8_t(60 + 10 * x + 5 * y);
    }
  struct Case {
    PixelFormat format;
    int channels;     // how many leading channels are encoded
    int color_bound;  // per-channel colour error
    int alpha_bound;  // -1: alpha must be 255
  };
  const Case cases[] = {
      {PixelFormat::Dxt3, 3, 24, 8},
      {PixelFormat::Dxt5, 3, 24, 20},
      {PixelFormat::Bc5, 2, 10, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    auto payload = *DxtCodec{c.format}.encode(img, w, h);
    EXPECT_EQ(payload.size(), 4u * 3 * 16);
    auto back = *DxtCodec{c.format}.decode(payload, w, h);
    for (std::size_t i = 0; i < w * h; ++i) {
      for (int ch = 0; ch < c.channels; ++ch)
        ASSERT_LE(std::abs(int(back[4 * i + ch]) - int(img[4 * i + ch])), c.color_bound) << i << " ch " << ch;
      if (c.alpha_bound < 0)
        ASSERT_EQ(back[4 * i + 3], 255);
      else
        ASSERT_LE(std::abs(int(back[4 * i + 3]) - int(img[4 * i + 3])), c.alpha_bound) << i;
    }
  }
  // BC1: opaque pixels stay opaque and near, alpha below 128 becomes a hole.
  std::vector<std::uint8_t> cut = img;
  for (std::size_t i = 0; i < w * h; ++i) cut[4 * i + 3] = cut[4 * i + 3] >= 128 ? 255 : 0;
  auto back = *DxtCodec{PixelFormat::Dxt1}.decode(*DxtCodec{PixelFormat::Dxt1}.encode(img, w, h), w, h);
  for (std::size_t i = 0; i < w * h; ++i) {
    ASSERT_EQ(back[4 * i + 3], cut[4 * i + 3]) << i;
    if (cut[4 * i + 3])
      for (int ch = 0; ch < 3; ++ch) ASSERT_LE(std::abs(int(back[4 * i + ch]) - int(img[4 * i + ch])), 40) << i;
  }
}

TEST(PaletteCodec, AlphaPlanes) {
  struct Case {
    std::uint8_t depth;
    std::uint8_t alpha;
    std::uint8_t stored;  // value found in the plane for pixel 0
    std::uint8_t decoded;
  };
  const Case cases[] = {
      {1, 127, 0, 0}, {1, 128, 1, 255}, {4, 8, 0, 0}, {4, 9, 1, 17}, {4, 119, 7, 119}, {4, 255, 15, 255},
      {8, 77, 77, 77}, {0, 12, 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.depth) * 1000 + c.alpha);
    PaletteCodec codec{c.depth};
    std::vector<std::byte> plane(4);
    codec.pack_alpha(c.alpha, plane, 0);
    EXPECT_EQ(static_cast<int>(plane[0]), c.stored);
    EXPECT_EQ(codec.unpack_alpha(plane, 0), c.decoded);
  }
  PaletteCodec one{1};
  std::vector<std::byte> plane(2);
  one.pack_alpha(255, plane, 9);
  EXPECT_EQ(plane[1], std::byte{0x02});
  PaletteCodec four{4};
  plane.assign(2, std::byte{0});
  four.pack_alpha(255, plane, 3);
  EXPECT_EQ(plane[1], std::byte{0xF0});
  // Past the plane's end the alpha is 0.
  EXPECT_EQ(PaletteCodec{8}.unpack_alpha(plane, 2), 0);
  EXPECT_EQ(PaletteCodec{1}.unpack_alpha(plane, 16), 0);
}

// An encoded level's alpha plane holds each pixel's alpha as pack_alpha
// stores it, for pixel counts that end part way through a plane byte.
TEST(PaletteCodec, EncodedAlphaPlanes) {
  for (std::uint8_t depth : {0, 1, 4, 8})
    for (std::uint32_t n : {1, 2, 3, 7, 8, 9, 15, 16, 17}) {
      SCOPED_TRACE(int(depth) * 1000 + n);
      std::vector<std::uint8_t> img;
      for (std::uint32_t i = 0; i < n; ++i) img.insert(img.end(), {1, 2, 3, std::uint8_t(120 + i * 37)});
      const PaletteCodec codec{depth};
      const auto payload = *codec.encode(img, Palette{}, n, 1);
      std::vector<std::byte> plane(PaletteCodec::plane_bytes(n, depth));
      for (std::uint32_t i = 0; i < n; ++i) codec.pack_alpha(img[4 * i + 3], plane, i);
      ASSERT_EQ(payload.size(), n + plane.size());
      EXPECT_TRUE(std::equal(plane.begin(), plane.end(), payload.begin() + n));
    }
}

TEST(PaletteCodec, DecodeLevels) {
  Palette pal{};
  pal[0] = {1, 2, 3, 0};
  pal[5] = {10, 20, 30, 99};
  struct Case {
    std::uint8_t depth;
    std::vector<std::byte> payload;
    std::vector<Px> pixels;  // 2x2
  };
  const Case cases[] = {
      {8, bytes_of({0, 5, 5, 0, 9, 8, 7, 6}), {{3, 2, 1, 9}, {30, 20, 10, 8}, {30, 20, 10, 7}, {3, 2, 1, 6}}},
      {8, bytes_of({0, 5, 5, 0}), {{3, 2, 1, 0}, {30, 20, 10, 0}, {30, 20, 10, 0}, {3, 2, 1, 0}}},
      {0, bytes_of({0, 5, 5, 0}), {{3, 2, 1, 255}, {30, 20, 10, 255}, {30, 20, 10, 255}, {3, 2, 1, 255}}},
      {1, bytes_of({5, 5, 5, 5, 0x05}), {{30, 20, 10, 255}, {30, 20, 10, 0}, {30, 20, 10, 255}, {30, 20, 10, 0}}},
      {4, bytes_of({5, 0, 5}), {{30, 20, 10, 0}, {3, 2, 1, 0}, {30, 20, 10, 0}, {0, 0, 0, 0}}},
      {3, bytes_of({5, 5, 5, 5}), {{30, 20, 10, 255}, {30, 20, 10, 255}, {30, 20, 10, 255}, {30, 20, 10, 255}}},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    auto out = *PaletteCodec{cases[k].depth}.decode(cases[k].payload, pal, 2, 2);
    ASSERT_EQ(out.size(), 16u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px(out, 2, i % 2, i / 2), cases[k].pixels[i]) << i;
  }
}

TEST(PaletteCodec, NearestIndexPrefersTheLowerEntry) {
  Palette pal{};
  pal[3] = {0, 0, 10, 0};
  pal[7] = {0, 0, 20, 0};
  EXPECT_EQ(PaletteCodec::nearest_index(pal, 15, 0, 0), 3);
  EXPECT_EQ(PaletteCodec::nearest_index(pal, 16, 0, 0), 7);
  EXPECT_EQ(PaletteCodec::nearest_index(pal, 0, 0, 0), 0);
}

// Encoding searches only the entries that can be nearest to a colour, once
// a few colours of its cell of the colour cube were searched among all 256;
// it must pick what the search of all 256 picks, the lowest of equally near
// entries included: a lattice whose points all come twice, a palette of one
// colour and zero padding, an all-zero palette, a random one, and one whose
// entry 3 is as near to (47, 112, 223) as entry 4 and exactly as far from
// that colour's cell of 16 levels a side as entry 4's farthest corner of it;
// against that colour (after four others of its cell), colours at entries,
// exactly between two, at the cube's corners and anywhere.
TEST(PaletteCodec, EncodingPicksTheFirstNearestEntry) {
  std::mt19937 rng(5);
  auto byte = [&] { return std::uint8_t(rng()); };
  std::vector<Palette> palettes(5);
  for (int k = 0; k < 256; ++k) {
    const int q = k % 128;
    palettes[0][k] = {std::uint8_t(q % 5 * 60), std::uint8_t(q / 5 % 5 * 60), std::uint8_t(q / 25 * 50), 0};
    palettes[3][k] = {byte(), byte(), byte(), 0};
  }
  palettes[1][0] = {30, 20, 10, 0};
  const std::uint8_t boundary[5][3] = {{35, 123, 200}, {26, 131, 236}, {36, 135, 202}, {58, 96, 228}, {34, 125, 215}};
  for (int k = 0; k < 5; ++k) palettes[4][k] = {boundary[k][2], boundary[k][1], boundary[k][0], 0};
  const std::uint32_t w = 64, h = 64;
  int ties = 0;
  for (const Palette& pal : palettes) {
    std::vector<std::uint8_t> img{40, 120, 215, 255, 33, 126, 209, 255, 46, 113, 222, 255,
                                  38, 118, 212, 255, 47, 112, 223, 255};
    for (std::uint32_t i = 5; i < w * h; ++i) {
      const auto& a = pal[rng() % 256];
      const auto& b = pal[rng() % 256];
      switch (i % 4) {
        case 0: img.insert(img.end(), {a.r, a.g, a.b, 255}); break;
        case 1:
          img.insert(img.end(), {std::uint8_t((a.r + b.r) / 2), std::uint8_t((a.g + b.g) / 2),
                                 std::uint8_t((a.b + b.b) / 2), 255});
          break;
        case 2: img.insert(img.end(), {std::uint8_t(i & 4 ? 255 : 0), std::uint8_t(i & 8 ? 255 : 0),
                                       std::uint8_t(i & 16 ? 255 : 0), 255}); break;
        default: img.insert(img.end(), {byte(), byte(), byte(), 255}); break;
      }
    }
    const auto payload = *PaletteCodec{0}.encode(img, pal, w, h);
    ASSERT_EQ(payload.size(), w * h);
    for (std::uint32_t i = 0; i < w * h; ++i) {
      const std::uint8_t* p = img.data() + 4 * i;
      int best = 1 << 30, first = 0, nearest = 0;
      for (int k = 0; k < 256; ++k) {
        const int dr = pal[k].r - p[0], dg = pal[k].g - p[1], db = pal[k].b - p[2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, first = k, nearest = 0;
        nearest += d == best;
      }
      ASSERT_EQ(std::to_integer<int>(payload[i]), first)
          << i << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
      ties += nearest > 1;
    }
  }
  EXPECT_GT(ties, 500);  // the rows above do meet the rule
}

TEST(PaletteCodec, BuildPalette) {
  PaletteCodec codec{8};
  // One colour, black included: entry 0 and nothing else.
  for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{77}}) {
    std::vector<std::uint8_t> img(4 * 9, v);
    Palette pal = codec.build_palette(img);
    EXPECT_EQ(pal[0], (formats::common::CImVector{v, v, v, 0}));
    for (int k = 1; k < 256; ++k) EXPECT_EQ(pal[k], formats::common::CImVector{});
    auto payload = *codec.encode(img, pal, 3, 3);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(payload[i], std::byte{0});
  }
  EXPECT_EQ(codec.build_palette(std::vector<std::uint8_t>(3, 9)), Palette{});

  // Exactly 256 colours (two differing only in alpha): kept exactly.
  std::vector<std::uint8_t> img;
  for (int i = 0; i < 256; ++i) img.insert(img.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 255});
  img.insert(img.end(), {5, 250, 2, 0});
  Palette pal = codec.build_palette(img);
  std::set<std::uint32_t> want, got;
  for (std::size_t i = 0; i + 3 < img.size(); i += 4) want.insert(img[i] << 16 | img[i + 1] << 8 | img[i + 2]);
  for (const auto& e : pal) {
    got.insert(std::uint32_t(e.r) << 16 | e.g << 8 | e.b);
    EXPECT_EQ(e.a, 0);
  }
  EXPECT_EQ(got, want);
  auto payload = *codec.encode(img, pal, 257, 1);
  EXPECT_EQ(payload[5], payload[256]);  // same key, same index
  auto back = *codec.decode(payload, pal, 257, 1);
  EXPECT_EQ(back, img);

  // 257 colours go through the median cut and fill every entry.
  img.insert(img.end() - 4, {1, 1, 1, 255});
  std::vector<std::uint8_t> img257(img.begin(), img.end() - 4);
  pal = codec.build_palette(img257);
  std::set<std::uint32_t> distinct;
  for (const auto& e : pal) distinct.insert(std::uint32_t(e.r) << 16 | e.g << 8 | e.b);
  EXPECT_EQ(distinct.size(), 256u);
}

TEST(PaletteCodec, MedianCutMeansAreWeightedAndFloored) {
  // 255 colours of a coarse grid (any two differ by 16 or more) plus
  // (10,0,0) x3 and (13,0,0) x1: the halving splits on red put the two reds
  // in one box, the last one left with two colours. Its entry is
  // floor((30 + 13) / 4) = 10, not 11.
  std::vector<std::uint8_t> img;
  for (int i = 0; i < 255; ++i) img.insert(img.end(), {255, std::uint8_t(16 * (i % 16)), std::uint8_t(16 * (i / 16)), 255});
  for (int i = 0; i < 3; ++i) img.insert(img.end(), {10, 0, 0, 255});
  img.insert(img.end(), {13, 0, 0, 255});
  Palette pal = PaletteCodec{8}.build_palette(img);
  int low_reds = 0;
  for (const auto& e : pal)
    if (e.r < 255) {
      ++low_reds;
      EXPECT_EQ(e, (formats::common::CImVector{0, 0, 10, 0}));
    }
  EXPECT_EQ(low_reds, 1);
}

namespace {

// The palette as counting the pixels in a std::unordered_map and cutting the
// colours in the order it lists them gives it, box ranges measured afresh on
// every pass: the order of a small image's palette and the sides that equal
// colours take in a split come from that map, and textures written before
// keep their bytes.
Palette counted_palette(const std::vector<std::uint8_t>& rgba) {
  Palette pal{};
  std::unordered_map<std::uint32_t, std::uint32_t> counts;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) ++counts[rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]];
  struct Entry {
    std::uint8_t c[3];
    std::uint32_t count;
  };
  std::vector<Entry> entries;
  for (const auto& [key, count] : counts)
    entries.push_back({{std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)}, count});
  std::vector<std::pair<std::size_t, std::size_t>> boxes;
  if (entries.size() <= 256) {
    for (std::size_t k = 0; k < entries.size(); ++k) boxes.push_back({k, k + 1});  // each colour as it is
  } else {
    boxes.push_back({0, entries.size()});
  }
  while (entries.size() > 256 && boxes.size() < 256) {
    int best = -1, channel = 0;
    std::size_t chosen = 0;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      if (boxes[k].second - boxes[k].first < 2) continue;
      for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (std::size_t e = boxes[k].first; e < boxes[k].second; ++e)
          lo = std::min<int>(lo, entries[e].c[c]), hi = std::max<int>(hi, entries[e].c[c]);
        if (hi - lo > best) best = hi - lo, chosen = k, channel = c;
      }
    }
    if (best <= 0) break;
    const auto [begin, end] = boxes[chosen];
    const std::size_t mid = begin + (end - begin) / 2;
    std::nth_element(entries.begin() + begin, entries.begin() + mid, entries.begin() + end,
                     [channel](const Entry& a, const Entry& b) { return a.c[channel] < b.c[channel]; });
    boxes[chosen].second = mid;
    boxes.push_back({mid, end});
  }
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    std::uint64_t sum[3] = {}, total = 0;
    for (std::size_t e = boxes[k].first; e < boxes[k].second; ++e) {
      for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t(entries[e].c[c]) * entries[e].count;
      total += entries[e].count;
    }
    pal[k] = {std::uint8_t(sum[2] / total), std::uint8_t(sum[1] / total), std::uint8_t(sum[0] / total), 0};
  }
  return pal;
}

}  // namespace

// Images of at most 256 colours, around the counting map's growth points, and
// median cuts of many colours (many growths, many equal channel values, equal
// channel ranges), each colour on a scattered number of pixels.
TEST(PaletteCodec, PalettesKeepTheCountingMapsOrder) {
  std::mt19937 rng(9);
  auto image = [&](std::size_t colours, std::uint32_t mask, std::size_t pixels) {
    std::vector<std::uint32_t> keys;
    std::set<std::uint32_t> seen;
    while (keys.size() < colours)
      if (const std::uint32_t k = rng() & mask; seen.insert(k).second) keys.push_back(k);
    std::vector<std::uint8_t> img;
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t k = keys[i < colours ? i : rng() % colours];
      img.insert(img.end(), {std::uint8_t(k >> 16), std::uint8_t(k >> 8), std::uint8_t(k), std::uint8_t(i)});
    }
    return img;
  };
  struct Case {
    std::size_t colours;
    std::uint32_t mask;
    std::size_t pixels;
  };
  const Case cases[] = {{1, 0xFFFFFF, 9},      {12, 0xFFFFFF, 40},    {13, 0xFFFFFF, 13},   {14, 0xFFFFFF, 50},
                        {29, 0x0F0F0F, 100},   {30, 0xFFFFFF, 30},    {59, 0xFFFFFF, 200},  {128, 0xFFFFFF, 999},
                        {255, 0xFFFFFF, 256},  {256, 0x0F0F0F, 2000}, {257, 0xFFFFFF, 257}, {300, 0x070707, 1000},
                        {3000, 0xFFFFFF, 9000}, {4000, 0x0F0F0F, 8000}, {20000, 0xFFFFFF, 30000}};
  for (const Case& c : cases) {
    const auto img = image(c.colours, c.mask, c.pixels);
    EXPECT_EQ(PaletteCodec{8}.build_palette(img), counted_palette(img)) << c.colours << " colours";
  }
  // 256 greys and one more colour: the three channels' ranges tie.
  std::vector<std::uint8_t> grey;
  for (int i = 0; i < 3000; ++i) {
    const auto v = std::uint8_t(i * 7);
    grey.insert(grey.end(), {v, v, v, 255});
  }
  grey.insert(grey.end(), {1, 2, 3, 255});
  EXPECT_EQ(PaletteCodec{8}.build_palette(grey), counted_palette(grey));
}

// The colour tables start as large as a sample of the pixels suggests: a
// flat image with a patch of thousands of colours has more than its sample
// shows, and its tables grow while the colours are counted and looked up.
// Every colour comes again after the tables grew.
TEST(PaletteCodec, ColourTablesOutgrowTheirSample) {
  const std::uint32_t w = 256, h = 256, flat = 56000;
  std::vector<std::uint8_t> img;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const std::uint32_t j = (i - flat) % 4768;
    const std::uint32_t k = i < flat || j % 16 == 0 ? 0x405060 : (j * 2654435761u) >> 8;
    img.insert(img.end(), {std::uint8_t(k >> 16), std::uint8_t(k >> 8), std::uint8_t(k), 255});
  }
  const Palette pal = PaletteCodec{8}.build_palette(img);
  EXPECT_EQ(pal, counted_palette(img));
  const auto payload = *PaletteCodec{0}.encode(img, pal, w, h);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const std::uint8_t* p = img.data() + 4 * i;
    ASSERT_EQ(std::to_integer<int>(payload[i]), PaletteCodec::nearest_index(pal, p[0], p[1], p[2])) << i;
  }
}

TEST(PaletteCodec, QuantisedImagesStayClose) {
  const std::uint32_t w = 64, h = 64;
  std::vector<std::uint8_t> img(w * h * 4);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    img[4 * i] = std::uint8_t(i % 64 * 4), img[4 * i + 1] = std::uint8_t(i / 64 * 4);
    img[4 * i + 2] = std::uint8_t((i * 7) % 32), img[4 * i + 3] = std::uint8_t(i);
  }
  PaletteCodec codec{8};
  Palette pal = codec.build_palette(img);
  auto back = *codec.decode(*codec.encode(img, pal, w, h), pal, w, h);
  long long err = 0;
  for (std::size_t i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) err += std::abs(int(back[4 * i + c]) - int(img[4 * i + c]));
    ASSERT_EQ(back[4 * i + 3], img[4 * i + 3]);
  }
  EXPECT_LT(double(err) / (w * h * 3), 8.0);  // mean channel error
}

TEST(RawCodec, SwapsRedAndBlue) {
  auto out = *RawCodec{}.decode(bytes_of({10, 20, 30, 40, 1, 2, 3, 4, 9}), 2, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{30, 20, 10, 40, 3, 2, 1, 4}));
  EXPECT_EQ(*RawCodec{}.encode(out, 2, 1), bytes_of({10, 20, 30, 40, 1, 2, 3, 4}));
  auto short_payload = *RawCodec{}.decode(bytes_of({10, 20, 30, 40, 1, 2, 3}), 2, 1);
  EXPECT_EQ(short_payload, (std::vector<std::uint8_t>{30, 20, 10, 40, 0, 0, 0, 0}));
}

TEST(MipmapScaler, BoxFilter) {
  MipmapScaler s;
  EXPECT_EQ(s.downscale(std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Rounding: samples 0,0,1,1 -> 1; 0,0,0,1 -> 0; 1,2,2,2 -> 2; 255 x 4 -> 255.
  auto two_by_two = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return s.downscale(std::vector<std::uint8_t>{a, a, a, a, b, b, b, b, c, c, c, c, d, d, d, d}, 2, 2)[0];
  };
  EXPECT_EQ(two_by_two(0, 0, 1, 1), 1);
  EXPECT_EQ(two_by_two(0, 0, 0, 1), 0);
  EXPECT_EQ(two_by_two(1, 2, 2, 2), 2);
  EXPECT_EQ(two_by_two(255, 255, 255, 255), 255);
  // Alpha is averaged like the colours.
  EXPECT_EQ(s.downscale(std::vector<std::uint8_t>{0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                        2, 2),
            (std::vector<std::uint8_t>{191, 191, 191, 191}));
  // 4x1: pairs of columns, the single row sampled twice.
  EXPECT_EQ(s.downscale(std::vector<std::uint8_t>{0, 0, 0, 0, 3, 3, 3, 3, 10, 10, 10, 10, 20, 20, 20, 20}, 4, 1),
            (std::vector<std::uint8_t>{2, 2, 2, 2, 15, 15, 15, 15}));
  // 3x3: the third row and column do not contribute.
  std::vector<std::uint8_t> nine(36, 0);
  for (int i : {2, 5, 6, 7, 8}) nine[4 * i] = 200;
  nine[4 * 0] = 4, nine[4 * 1] = 8, nine[4 * 3] = 12, nine[4 * 4] = 16;
  EXPECT_EQ(s.downscale(nine, 3, 3)[0], 10);
}

// The block and raw decoders have a portable path and, on x86, one for
// processors with AVX2; both must give the same pixels for any payload,
// whole, truncated or ragged, at sizes that are and are not multiples of the
// vector widths (both modes of every colour and alpha block turn up in random
// bytes).
TEST(Decoders, EveryProcessorPathGivesThePortablePixels) {
  if (!cpu_path_supported(CpuPath::avx2)) GTEST_SKIP() << "this host runs the portable path only";
  std::srand(7);
  auto random_bytes = [](std::size_t n) {
    std::vector<std::byte> b(n);
    for (auto& v : b) v = std::byte(static_cast<std::uint8_t>(std::rand()));
    return b;
  };
  // Random bytes, and the two bytes whose blocks have equal end points.
  auto payloads = [&](std::size_t n) {
    return std::vector<std::vector<std::byte>>{random_bytes(n), std::vector<std::byte>(n, std::byte{0}),
                                               std::vector<std::byte>(n, std::byte{0xFF})};
  };
  auto agree = [](auto&& decode) {
    return with_cpu_path(CpuPath::portable, decode) == with_cpu_path(CpuPath::avx2, decode);
  };
  Palette palette{};
  for (int k = 0; k < 256; ++k)
    palette[k] = {std::uint8_t(k * 7), std::uint8_t(k * 13), std::uint8_t(255 - k), std::uint8_t(k)};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{64, 64}, {13, 9}, {1, 1}, {130, 6}, {7, 1},
                                                           {1, 5},   {3, 3},  {2, 2}, {33, 17}, {256, 3}};
  for (auto [w, h] : sizes) {
    const std::uint64_t blocks = std::uint64_t((w + 3) / 4) * ((h + 3) / 4);
    for (PixelFormat f : {PixelFormat::Dxt1, PixelFormat::Dxt3, PixelFormat::Dxt5, PixelFormat::Bc5}) {
      const std::size_t bs = DxtCodec::block_size(f);
      for (std::size_t n : {blocks * bs, blocks * bs / 2 + 3, blocks * bs + 5})
        for (const auto& payload : payloads(n)) {
          const DxtCodec codec{f};
          EXPECT_TRUE(agree([&] { return *codec.decode(payload, w, h); }))
              << int(f) << " " << w << "x" << h << " " << n << " " << int(payload[0]);
        }
    }
    // The palette codec has one path: these rows guard that its decoding does
    // not depend on the selection.
    for (std::uint8_t depth : {0, 1, 4, 8}) {
      const std::uint64_t n = std::uint64_t(w) * h;
      for (std::size_t size : {n + PaletteCodec::plane_bytes(n, depth), n + PaletteCodec::plane_bytes(n, depth) / 3})
        for (const auto& payload : payloads(size)) {
          const PaletteCodec codec{depth};
          EXPECT_TRUE(agree([&] { return *codec.decode(payload, palette, w, h); }))
              << int(depth) << " " << w << "x" << h << " " << size;
        }
    }
    for (std::size_t size : {std::size_t(w) * h * 4, std::size_t(w) * h * 2 + 1, std::size_t(w) * h * 4 - 3})
      for (const auto& payload : payloads(size))
        EXPECT_TRUE(agree([&] { return *RawCodec{}.decode(payload, w, h); })) << w << "x" << h << " " << size;
  }
}
