// Seeds of the audit: the smallest few seeds of each audited format's own
// harness, written before this runs, in every role that format plays and
// under every release the harness picks.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "seeds.h"

namespace ostrel::fuzz::seeds {

void audit_seeds(const SeedDir& out) {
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
