// The decoded root manifest of a CASC storage, every form.
#include <vector>

#include "fs/casc/root_manifest.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(casc_root) {
  const auto* bytes = reinterpret_cast<const u8*>(data.data());
  auto root = fs::casc::RootManifest::parse(std::vector<u8>(bytes, bytes + data.size()));
  if (!root) return;
  for (u32 mask : {casc_locale_flag(Locale::enUS), casc_locale_flag(Locale::deDE), 0u}) {
    // Counted afresh for each mask, so entries listed under one mask do not use up the lookups of
    // the next.
    u32 seen = 0;
    root->for_each(mask, [&](FileDataID id, const fs::casc::Key16&) {
      // Past 64 entries the short-circuit skips find(), which bounds the lookups on a large
      // manifest while the walk goes on.
      if (seen++ < 64 && !root->find(id, mask)) fuzz::finding("root manifest", "a listed FileDataID is not found");
    });
  }
  (void)root->find_name(0);
  (void)root->find_name(0x0123456789ABCDEFull);
}
