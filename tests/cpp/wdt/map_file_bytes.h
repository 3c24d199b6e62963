/*
 * Builds the smallest useful set of map files as raw chunks: a main file with one tile entry, and
 * one file for each kind of satellite. Tests store these bytes and link them by passing
 * FileDataIDs to the main file's header.
 */
#pragma once
// Byte builders of a map's main file and of one small file per satellite.
#include <string>
#include <string_view>

#include "core/format.h"
#include "support/bytes.h"

namespace ostrel::test::map_files {

inline const char* const main_path = "world\\maps\\demo\\demo.wdt";

// Zero means the header names no such satellite. Callers use designated initializers, which must
// follow this declaration order.
struct Fdids {
  u32 lgt = 0, occ = 0, fogs = 0, mpv = 0;
};

inline Bytes main_file(u32 version = 18, Fdids ids = {}) {
  Bytes header;
  header.u32(0).u32(ids.lgt).u32(ids.occ).u32(ids.fogs).u32(ids.mpv).u32(0).u32(0).u32(0);
  Bytes b;
  b.chunk_reversed("MVER", Bytes().u32(version));
  b.chunk_reversed("MPHD", header);
  b.chunk_reversed("MAIN", Bytes().u32(1).u32(0));
  b.chunk_reversed("MWMO", Bytes());
  return b;
}

inline Bytes occ_file() {
  Bytes b;
  b.chunk_reversed("MVER", Bytes().u32(18));
  // The last value, 1090, equals the byte size of the MAOH chunk that follows.
  b.chunk_reversed("MAOI", Bytes().u16(1).u16(2).u32(0).u32(1090));
  b.chunk_reversed("MAOH", Bytes().zeros(1090));
  return b;
}

inline Bytes lgt_file(u32 version = 20) {
  Bytes b;
  b.chunk_reversed("MVER", Bytes().u32(version));
  b.chunk_reversed("MPL2", Bytes().zeros(52));
  // One stray byte after the last chunk makes byte-for-byte comparisons cover trailing data too.
  b.bytes({1});
  return b;
}

inline Bytes fogs_file() {
  Bytes b;
  return b.chunk_reversed("MVER", Bytes().u32(1)).chunk_reversed("VFOG", Bytes().zeros(104));
}

inline Bytes mpv_file() {
  Bytes b;
  return b.chunk_reversed("MVER", Bytes().u32(4)).chunk_reversed("PVMI", Bytes().zeros(4));
}

// The conventional name of a satellite of main_path.
inline std::string sat(std::string_view suffix) { return fmt::format("world\\maps\\demo\\demo_{}.wdt", suffix); }

}  // namespace ostrel::test::map_files
