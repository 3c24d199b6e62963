#pragma once
// Scalar record fields reached by byte offset. One getter (with and one
// without a docstring) and one setter per member type serve every record
// class of a family: a property binds only its offset, its class and the
// caller's conversion rules, so a class costs its registration list and no
// accessor code of its own.
//
//   quorlin::def_record_field<std::int32_t>(cls, "id", offsetof(Rec, id), nullptr);
//   quorlin::def_record_field(cls, "name", offset, doc, FieldType::string, rules);
//
// Getters give a new int, float or str (strings decoded as strict UTF-8).
// Setters take:
//   integers  an int in the member's range; IntRule::index also takes what
//             __index__ converts (the runtime's rule), IntRule::number any
//             object int() converts except floats ("7" stores 7). Floats are
//             refused either way, out-of-range values never wrapped;
//   float     anything with a float conversion, rounded to single precision;
//   string    a str with a UTF-8 encoding (no lone surrogates), NULs kept.
// A refused value is the runtime's TypeError for incompatible arguments and
// leaves the member unchanged. Before any access the rules' `record`
// function checks the instance: an object that is not an initialised
// instance of the class (or a subclass) never reaches the offset.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace quorlin {

namespace nb = nanobind;

enum class FieldType : std::uint8_t { i8, u8, i16, u16, i32, u32, i64, u64, f32, string };

enum class IntRule : std::uint8_t {
  index,   // ints, and what __index__ converts
  number,  // ints, and whatever int() converts that is not a float
};

// The record behind `self` for an accessor of `cls`. Throws TypeError
// "expected an initialised {} record" (the class's __name__) when `self` is
// not an initialised instance of cls or of a subclass.
void* record_of(PyObject* self, PyObject* cls);
[[noreturn]] void raise_not_record(PyObject* cls);

struct FieldRules {
  IntRule ints = IntRule::index;
  void* (*record)(PyObject* self, PyObject* cls) = &record_of;
  // Docstrings shared, names set straight into the class's dict
  // (install_property), and each property a lazy field property (below):
  // the name and docstring texts must then live as long as the process.
  bool for_process = false;
};

// Static storage: the bound accessors keep a pointer to the rules.
inline constexpr FieldRules default_field_rules{};

template <class T>
constexpr FieldType field_type_of() {
  if constexpr (std::is_same_v<T, std::string>) return FieldType::string;
  else if constexpr (std::is_same_v<T, float>) return FieldType::f32;
  else {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "integer, float or std::string members");
    constexpr bool s = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) return s ? FieldType::i8 : FieldType::u8;
    else if constexpr (sizeof(T) == 2) return s ? FieldType::i16 : FieldType::u16;
    else if constexpr (sizeof(T) == 4) return s ? FieldType::i32 : FieldType::u32;
    else return s ? FieldType::i64 : FieldType::u64;
  }
}

// One read-write property `name` on `cls` over the member at `offset`; `doc`
// (may be null) goes on the getter and so on the property.
void def_record_field(nb::handle cls, const char* name, std::uint32_t offset, const char* doc, FieldType type,
                      const FieldRules& rules = default_field_rules);

template <class T>
void def_record_field(nb::handle cls, const char* name, std::uint32_t offset, const char* doc,
                      const FieldRules& rules = default_field_rules) {
  def_record_field(cls, name, offset, doc, field_type_of<T>(), rules);
}

// The conversions of the setters and getters, for callers that store or
// read such values elsewhere (array elements). load_field_value returns
// false with no Python error pending when the value is refused; a Python
// error raised by the value's own conversion that is not an Exception
// (KeyboardInterrupt) is left pending and reported by returning false.
bool load_field_value(PyObject* value, FieldType type, IntRule ints, void* out) noexcept;
// A new reference, or null with the Python error set (invalid UTF-8).
PyObject* field_value_object(const void* member, FieldType type) noexcept;

// Sets cls.<name> to property(getter, setter) with `doc` as its docstring;
// with a null doc the property has none (not the getter's signature text);
// a null setter makes it read-only. The property takes its name, which a
// refused assignment quotes, from the getter's.
// With `for_process` the docstring str is shared_text's (quorlin/module.h)
// and a plain name goes straight into the class's dict.
void install_property(nb::handle cls, const char* name, nb::handle getter, nb::handle setter, const char* doc,
                      bool for_process = false);

// Under rules with `for_process`, def_record_field installs a lazy field
// property: an instance of a subclass of `property` that holds the class, the
// offset, the member type and the texts, and reads and writes the member
// itself. The getter and setter function objects that the eager definition
// makes are made only when asked for (fget, fset and the rest of property's
// own interface, which it forwards to the property the eager definition
// would have installed), or when an access is refused, so that every
// refusal raises what the eager accessors raise. A class of the table family
// thus costs one object per scalar or array column instead of three.
bool is_field_property(nb::handle object) noexcept;

// The getter and setter function objects of a read-write property.
struct Accessors {
  nb::object getter, setter;
};

// Arrays of the family hold at most this many elements.
inline constexpr std::uint16_t max_array_count = 32;

// The same for an array member of `count` elements of `element` (a
// std::array), whose accessors are made elsewhere (typed on its record
// class): `make` makes them, with the arguments given here, when they are
// first needed. A read gives a new list; a list or tuple of exactly `count`
// items that convert without running Python code is stored whole as the
// setter stores it; anything else goes to the setter. Texts as above.
using AccessorMaker = Accessors (*)(nb::handle cls, const char* name, std::uint32_t offset, std::uint16_t count,
                                    const char* doc);
void def_lazy_array(nb::handle cls, const char* name, std::uint32_t offset, FieldType element, std::uint16_t count,
                    const char* doc, AccessorMaker make, const FieldRules& rules);

// A str argument under the string field rule: only a str with a UTF-8
// encoding converts (the project's caster would also take lone surrogates).
struct StrictText {
  std::string value;
};

// The C++ type of a FieldType's member.
template <FieldType F>
struct field_storage;
template <> struct field_storage<FieldType::i8> { using type = std::int8_t; };
template <> struct field_storage<FieldType::u8> { using type = std::uint8_t; };
template <> struct field_storage<FieldType::i16> { using type = std::int16_t; };
template <> struct field_storage<FieldType::u16> { using type = std::uint16_t; };
template <> struct field_storage<FieldType::i32> { using type = std::int32_t; };
template <> struct field_storage<FieldType::u32> { using type = std::uint32_t; };
template <> struct field_storage<FieldType::i64> { using type = std::int64_t; };
template <> struct field_storage<FieldType::u64> { using type = std::uint64_t; };
template <> struct field_storage<FieldType::f32> { using type = float; };
template <> struct field_storage<FieldType::string> { using type = std::string; };
template <FieldType F>
using field_storage_t = typename field_storage<F>::type;

// Accessor parameters taken as given and results handed over as made (a new
// reference), so that the accessor converts them itself; typed only for the
// signature text, which shows Tag::name ("int", "collections.abc.Sequence[float]").
template <class Tag>
struct RawArg {
  PyObject* value = nullptr;
};
template <class Tag>
struct NewObject {
  PyObject* object = nullptr;
};

// The scalar names "int", "float" and "str".
template <FieldType F>
constexpr auto scalar_name() {
  if constexpr (F == FieldType::string) return nb::detail::const_name("str");
  else if constexpr (F == FieldType::f32) return nb::detail::const_name("float");
  else return nb::detail::const_name("int");
}
template <FieldType F>
struct ScalarName {
  static constexpr auto name = scalar_name<F>();
};

// The getter and setter function objects of a read-write property; the
// docstring goes on the getter (and so on the property), and on the setter
// too with `doc_on_setter`.
template <class Get, class Set>
Accessors make_accessors(const char* name, Get&& get, Set&& set, const char* doc, bool doc_on_setter) {
  Accessors a;
  if (doc) {
    a.getter = nb::cpp_function(std::forward<Get>(get), nb::name(name), nb::is_method(), nb::is_getter(), doc);
    a.setter = doc_on_setter ? nb::cpp_function(std::forward<Set>(set), nb::name(name), nb::is_method(), doc)
                             : nb::cpp_function(std::forward<Set>(set), nb::name(name), nb::is_method());
  } else {
    a.getter = nb::cpp_function(std::forward<Get>(get), nb::name(name), nb::is_method(), nb::is_getter());
    a.setter = nb::cpp_function(std::forward<Set>(set), nb::name(name), nb::is_method());
  }
  return a;
}

template <class Get, class Set>
void def_accessors(nb::handle cls, const char* name, Get&& get, Set&& set, const char* doc, bool doc_on_setter,
                   bool for_process) {
  Accessors a = make_accessors(name, std::forward<Get>(get), std::forward<Set>(set), doc, doc_on_setter);
  install_property(cls, name, a.getter, a.setter, doc, for_process);
}

}  // namespace quorlin

namespace nanobind::detail {

template <class Tag>
struct type_caster<quorlin::RawArg<Tag>> {
  using Value = quorlin::RawArg<Tag>;
  static constexpr auto Name = Tag::name;
  template <typename T_> using Cast = Value;
  template <typename T_> static constexpr bool can_cast() { return true; }
  Value value;
  bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
    value.value = src.ptr();
    return true;
  }
  explicit operator Value() { return value; }
};

template <class Tag>
struct type_caster<quorlin::NewObject<Tag>> {
  using Value = quorlin::NewObject<Tag>;
  static constexpr auto Name = Tag::name;
  template <typename T_> using Cast = Value;
  static handle from_cpp(Value v, rv_policy, cleanup_list*) noexcept { return v.object; }
};

template <>
struct type_caster<quorlin::StrictText> {
  NB_TYPE_CASTER(quorlin::StrictText, const_name("str"))

  bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
    return quorlin::load_field_value(src.ptr(), quorlin::FieldType::string, quorlin::IntRule::index, &value.value);
  }
  static handle from_cpp(const quorlin::StrictText& v, rv_policy, cleanup_list*) noexcept {
    return quorlin::field_value_object(&v.value, quorlin::FieldType::string);
  }
};

}  // namespace nanobind::detail
