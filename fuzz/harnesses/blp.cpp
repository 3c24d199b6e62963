// A BLP2 texture: read, decode every stored level (the portable processor
// path must give what the host's path gives, where that is another), write
// back.
#include "formats/blp/blp.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::blp::BLP;

OSTREL_FUZZ_HARNESS(blp) {
  BLP first;
  if (!first.read(data)) return;
  (void)first.validate();
  const bool compare_paths = cpu_path() != CpuPath::portable;
  for (u32 level = 0; level < first.mip_count(); ++level) {
    auto image = first.decode(level);
    if (compare_paths && with_cpu_path(CpuPath::portable, [&] { return first.decode(level); }) != image)
      fuzz::finding("BLP", format("level {} decodes otherwise on the portable processor path", level));
  }
  auto written = first.write();
  if (!written) return;
  BLP second;
  if (auto r = second.read(*written); !r) fuzz::finding("BLP", "the written bytes do not read back: " + r.error().message);
  auto rewritten = second.write();
  if (!rewritten) fuzz::finding("BLP", "the re-read texture does not write: " + rewritten.error().message);
  fuzz::expect_same_bytes(*written, *rewritten, "BLP");
}
