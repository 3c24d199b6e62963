// One .idx bucket file of a CASC storage's local index.
#include <cstring>

#include "fs/casc/local_index.h"
#include "harness.h"

using namespace ostrel;

OSTREL_FUZZ_HARNESS(casc_idx) {
  const std::span<const u8> image(reinterpret_cast<const u8*>(data.data()), data.size());
  fs::casc::LocalIndex index;
  if (!index.add_file(image)) return;
  index.finish();
  // A key from the input's last bytes, often one of its own records.
  fs::casc::Key16 key{};
  const std::size_t n = std::min<std::size_t>(16, image.size());
  if (n) std::memcpy(key.data(), image.data() + image.size() - n, n);
  (void)index.find(key);
  (void)index.find(fs::casc::Key16{});
}
