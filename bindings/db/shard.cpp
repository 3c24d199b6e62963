// The shared registration loop of the table family and the method bodies
// every class of it shares: __init__, __copy__, __deepcopy__ and __eq__ are
// one function each, parameterised by the class and its hooks.
#include <string>
#include <unordered_map>
#include <vector>

#include "bindings/db/db_bindings.h"
#include "bindings/db/references.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/string.h"

namespace ostrel_py::db {

using namespace ostrel::db::registration;
using ostrel::db::SlotKind;

namespace {

// Row types are empty: nothing to build or copy.
void construct_nothing(void*) {}
void copy_nothing(void*, const void*) {}
constexpr TypeHooks row_hooks{&construct_nothing, &copy_nothing};

static_assert(static_cast<int>(SlotKind::String) == static_cast<int>(quorlin::FieldType::string) &&
                  static_cast<int>(SlotKind::Float) == static_cast<int>(quorlin::FieldType::f32) &&
                  static_cast<int>(SlotKind::UInt64) == static_cast<int>(quorlin::FieldType::u64),
              "slot kinds and field types share their order");

quorlin::FieldType field_type(SlotKind kind) { return static_cast<quorlin::FieldType>(kind); }

struct ClassCapture {
  nb::object cls;
  const TypeHooks* hooks;
};

// A method of a class of the family, set as type.__setattr__ sets it and out
// of the cyclic collector (quorlin/module.h says why).
void set_method(const nb::object& cls, const char* name, const nb::object& method) {
  quorlin::set_class_attribute(cls, name, method);
  quorlin::keep_for_process(method);
}

nb::object copy_of(nb::handle self, nb::handle memo, const ClassCapture& c) {
  quorlin::CopySpec spec{&nb::type_info(c.cls), c.hooks->copy, &checked_source};
  return quorlin::copy_instance(self, memo, spec);
}

}  // namespace

// __init__(), __copy__(), __deepcopy__(memo), without docstrings.
void def_protocol(const nb::object& cls, const TypeHooks* hooks) {
  ClassCapture c{cls, hooks};
  nb::cpp_function_def(
      [c](nb::handle self) {
        // An instance that is already initialised (or a record reference)
        // is refused as the runtime's constructors refuse it; so is one of a
        // derived bound class (Map.__init__ on a MapVanilla).
        if (!quorlin::constructs_as(self, nb::type_info(c.cls))) throw nb::next_overload();
        c.hooks->construct(nb::inst_ptr<void>(self));
        nb::inst_mark_ready(self);
      },
      nb::scope(cls), nb::name("__init__"), nb::is_method());
  // __init__ is defined in its class: the runtime constructs instances through it.
  static const char* const init[] = {"__init__", nullptr};
  quorlin::keep_members_for_process(cls, init);
  set_method(cls, "__copy__",
             nb::cpp_function([c](nb::handle self) { return copy_of(self, nb::handle(), c); }, nb::name("__copy__"),
                              nb::is_method()));
  set_method(cls, "__deepcopy__",
             nb::cpp_function([c](nb::handle self, nb::handle memo) { return copy_of(self, memo, c); },
                              nb::name("__deepcopy__"), nb::is_method(), nb::arg("memo")));
}

namespace {

// Shown as bool; NotImplemented tells the runtime the operand is foreign.
using EqualityResult = nb::typed<nb::object, bool>;

// The other operand is shown as the class itself, though the shared body
// takes it untyped.
std::string equality_signature(const char* module, const char* name) {
  return std::string("def __eq__(self, arg: ") + module + "." + name + ", /) -> bool";
}

// Operator form: NotImplemented unless both are initialised instances.
void def_record_equality(const nb::object& cls, const char* name, const TypeHooks* hooks) {
  ClassCapture c{cls, hooks};
  const std::string signature = equality_signature("ostrel.db.tables", name);
  set_method(cls, "__eq__",
             nb::cpp_function(
                 [c](nb::handle self, nb::handle other) -> EqualityResult {
                   if (!ready_instance(self, c.cls) || !ready_instance(other, c.cls))
                     return EqualityResult(nb::borrow(Py_NotImplemented));
                   const void* a = record_address(self.ptr(), c.cls.ptr());
                   const void* b = record_address(other.ptr(), c.cls.ptr());
                   return EqualityResult(nb::bool_(c.hooks->equal(a, b)));
                 },
                 nb::name("__eq__"), nb::is_method(), nb::is_operator(), nb::sig(signature.c_str())));
}

// Rows have no members: any two rows are equal.
void def_row_equality(const nb::object& cls, const char* name) {
  nb::object c = cls;
  const std::string signature = equality_signature("ostrel.db.rowbase", name);
  set_method(cls, "__eq__",
             nb::cpp_function(
                 [c](nb::handle self, nb::handle other) -> EqualityResult {
                   if (!ready_instance(self, c) || !ready_instance(other, c))
                     return EqualityResult(nb::borrow(Py_NotImplemented));
                   return EqualityResult(nb::bool_(true));
                 },
                 nb::name("__eq__"), nb::is_method(), nb::is_operator(), nb::sig(signature.c_str())));
}

void def_fields(const nb::object& cls, const Unit& unit, const LayoutEntry& layout) {
  for (const ColumnEntry& column : unit.columns_of(layout)) {
    const char* name = unit.text(column.name);
    const char* doc = unit.text(column.doc);
    switch (column.accessor) {
      case AccessorKind::Scalar:
        quorlin::def_record_field(cls, name, column.offset, doc, field_type(column.element), field_rules);
        break;
      case AccessorKind::Array:
        def_array_field(cls, name, column.offset, column.element, column.count, doc);
        break;
      case AccessorKind::LocString:
        def_locstring_field(cls, name, column.offset, column.count, doc);
        break;
    }
  }
}

nb::object created(MakeClass make, nb::handle scope, const char* name, const char* doc, const TypeHooks* hooks) {
  nb::object cls = nb::steal(make(scope, name, doc));
  if (!cls.is_valid()) throw nb::python_error();
  enter_hooks(cls.ptr(), hooks);
  def_protocol(cls, hooks);
  return cls;
}

std::unordered_map<PyObject*, const TypeHooks*>& hook_table() {
  static std::unordered_map<PyObject*, const TypeHooks*> table = [] {
    std::unordered_map<PyObject*, const TypeHooks*> t;
    t.reserve(8192);  // the family's classes
    return t;
  }();
  return table;
}

}  // namespace

const quorlin::FieldRules field_rules{quorlin::IntRule::number, &record_address, true};

void* record_address(PyObject* self, PyObject* cls) {
  if (!PyObject_TypeCheck(self, reinterpret_cast<PyTypeObject*>(cls))) quorlin::raise_not_record(cls);
  auto [ready, owns] = nb::inst_state(self);
  if (!ready) quorlin::raise_not_record(cls);
  void* p = nb::inst_ptr<void>(self);
  if (!owns) check_place(self, p);  // only handed-out objects own nothing
  return p;
}

const void* checked_source(nb::handle self, const std::type_info& type) {
  const void* p = quorlin::detail::typed_source(self, type);
  if (!nb::inst_state(self).second) check_place(self.ptr(), p);
  return p;
}

const void* record_source(nb::handle value, nb::handle record_class) {
  int is = PyObject_IsInstance(value.ptr(), record_class.ptr());
  if (is < 0) throw nb::python_error();
  // isinstance honours __class__; only a real instance has a record inside.
  if (!is || !PyObject_TypeCheck(value.ptr(), reinterpret_cast<PyTypeObject*>(record_class.ptr()))) {
    std::string text = "expected a " + nb::cast<std::string>(record_class.attr("__name__")) + " record";
    throw nb::type_error(text.c_str());
  }
  return record_address(value.ptr(), record_class.ptr());
}

const TypeHooks* hooks_of(PyObject* bound_class) {
  auto& t = hook_table();
  auto it = t.find(bound_class);
  return it == t.end() ? nullptr : it->second;
}

void enter_hooks(PyObject* bound_class, const TypeHooks* hooks) { hook_table()[bound_class] = hooks; }

const TypeHooks* layout_table_hooks(nb::handle table_object) {
  nb::handle bound = NB_CALL(nb_type_lookup)(NB_CTX, &nb::type_info(table_object.type()));
  const TypeHooks* hooks = bound.is_valid() ? hooks_of(bound.ptr()) : nullptr;
  return hooks && hooks->records ? hooks : nullptr;
}

ScratchTable::ScratchTable(const TypeHooks* table_hooks)
    : hooks_(table_hooks), storage_(::operator new(table_hooks->size, std::align_val_t{table_hooks->align})) {
  hooks_->construct(storage_);  // cannot fail
}

ScratchTable::~ScratchTable() {
  hooks_->destroy(storage_);
  ::operator delete(storage_, std::align_val_t{hooks_->align});
}

void run_shard(const Unit& unit, std::span<const TableClasses> tables, std::span<const LayoutClasses> layouts,
               nb::module_ tables_module, nb::module_ rowbase_module) {
  std::vector<nb::object> supertypes;
  std::vector<nb::object> record_classes;
  std::vector<nb::object> table_classes;
  supertypes.reserve(tables.size());
  record_classes.reserve(layouts.size());
  table_classes.reserve(layouts.size());

  // Pass 1: the classes, each with its methods; record classes with their fields.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const TableEntry& table = unit.tables[i];
    const char* name = unit.text(table.class_name);
    nb::object row = created(tables[i].row, rowbase_module, name, unit.text(table.row_doc), &row_hooks);
    def_row_equality(row, name);
    supertypes.push_back(
        created(tables[i].supertype, tables_module, name, unit.text(table.table_doc), tables[i].supertype_hooks));
    for (std::size_t j = table.first_layout; j < table.first_layout + table.layout_count; ++j) {
      const LayoutEntry& layout = unit.layouts[j];
      nb::object record = created(layouts[j].record, tables_module, unit.text(layout.record_class),
                                  unit.text(layout.record_doc), layouts[j].record_hooks);
      def_fields(record, unit, layout);
      def_record_equality(record, unit.text(layout.record_class), layouts[j].record_hooks);
      record_classes.push_back(std::move(record));
      table_classes.push_back(created(layouts[j].table, tables_module, unit.text(layout.table_class),
                                      unit.text(layout.table_doc), layouts[j].table_hooks));
    }
  }

  // Pass 2: records, once every class of the unit exists.
  for (std::size_t j = 0; j < layouts.size(); ++j)
    def_records_property(table_classes[j], layouts[j].table_hooks->records, unit.layouts[j].ops, record_classes[j]);

  // Pass 3: for_version and Any<Name>, over the releases the table exists in.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const TableEntry& table = unit.tables[i];
    ReleaseList change_points = releases_of(table.change_points);
    ReleaseList existing = releases_of(table.existing);
    FamilyDescription family{unit.text(table.class_name), change_points.span(), existing.span()};
    register_family(tables_module, supertypes[i], family);
    static const char* const names[] = {"for_version", nullptr};
    quorlin::keep_members_for_process(supertypes[i], names);
  }
}

}  // namespace ostrel_py::db
