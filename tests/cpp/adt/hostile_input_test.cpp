// Damaged files must give an Error or a tile, never a crash or a read out of
// bounds: every prefix of a file, and every 32-bit field overwritten with
// values that break sizes, offsets and counts.
#include <gtest/gtest.h>

#include "adt_fixtures.h"
#include "formats/adt/adt.h"

using namespace ostrel;
using namespace ostrel::formats::adt;
using adt_test::Bytes;
using adt_test::Era;

namespace {

template <class Tile>
void parse_damaged(Era era, int kind, FileKind file_kind) {
  const Bytes file = adt_test::tile_file(era, kind, 2);
  std::size_t failures = 0;
  for (std::size_t n = 0; n <= file.size(); ++n) {
    Tile t;
    if (!t.parse_file(std::span(file.data(), n), file_kind)) ++failures;
  }
  EXPECT_GT(failures, 0u);
  const uint32_t hostile[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x00001000, 0xFFFFFFF8, 3};
  for (std::size_t at = 0; at + 4 <= file.size(); at += 4) {
    for (uint32_t v : hostile) {
      Bytes damaged = file;
      std::memcpy(damaged.data() + at, &v, 4);
      Tile t;
      if (t.parse_file(damaged, file_kind)) {
        // Whatever was accepted can be written.
        ASSERT_TRUE(t.write_file(file_kind, AlphaFormat::lowres_4bit)) << at;
      }
    }
  }
}

}  // namespace

TEST(HostileInput, DamagedMonolithicFiles) {
  parse_damaged<ADT<versions::vanilla>>(Era::vanilla, 0, FileKind::monolithic);
  parse_damaged<ADT<versions::wotlk>>(Era::wotlk, 0, FileKind::monolithic);
}

TEST(HostileInput, DamagedSplitFiles) {
  parse_damaged<ADT<versions::bfa>>(Era::bfa, 1, FileKind::root);
  parse_damaged<ADT<versions::bfa>>(Era::bfa, 2, FileKind::tex0);
  parse_damaged<ADT<versions::cata>>(Era::cata, 3, FileKind::obj0);
}

TEST(HostileInput, DamagedLiquid) {
  const Bytes payload = adt_test::mh2o_payload();
  const uint32_t hostile[] = {0xFFFFFFFF, 0x7FFFFFFF, static_cast<uint32_t>(payload.size()),
                              static_cast<uint32_t>(payload.size() - 1), 1};
  for (std::size_t at = 0; at + 4 <= payload.size(); at += 1) {
    for (uint32_t v : hostile) {
      Bytes damaged = payload;
      std::memcpy(damaged.data() + at, &v, 4);
      MH2OData m;
      if (m.read(damaged)) {
        Bytes out;
        ASSERT_TRUE(m.write(out));
      }
    }
  }
}

TEST(HostileInput, BudgetsOnWhatSmallInputsDecodeTo) {
  // 200 layers sharing one empty MCAL would decode 800 KiB from 3 KiB.
  Bytes layers;
  for (int i = 0; i < 200; ++i) layers = adt_test::cat({layers, adt_test::layer(0, 0x100, 0)});
  MapChunk<versions::wotlk> c;
  auto r = c.read_from(adt_test::cat({adt_test::chunk("MCLY", layers), adt_test::chunk("MCAL", {})}), FileKind::tex0,
                       AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(r.error().message, "MCNK alpha maps of 200 layers decode to more than the chunk can hold");

  // Four such layers are what a real chunk can have.
  Bytes four;
  for (int i = 0; i < 4; ++i) four = adt_test::cat({four, adt_test::layer(0, 0x100, 0)});
  ASSERT_TRUE(c.read_from(adt_test::cat({adt_test::chunk("MCLY", four), adt_test::chunk("MCAL", {})}), FileKind::tex0,
                          AlphaFormat::lowres_4bit));

  // Repeating the empty MCAL would decode those four maps again for every
  // 8 bytes: the budget holds for the whole chunk, not for each MCAL.
  Bytes repeated = adt_test::chunk("MCLY", four);
  for (int i = 0; i < 1000; ++i) repeated = adt_test::cat({repeated, adt_test::chunk("MCAL", {})});
  r = c.read_from(repeated, FileKind::tex0, AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);

  // Empty MCNKs cost 8 bytes each; a file of very many is refused.
  Bytes many = adt_test::chunk("MVER", adt_test::Builder().u32(18));
  const Bytes empty = adt_test::chunk("MCNK", {});
  for (int i = 0; i < 4097; ++i) many.insert(many.end(), empty.begin(), empty.end());
  ADT<versions::cata> t;
  r = t.parse_file(many, FileKind::tex0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "ADT file holds more than 4096 MCNK chunks");
}

namespace {

// A tex0 file of `chunks` MCNKs, each with `layers` layers that blend through
// maps at `offset` of an MCAL of `mcal` bytes.
Bytes blending_tex0(int chunks, int layers, uint32_t offset, std::size_t mcal = 0) {
  Bytes ly;
  for (int i = 0; i < layers; ++i) ly = adt_test::cat({ly, adt_test::layer(0, 0x100, offset)});
  const Bytes mcnk = adt_test::cat({adt_test::chunk("MCLY", ly), adt_test::chunk("MCAL", Bytes(mcal))});
  Bytes file = adt_test::chunk("MVER", adt_test::Builder().u32(18));
  for (int i = 0; i < chunks; ++i) file = adt_test::cat({file, adt_test::chunk("MCNK", mcnk)});
  return file;
}

}  // namespace

TEST(HostileInput, OneAlphaBudgetForTheWholeTile) {
  // Four maps from an empty MCAL are within what one chunk may decode, but
  // 256 such chunks would decode 4 MiB from 22 KiB.
  const Bytes file = blending_tex0(256, 4, 0);
  MapChunk<versions::cata> one;
  ASSERT_TRUE(one.read_from(std::span(file).subspan(20, 80), FileKind::tex0, AlphaFormat::lowres_4bit));
  EXPECT_EQ(one.alpha_maps[3].size(), 4096u);

  ADT<versions::cata> t;
  auto r = t.parse_file(file, FileKind::tex0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::ChunkSizeMismatch);
  EXPECT_EQ(r.error().message, "MCNK alpha maps of 4 layers decode to more than the tile can hold");

  // Maps backed by their own bytes are what tiles have, and they all decode.
  ADT<versions::cata> real;
  ASSERT_TRUE(real.parse_file(blending_tex0(256, 4, 0, 2048), FileKind::tex0));
  EXPECT_EQ(real.chunks[255].alpha_maps[3].size(), 4096u);
}

TEST(HostileInput, WritesHoldBlankMapsToTheTileBudget) {
  // 100,000 layers that blend through maps they lack would write 206 MB of
  // blank maps from a 1.6 MB tile.
  ADT<versions::wotlk> t;
  t.chunks.resize(2);
  t.chunks[1].layers.resize(100000);
  for (auto& l : t.chunks[1].layers) l.flags = 0x100;
  for (FileKind kind : {FileKind::monolithic, FileKind::tex0}) {
    auto r = t.write_file(kind, AlphaFormat::highres_8bit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
    EXPECT_EQ(r.error().message,
              "MCNK 1: alpha maps of 100000 layers would write more than the tile's decoding budget allows");
  }
  // The files without maps still write.
  EXPECT_TRUE(t.write_file(FileKind::root, AlphaFormat::highres_8bit));
  EXPECT_TRUE(t.write_file(FileKind::obj0, AlphaFormat::highres_8bit));
  MapChunk<versions::wotlk> alone = t.chunks[1];
  std::vector<std::byte> out;
  auto r = alone.write_to(out, FileKind::tex0, AlphaFormat::lowres_4bit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "alpha maps of 100000 layers would write more than the chunk's decoding budget allows");

  // A file can hold such layers: their maps lie past MCAL and decode to
  // nothing, so the tile reads and refuses to write.
  const Bytes file = blending_tex0(1, 1000, 0xFFFFFFFF);
  ADT<versions::bfa> read;
  ASSERT_TRUE(read.parse_file(file, FileKind::tex0));
  EXPECT_TRUE(read.chunks[0].alpha_maps[999].empty());
  EXPECT_FALSE(read.write_file(FileKind::tex0, AlphaFormat::lowres_4bit));

  // A few blank maps on a chunk that holds nothing else are written.
  ADT<versions::wotlk> few;
  few.chunks.resize(1);
  few.chunks[0].layers.resize(4);
  for (auto& l : few.chunks[0].layers) l.flags = 0x100;
  EXPECT_TRUE(few.write_file(FileKind::monolithic, AlphaFormat::highres_8bit));
}
