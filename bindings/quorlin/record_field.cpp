#include "bindings/quorlin/record_field.h"

#include <limits>
#include <string>
#include <utility>

#include "bindings/quorlin/module.h"

namespace quorlin {
namespace {

template <FieldType F>
using storage_t = field_storage_t<F>;

// A conversion that failed with an ordinary exception is a refusal; anything
// else (KeyboardInterrupt) stays pending for the caller to raise.
void clear_refusal() noexcept {
  if (PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
}

template <class T>
bool exact_int(PyObject* o, T& out) noexcept {
  if constexpr (std::is_signed_v<T>) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow || (v == -1 && PyErr_Occurred())) {
      clear_refusal();
      return false;
    }
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
  } else {
    unsigned long long v = PyLong_AsUnsignedLongLong(o);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      clear_refusal();  // negative or too large
      return false;
    }
    if (v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
  }
  return true;
}

template <class T>
bool load_int(PyObject* o, IntRule rule, T& out) noexcept {
  if (PyLong_Check(o)) return exact_int(o, out);
  if (PyFloat_Check(o)) return false;  // even an integral float
  PyObject* number = nullptr;
  if (rule == IntRule::number)
    number = PyNumber_Long(o);
  else if (PyIndex_Check(o))
    number = PyNumber_Index(o);
  if (!number) {
    clear_refusal();
    return false;
  }
  bool ok = exact_int(number, out);
  Py_DECREF(number);
  return ok;
}

template <FieldType F>
bool load(PyObject* o, IntRule rule, storage_t<F>& out) noexcept {
  if constexpr (F == FieldType::string) {
    if (!PyUnicode_Check(o)) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);  // refuses lone surrogates
    if (!utf8) {
      clear_refusal();
      return false;
    }
    try {
      out.assign(utf8, static_cast<std::size_t>(size));
    } catch (...) {
      PyErr_NoMemory();
      return false;
    }
    return true;
  } else if constexpr (F == FieldType::f32) {
    double d = PyFloat_AsDouble(o);  // a float, or __float__ / __index__; never a str
    if (d == -1.0 && PyErr_Occurred()) {
      clear_refusal();
      return false;
    }
    out = static_cast<float>(d);  // nearest single; beyond its range an infinity
    return true;
  } else {
    return load_int(o, rule, out);
  }
}

template <FieldType F>
PyObject* to_object(const void* member) noexcept {
  const auto& v = *static_cast<const storage_t<F>*>(member);
  if constexpr (F == FieldType::string)
    return PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), nullptr);
  else if constexpr (F == FieldType::f32)
    return PyFloat_FromDouble(v);
  else if constexpr (std::is_signed_v<storage_t<F>>)
    return PyLong_FromLongLong(v);
  else
    return PyLong_FromUnsignedLongLong(v);
}

struct Capture {
  nb::object cls;
  const FieldRules* rules;
  std::uint32_t offset;
};

template <FieldType F>
void def_field(nb::handle cls, const char* name, std::uint32_t offset, const char* doc, const FieldRules& rules) {
  Capture c{nb::borrow(cls), &rules, offset};
  auto get = [c](nb::handle self) {
    const char* record = static_cast<const char*>(c.rules->record(self.ptr(), c.cls.ptr()));
    PyObject* o = to_object<F>(record + c.offset);
    if (!o) throw nb::python_error();
    return NewObject<ScalarName<F>>{o};
  };
  auto set = [c](nb::handle self, RawArg<ScalarName<F>> value) {
    storage_t<F> v{};
    if (!load<F>(value.value, c.rules->ints, v)) {
      if (PyErr_Occurred()) throw nb::python_error();
      throw nb::next_overload();
    }
    // Checked after the conversion, which may run Python code.
    char* record = static_cast<char*>(c.rules->record(self.ptr(), c.cls.ptr()));
    *reinterpret_cast<storage_t<F>*>(record + c.offset) = std::move(v);
  };
  def_accessors(cls, name, get, set, doc, false, rules.for_process);
}

}  // namespace

void install_property(nb::handle cls, const char* name, nb::handle getter, nb::handle setter, const char* doc,
                      bool for_process) {
  // Given None, property() would take the getter's __doc__ (its rendered
  // signature); an empty text, then None, leaves it without one.
  nb::object text = !doc ? nb::object(nb::str("")) : for_process ? shared_text(doc) : nb::object(nb::str(doc));
  nb::object property = nb::borrow(reinterpret_cast<PyObject*>(&PyProperty_Type))(
      getter, setter.is_valid() ? setter : nb::none(), nb::none(), text);
  if (!doc) nb::setattr(property, "__doc__", nb::none());
  if (for_process && !is_dunder(name))
    set_plain_class_attribute(cls, name, property);
  else
    set_class_attribute(cls, name, property);
}

void* record_of(PyObject* self, PyObject* cls) {
  if (!PyObject_TypeCheck(self, reinterpret_cast<PyTypeObject*>(cls)) || !nb::inst_ready(self)) raise_not_record(cls);
  return nb::inst_ptr<void>(self);
}

void raise_not_record(PyObject* cls) {
  std::string text = "expected an initialised ";
  text += nb::cast<std::string>(nb::handle(cls).attr("__name__"));
  text += " record";
  throw nb::type_error(text.c_str());
}

void def_record_field(nb::handle cls, const char* name, std::uint32_t offset, const char* doc, FieldType type,
                      const FieldRules& rules) {
  switch (type) {
    case FieldType::i8: return def_field<FieldType::i8>(cls, name, offset, doc, rules);
    case FieldType::u8: return def_field<FieldType::u8>(cls, name, offset, doc, rules);
    case FieldType::i16: return def_field<FieldType::i16>(cls, name, offset, doc, rules);
    case FieldType::u16: return def_field<FieldType::u16>(cls, name, offset, doc, rules);
    case FieldType::i32: return def_field<FieldType::i32>(cls, name, offset, doc, rules);
    case FieldType::u32: return def_field<FieldType::u32>(cls, name, offset, doc, rules);
    case FieldType::i64: return def_field<FieldType::i64>(cls, name, offset, doc, rules);
    case FieldType::u64: return def_field<FieldType::u64>(cls, name, offset, doc, rules);
    case FieldType::f32: return def_field<FieldType::f32>(cls, name, offset, doc, rules);
    case FieldType::string: return def_field<FieldType::string>(cls, name, offset, doc, rules);
  }
}

bool load_field_value(PyObject* value, FieldType type, IntRule ints, void* out) noexcept {
  switch (type) {
    case FieldType::i8: return load<FieldType::i8>(value, ints, *static_cast<std::int8_t*>(out));
    case FieldType::u8: return load<FieldType::u8>(value, ints, *static_cast<std::uint8_t*>(out));
    case FieldType::i16: return load<FieldType::i16>(value, ints, *static_cast<std::int16_t*>(out));
    case FieldType::u16: return load<FieldType::u16>(value, ints, *static_cast<std::uint16_t*>(out));
    case FieldType::i32: return load<FieldType::i32>(value, ints, *static_cast<std::int32_t*>(out));
    case FieldType::u32: return load<FieldType::u32>(value, ints, *static_cast<std::uint32_t*>(out));
    case FieldType::i64: return load<FieldType::i64>(value, ints, *static_cast<std::int64_t*>(out));
    case FieldType::u64: return load<FieldType::u64>(value, ints, *static_cast<std::uint64_t*>(out));
    case FieldType::f32: return load<FieldType::f32>(value, ints, *static_cast<float*>(out));
    case FieldType::string: return load<FieldType::string>(value, ints, *static_cast<std::string*>(out));
  }
  return false;
}

PyObject* field_value_object(const void* member, FieldType type) noexcept {
  switch (type) {
    case FieldType::i8: return to_object<FieldType::i8>(member);
    case FieldType::u8: return to_object<FieldType::u8>(member);
    case FieldType::i16: return to_object<FieldType::i16>(member);
    case FieldType::u16: return to_object<FieldType::u16>(member);
    case FieldType::i32: return to_object<FieldType::i32>(member);
    case FieldType::u32: return to_object<FieldType::u32>(member);
    case FieldType::i64: return to_object<FieldType::i64>(member);
    case FieldType::u64: return to_object<FieldType::u64>(member);
    case FieldType::f32: return to_object<FieldType::f32>(member);
    case FieldType::string: return to_object<FieldType::string>(member);
  }
  return nullptr;
}

}  // namespace quorlin
