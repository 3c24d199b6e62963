#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_db_types(nb::module_ db) { quorlin::finalize_live_module(db); }

void register_db_tables(nb::module_ top) { lookup_module(top, "db"); }

}  // namespace ostrel_py
