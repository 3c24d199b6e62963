// Runs every input under each directory given, laid out as <harness>/<file>,
// through the harness of that name. A finding aborts, which fails the test;
// a directory named after no harness is an error, so that a misnamed
// regression cannot go silently unreplayed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const ostrel::fuzz::Registration* find_harness(const std::string& name) {
  for (const auto* r : ostrel::fuzz::registry())
    if (name == r->name) return r;
  return nullptr;
}

std::vector<std::filesystem::path> sorted_entries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().front() != '.') out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY...   (each holding <harness>/<input> files)\n", argv[0]);
    return 2;
  }
  std::size_t inputs = 0, harnesses = 0;
  for (int a = 1; a < argc; ++a) {
    const std::filesystem::path top = argv[a];
    std::error_code ec;
    if (!std::filesystem::is_directory(top, ec)) {
      std::fprintf(stderr, "not a directory: %s\n", top.c_str());
      return 2;
    }
    for (const auto& dir : sorted_entries(top)) {
      if (!std::filesystem::is_directory(dir, ec)) continue;
      const auto* harness = find_harness(dir.filename().string());
      if (!harness) {
        std::fprintf(stderr, "no harness is named %s (%s)\n", dir.filename().c_str(), dir.c_str());
        return 1;
      }
      ++harnesses;
      for (const auto& file : sorted_entries(dir)) {
        const auto bytes = ostrel::fuzz::file_bytes(file);
        harness->run(bytes);
        ++inputs;
      }
    }
  }
  std::printf("replayed %zu inputs through %zu harnesses\n", inputs, harnesses);
  return 0;
}
