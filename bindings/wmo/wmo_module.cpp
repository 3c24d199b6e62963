#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_wmo_module(nb::module_ wmo) { quorlin::finalize_live_module(wmo); }

void register_wmo_extras(nb::module_ top) { lookup_module(lookup_module(top, "formats"), "wmo"); }

}  // namespace ostrel_py
