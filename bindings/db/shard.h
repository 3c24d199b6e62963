#pragma once
// The registration of the table family's classes. Nothing of it is
// generated: every class is created by one function from its native type's
// identity, size, alignment and plain hooks, which the family's constant
// data holds (db/tables/native_type.h), and one loop walks the 96
// registration units in order.
#include <nanobind/nanobind.h>

#include "db/tables/native_type.h"
#include "db/tables/registration.h"
#include "db/tables/table_types.h"

namespace ostrel_py::db {

namespace nb = nanobind;

// construct, copy, move, destroy, size and alignment of a bound class of the
// family (and of TableBase); records for layout tables.
using TypeHooks = ostrel::db::registration::NativeType;

// TableBase's own.
extern const TypeHooks table_base_hooks;

// The bound class of one native type in `scope`, made as the binding
// runtime's class binding makes it (size, alignment, hooks unless trivial,
// base by native identity, docstring).
nb::object bound_class(nb::handle scope, const char* name, const char* doc, const TypeHooks& type,
                       const std::type_info* base);

// db.rowbase and db.tables: the 96 registration units in order, each in its
// three passes.
void register_table_units(nb::module_ tables_module, nb::module_ rowbase_module);

}  // namespace ostrel_py::db
