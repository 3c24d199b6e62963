#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_blp_module(nb::module_ blp) {
  quorlin::set_doc(blp,
                   "The BLP texture format: the version-stable BLP2 entity with byte-perfect\n"
                   "round-trips, RGBA8 decode of every shipped encoding (palettized,\n"
                   "DXT1/3/5, BC5, raw BGRA) and full re-encoding (palette quantization, DXT\n"
                   "compression, mip-chain generation).");
  quorlin::finalize_live_module(blp);
}

}  // namespace ostrel_py
