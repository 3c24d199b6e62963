/*
 * Fills a tile of whichever version Tile names with values computed from chunk and texel indexes,
 * so each run gets equal input. Members that only some versions have are guarded by if constexpr,
 * which lets one template serve them all.
 */
#pragma once
// A full terrain tile for the benchmarks: 256 chunks with heights, normals,
// four layers (three with 8-bit alpha maps, one of them compressed), shadow
// maps, doodads and, from 3.3.5 on, MH2O water.
#include <string>

#include "formats/adt/adt.h"

namespace ostrel::bench {

template <class Tile>
Tile full_tile() {
  Tile t;
  for (int i = 0; i < 8; ++i) t.textures.add("tileset\\generic\\texture_" + std::to_string(i) + ".blp");
  for (int i = 0; i < 200; ++i) t.model_filenames.add("world\\doodad\\model_" + std::to_string(i) + ".m2");
  t.doodad_placements.resize(2000);
  t.model_name_offsets.resize(200);
  for (std::size_t i = 0; i < t.doodad_placements.size(); ++i) t.doodad_placements[i].name_id = i % 200;
  t.chunks.resize(256);
  for (std::size_t i = 0; i < 256; ++i) {
    auto& c = t.chunks[i];
    c.header.index_x = i % 16;
    c.header.index_y = i / 16;
    c.heights.assign(145, 1.0f + i);
    c.normals.resize(145);
    if constexpr (Tile::Chunk::has_color) c.vertex_colors.resize(145);
    c.layers.resize(4);
    c.alpha_maps.resize(4);
    for (std::size_t k = 1; k < 4; ++k) {
      c.layers[k].texture_id = k;
      c.layers[k].flags = 0x100 | (k == 3 ? 0x200 : 0);
      c.alpha_maps[k].resize(4096);
      // Map 3 is 32 solid rows followed by rows rising from 0 to 252, which gives the compressed
      // layer long runs; maps 1 and 2 change at every texel. Layer 0 keeps an empty map.
      for (std::size_t p = 0; p < 4096; ++p)
        c.alpha_maps[k][p] = static_cast<u8>(k == 3 ? (p / 64 < 32 ? 255 : (p % 64) * 4) : (p * 13 + i) & 0xFF);
    }
    c.shadow_map.assign(4096, 0);
    for (std::size_t p = 0; p < 4096; p += 3) c.shadow_map[p] = 1;
    // The 2048 references exceed the 2000 placements, so chunk 250 starts again at placement 0.
    for (u32 d = 0; d < 8; ++d) c.doodad_refs.push_back((i * 8 + d) % 2000);
  }
  if constexpr (Tile::has_wotlk) {
    t.water.cells.resize(256);
    for (std::size_t i = 0; i < 256; i += 2) {
      formats::adt::LiquidInstance in;
      in.heightmap.assign(81, 3.0f);
      in.depthmap.assign(81, 10);
      t.water.cells[i].instances.push_back(in);
      t.water.cells[i].has_attributes = true;
    }
  }
  return t;
}

}  // namespace ostrel::bench
