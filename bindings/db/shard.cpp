// The shared registration loop of the table family and the method bodies
// every class of it shares: __init__, __copy__, __deepcopy__ and __eq__ are
// one function each, parameterised by the class and its hooks or columns.
#include <cstdint>
#include <cstring>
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
using ostrel::db::ErasedRecordOps;
using ostrel::db::RecordSlot;
using ostrel::db::SlotKind;
using ostrel::db::TableBase;

constinit const TypeHooks table_base_hooks = supertype_of<TableBase>();

namespace {

static_assert(static_cast<int>(SlotKind::String) == static_cast<int>(quorlin::FieldType::string) &&
                  static_cast<int>(SlotKind::Float) == static_cast<int>(quorlin::FieldType::f32) &&
                  static_cast<int>(SlotKind::UInt64) == static_cast<int>(quorlin::FieldType::u64),
              "slot kinds and field types share their order");

quorlin::FieldType field_type(SlotKind kind) { return static_cast<quorlin::FieldType>(kind); }

struct ClassCapture {
  nb::object cls;
  const TypeHooks* hooks;
};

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
  // The copy module finds __copy__ and __deepcopy__ by name; no type slot
  // stands for them.
  quorlin::set_plain_class_attribute(
      cls, "__copy__",
      nb::cpp_function([c](nb::handle self) { return copy_of(self, nb::handle(), c); }, nb::name("__copy__"),
                       nb::is_method()));
  quorlin::set_plain_class_attribute(
      cls, "__deepcopy__",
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

// Record equality from the layout's slots: column by column in order,
// integers by value, floats as IEEE values, strings by content, localized
// strings slot by slot and then by flags; the first difference decides.
bool records_equal(const ErasedRecordOps& ops, const ColumnEntry* columns, const char* a, const char* b) {
  for (std::uint64_t c = 0; c < ops.slot_count; ++c) {
    const RecordSlot& slot = ops.slots[c];
    const std::size_t n = columns[c].count;
    const char* x = a + slot.offset;
    const char* y = b + slot.offset;
    switch (slot.kind) {
      case SlotKind::Float:
        for (std::size_t e = 0; e < n; ++e) {
          float fx, fy;
          std::memcpy(&fx, x + e * slot.stride, sizeof fx);
          std::memcpy(&fy, y + e * slot.stride, sizeof fy);
          if (!(fx == fy)) return false;
        }
        break;
      case SlotKind::String:
      case SlotKind::LocString:
        for (std::size_t e = 0; e < n; ++e)
          if (*reinterpret_cast<const std::string*>(x + e * slot.stride) !=
              *reinterpret_cast<const std::string*>(y + e * slot.stride))
            return false;
        if (slot.kind == SlotKind::LocString && std::memcmp(a + slot.mask_offset, b + slot.mask_offset, 4) != 0)
          return false;
        break;
      default:  // integers: equal values are equal bytes
        if (std::memcmp(x, y, n * slot.stride) != 0) return false;
        break;
    }
  }
  return true;
}

struct EqualityCapture {
  nb::object cls;
  const ErasedRecordOps* ops;
  const ColumnEntry* columns;
};

// Operator form: NotImplemented unless both are initialised instances.
void def_record_equality(const nb::object& cls, const char* name, const Part& part, const LayoutEntry& layout) {
  EqualityCapture c{cls, layout.ops, part.columns_of(layout).data()};
  const std::string signature = equality_signature("ostrel.db.tables", name);
  nb::object eq = nb::cpp_function(
      [c](nb::handle self, nb::handle other) -> EqualityResult {
        if (!ready_instance(self, c.cls) || !ready_instance(other, c.cls))
          return EqualityResult(nb::borrow(Py_NotImplemented));
        const void* a = record_address(self.ptr(), c.cls.ptr());
        const void* b = record_address(other.ptr(), c.cls.ptr());
        return EqualityResult(
            nb::bool_(records_equal(*c.ops, c.columns, static_cast<const char*>(a), static_cast<const char*>(b))));
      },
      nb::name("__eq__"), nb::is_method(), nb::is_operator(), nb::sig(signature.c_str()));
  quorlin::set_class_attribute(cls, "__eq__", eq);
}

// Rows have no members: any two rows are equal.
void def_row_equality(const nb::object& cls, const char* name) {
  nb::object c = cls;
  const std::string signature = equality_signature("ostrel.db.rowbase", name);
  nb::object eq = nb::cpp_function(
      [c](nb::handle self, nb::handle other) -> EqualityResult {
        if (!ready_instance(self, c) || !ready_instance(other, c))
          return EqualityResult(nb::borrow(Py_NotImplemented));
        return EqualityResult(nb::bool_(true));
      },
      nb::name("__eq__"), nb::is_method(), nb::is_operator(), nb::sig(signature.c_str()));
  quorlin::set_class_attribute(cls, "__eq__", eq);
}

void def_fields(const nb::object& cls, const Part& part, const LayoutEntry& layout) {
  for (const ColumnEntry& column : part.columns_of(layout)) {
    const char* name = part.text(column.name);
    const char* doc = part.text(column.doc);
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

nb::object created(nb::handle scope, const char* name, const char* doc, const TypeHooks* hooks,
                   const std::type_info* base) {
  nb::object cls = bound_class(scope, name, doc, *hooks, base);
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
  if (!owns) return element_of(self);  // only handed-out objects own nothing
  return nb::inst_ptr<void>(self);
}

const void* checked_source(nb::handle self, const std::type_info& type) {
  const void* p = quorlin::detail::typed_source(self, type);
  if (!nb::inst_state(self).second) return element_of(self.ptr());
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

nb::object bound_class(nb::handle scope, const char* name, const char* doc, const TypeHooks& type,
                       const std::type_info* base) {
  using nb::detail::type_flags;
  using nb::detail::type_init_flags;
  nb::detail::type_data_init d{};
  d.size_align = nb::detail::type_size_align(type.size, type.align);
  d.flags = NB_ABI_MINOR_TAG | (uint32_t) type_flags::is_copy_constructible |
            (uint32_t) type_flags::is_move_constructible | (uint32_t) type_flags::is_destructible;
  d.name = name;
  d.scope = scope.ptr();
  d.type = type.type;
  if (base) {
    d.base = base;
    d.flags |= (uint32_t) type_init_flags::has_base;
  }
  // Without hooks the runtime copies and moves the value as bytes.
  if (!type.trivial) {
    d.flags |= (uint32_t) type_flags::has_copy | (uint32_t) type_flags::has_move | (uint32_t) type_flags::has_destruct;
    d.copy = type.copy;
    d.move = type.move;
    d.destruct = type.destroy;
  }
  if (doc) {
    d.flags |= (uint32_t) type_init_flags::has_doc;
    d.doc = doc;
  }
  nb::object cls = nb::steal(NB_CALL(nb_type_new)(NB_CTX, &d));
  if (!cls.is_valid()) throw nb::python_error();
  return cls;
}

namespace {

// The three passes of one registration unit.
void register_unit(const Unit& unit, nb::module_ tables_module, nb::module_ rowbase_module) {
  struct Made {
    nb::object record;
    nb::object table;
    const LayoutEntry* layout;
  };
  std::vector<nb::object> rows, supertypes;
  std::vector<Made> made;
  rows.reserve(unit.tables.size());
  supertypes.reserve(unit.tables.size());

  // Pass 1: the classes, each with its methods; record classes with their fields.
  for (const TableRef& ref : unit.tables) {
    const Part& part = *ref.part;
    const TableEntry& table = ref.entry();
    const char* name = part.text(table.class_name);
    nb::object row = created(rowbase_module, name, part.text(table.row_doc), table.row_type, nullptr);
    def_row_equality(row, name);
    rows.push_back(row);
    supertypes.push_back(
        created(tables_module, name, part.text(table.table_doc), table.supertype, &typeid(TableBase)));
    for (const LayoutEntry& layout : part.layouts_of(table)) {
      nb::object record = created(tables_module, part.text(layout.record_class), part.text(layout.record_doc),
                                  layout.record_type, table.row_type->type);
      def_fields(record, part, layout);
      def_record_equality(record, part.text(layout.record_class), part, layout);
      nb::object table_class = created(tables_module, part.text(layout.table_class), part.text(layout.table_doc),
                                       layout.table_type, table.supertype->type);
      made.push_back({std::move(record), std::move(table_class), &layout});
    }
  }

  // Pass 2: records, once every class of the unit exists.
  for (const Made& m : made)
    def_records_property(m.table, m.layout->table_type->records, m.layout->ops, m.record);

  // Pass 3: for_version and Any<Name>, over the releases the table exists in.
  for (std::size_t i = 0; i < unit.tables.size(); ++i) {
    const Part& part = *unit.tables[i].part;
    const TableEntry& table = unit.tables[i].entry();
    ReleaseList change_points = releases_of(table.change_points);
    ReleaseList existing = releases_of(table.existing);
    FamilyDescription family{part.text(table.class_name), change_points.span(), existing.span()};
    register_family(tables_module, supertypes[i], family);
  }

  // Every member is set: the unit's classes and their members leave the
  // collector here rather than at the end of the exec step, so that the
  // collections while the other units register do not walk them.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    quorlin::keep_class_for_process(rows[i]);
    quorlin::keep_class_for_process(supertypes[i]);
  }
  for (const Made& m : made) {
    quorlin::keep_class_for_process(m.record);
    quorlin::keep_class_for_process(m.table);
  }
}

}  // namespace

void register_table_units(nb::module_ tables_module, nb::module_ rowbase_module) {
  quorlin::SharedStrings strings;  // the family's names and texts are constant data
  for (const Unit& unit : units()) register_unit(unit, tables_module, rowbase_module);
}

}  // namespace ostrel_py::db
