// The listfile CSV and registrations into it. The input is sections (a
// little-endian u32 length and that many bytes): the CSV, then up to 15
// paths to register, each a kind byte and the path; kind bit 0 clear gives
// the path the next custom FileDataID, set gives it the FileDataID of the
// path's first four bytes (little-endian), the path being the rest.
// The CSV is loaded, saved, loaded and saved: the saves must agree. Then the
// paths are registered into what was loaded last: each registered path
// answers to its FileDataID, and the CSV with the appended lines loads back
// to the same mapping.
#include <string>
#include <string_view>
#include <vector>

#include "fs/listfile.h"
#include "harness.h"

using namespace ostrel;

namespace {

std::string_view text_of(fuzz::Input bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

struct Registered {
  std::string path;
  FileDataID id;
};

void expect_mapped(const fs::CsvListfile& listfile, const Registered& r, std::string_view what) {
  if (listfile.path_to_fdid(r.path) != r.id || listfile.fdid_to_path(r.id) != normalize_path(r.path))
    fuzz::finding("listfile", format("{}: '{}' does not answer to FileDataID {}", what, escape_bytes(r.path),
                                     r.id.value));
}

}  // namespace

OSTREL_FUZZ_HARNESS(listfile) {
  const auto parts = fuzz::sections(data, 16);
  const auto path = fuzz::scratch_dir() / "listfile.csv";
  fuzz::put_file(path, parts.empty() ? fuzz::Input{} : parts[0]);
  {
    auto first = fs::CsvListfile::load(path, {});
    if (!first) return;
    if (auto r = first->save(); !r) fuzz::finding("listfile", "a loaded listfile does not save: " + r.error().message);
  }
  const auto saved = fuzz::file_bytes(path);
  auto second = fs::CsvListfile::load(path, {});
  if (!second) fuzz::finding("listfile", "the saved listfile does not load: " + second.error().message);
  if (auto r = second->save(); !r) fuzz::finding("listfile", "a reloaded listfile does not save: " + r.error().message);
  fuzz::expect_same_bytes(saved, fuzz::file_bytes(path), "listfile");

  std::vector<Registered> registered;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const fuzz::Input part = parts[i];
    if (part.empty()) continue;
    const bool as_id = (static_cast<u8>(part[0]) & 1) != 0;
    if (!as_id) {
      const std::string_view p = text_of(part.subspan(1));
      if (auto id = second->register_path(p)) registered.push_back({std::string(p), *id});
      continue;
    }
    if (part.size() < 5) continue;
    u32 value = 0;
    for (std::size_t k = 0; k < 4; ++k) value |= static_cast<u32>(part[1 + k]) << (8 * k);
    const std::string_view p = text_of(part.subspan(5));
    if (second->register_path_as(p, FileDataID(value))) registered.push_back({std::string(p), FileDataID(value)});
  }
  for (const auto& r : registered) expect_mapped(*second, r, "after registration");
  if (registered.empty()) return;

  auto third = fs::CsvListfile::load(path, {});
  if (!third) fuzz::finding("listfile", "the listfile with registered paths does not load: " + third.error().message);
  for (const auto& r : registered) expect_mapped(*third, r, "reloaded");
  if (third->size() != second->size())
    fuzz::finding("listfile", format("{} paths reload as {}", second->size(), third->size()));
}
