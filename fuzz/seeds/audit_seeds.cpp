// Seeds of the audit: the smallest few seeds of each audited format's own
// harness, written before this runs.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "seeds.h"

namespace ostrel::fuzz::seeds {

void audit_seeds(const SeedDir& out) {
  namespace fsys = std::filesystem;
  for (std::string_view harness :
       {"wmo_root", "wmo_whole", "wdt_main", "wdl", "blp", "adt_root_monolithic", "adt_root_split", "m2_root"}) {
    const fsys::path dir = out.root() / harness;
    if (!fsys::is_directory(dir)) continue;
    std::vector<fsys::path> files;
    for (const auto& entry : fsys::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end(),
              [](const fsys::path& a, const fsys::path& b) { return fsys::file_size(a) < fsys::file_size(b); });
    files.resize(std::min<std::size_t>(files.size(), 3));
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      out.add("audit", fmt::format("{}-{}", harness, file.filename().string()), std::as_bytes(std::span(text)));
    }
  }
}

}  // namespace ostrel::fuzz::seeds
