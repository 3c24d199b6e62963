#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_wdt_module(nb::module_ wdt) { quorlin::finalize_live_module(wdt); }

}  // namespace ostrel_py
