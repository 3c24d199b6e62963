/*
 * Sets the module docstrings of the adt and wdl modules and finalizes those two and wdt, binding
 * no class itself. Text goes in before finalize_live_module, which is the closing step for a
 * module.
 */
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

void register_wdl_module(nb::module_ wdl) {
  quorlin::set_doc(wdl,
                   "The WDL low-resolution heightmap format: the WDL entity and its\n"
                   "per-version classes, with the chunk binary structs in the chunks\n"
                   "submodule.");
  quorlin::finalize_live_module(wdl);
}

void register_wdt_module(nb::module_ wdt) { quorlin::finalize_live_module(wdt); }

// Walks from top through formats to wdt by name and drops the handle, so formats and its child
// have to be registered before this runs.
void register_wdt_extras(nb::module_ top) { lookup_module(lookup_module(top, "formats"), "wdt"); }
void register_wdl_extras(nb::module_ top) { lookup_module(lookup_module(top, "formats"), "wdl"); }
void register_adt_extras(nb::module_ top) { lookup_module(lookup_module(top, "formats"), "adt"); }

}  // namespace ostrel_py
