// Parses and rewrites full terrain tiles (256 chunks with four alpha layers,
// MH2O and doodads) of each file layout on each processor path the host runs
// and reports the throughput as a ratio to a plain copy of the same bytes,
// and the portable path's time as a ratio to the AVX2 path's, all measured in
// turns in the same run: the median of several runs each, with the rewritten
// bytes checked against the source.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_paths.h"
#include "formats/adt/adt.h"

#include "bench_util.h"
#include "terrain_tile.h"

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::formats::adt;
using Bytes = std::vector<std::byte>;

namespace {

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
  // back exactly the bytes it parsed; a copy must too. The files come from
  // the host's own path, so the other path must also write its bytes.
  auto same_files = [&](const auto& result) {
    const std::vector<Bytes>& out = result.first;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (out[i].size() != files[i].second.size() ||
          std::memcmp(out[i].data(), files[i].second.data(), out[i].size()) != 0) {
        std::fprintf(stderr, "%s: file %zu differs from its source\n", name, i);
        std::exit(1);
      }
  };
  // The parsed tile is returned with the files, so that both are freed
  // outside the timing, as the copies are.
  auto parse_and_write = [&] {
    std::pair<std::vector<Bytes>, Tile> result;
    auto& [out, t] = result;
    out.reserve(files.size());
    t.alpha_format = alpha;
    for (const auto& [kind, bytes] : files)
      if (!t.parse_file(bytes, kind)) std::exit(1);
    for (const auto& [kind, bytes] : files) out.push_back(must(t.write_file(kind, alpha)));
    return result;
  };
  // The baseline: each file copied into new memory, a buffer reserved and
  // filled the way the writer fills the one it returns.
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
  auto on_path = [&](CpuPath path) {
    return with_cpu_path(path, [&] { return seconds_once(parse_and_write, same_files); });
  };
  // The copy and the paths take turns, run by run, so that a busy machine
  // slows them alike; the paths swap places every run, so that neither
  // always finds the caches as the other left them.
  const bool avx2 = cpu_path_supported(CpuPath::avx2);
  constexpr int runs = 31;
  std::vector<double> avx2_times, portable_times, copy_times;
  for (int i = 0; i < runs; ++i) {
    copy_times.push_back(seconds_once(copy_files, same_files));
    if (avx2 && i % 2 == 0) avx2_times.push_back(on_path(CpuPath::avx2));
    portable_times.push_back(on_path(CpuPath::portable));
    if (avx2 && i % 2 == 1) avx2_times.push_back(on_path(CpuPath::avx2));
  }
  const double portable = median(portable_times), copy = median(copy_times);
  if (!avx2) {
    std::printf("%s: %zu bytes, parse+write portable %.3f ms (no AVX2 on this host), copy %.3f ms (median of %d)\n",
                name, total, portable * 1e3, copy * 1e3, runs);
    std::printf("%s ratio %.3f\n", name, copy / portable);
    return;
  }
  const double fast = median(avx2_times);
  std::printf("%s: %zu bytes, parse+write AVX2 %.3f ms, portable %.3f ms, copy %.3f ms (median of %d)\n", name, total,
              fast * 1e3, portable * 1e3, copy * 1e3, runs);
  std::printf("%s portable/AVX2 %.3f\n", name, portable / fast);
  // The throughput of the path the host takes.
  std::printf("%s ratio %.3f\n", name, copy / fast);
}

}  // namespace

int main() {
  run<ADT<versions::vanilla>>("vanilla monolithic, 4-bit", AlphaFormat::lowres_4bit);
  run<ADT<versions::wotlk>>("wotlk monolithic, 8-bit", AlphaFormat::highres_8bit);
  run<ADT<versions::cata>>("cata split, 4-bit", AlphaFormat::lowres_4bit);
  run<ADT<versions::bfa>>("bfa split, 8-bit", AlphaFormat::highres_8bit);
  return 0;
}
