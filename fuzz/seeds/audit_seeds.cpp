// Seeds of the audit: the smallest few seeds of each audited format's own
// harness, written before this runs, in every role that format plays and
// under every release the harness picks; and models with a skin view and a
// skeleton of their own, from the tests' byte builders.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "m2/m2_fixtures.h"
#include "m2/model_files_fixtures.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

// The harness's last role: the model, view 0 and skeleton as sections, the
// skin at FileDataID 2 and the skeleton at 3; under the releases (byte 1)
// whose model reader takes the model.
void model_file_seeds(const SeedDir& out) {
  constexpr u8 role = 7;
  using namespace m2_test;
  const Buffer legion = root_fixture(versions::legion).image;
  const Buffer skin = skin_fixture(versions::cata);
  struct Seed {
    std::string_view name;
    Buffer model, skin, skeleton;
    u8 first, last;  // releases
  };
  const Seed seeds[] = {
      // View 0 and, after an empty slot, a lod skin: both the one skin file.
      {"skeleton-based", model_file({.md21 = legion, .sfid = std::vector<u32>{2, 0, 2}, .skid = std::vector<u32>{3}}),
       skin, skel_file({}), 6, 10},
      {"chunked", model_file({.md21 = legion, .sfid = std::vector<u32>{2}}), skin, {}, 6, 10},
      {"monolithic-3.3.5", root_fixture(versions::wotlk).image, skin_fixture(versions::wotlk), {}, 2, 2},
      {"monolithic-4.3.4", root_fixture(versions::cata).image, skin, {}, 3, 6},
      {"monolithic-6.2.4", root_fixture(versions::wod).image, skin, {}, 3, 6},
      {"monolithic-7.3.5", legion, skin, {}, 3, 6},
  };
  for (const auto& seed : seeds)
    for (u8 release = seed.first; release <= seed.last; ++release)
      out.add("audit", fmt::format("{}-{}-{}", seed.name, role, release),
              sectioned({seed.model, seed.skin, seed.skeleton}, {role, release}));
}

}  // namespace

void audit_seeds(const SeedDir& out) {
  model_file_seeds(out);
  namespace fsys = std::filesystem;
  // The harness's roles (its byte 0) each format's seeds play.
  struct Source {
    std::string_view harness;
    std::initializer_list<u8> roles;
  };
  const Source sources[] = {{"wmo_root", {0}}, {"wmo_whole", {0}},           {"wdt_main", {1}},
                            {"wdl", {2}},      {"blp", {3}},                 {"m2_root", {4}},
                            {"adt_root_monolithic", {5, 6}}, {"adt_root_split", {5, 6}}};
  constexpr u8 releases = 12;  // every targeted release and 3.3.5.1
  for (const auto& source : sources) {
    const fsys::path dir = out.root() / source.harness;
    if (!fsys::is_directory(dir)) continue;
    std::vector<fsys::path> files;
    for (const auto& entry : fsys::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const fsys::path& a, const fsys::path& b) {
      return std::pair(fsys::file_size(a), a) < std::pair(fsys::file_size(b), b);
    });
    files.resize(std::min<std::size_t>(files.size(), 3));
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (u8 role : source.roles)
        // A BLP reads alike under every release.
        for (u8 release = 0; release < (role == 3 ? 1 : releases); ++release) {
          std::vector<std::byte> input{std::byte{role}, std::byte{release}};
          const auto bytes = std::as_bytes(std::span(text));
          input.insert(input.end(), bytes.begin(), bytes.end());
          out.add("audit", fmt::format("{}-{}-{}-{}", source.harness, file.filename().string(), role, release), input);
        }
    }
  }
}

}  // namespace ostrel::fuzz::seeds
