// Parses and rewrites full terrain tiles (256 chunks with four alpha layers,
// MH2O and doodads) of each file layout and reports the throughput as a ratio
// to a plain copy of the same bytes, measured in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/adt/adt.h"

#include "bench_util.h"

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::formats::adt;
using Bytes = std::vector<std::byte>;

namespace {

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
      for (std::size_t p = 0; p < 4096; ++p)
        c.alpha_maps[k][p] = static_cast<u8>(k == 3 ? (p / 64 < 32 ? 255 : (p % 64) * 4) : (p * 13 + i) & 0xFF);
    }
    c.shadow_map.assign(4096, 0);
    for (std::size_t p = 0; p < 4096; p += 3) c.shadow_map[p] = 1;
    for (u32 d = 0; d < 8; ++d) c.doodad_refs.push_back((i * 8 + d) % 2000);
  }
  if constexpr (Tile::has_wotlk) {
    t.water.cells.resize(256);
    for (std::size_t i = 0; i < 256; i += 2) {
      LiquidInstance in;
      in.heightmap.assign(81, 3.0f);
      in.depthmap.assign(81, 10);
      t.water.cells[i].instances.push_back(in);
      t.water.cells[i].has_attributes = true;
    }
  }
  return t;
}

template <class Tile>
void run(const char* name, AlphaFormat alpha) {
  const Tile source = full_tile<Tile>();
  std::vector<std::pair<FileKind, Bytes>> files;
  if constexpr (Tile::has_split) {
    for (FileKind k : {FileKind::root, FileKind::tex0, FileKind::obj0}) files.push_back({k, must(source.write_file(k, alpha))});
  } else {
    files.push_back({FileKind::monolithic, must(source.write_file(FileKind::monolithic, alpha))});
  }
  std::size_t total = 0;
  for (const auto& f : files) total += f.second.size();

  std::size_t sink = 0;
  const double tile = best_seconds(15, [&] {
    Tile t;
    t.alpha_format = alpha;
    for (const auto& [kind, bytes] : files)
      if (!t.parse_file(bytes, kind)) std::exit(1);
    for (const auto& [kind, bytes] : files) sink += must(t.write_file(kind, alpha)).size();
  });
  // The baseline: each file copied once into a fresh buffer.
  const double copy = best_seconds(15, [&] {
    for (const auto& f : files) {
      Bytes copy(f.second.size());
      std::memcpy(copy.data(), f.second.data(), copy.size());
      sink += copy[copy.size() / 2] == std::byte{1};
    }
  });
  std::printf("%-28s %8zu bytes  parse+write %7.3f ms  copy %7.3f ms  ratio %.3f\n", name, total, tile * 1e3,
              copy * 1e3, copy / tile);
  if (sink == 0) std::printf("\n");
}

}  // namespace

int main() {
  run<ADT<versions::vanilla>>("vanilla monolithic, 4-bit", AlphaFormat::lowres_4bit);
  run<ADT<versions::wotlk>>("wotlk monolithic, 8-bit", AlphaFormat::highres_8bit);
  run<ADT<versions::cata>>("cata split, 4-bit", AlphaFormat::lowres_4bit);
  run<ADT<versions::bfa>>("bfa split, 8-bit", AlphaFormat::highres_8bit);
  return 0;
}
