#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_adt_module(nb::module_ adt) {
  quorlin::set_doc(adt,
                   "The ADT terrain-tile format: the ADT tile entity and its 256 MapChunk\n"
                   "terrain cells (both per-version classes), the structured MH2O/MCLQ liquid,\n"
                   "and the chunk binary structs in the chunks submodule. One unified ADT spans\n"
                   "the pre-Cataclysm single .adt and the Cataclysm+ root/_tex0/_obj0 split.");
  quorlin::finalize_live_module(adt);
}

}  // namespace ostrel_py
