// ostrel.db: the shared value types and TableBase (inside the top-level
// registrar), then, as an exec step of its own, db.rowbase and db.tables with
// the 96 registration units of the generated table family.
#include "bindings/db/db_bindings.h"
#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"

namespace ostrel_py {

void register_db_types(nb::module_ db) {
  quorlin::set_doc(db, "Client-side database files (DBFilesClient): typed table rows and the value types they share.");
  db::create_locstring_classes(db);
  db::create_table_base_classes(db);
  db::add_locstring_members();
  db::add_encrypted_section_members();
  db::add_table_base_members();
  quorlin::finalize_live_module(db);
}

namespace {

// Tens of thousands of new objects would otherwise trigger collections that
// find nothing to free.
struct CollectorPause {
  int was_enabled = PyGC_Disable();
  ~CollectorPause() {
    if (was_enabled) PyGC_Enable();
  }
};

}  // namespace

void register_db_tables(nb::module_ top) {
  CollectorPause pause;
  nb::module_ db_module = lookup_module(top, "db");
  nb::module_ rowbase = quorlin::create_submodule(db_module, "rowbase");
  quorlin::set_doc(rowbase, "Row supertypes, one per table.");
  nb::module_ tables = quorlin::create_submodule(db_module, "tables");
  quorlin::set_doc(tables, "The generated client-database table classes.");
  db::register_record_vector(db_module);
  db::register_table_units(tables, rowbase);
}

}  // namespace ostrel_py
