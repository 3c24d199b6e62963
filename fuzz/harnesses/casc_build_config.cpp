// The build configuration a .build.info names.
#include <string_view>

#include "fs/casc/config.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(casc_build_config) {
  (void)fs::casc::parse_build_config(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
