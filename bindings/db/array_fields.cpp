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

template <SlotKind K>
struct element;
template <> struct element<SlotKind::Int8> { using type = std::int8_t; };
template <> struct element<SlotKind::UInt8> { using type = std::uint8_t; };
template <> struct element<SlotKind::Int16> { using type = std::int16_t; };
template <> struct element<SlotKind::UInt16> { using type = std::uint16_t; };
template <> struct element<SlotKind::Int32> { using type = std::int32_t; };
template <> struct element<SlotKind::UInt32> { using type = std::uint32_t; };
template <> struct element<SlotKind::Int64> { using type = std::int64_t; };
template <> struct element<SlotKind::UInt64> { using type = std::uint64_t; };
template <> struct element<SlotKind::Float> { using type = float; };
template <> struct element<SlotKind::String> { using type = std::string; };

// Arrays of the family hold at most this many elements.
constexpr std::size_t max_count = 32;

}  // namespace

namespace detail {
// Typed only for the signatures: "-> list[int]" and "(..., Sequence[int])".
template <SlotKind K>
struct ArrayArg {
  PyObject* value = nullptr;
};
template <SlotKind K>
struct ArrayResult {
  PyObject* object = nullptr;
};
template <SlotKind K>
constexpr auto element_name() {
  using nb::detail::const_name;
  if constexpr (K == SlotKind::String) return const_name("[str]");
  else if constexpr (K == SlotKind::Float) return const_name("[float]");
  else return const_name("[int]");
}
}  // namespace detail

}  // namespace ostrel_py::db

namespace nanobind::detail {

template <ostrel::db::SlotKind K>
struct type_caster<ostrel_py::db::detail::ArrayArg<K>> {
  using Value = ostrel_py::db::detail::ArrayArg<K>;
  static constexpr auto Name = io_name("collections.abc.Sequence", "list") + ostrel_py::db::detail::element_name<K>();
  template <typename T_> using Cast = Value;
  template <typename T_> static constexpr bool can_cast() { return true; }
  Value value;
  bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
    value.value = src.ptr();
    return true;
  }
  explicit operator Value() { return value; }
};

template <ostrel::db::SlotKind K>
struct type_caster<ostrel_py::db::detail::ArrayResult<K>> {
  using Value = ostrel_py::db::detail::ArrayResult<K>;
  static constexpr auto Name = io_name("collections.abc.Sequence", "list") + ostrel_py::db::detail::element_name<K>();
  template <typename T_> using Cast = Value;
  static handle from_cpp(Value v, rv_policy, cleanup_list*) noexcept { return v.object; }
};

}  // namespace nanobind::detail

namespace ostrel_py::db {
namespace {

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
void def_array(nb::handle cls, const char* name, std::uint32_t offset, std::uint16_t count, const char* doc) {
  using E = typename element<K>::type;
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
    return detail::ArrayResult<K>{list.release().ptr()};
  };
  auto set = [c](nb::handle self, detail::ArrayArg<K> value) {
    PyObject* v = value.value;
    // Sequences only: iterators, sets and mappings are refused.
    if (!PySequence_Check(v)) throw nb::next_overload();
    Py_ssize_t n = PySequence_Size(v);
    if (n < 0) {
      if (PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
      refuse();
    }
    if (static_cast<std::size_t>(n) != c.count) throw nb::next_overload();
    std::array<E, max_count> converted{};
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
  nb::object getter, setter;
  if (doc) {
    getter = nb::cpp_function(get, nb::name(name), nb::is_method(), nb::is_getter(), doc);
    setter = nb::cpp_function(set, nb::name(name), nb::is_method(), doc);
  } else {
    getter = nb::cpp_function(get, nb::name(name), nb::is_method(), nb::is_getter());
    setter = nb::cpp_function(set, nb::name(name), nb::is_method());
  }
  quorlin::install_property(cls, name, getter, setter, doc, true);
}

}  // namespace

void def_array_field(nb::handle cls, const char* name, std::uint32_t offset, SlotKind element, std::uint16_t count,
                     const char* doc) {
  if (count > max_count) throw std::invalid_argument("an array column holds at most 32 elements");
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
