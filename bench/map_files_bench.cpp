// Parses and rewrites a large WDL (4096 tiles with every per-tile member) and
// a WDT with all its satellites, and reports the throughput as a ratio to a
// plain copy of the same bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt.h"

#include "bench_util.h"

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::formats;

namespace {

std::vector<std::byte> large_wdl() {
  wdl::detail::WDL<versions::the_war_within> w;
  w.tile_offsets.assign(4096, 1);
  w.heightmaps.resize(4096);
  w.holes.resize(4096);
  w.ocean_masks.resize(4096);
  for (std::size_t i = 0; i < 4096; ++i) {
    w.heightmaps[i].outer[i % 289] = static_cast<i16>(i);
    w.holes[i].rows[i % 16] = static_cast<u16>(i);
    w.ocean_masks[i].mask[i % 32] = static_cast<u8>(i);
  }
  w.lod_doodads.resize(20000);
  w.lod_doodad_extents.resize(20000);
  w.lod_map_objects.resize(2000);
  w.lod_map_object_extents.resize(2000);
  return must(w.write());
}

struct MapFiles {
  std::vector<std::byte> root, occ, lgt, fogs, mpv;
  std::size_t total() const { return root.size() + occ.size() + lgt.size() + fogs.size() + mpv.size(); }
};

MapFiles large_wdt() {
  wdt::detail::WDT<versions::the_war_within> m;
  m.root.tiles.resize(4096);
  m.root.map_fdids.resize(4096);
  m.occlusion.indices.resize(4096);
  m.occlusion.heights.resize(4096 * 545);
  m.lights.point_lights.resize(5000);
  m.lights.spot_lights.resize(2000);
  m.lights.point_lights_v3.resize(5000);
  m.fogs.fogs.resize(500);
  m.fogs.fog_extras.resize(500);
  for (int g = 0; g < 200; ++g) {
    m.particulates.volume_data.push_back(ChunkBlob{std::vector<std::byte>(4000)});
    m.particulates.point_groups.emplace_back(100);
    m.particulates.bound_groups.emplace_back(20);
  }
  return {must(m.root.write()), must(m.occlusion.write()), must(m.lights.write()), must(m.fogs.write()),
          must(m.particulates.write())};
}

template <class E>
std::vector<std::byte> parse_and_write(const std::vector<std::byte>& bytes) {
  E e;
  if (auto r = e.read(bytes); !r) {
    std::fprintf(stderr, "read failed: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return must(e.write());
}

template <class E>
void roundtrip(const std::vector<std::byte>& bytes, std::size_t& sink) {
  sink += parse_and_write<E>(bytes).size();
}

// Checked once, outside the timed runs.
template <class E>
void verify(const std::vector<std::byte>& bytes) {
  if (parse_and_write<E>(bytes) != bytes) {
    std::fprintf(stderr, "rewrite differs\n");
    std::exit(1);
  }
}

void report(const char* what, std::size_t bytes, double parse_write, double copy) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-28s %8.2f MB  parse+write %8.1f MB/s  copy %8.1f MB/s  ratio %.3f\n", what, mb, mb / parse_write,
              mb / copy, copy / parse_write);
}

}  // namespace

int main() {
  const int rounds = 30;
  std::size_t sink = 0;

  const auto wdl = large_wdl();
  verify<wdl::detail::WDL<versions::the_war_within>>(wdl);
  double t_copy = best_seconds(rounds, [&] {
    std::vector<std::byte> dst(wdl.size());
    std::memcpy(dst.data(), wdl.data(), wdl.size());
    sink += static_cast<std::size_t>(dst[wdl.size() / 2]);
  });
  double t_wdl = best_seconds(rounds, [&] { roundtrip<wdl::detail::WDL<versions::the_war_within>>(wdl, sink); });
  report("WDL, 4096 tiles", wdl.size(), t_wdl, t_copy);

  const auto files = large_wdt();
  verify<wdt::root::detail::WDTRoot<versions::shadowlands>>(files.root);
  verify<wdt::occlusion::detail::WDTOcclusion<versions::wod>>(files.occ);
  verify<wdt::lights::detail::WDTLights<versions::shadowlands>>(files.lgt);
  verify<wdt::fogs::detail::WDTFogs<versions::the_war_within>>(files.fogs);
  verify<wdt::mpv::detail::WDTParticulates<versions::bfa>>(files.mpv);
  double t_copy2 = best_seconds(rounds, [&] {
    for (const auto* f : {&files.root, &files.occ, &files.lgt, &files.fogs, &files.mpv}) {
      std::vector<std::byte> dst(f->size());
      std::memcpy(dst.data(), f->data(), f->size());
      sink += dst.empty() ? 0 : static_cast<std::size_t>(dst[0]);
    }
  });
  double t_wdt = best_seconds(rounds, [&] {
    roundtrip<wdt::root::detail::WDTRoot<versions::shadowlands>>(files.root, sink);
    roundtrip<wdt::occlusion::detail::WDTOcclusion<versions::wod>>(files.occ, sink);
    roundtrip<wdt::lights::detail::WDTLights<versions::shadowlands>>(files.lgt, sink);
    roundtrip<wdt::fogs::detail::WDTFogs<versions::the_war_within>>(files.fogs, sink);
    roundtrip<wdt::mpv::detail::WDTParticulates<versions::bfa>>(files.mpv, sink);
  });
  report("WDT with all satellites", files.total(), t_wdt, t_copy2);
  std::printf("(target: ratio at least 0.25)  [%zu]\n", sink % 10);
  return 0;
}
