#pragma once
// Pieces the hand-written files of the client-database face share.
#include <nanobind/nanobind.h>

#include <cstdint>

#include "bindings/db/shard.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/record_field.h"
#include "db/tables/record_ops.h"

namespace ostrel_py::db {

namespace nb = nanobind;

// Whether `object` is a constructed instance of the bound class `cls` or of a
// subclass.
inline bool ready_instance(nb::handle object, nb::handle cls) {
  return PyObject_TypeCheck(object.ptr(), reinterpret_cast<PyTypeObject*>(cls.ptr())) && nb::inst_ready(object);
}

// The record behind `self` for an accessor of record class `cls`: TypeError
// unless an initialised instance of cls (or a subclass), ReferenceError for a
// stale reference.
void* record_address(PyObject* self, PyObject* cls);

// Field rules of the family: int() for integers, instances checked as above.
extern const quorlin::FieldRules field_rules;

// Copy source of the family's classes and of the db value classes: the
// runtime's checked conversion; for handed-out objects, their element
// (ReferenceError for a stale one).
const void* checked_source(nb::handle self, const std::type_info& type);

// `value`'s record for a copy into a table of `record_class`: TypeError
// "expected a <name> record" unless it is an instance (subclasses pass);
// the stale check as above.
const void* record_source(nb::handle value, nb::handle record_class);

// The hooks registered for a bound class of the family (its own class, not a
// Python subclass); null for a class that has none.
const TypeHooks* hooks_of(PyObject* bound_class);
void enter_hooks(PyObject* bound_class, const TypeHooks* hooks);

// The hooks of the layout table `table_object` is an instance of (a Python
// subclass's too); null for TableBase and the table supertypes.
const TypeHooks* layout_table_hooks(nb::handle table_object);

// A new, empty table of one layout in storage of its own, for work that must
// not touch the table it stands in for until it is done.
class ScratchTable {
 public:
  explicit ScratchTable(const TypeHooks* table_hooks);
  ~ScratchTable();
  ScratchTable(const ScratchTable&) = delete;
  ScratchTable& operator=(const ScratchTable&) = delete;

  void* table() const { return storage_; }
  void* records() const { return hooks_->records(storage_); }

 private:
  const TypeHooks* hooks_;
  void* storage_;
};

// __init__() (value-initialises through the hooks), __copy__() and
// __deepcopy__(memo) of a class of the family, or of TableBase.
void def_protocol(const nb::object& cls, const TypeHooks* hooks);

// Registration steps, in the order register_db_types and
// register_db_tables run them.
void create_locstring_classes(nb::module_ db);
void add_locstring_members();
void create_table_base_classes(nb::module_ db);
void add_encrypted_section_members();
void add_table_base_members();
void register_record_vector(nb::module_ db);

// Field properties of array and LocString columns (scalars use
// quorlin::def_record_field with field_rules).
void def_array_field(nb::handle cls, const char* name, std::uint32_t offset, ostrel::db::SlotKind element,
                     std::uint16_t count, const char* doc);
void def_locstring_field(nb::handle cls, const char* name, std::uint32_t offset, std::uint16_t slots,
                         const char* doc);

// The records property of one layout table class.
void def_records_property(nb::handle table_class, void* (*accessor)(void*), const ostrel::db::ErasedRecordOps* ops,
                          nb::handle record_class);

}  // namespace ostrel_py::db
