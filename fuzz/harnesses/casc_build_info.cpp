// The .build.info table that leads into a CASC storage.
#include <string_view>

#include "fs/casc/config.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(casc_build_info) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  for (std::string_view product : {"wow", "wowt", ""}) (void)fs::casc::select_build_key(text, product);
}
