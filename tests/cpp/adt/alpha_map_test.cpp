/*
 * Checks the alpha map codec in its three stored forms: packed 4-bit, raw 8-bit and run-length.
 * Hand-written bytes pin the decoder and the encoder separately, so that a mistake shared by both
 * can't hide behind a round trip. Round trips then join the two, and pseudo-random maps compare
 * the encoder with a slow reference written in this file. The helpers decode() and encode() wrap
 * the library calls, and a full map is 64 x 64 = 4096 texels.
 */
#include <gtest/gtest.h>

#include "adt_bytes.h"
#include "formats/adt/alpha_map.h"

using namespace ostrel::formats::adt;
using adt_test::Builder;
using adt_test::Bytes;

namespace {

std::vector<uint8_t> decode(const Bytes& in, AlphaFormat f, bool compressed, bool fix) {
  return decompress_alpha_map(f, in.data(), in.size(), compressed, fix);
}

// Columns 0 to 19 hold a constant 7, which gives a fill in every row. From column 20 on,
// neighbours differ by 3 modulo 256, which gives a copy run. Row 0 thus goes 7, ..., 7, 60, 63,
// 66.
std::vector<uint8_t> pattern_map() {
  std::vector<uint8_t> m(4096);
  for (size_t y = 0; y < 64; ++y)
    for (size_t x = 0; x < 64; ++x) m[y * 64 + x] = static_cast<uint8_t>((x < 20 ? 7 : x * 3 + y * 5) & 0xFF);
  return m;
}

Bytes encode(const std::vector<uint8_t>& m, AlphaFormat f, bool compressed) {
  Bytes out;
  compress_alpha_map(f, m.data(), m.size(), compressed, out);
  return out;
}

}  // namespace

// An empty input is no error: the result still has its full 4096 texels, with or without the edge
// fix-up.
TEST(AlphaMap, EmptyInputDecodesToZerosInEveryForm) {
  struct Case {
    AlphaFormat format;
    bool compressed;
  } cases[] = {{AlphaFormat::lowres_4bit, false}, {AlphaFormat::highres_8bit, false}, {AlphaFormat::lowres_4bit, true}};
  for (auto c : cases)
    for (bool fix : {false, true}) {
      auto m = decode({}, c.format, c.compressed, fix);
      EXPECT_EQ(m, std::vector<uint8_t>(4096, 0));
    }
}

TEST(AlphaMap, RunLengthStreamsThatEndEarlyOrRunLong) {
  // A lone fill control byte at the end stops the stream.
  auto m = decode(adt_test::bytes_of({0x02, 5, 6, 0x85}), AlphaFormat::lowres_4bit, true, false);
  // 0x02 copies two bytes, 5 and 6. 0x85 then asks for a fill of five but has no value byte after
  // it, so texel 2 stays zero.
  EXPECT_EQ(m[0], 5);
  EXPECT_EQ(m[1], 6);
  EXPECT_EQ(m[2], 0);

  // Zero-count runs consume their bytes and produce nothing.
  m = decode(adt_test::bytes_of({0x80, 7, 0x00, 0x03, 1, 2, 3}), AlphaFormat::lowres_4bit, true, false);
  EXPECT_EQ((std::vector<uint8_t>(m.begin(), m.begin() + 4)), (std::vector<uint8_t>{1, 2, 3, 0}));

  // A fill of 100 starting at texel 4000 yields only 96 of them; the rest is ignored.
  Builder b;
  // Runs of 127 cross the 64-texel rows, so this also shows that the decoder doesn't need runs to
  // stop at a row's end, although the encoder starts anew at each row.
  for (int i = 0; i < 31; ++i) b.u8(0xFF).u8(1);  // 31 x 127 = 3937
  // The fill of 63 brings the position from 3937 to 4000. The last pair, 0x81 and 4, comes after
  // the map is full and must leave no trace in texel 4095.
  b.u8(0x80 | 63).u8(1).u8(0x80 | 100).u8(9).u8(0x81).u8(4);
  m = decode(b, AlphaFormat::lowres_4bit, true, false);
  ASSERT_EQ(m.size(), 4096u);
  EXPECT_EQ(m[3999], 1);
  EXPECT_EQ(m[4000], 9);
  EXPECT_EQ(m[4095], 9);

  // A copy run cut by the end of the input.
  m = decode(adt_test::bytes_of({0x05, 1, 2}), AlphaFormat::lowres_4bit, true, false);
  // The control byte promises five texels but two bytes follow; those two are kept and the others
  // stay zero.
  EXPECT_EQ(m[1], 2);
  EXPECT_EQ(m[2], 0);
}

TEST(AlphaMap, PackedNibblesAndTheEdgeFixup) {
  // The low nibble comes first: 0xF0 gives texel 0 the value 0 and texel 1 the value 15 x 17 =
  // 255. Even and odd columns therefore differ, and the fix-up shows when column 63 takes the 0 of
  // column 62.
  Bytes in = Builder().fill(2048, 0xF0);
  auto m = decode(in, AlphaFormat::lowres_4bit, false, false);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], 255);
  EXPECT_EQ(m[63], 255);
  m = decode(in, AlphaFormat::lowres_4bit, false, true);
  EXPECT_EQ(m[63], 0);
  EXPECT_EQ(m[64 * 10 + 63], 0);

  // A short input: whole blocks of sixteen bytes, then a tail, then zeros.
  Bytes shortin;
  // 37 bytes are two blocks of sixteen and a tail of five. They fill 74 texels, so texel 74 is the
  // first that has no input.
  for (int i = 0; i < 37; ++i) shortin.push_back(static_cast<std::byte>(i * 7));
  m = decode(shortin, AlphaFormat::lowres_4bit, false, false);
  for (int j = 0; j < 37; ++j) {
    ASSERT_EQ(m[2 * j], ((j * 7) & 0x0F) * 17) << j;
    ASSERT_EQ(m[2 * j + 1], (((j * 7) & 0xFF) >> 4) * 17) << j;
  }
  EXPECT_EQ(m[74], 0);
  EXPECT_EQ(m[4095], 0);

  // Raw 8-bit: with the fix column 63 repeats 62 and row 63 repeats 62.
  Bytes raw;
  // The period of 251 doesn't divide the row width, so neighbouring columns and rows hold
  // different values and a copied edge can be told from an untouched one.
  for (int i = 0; i < 4096; ++i) raw.push_back(static_cast<std::byte>(i % 251));
  auto plain = decode(raw, AlphaFormat::highres_8bit, false, false);
  auto fixed = decode(raw, AlphaFormat::highres_8bit, false, true);
  EXPECT_EQ(plain[63], 63);
  for (size_t y = 0; y < 63; ++y) EXPECT_EQ(fixed[y * 64 + 63], plain[y * 64 + 62]);
  for (size_t x = 0; x < 64; ++x) EXPECT_EQ(fixed[63 * 64 + x], fixed[62 * 64 + x]);
  // The corner needs both copies: it ends up with the value from column 62 of row 62, not with its
  // own or that of a single step.
  EXPECT_EQ(fixed[63 * 64 + 63], plain[62 * 64 + 62]);
}

TEST(AlphaMap, RowEncodingsMatchTheRunRules) {
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
    Bytes expected;
  };
  // Two tens are too short for a fill and go out as a copy, 0x02. Three twenties are just enough,
  // 0x80 | 3 = 0x83, and the 59 thirties give 0x80 | 59 = 0xBB.
  std::vector<uint8_t> mixed(64, 30);
  mixed[0] = mixed[1] = 10;
  mixed[2] = mixed[3] = mixed[4] = 20;
  std::vector<uint8_t> no_runs(64);
  // Gives 2, 1, 4, 1 and so on, with no equal neighbours, so the whole row is one copy run of 64,
  // control byte 0x40.
  for (size_t i = 0; i < 64; ++i) no_runs[i] = static_cast<uint8_t>(i % 2 ? 1 : 2 + (i % 4));
  Bytes no_runs_code = adt_test::bytes_of({0x40});
  for (auto t : no_runs) no_runs_code.push_back(static_cast<std::byte>(t));
  std::vector<uint8_t> tail_pair(64, 5);
  tail_pair[62] = 8;
  tail_pair[63] = 9;

  Case cases[] = {
      {"two, three, fifty-nine", mixed, adt_test::bytes_of({0x02, 10, 10, 0x83, 20, 0xBB, 30})},
      {"one value", std::vector<uint8_t>(64, 77), adt_test::bytes_of({0xC0, 77})},
      {"no run of three", no_runs, no_runs_code},
      {"run then two odd texels", tail_pair, adt_test::bytes_of({0x80 | 62, 5, 0x02, 8, 9})},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> map(4096, 0);
    std::copy(c.row.begin(), c.row.end(), map.begin());
    Bytes out = encode(map, AlphaFormat::lowres_4bit, true);
    ASSERT_GE(out.size(), c.expected.size()) << c.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.expected.size()), c.expected) << c.name;
    // The other 63 rows are zero: one fill each.
    EXPECT_EQ(out.size(), c.expected.size() + 63 * 2) << c.name;
  }
}

TEST(AlphaMap, RoundTripsPerForm) {
  const auto m = pattern_map();
  EXPECT_EQ(decode(encode(m, AlphaFormat::lowres_4bit, true), AlphaFormat::lowres_4bit, true, false), m);
  // The compressed bit wins over the tile's format on both sides.
  EXPECT_EQ(decode(encode(m, AlphaFormat::highres_8bit, true), AlphaFormat::highres_8bit, true, false), m);
  Bytes raw = encode(m, AlphaFormat::highres_8bit, false);
  EXPECT_EQ(raw.size(), 4096u);
  EXPECT_EQ(decode(raw, AlphaFormat::highres_8bit, false, false), m);
  Bytes packed = encode(m, AlphaFormat::lowres_4bit, false);
  EXPECT_EQ(packed.size(), 2048u);
  auto back = decode(packed, AlphaFormat::lowres_4bit, false, false);
  // Packing keeps the high nibble and unpacking multiplies it by 17: 60 (0x3C) becomes 3 x 17 =
  // 51.
  for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(back[i], (m[i] >> 4) * 17) << i;
  // The loss happens once. 51 is 0x33, whose high nibble is 3 again, so a second encoding gives
  // the same bytes.
  EXPECT_EQ(encode(back, AlphaFormat::lowres_4bit, false), packed);
}

// The output size follows from the format, not from the number of texels passed in. The run-length
// part shows what stands in for the absent half: zeros from texel 2048 on.
TEST(AlphaMap, MapsOfAnotherSizeAreCodedAsFullMaps) {
  std::vector<uint8_t> half(2048, 200);
  for (auto [format, compressed, size] : {std::tuple{AlphaFormat::highres_8bit, false, size_t{4096}},
                                          std::tuple{AlphaFormat::lowres_4bit, false, size_t{2048}}}) {
    Bytes out;
    compress_alpha_map(format, half.data(), half.size(), compressed, out);
    EXPECT_EQ(out.size(), size);
  }
  Bytes rle;
  compress_alpha_map(AlphaFormat::lowres_4bit, half.data(), half.size(), true, rle);
  auto m = decode(rle, AlphaFormat::lowres_4bit, true, false);
  EXPECT_EQ(m[2047], 200);
  EXPECT_EQ(m[2048], 0);
}

namespace {

// The run rules texel by texel, as a second opinion on the encoder.
Bytes reference_rle(const std::vector<uint8_t>& m) {
  Bytes out;
  auto put = [&](int b) { out.push_back(static_cast<std::byte>(b)); };
  for (size_t y = 0; y < 64; ++y) {
    const uint8_t* row = m.data() + y * 64;
    size_t x = 0;
    // Column where the open copy run began, or -1 when none is open; signed for that reason.
    long pending = -1;
    // Writes the open copy run, from `pending` up to but not including `end`, and closes it. It
    // must be called only while a run is open. The count is at most 64, so the fill bit 0x80 stays
    // clear.
    auto flush = [&](size_t end) {
      put(static_cast<int>(end - pending));
      for (size_t i = pending; i < end; ++i) put(row[i]);
      pending = -1;
    };
    // Stops before column 63, since a run that starts there has one texel and can't be a fill.
    while (x < 63) {
      size_t r = 1;
      while (x + r < 64 && row[x + r] == row[x]) ++r;
      if (r >= 3) {
        // The copy run that came before has to go out first, or the decoder would place the fill
        // ahead of it.
        if (pending >= 0) flush(x);
        put(0x80 | static_cast<int>(r));
        put(row[x]);
        x += r;
      } else {
        // A run of one or two joins the copy run. Moving on by a single texel is enough, because
        // the rest of a pair can't reach three either.
        if (pending < 0) pending = static_cast<long>(x);
        ++x;
      }
    }
    // x is 64 here when a fill closed the row, and then nothing is pending. At 63 the last texel
    // remains: it joins the open copy run or forms one of its own.
    if (x == 63) {
      if (pending < 0) pending = 63;
      flush(64);
    }
  }
  return out;
}

}  // namespace

TEST(AlphaMap, RunLengthEncoderAgreesWithTheTexelByTexelRules) {
  // A fixed seed makes each run test the same 200 maps, so a failing round can be repeated from
  // its number.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    return seed >> 16;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> m(4096);
    // Runs from 1 to 5. With an alphabet of 1 the map is all zeros and each row is a single fill.
    const uint32_t alphabet = 1 + round % 5;  // small alphabets make many short and long runs
    for (auto& t : m) t = static_cast<uint8_t>(next() % alphabet);
    if (round % 7 == 0)
      for (size_t y = 0; y < 64; ++y) m[y * 64 + 63] = 0;  // a zero last column, as in the final row
    Bytes out = encode(m, AlphaFormat::lowres_4bit, true);
    ASSERT_EQ(out, reference_rle(m)) << "round " << round;
    // The byte comparison alone would accept a rule that encoder and reference both get wrong;
    // decoding back to the map rules that out.
    ASSERT_EQ(decode(out, AlphaFormat::lowres_4bit, true, false), m) << "round " << round;
  }
}
