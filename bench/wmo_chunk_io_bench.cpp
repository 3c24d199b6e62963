// Parse and rewrite throughput of a large WMO group and of a root with 500
// groups' info, as a ratio to a plain memcpy of the same bytes in this run.
// Arguments: "group" or "root" to run one of them; "--fresh-pages" to leave
// the allocator returning memory to the system between rounds.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_root.h"

#include "bench_util.h"

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::formats;

namespace {


std::vector<std::byte> large_group() {
  wmo::group::detail::WMOGroup<versions::vanilla> g;
  auto& b = g.body;
  const std::size_t nv = 100000;
  b.vertices.resize(nv);
  b.normals.resize(nv);
  for (std::size_t i = 0; i < nv; ++i) {
    b.vertices[i] = {float(i), float(i) * 0.5f, 1.0f};
    b.normals[i] = {0, 0, 1};
  }
  b.texcoords.count = 2;
  b.texcoords.items[0].resize(nv);
  b.texcoords.items[1].resize(nv);
  b.vertex_colors.count = 1;
  b.vertex_colors.items[0].resize(nv);
  b.indices.resize(3 * nv);
  for (std::size_t i = 0; i < b.indices.size(); ++i) b.indices[i] = static_cast<u16>(i % 65536);
  b.polys.resize(nv);
  b.batches.resize(400);
  b.bsp_nodes.resize(20000);
  b.bsp_face_indices.resize(nv);
  b.liquid.verts_dim = {65, 65};
  b.liquid.tiles_dim = {64, 64};
  b.liquid.vertices.resize(65 * 65);
  b.liquid.tiles.resize(64 * 64);
  return *g.write();
}

std::vector<std::byte> large_root() {
  wmo::root::detail::WMORoot<versions::vanilla> r;
  r.group_infos.resize(500);
  for (int i = 0; i < 500; ++i) r.group_names.add("group_" + std::to_string(i));
  r.materials.resize(200);
  r.textures.add("textures/stone.blp");
  r.portals.resize(300);
  r.portal_vertices.resize(1200);
  r.portal_refs.resize(600);
  r.doodad_sets.resize(8);
  r.doodad_defs.resize(4000);
  r.lights.resize(200);
  return *r.write();
}

template <class Entity>
void run(const char* name, const std::vector<std::byte>& bytes, int rounds) {
  std::size_t sink = 0;
  double parse = best_seconds(rounds, [&] {
    Entity e;
    if (!e.read(bytes)) std::abort();
    sink += e.journal.size();
  });
  double io = best_seconds(rounds, [&] {
    Entity e;
    if (!e.read(bytes)) std::abort();
    auto out = e.write();
    if (!out || out->size() != bytes.size()) std::abort();
    sink += out->size();
  });
  // Two baselines: memcpy into a buffer that is already mapped, and a copy
  // into newly allocated memory, which pays for the allocation as a parse does.
  std::vector<std::byte> dst(bytes.size());
  double copy = best_seconds(rounds, [&] {
    std::memcpy(dst.data(), bytes.data(), bytes.size());
    sink += static_cast<std::size_t>(dst[bytes.size() / 2]);
  });
  double fresh_copy = best_seconds(rounds, [&] {
    std::vector<std::byte> fresh(bytes.begin(), bytes.end());
    sink += static_cast<std::size_t>(fresh[bytes.size() / 2]);
  });
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  std::printf("%s: %.2f MB; parse %.1f MB/s, parse+rewrite %.1f MB/s; memcpy %.1f MB/s, copy into new memory %.1f MB/s\n",
              name, mb, mb / parse, mb / io, mb / copy, mb / fresh_copy);
  std::printf("%s: parse+rewrite / memcpy = %.3f, parse+rewrite / copy into new memory = %.3f%s\n", name, copy / io,
              fresh_copy / io, sink == 0 ? " " : "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // Keep freed memory mapped between rounds, so that every round measures the
  // codec and the copy rather than the kernel mapping fresh pages.
  if (only != "--fresh-pages") {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
  }
  const bool all = only.empty() || only == "--fresh-pages";
  if (all || only == "group") run<wmo::group::detail::WMOGroup<versions::vanilla>>("group", large_group(), 30);
  if (all || only == "root") run<wmo::root::detail::WMORoot<versions::vanilla>>("root", large_root(), 200);
  return 0;
}
