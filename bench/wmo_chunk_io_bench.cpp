// Parse and rewrite of a large WMO group (5.8 MB) and of a root with 500
// groups' info and 4000 doodads, against a copy of the same bytes into new
// memory (a rewrite returns new bytes), measured in this run with the default
// allocator. Every rewrite and every copy is checked equal to its input.
// Arguments: "group" or "root" to run one of them.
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
namespace gc = ostrel::formats::wmo::group::chunks;
namespace rc = ostrel::formats::wmo::root::chunks;

namespace {

using Group = wmo::group::detail::WMOGroup<versions::vanilla>;
using Root = wmo::root::detail::WMORoot<versions::vanilla>;

std::vector<std::byte> large_group() {
  const std::size_t nv = 100000;
  ChunkBytes file(8 << 20);
  file.value("MVER", u32{17});
  const std::size_t mogp = file.begin("MOGP");
  file.pattern(sizeof(wmo::group::detail::group_header_t<versions::vanilla>));
  file.filled("MOPY", nv * sizeof(gc::SMOPoly));
  file.filled("MOVI", 3 * nv * 2);
  file.filled("MOVT", nv * sizeof(common::C3Vector));
  file.filled("MONR", nv * sizeof(common::C3Vector));
  file.filled("MOTV", nv * sizeof(common::C2Vector));
  file.filled("MOTV", nv * sizeof(common::C2Vector));
  file.filled("MOBA", 400 * sizeof(wmo::group::detail::batch_t<versions::vanilla>));
  file.filled("MOBN", 20000 * sizeof(gc::CAaBspNode));
  file.filled("MOBR", nv * 2);
  file.filled("MOCV", nv * sizeof(common::CImVector));
  // The liquid header must describe the vertex and tile arrays after it.
  const std::size_t mliq = file.begin("MLIQ");
  const i32 dims[4] = {65, 65, 64, 64};
  file.raw(dims, sizeof dims);
  file.pattern(gc::MLIQData::header_size - sizeof dims + 65 * 65 * sizeof(gc::SMOLVert) + 64 * 64);
  file.end(mliq);
  file.end(mogp);
  return std::move(file.bytes);
}

std::vector<std::byte> large_root() {
  ChunkBytes file(1 << 20);
  file.value("MVER", u32{17});
  // MOHD's group, portal and doodad-set counts are rewritten from the records.
  rc::SMOHeader header{};
  header.n_textures = 1;
  header.n_groups = 500;
  header.n_portals = 300;
  header.n_lights = 200;
  header.n_doodad_defs = 4000;
  header.n_doodad_sets = 8;
  file.value("MOHD", header);
  file.strings("MOTX", {"textures/stone.blp"});
  file.filled("MOMT", 200 * sizeof(rc::SMOMaterial));
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("group_" + std::to_string(i));
  file.strings("MOGN", names);
  file.filled("MOGI", 500 * sizeof(rc::SMOGroupInfo));
  file.filled("MOPV", 1200 * sizeof(common::C3Vector));
  file.filled("MOPT", 300 * sizeof(rc::SMOPortal));
  file.filled("MOPR", 600 * sizeof(rc::SMOPortalRef));
  file.filled("MOLT", 200 * sizeof(rc::SMOLight));
  file.filled("MODS", 8 * sizeof(rc::SMODoodadSet));
  file.filled("MODD", 4000 * sizeof(rc::SMODoodadDef));
  return std::move(file.bytes);
}

template <class Entity>
void run(const char* name, const std::vector<std::byte>& bytes, int rounds) {
  auto rewrite = [&] {
    Entity e;
    if (!e.read(bytes)) fail_bench("read failed");
    return must(e.write());
  };
  auto same = [&](const std::vector<std::byte>& out) { return out == bytes; };
  report(name, bytes.size(), compare(rounds, rewrite, [&] { return copy_of(bytes); }, same), "parse+rewrite",
         "copy into new memory");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "group") run<Group>("WMO group", large_group(), 50);
  if (only.empty() || only == "root") run<Root>("WMO root", large_root(), 500);
  return 0;
}
