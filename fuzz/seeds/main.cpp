// Writes the seed corpus of every harness into the directory given.
#include <cstdio>
#include <fstream>

#include "seeds.h"

namespace ostrel::fuzz::seeds {

void SeedDir::add(std::string_view harness, std::string_view name, std::span<const std::byte> bytes) const {
  const auto dir = root_ / harness;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // An open that failed leaves the stream failed, so this one test covers opening, writing and
  // flushing. The name is printed with a length because a string_view need not end in a zero byte.
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write seed %s/%.*s\n", dir.c_str(), static_cast<int>(name.size()), name.data());
    std::exit(1);
  }
}

}  // namespace ostrel::fuzz::seeds

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_DIRECTORY\n", argv[0]);
    return 2;
  }
  const ostrel::fuzz::seeds::SeedDir out(argv[1]);
  std::error_code ec;
  // Everything in the directory given is deleted first, so that no seed of an earlier run stays
  // under a name no longer written. A directory that does not exist yet is no error here; add()
  // creates it.
  std::filesystem::remove_all(out.root(), ec);
  ostrel::fuzz::seeds::chunked_seeds(out);
  ostrel::fuzz::seeds::terrain_seeds(out);
  ostrel::fuzz::seeds::texture_and_listfile_seeds(out);
  ostrel::fuzz::seeds::listfile_writers_seeds(out);
  ostrel::fuzz::seeds::files_seeds(out);
  ostrel::fuzz::seeds::casc_seeds(out);
  ostrel::fuzz::seeds::m2_seeds(out);
  ostrel::fuzz::seeds::db_seeds(out);
  ostrel::fuzz::seeds::audit_seeds(out);
  ostrel::fuzz::seeds::budget_seeds(out);
  return 0;
}
