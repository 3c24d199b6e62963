// Array columns: the getter gives a new list, the setter takes any sequence
// of exactly N items, converts every item first and stores all of them or
// none. One getter/setter pair per element type serves every array column;
// each property binds its offset, N and its record class.
#include <array>
#include <string>

#include "bindings/db/db_bindings.h"

namespace ostrel_py::db {
namespace {

using ostrel::db::SlotKind;
using quorlin::FieldType;

// Slot kinds and field types share their order.
template <SlotKind K>
using element_t = quorlin::field_storage_t<static_cast<FieldType>(K)>;

// "collections.abc.Sequence[int]" in, "list[int]" out.
template <SlotKind K>
struct ArrayName {
  static constexpr auto name = nb::detail::io_name("collections.abc.Sequence", "list") +
                               nb::detail::const_name("[") + quorlin::ScalarName<static_cast<FieldType>(K)>::name +
                               nb::detail::const_name("]");
};

struct ArrayCapture {
  nb::object cls;
  std::uint32_t offset;
  std::uint16_t count;
};

[[noreturn]] void refuse() {
  if (PyErr_Occurred()) throw nb::python_error();  // a KeyboardInterrupt inside a conversion
  throw nb::next_overload();
}

template <SlotKind K>
quorlin::Accessors array_accessors(nb::handle cls, const char* name, std::uint32_t offset, std::uint16_t count,
                                   const char* doc) {
  using E = element_t<K>;
  constexpr FieldType type = static_cast<FieldType>(K);
  ArrayCapture c{nb::borrow(cls), offset, count};
  auto get = [c](nb::handle self) {
    const E* first = reinterpret_cast<const E*>(static_cast<const char*>(record_address(self.ptr(), c.cls.ptr())) +
                                                c.offset);
    nb::object list = nb::steal(PyList_New(c.count));
    if (!list.is_valid()) throw nb::python_error();
    for (std::uint16_t i = 0; i < c.count; ++i) {
      PyObject* item = quorlin::field_value_object(first + i, type);
      if (!item) throw nb::python_error();
      PyList_SetItem(list.ptr(), i, item);  // steals
    }
    return quorlin::NewObject<ArrayName<K>>{list.release().ptr()};
  };
  auto set = [c](nb::handle self, quorlin::RawArg<ArrayName<K>> value) {
    PyObject* v = value.value;
    // Sequences only: iterators, sets and mappings are refused.
    if (!PySequence_Check(v)) throw nb::next_overload();
    Py_ssize_t n = PySequence_Size(v);
    if (n < 0) {
      if (PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
      refuse();
    }
    if (static_cast<std::size_t>(n) != c.count) throw nb::next_overload();
    std::array<E, quorlin::max_array_count> converted{};
    for (std::uint16_t i = 0; i < c.count; ++i) {
      nb::object item = nb::steal(PySequence_GetItem(v, i));
      if (!item.is_valid()) {
        if (PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
        refuse();
      }
      if (!quorlin::load_field_value(item.ptr(), type, field_rules.ints, &converted[i])) refuse();
    }
    // Checked after the conversions, which may run Python code.
    E* first = reinterpret_cast<E*>(static_cast<char*>(record_address(self.ptr(), c.cls.ptr())) + c.offset);
    for (std::uint16_t i = 0; i < c.count; ++i) first[i] = std::move(converted[i]);
  };
  return quorlin::make_accessors(name, get, set, doc, true);
}

// Made when first asked for (quorlin::def_lazy_array).
template <SlotKind K>
void def_array(nb::handle cls, const char* name, std::uint32_t offset, std::uint16_t count, const char* doc) {
  quorlin::def_lazy_array(cls, name, offset, static_cast<FieldType>(K), count, doc, &array_accessors<K>, field_rules);
}

}  // namespace

void def_array_field(nb::handle cls, const char* name, std::uint32_t offset, SlotKind element, std::uint16_t count,
                     const char* doc) {
  if (count > quorlin::max_array_count) throw std::invalid_argument("an array column holds at most 32 elements");
  switch (element) {
    case SlotKind::Int8: return def_array<SlotKind::Int8>(cls, name, offset, count, doc);
    case SlotKind::UInt8: return def_array<SlotKind::UInt8>(cls, name, offset, count, doc);
    case SlotKind::Int16: return def_array<SlotKind::Int16>(cls, name, offset, count, doc);
    case SlotKind::UInt16: return def_array<SlotKind::UInt16>(cls, name, offset, count, doc);
    case SlotKind::Int32: return def_array<SlotKind::Int32>(cls, name, offset, count, doc);
    case SlotKind::UInt32: return def_array<SlotKind::UInt32>(cls, name, offset, count, doc);
    case SlotKind::Int64: return def_array<SlotKind::Int64>(cls, name, offset, count, doc);
    case SlotKind::UInt64: return def_array<SlotKind::UInt64>(cls, name, offset, count, doc);
    case SlotKind::Float: return def_array<SlotKind::Float>(cls, name, offset, count, doc);
    case SlotKind::String: return def_array<SlotKind::String>(cls, name, offset, count, doc);
    case SlotKind::LocString: break;
  }
  throw std::invalid_argument("a localized string column is never an array");
}

}  // namespace ostrel_py::db
