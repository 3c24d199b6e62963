#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_m2_module(nb::module_ m2) { quorlin::finalize_live_module(m2); }

void register_m2_extras(nb::module_ top) { lookup_module(lookup_module(top, "formats"), "m2"); }

}  // namespace ostrel_py
