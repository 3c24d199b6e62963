// Parses and rewrites full terrain tiles (256 chunks with four alpha layers,
// MH2O and doodads) of each file layout and reports the throughput as a ratio
// to a plain copy of the same bytes, measured in the same run: the median of
// several runs each, with the rewritten bytes checked against the source.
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

  // The writer is a fixed point of its reader, so each rewrite must give
  // back exactly the bytes it parsed; a copy must too.
  auto same_files = [&](const auto& result) {
    const std::vector<Bytes>& out = result.first;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (out[i].size() != files[i].second.size() ||
          std::memcmp(out[i].data(), files[i].second.data(), out[i].size()) != 0) {
        std::fprintf(stderr, "%s: file %zu differs from its source\n", name, i);
        std::exit(1);
      }
  };
  // The measured path and the baseline take turns, so that a busy machine
  // slows both alike.
  auto parse_and_write = [&] {
    // The parsed tile is returned with the files, so that both are freed
    // outside the timing, as the copies are.
    std::pair<std::vector<Bytes>, Tile> result;
    auto& [out, t] = result;
    out.reserve(files.size());
    t.alpha_format = alpha;
    for (const auto& [kind, bytes] : files)
      if (!t.parse_file(bytes, kind)) std::exit(1);
    for (const auto& [kind, bytes] : files) out.push_back(must(t.write_file(kind, alpha)));
    return result;
  };
  // The baseline: each file copied into a buffer reserved and filled the way
  // the writer fills its own.
  auto copy_files = [&] {
    std::pair<std::vector<Bytes>, int> result;
    result.first.reserve(files.size());
    for (const auto& f : files) {
      Bytes c;
      c.reserve(f.second.size());
      c.insert(c.end(), f.second.begin(), f.second.end());
      result.first.push_back(std::move(c));
    }
    return result;
  };
  constexpr int runs = 31;
  std::vector<double> tile_times, copy_times;
  for (int i = 0; i < runs; ++i) {
    tile_times.push_back(seconds_once(parse_and_write, same_files));
    copy_times.push_back(seconds_once(copy_files, same_files));
  }
  const double tile = median(tile_times), copy = median(copy_times);
  std::printf("%s: %zu bytes, parse+write %.3f ms, copy %.3f ms (median of %d)\n", name, total, tile * 1e3,
              copy * 1e3, runs);
  std::printf("%s ratio %.3f\n", name, copy / tile);
}

}  // namespace

int main() {
  run<ADT<versions::vanilla>>("vanilla monolithic, 4-bit", AlphaFormat::lowres_4bit);
  run<ADT<versions::wotlk>>("wotlk monolithic, 8-bit", AlphaFormat::highres_8bit);
  run<ADT<versions::cata>>("cata split, 4-bit", AlphaFormat::lowres_4bit);
  run<ADT<versions::bfa>>("bfa split, 8-bit", AlphaFormat::highres_8bit);
  return 0;
}
