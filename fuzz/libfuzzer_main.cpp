// The libFuzzer entry point of a harness executable, which links exactly one
// harness: the one the registry holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const ostrel::fuzz::Harness run = [] {
    const auto& registered = ostrel::fuzz::registry();
    if (registered.size() != 1) {
      std::fprintf(stderr, "a fuzzer links one harness, this one %zu\n", registered.size());
      std::abort();
    }
    return registered.front()->run;
  }();
  run(ostrel::fuzz::Input(reinterpret_cast<const std::byte*>(bytes), size));
  return 0;
}
