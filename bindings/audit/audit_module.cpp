#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_audit_module(nb::module_ audit) { quorlin::finalize_live_module(audit); }

}  // namespace ostrel_py
