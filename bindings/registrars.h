#pragma once
// Every registration step of the module's exec sequence and of the top-level
// registrar. Each takes a plain module object and returns nothing; failures
// surface as exceptions that end the import.
//
// Filled by their formats' bindings:
//   register_blp_module (bindings/blp), register_adt_module,
//   register_wdl_module, register_wdt_module and the wdt/wdl/adt extras
//   (bindings/terrain), register_wmo_module and register_wmo_extras
//   (bindings/wmo), register_m2_module and register_m2_extras (bindings/m2),
//   register_db_types and register_db_tables (bindings/db),
//   register_audit_module (bindings/audit).
#include <nanobind/nanobind.h>

namespace ostrel_py {

namespace nb = nanobind;

// Exec steps, in order (the top module is passed to every step after it).
void register_top_module(nb::module_ module);
void register_error_types(nb::module_ module);  // bindings/ostrel_py/errors.h
void register_db_tables(nb::module_ top);
void register_wmo_extras(nb::module_ top);
void register_m2_extras(nb::module_ top);
void register_wdt_extras(nb::module_ top);
void register_wdl_extras(nb::module_ top);
void register_adt_extras(nb::module_ top);
void register_fs_context_manager(nb::module_ top);

// Inside register_top_module.
void register_array_classes(nb::module_ top);
void register_vector_classes(nb::module_ top);
void register_versions(nb::module_ versions);
void register_formats_namespace(nb::module_ formats);
void register_fs_module(nb::module_ fs);
void register_audit_module(nb::module_ audit);
void register_db_types(nb::module_ db);

// Inside register_formats_namespace, in this order.
void register_adt_module(nb::module_ adt);
void register_common_module(nb::module_ common);
void register_m2_module(nb::module_ m2);
void register_wdl_module(nb::module_ wdl);
void register_wdt_module(nb::module_ wdt);
void register_wmo_module(nb::module_ wmo);
void register_blp_module(nb::module_ blp);

// Attribute lookup for the exec steps: `name` of `parent`, which must be a
// plain module (std::bad_cast otherwise).
nb::module_ lookup_module(nb::handle parent, const char* name);

}  // namespace ostrel_py
