// Parse and rewrite of a large WDL (4096 tiles with every per-tile member)
// and of a WDT with all its satellites, against a copy of the same bytes into
// new memory (a rewrite returns new bytes), measured in this run with the
// default allocator. Every rewrite and every copy is checked equal to its
// input.
//
// The WDT case runs twice: after the WDL case, and in a fresh process (this
// program started again with --wdt-only), where only this case's own rounds,
// of both sides, have grown the heap.
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt.h"

#include "bench_util.h"

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::formats;
using Bytes = std::vector<std::byte>;

namespace {

using Wdl = wdl::detail::WDL<versions::the_war_within>;

Bytes large_wdl() {
  ChunkBytes file(8 << 20);
  file.value("MVER", u32{18});
  file.filled("MLDD", 20000 * sizeof(common::SMDoodadDef));
  file.filled("MLDX", 20000 * sizeof(wdl::chunks::LodExtent));
  file.filled("MLMD", 2000 * sizeof(wdl::chunks::LodMapObjDef));
  file.filled("MLMX", 2000 * sizeof(wdl::chunks::LodExtent));
  // MAOF points at each tile's MARE chunk; it is filled in once they are laid out.
  const std::size_t maof = file.begin("MAOF") + 8;
  file.bytes.resize(maof + 4096 * 4);
  file.end(maof - 8);
  for (u32 tile = 0; tile < 4096; ++tile) {
    const u32 at = static_cast<u32>(file.filled("MARE", sizeof(wdl::chunks::TileHeights)));
    std::memcpy(file.bytes.data() + maof + 4 * tile, &at, 4);
    file.filled("MAOE", sizeof(wdl::chunks::TileOcean));
    file.filled("MAHO", sizeof(wdl::chunks::TileHoles));
  }
  return std::move(file.bytes);
}

struct MapFiles {
  Bytes root, occ, lgt, fogs, mpv;
  std::size_t total() const { return root.size() + occ.size() + lgt.size() + fogs.size() + mpv.size(); }
};

MapFiles large_wdt() {
  MapFiles m;
  {
    ChunkBytes f(1 << 20);
    f.value("MVER", u32{18});
    f.filled("MPHD", sizeof(wdt::root::detail::WDTRoot<versions::shadowlands>::Header));
    f.filled("MAIN", 4096 * sizeof(wdt::root::chunks::SMAreaInfo));
    f.filled("MAID", 4096 * sizeof(wdt::root::chunks::MapFileDataIDs));
    m.root = std::move(f.bytes);
  }
  {
    ChunkBytes f(8 << 20);
    f.value("MVER", u32{18});
    f.filled("MAOI", 4096 * sizeof(wdt::occlusion::chunks::OcclusionIndex));
    f.filled("MAOH", 4096 * 545 * sizeof(i16));
    m.occ = std::move(f.bytes);
  }
  {
    ChunkBytes f(1 << 20);
    f.value("MVER", u32{20});
    f.filled("MPL2", 5000 * sizeof(wdt::lights::chunks::MapPointLight));
    f.filled("MPL3", 5000 * sizeof(wdt::lights::chunks::MapPointLight3));
    f.filled("MSLT", 2000 * sizeof(wdt::lights::chunks::MapSpotLight));
    m.lgt = std::move(f.bytes);
  }
  {
    ChunkBytes f(1 << 20);
    f.value("MVER", u32{2});
    f.filled("VFOG", 500 * sizeof(wdt::fogs::chunks::VolumetricFog));
    f.filled("VFEX", 500 * sizeof(wdt::fogs::chunks::VolumetricFogExtra));
    m.fogs = std::move(f.bytes);
  }
  {
    ChunkBytes f(2 << 20);
    f.value("MVER", u32{4});
    for (int g = 0; g < 200; ++g) {
      f.filled("PVMI", 4000);
      f.filled("PVPD", 100 * sizeof(wdt::mpv::chunks::ParticulatePoint));
      f.filled("PVBD", 20 * sizeof(wdt::mpv::chunks::ParticulateBounds));
    }
    m.mpv = std::move(f.bytes);
  }
  return m;
}

template <class E>
Bytes rewrite(const Bytes& bytes) {
  E e;
  if (auto r = e.read(bytes); !r) {
    std::fprintf(stderr, "read failed: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return must(e.write());
}

// The baseline: each input copied into new memory, gathered as the rewrites are.
std::vector<Bytes> copies_of(const std::vector<const Bytes*>& inputs) {
  std::vector<Bytes> out;
  out.reserve(inputs.size());
  for (const Bytes* b : inputs) out.push_back(copy_of(*b));
  return out;
}

bool same_bytes(const Bytes& a, const Bytes& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool equal_to(const std::vector<Bytes>& out, const std::vector<const Bytes*>& inputs) {
  if (out.size() != inputs.size()) return false;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (!same_bytes(out[i], *inputs[i])) return false;
  return true;
}

void wdt_case(const char* name) {
  const MapFiles files = large_wdt();
  const std::vector<const Bytes*> inputs{&files.root, &files.occ, &files.lgt, &files.fogs, &files.mpv};
  report(name, files.total(),
         compare(
             50,
             [&] {
               // Moved in one by one: an initializer list would copy every output once more.
               std::vector<Bytes> out;
               out.reserve(inputs.size());
               out.push_back(rewrite<wdt::root::detail::WDTRoot<versions::shadowlands>>(files.root));
               out.push_back(rewrite<wdt::occlusion::detail::WDTOcclusion<versions::wod>>(files.occ));
               out.push_back(rewrite<wdt::lights::detail::WDTLights<versions::shadowlands>>(files.lgt));
               out.push_back(rewrite<wdt::fogs::detail::WDTFogs<versions::the_war_within>>(files.fogs));
               out.push_back(rewrite<wdt::mpv::detail::WDTParticulates<versions::bfa>>(files.mpv));
               return out;
             },
             [&] { return copies_of(inputs); }, [&](const std::vector<Bytes>& out) { return equal_to(out, inputs); }),
         "parse+rewrite", "copy into new memory");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--wdt-only") {
    wdt_case("WDT with all satellites, fresh process");
    return 0;
  }
  const Bytes wdl = large_wdl();
  const std::vector<const Bytes*> wdl_input{&wdl};
  report("WDL, 4096 tiles", wdl.size(),
         compare(
             50,
             [&] {
               std::vector<Bytes> out;
               out.reserve(1);
               out.push_back(rewrite<Wdl>(wdl));
               return out;
             },
             [&] { return copies_of(wdl_input); },
             [&](const std::vector<Bytes>& out) { return equal_to(out, wdl_input); }),
         "parse+rewrite", "copy into new memory");

  wdt_case("WDT with all satellites, after the WDL case");

  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) fail_bench("fork failed");
  if (child == 0) {
    execl("/proc/self/exe", argv[0], "--wdt-only", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail_bench("the fresh-process run failed");
  return 0;
}
