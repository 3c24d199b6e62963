// The listfile CSV: load, save, load what was saved and save again; the two
// saved files must be equal.
#include "fs/listfile.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(listfile) {
  const auto path = fuzz::scratch_dir() / "listfile.csv";
  fuzz::put_file(path, data);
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
}
