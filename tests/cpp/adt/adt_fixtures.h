#pragma once
// Whole-tile fixtures per era, built byte by byte from the file layout.
#include "adt_bytes.h"

namespace adt_test {

enum class Era { vanilla, tbc, wotlk, cata, bfa };

inline bool has_color(Era e) { return e >= Era::wotlk; }
inline bool is_cata(Era e) { return e >= Era::cata; }

// 2048 packed texels, then a run-length map: layer 1 and layer 2's MCAL bytes.
inline Bytes mcal_payload() {
  Builder b;
  for (int i = 0; i < 2048; ++i) b.u8(static_cast<std::uint8_t>((i * 7) & 0xFF));
  for (int row = 0; row < 64; ++row) {
    b.u8(0x03).u8(1).u8(2).u8(static_cast<std::uint8_t>(row));
    b.u8(0x80 | 61).u8(static_cast<std::uint8_t>(200 - row));
  }
  return b;
}

inline Bytes layers_payload() {
  return cat({layer(0, 0x40, 0), layer(1, 0x100, 0, 5), layer(1, 0x300, 2048, 6)});
}

inline Bytes legacy_liquid() {
  Builder b;
  b.f32(-1).f32(3);
  for (int i = 0; i < 81; ++i) b.u8(i).u8(1).u8(2).u8(3).f32(static_cast<float>(i));
  for (int i = 0; i < 64; ++i) b.u8(static_cast<std::uint8_t>(i));
  b.u32(1);
  for (int i = 0; i < 10; ++i) b.f32(static_cast<float>(i + 1));
  b.zeros(40);
  return b;
}

inline Bytes shadow_bits() {
  Builder b;
  for (int i = 0; i < 512; ++i) b.u8(static_cast<std::uint8_t>(i * 37));
  return b;
}

inline Bytes emitters(Era e) {
  return e < Era::wotlk ? Builder().u32(1).u32(2).fill(44, 3) : Builder().u32(9).fill(24, 4);
}

// The sub-chunks of one MCNK for a file kind: 0 monolithic, 1 root, 2 tex0, 3 obj0;
// `foreign` adds a sub-chunk the tile does not model.
inline Bytes mcnk_payload(Era e, int kind, int index, bool foreign = true) {
  const bool mono = kind == 0, root = kind == 1, tex = kind == 0 || kind == 2;
  Bytes mcal = mcal_payload();
  Builder b;
  if (mono || root) {
    Header h;
    h.flags(0x41).index(index % 16, index / 16).area(100 + index).layer_count(3).doodad_refs(2);
    h.alpha_size(static_cast<std::uint32_t>(mcal.size() + 8)).liquid_size(812).set(104, 0x40400000);
    b.raw(Bytes(h));
    b.raw(chunk("MCVT", Builder().fill(580, static_cast<std::uint8_t>(index))));
    if (has_color(e)) b.raw(chunk("MCCV", Builder().fill(580, 0x7F)));
    if (is_cata(e)) b.raw(chunk("MCLV", Builder().fill(580, 0x20)));
    b.raw(chunk("MCNR", Builder().fill(435, 0x11)));
    b.fill(13, 0xEE);
    if (!is_cata(e)) b.raw(chunk("MCLQ", legacy_liquid(), 0));
    b.raw(chunk("MCSE", emitters(e)));
    if (foreign) b.raw(chunk("MCXX", Builder().zeros(12)));
  }
  if (tex) {
    b.raw(chunk("MCLY", layers_payload()));
    b.raw(chunk("MCSH", shadow_bits()));
    b.raw(chunk("MCAL", mcal));
    if (is_cata(e)) b.raw(chunk("MCMT", Builder().u8(1).u8(2).u8(3).u8(0)));
  }
  if (mono) b.raw(chunk("MCRF", Builder().u32(0).u32(1).u32(0)));
  if (kind == 3) b.raw(cat({chunk("MCRD", Builder().u32(0).u32(1)), chunk("MCRW", Builder().u32(0))}));
  return b;
}

// One instance of 4 x 2 tiles with heights and depths, and an attributes block.
inline Bytes mh2o_payload() {
  Bytes table(3072);
  auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(table.data() + at, &v, 4); };
  put(5 * 12, 3072);
  put(5 * 12 + 4, 1);
  put(5 * 12 + 8, 3072 + 24);
  put(7 * 12 + 8, 3072 + 24 + 16);
  Builder b;
  b.raw(table);
  b.u16(2).u16(0).f32(1).f32(5).u8(1).u8(2).u8(4).u8(2).u32(3072 + 24 + 32).u32(3072 + 24 + 32 + 1);
  b.u64(0xFF00).u64(0x00FF);
  b.u64(0).u64(0);
  b.u8(0xAB);
  for (int i = 0; i < 15; ++i) b.f32(static_cast<float>(i) / 2);
  for (int i = 0; i < 15; ++i) b.u8(static_cast<std::uint8_t>(i));
  return b;
}

inline Bytes mhdr(std::uint32_t flags) {
  Builder b;
  b.u32(flags);
  for (int i = 0; i < 11; ++i) b.u32(0x1234);
  b.u8(2).fill(15, 9);
  return chunk("MHDR", b);
}

inline Bytes doodads() {
  return cat({Builder().u32(0).u32(11).fill(24, 1).u16(1024).u16(0), Builder().u32(1).u32(12).fill(24, 2).u16(512).u16(0x40)});
}

// A file of `chunks` terrain chunks: kind 0 monolithic, 1 root, 2 tex0, 3 obj0.
// `foreign` adds chunks the tile does not model or does not write back (an
// unknown one, and texture names beside FileDataIDs); without them the tile
// rewrites every chunk it was read from.
inline Bytes tile_file(Era e, int kind, int chunks, bool foreign = true) {
  const bool mono = kind == 0, root = kind == 1, tex = kind == 0 || kind == 2, obj = kind == 0 || kind == 3;
  Builder b;
  b.raw(chunk("MVER", Builder().u32(18)));
  if (mono || root) b.raw(mhdr(e >= Era::tbc ? 1 : 0));
  if (mono) b.raw(chunk("MCIN", Builder().fill(4096, 0x5A)));
  if (tex && is_cata(e)) b.raw(chunk("MAMP", Builder().u32(1)));
  if (tex && (foreign || e != Era::bfa))
    b.raw(chunk("MTEX", Builder().text("tileset\\a.blp").u8(0).text("tileset\\b.blp").u8(0)));
  if (tex && e == Era::bfa) b.raw(cat({chunk("MDID", Builder().u32(100).u32(101)), chunk("MHID", Builder().u32(0).u32(7))}));
  if (obj) {
    b.raw(chunk("MMDX", Builder().text("a.m2").u8(0).text("b.m2").u8(0)));
    b.raw(chunk("MMID", Builder().u32(0).u32(5)));
    b.raw(chunk("MWMO", Builder().text("c.wmo").u8(0).zeros(3)));
    b.raw(chunk("MWID", Builder().u32(0)));
    b.raw(chunk("MDDF", doodads()));
    b.raw(chunk("MODF", Builder().u32(0).u32(3).fill(48, 1).u16(0).u16(0).u16(0).u16(1024)));
  }
  if ((mono || root) && e >= Era::wotlk) b.raw(chunk("MH2O", mh2o_payload()));
  if (foreign) b.raw(chunk("MZZZ", Builder().zeros(5)));
  for (int i = 0; i < chunks; ++i) b.raw(chunk("MCNK", mcnk_payload(e, kind, i, foreign)));
  if ((mono || root) && e >= Era::tbc) b.raw(chunk("MFBO", Builder().fill(36, 2)));
  if (tex && e >= Era::wotlk) b.raw(chunk("MTXF", Builder().u32(1).u32(0x10)));
  if (tex && is_cata(e)) b.raw(chunk("MTXP", Builder().u32(1).f32(0.5f).f32(1).u32(0).u32(0).f32(0).f32(1).u32(0)));
  b.u8(0).u8(0).u8(0);
  return b;
}

}  // namespace adt_test
