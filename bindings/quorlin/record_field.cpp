#include "bindings/quorlin/record_field.h"

#include <array>
#include <deque>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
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
Accessors field_accessors(nb::handle cls, const char* name, std::uint32_t offset, const char* doc,
                          const FieldRules& rules) {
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
  return make_accessors(name, get, set, doc, false);
}

template <class Fn>
auto by_type(FieldType type, Fn&& fn) {
  switch (type) {
    case FieldType::i8: return fn(std::integral_constant<FieldType, FieldType::i8>{});
    case FieldType::u8: return fn(std::integral_constant<FieldType, FieldType::u8>{});
    case FieldType::i16: return fn(std::integral_constant<FieldType, FieldType::i16>{});
    case FieldType::u16: return fn(std::integral_constant<FieldType, FieldType::u16>{});
    case FieldType::i32: return fn(std::integral_constant<FieldType, FieldType::i32>{});
    case FieldType::u32: return fn(std::integral_constant<FieldType, FieldType::u32>{});
    case FieldType::i64: return fn(std::integral_constant<FieldType, FieldType::i64>{});
    case FieldType::u64: return fn(std::integral_constant<FieldType, FieldType::u64>{});
    case FieldType::f32: return fn(std::integral_constant<FieldType, FieldType::f32>{});
    case FieldType::string: break;
  }
  return fn(std::integral_constant<FieldType, FieldType::string>{});
}

Accessors accessors_of(FieldType type, nb::handle cls, const char* name, std::uint32_t offset, const char* doc,
                       const FieldRules& rules) {
  return by_type(type, [&](auto t) { return field_accessors<decltype(t)::value>(cls, name, offset, doc, rules); });
}

// property(getter, setter) with `doc` (a str, or none) as its docstring: the
// property that the eager definition installs.
nb::object eager_property(nb::handle getter, nb::handle setter, nb::handle doc) {
  // Given None, property() would take the getter's __doc__ (its rendered
  // signature); an empty text, then None, leaves it without one.
  nb::object text = doc.is_valid() ? nb::borrow(doc) : nb::object(nb::str(""));
  nb::object property = nb::borrow(reinterpret_cast<PyObject*>(&PyProperty_Type))(
      getter, setter.is_valid() ? setter : nb::none(), nb::none(), text);
  if (!doc.is_valid()) nb::setattr(property, "__doc__", nb::none());
  return property;
}

void set_member(nb::handle cls, const char* name, nb::handle value, bool for_process) {
  if (for_process && !is_dunder(name))
    set_plain_class_attribute(cls, name, value);
  else
    set_class_attribute(cls, name, value);
}

// The lazy field property. Its instances are made only here, each standing
// for the property that def_record_field without `for_process` (or
// def_accessors) would install, its eager property: reads and writes of a
// member that succeed go straight to the member; everything else makes the
// eager property, with the very accessors the eager definition makes, and
// asks it, so that what a caller sees (fget, fset, __doc__, getter(), the
// errors of a refused access) is the eager property's. The type is named as
// the type it stands in for, so that reprs and messages that quote the
// type's name read as before, and its instances, like property's, have no
// __module__.
struct LazyField {
  PyObject* cls;    // strong
  PyObject* doc;    // strong; null: no docstring
  PyObject* eager;  // strong; null until made
  const FieldRules* rules;  // the member's conversions
  AccessorMaker make;       // an array's accessors; null for a scalar, made by accessors_of
  const char* name;         // for the process
  const char* doc_text;     // for the process, or null
  std::uint32_t offset;
  std::uint16_t count;  // an array's elements; 0 for a scalar
  FieldType type;       // the scalar's or each element's
  bool forwarding;  // eager was initialised again (__init__): it alone answers
};

PyTypeObject* lazy_type = nullptr;
Py_ssize_t lazy_at = 0;  // LazyField's offset in an instance

LazyField& lazy(PyObject* self) noexcept {
  return *reinterpret_cast<LazyField*>(reinterpret_cast<char*>(self) + lazy_at);
}

// property's own slots.
struct PropertySlots {
  descrgetfunc get;
  descrsetfunc set;
  initproc init;
  traverseproc traverse;
  destructor dealloc;
};
const PropertySlots& property_slots() noexcept {
  static const PropertySlots slots = [] {
    auto* t = &PyProperty_Type;
    return PropertySlots{reinterpret_cast<descrgetfunc>(PyType_GetSlot(t, Py_tp_descr_get)),
                         reinterpret_cast<descrsetfunc>(PyType_GetSlot(t, Py_tp_descr_set)),
                         reinterpret_cast<initproc>(PyType_GetSlot(t, Py_tp_init)),
                         reinterpret_cast<traverseproc>(PyType_GetSlot(t, Py_tp_traverse)),
                         reinterpret_cast<destructor>(PyType_GetSlot(t, Py_tp_dealloc))};
  }();
  return slots;
}

// The names the lazy property forwards, and __module__, interned once and
// kept.
enum Name {
  fget, fset, fdel, doc_name, abstract, name_name, getter, setter, deleter, set_name, module_name, name_count
};
PyObject* names[name_count];

// The eager property, made on first need; null with the Python error set.
PyObject* eager_of(PyObject* self) noexcept {
  LazyField& f = lazy(self);
  if (f.eager) return f.eager;
  try {
    Accessors a = f.make ? f.make(f.cls, f.name, f.offset, f.count, f.doc_text)
                         : accessors_of(f.type, f.cls, f.name, f.offset, f.doc_text, *f.rules);
    nb::object eager = eager_property(a.getter, a.setter, f.doc);
    if (!f.eager) f.eager = eager.release().ptr();
  } catch (nb::python_error& e) {
    e.restore();
    return nullptr;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    return nullptr;
  }
  return f.eager;
}

// A read or write that the eager property's accessors would make without a
// word; null or false (no Python error pending) for anything else, which
// they then repeat, raising what they raise.
template <class Record>
Record* record_now(const LazyField& f, PyObject* obj) noexcept {
  try {
    return static_cast<Record*>(f.rules->record(obj, f.cls));
  } catch (...) {
    PyErr_Clear();
    return nullptr;
  }
}

template <FieldType F>
PyObject* read_now(const LazyField& f, PyObject* obj) noexcept {
  const char* record = record_now<const char>(f, obj);
  if (!record) return nullptr;
  const auto* first = reinterpret_cast<const storage_t<F>*>(record + f.offset);
  if (f.count == 0) {
    PyObject* value = to_object<F>(first);
    if (!value) PyErr_Clear();
    return value;
  }
  PyObject* list = PyList_New(f.count);
  for (std::uint16_t i = 0; list && i < f.count; ++i) {
    PyObject* item = to_object<F>(first + i);
    if (!item) Py_CLEAR(list);
    else PyList_SetItem(list, i, item);  // steals
  }
  if (!list) PyErr_Clear();
  return list;
}

// Only values whose conversion runs no Python code, so that none runs twice
// when the setter repeats a refusal.
template <FieldType F>
bool converts_without_code(PyObject* value) noexcept {
  if constexpr (F == FieldType::string) return PyUnicode_CheckExact(value);
  else return PyLong_CheckExact(value) || PyBool_Check(value) || (F == FieldType::f32 && PyFloat_CheckExact(value));
}

template <FieldType F>
bool store_now(const LazyField& f, PyObject* obj, PyObject* value) noexcept {
  if (f.count == 0) {
    if (!converts_without_code<F>(value)) return false;
    storage_t<F> v{};
    if (!load<F>(value, f.rules->ints, v)) {
      PyErr_Clear();
      return false;
    }
    char* record = record_now<char>(f, obj);
    if (!record) return false;
    *reinterpret_cast<storage_t<F>*>(record + f.offset) = std::move(v);
    return true;
  }
  // An array: a list or tuple of exactly count items that convert without
  // code, all converted before any is stored.
  if ((!PyList_CheckExact(value) && !PyTuple_CheckExact(value)) || f.count > max_array_count ||
      PySequence_Size(value) != f.count)
    return false;
  std::array<storage_t<F>, max_array_count> converted{};
  for (std::uint16_t i = 0; i < f.count; ++i) {
    PyObject* item = PySequence_GetItem(value, i);
    const bool ok = item && converts_without_code<F>(item) && load<F>(item, f.rules->ints, converted[i]);
    Py_XDECREF(item);
    if (!ok) {
      PyErr_Clear();
      return false;
    }
  }
  char* record = record_now<char>(f, obj);
  if (!record) return false;
  auto* first = reinterpret_cast<storage_t<F>*>(record + f.offset);
  for (std::uint16_t i = 0; i < f.count; ++i) first[i] = std::move(converted[i]);
  return true;
}

PyObject* read_now(const LazyField& f, PyObject* obj) noexcept {
  return by_type(f.type, [&](auto t) { return read_now<decltype(t)::value>(f, obj); });
}

bool store_now(const LazyField& f, PyObject* obj, PyObject* value) noexcept {
  return by_type(f.type, [&](auto t) { return store_now<decltype(t)::value>(f, obj, value); });
}

PyObject* lazy_get(PyObject* self, PyObject* obj, PyObject* type) noexcept {
  if (!obj || obj == Py_None) return Py_NewRef(self);
  LazyField& f = lazy(self);
  if (!f.forwarding)
    if (PyObject* value = read_now(f, obj)) return value;
  PyObject* eager = eager_of(self);
  return eager ? property_slots().get(eager, obj, type) : nullptr;
}

int lazy_set(PyObject* self, PyObject* obj, PyObject* value) noexcept {
  LazyField& f = lazy(self);
  if (value && !f.forwarding && store_now(f, obj, value)) return 0;
  PyObject* eager = eager_of(self);  // deleting too: its refusal names the property
  return eager ? property_slots().set(eager, obj, value) : -1;
}

// Calling the type makes a built-in property, as calling property does.
PyObject* lazy_new(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
  return PyObject_Call(reinterpret_cast<PyObject*>(&PyProperty_Type), args, kwargs);
}

int lazy_init(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  PyObject* eager = eager_of(self);
  if (!eager) return -1;
  lazy(self).forwarding = true;
  return property_slots().init(eager, args, kwargs);
}

int lazy_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
  Py_VISIT(Py_TYPE(self));
  LazyField& f = lazy(self);
  Py_VISIT(f.cls);
  Py_VISIT(f.doc);
  Py_VISIT(f.eager);
  return property_slots().traverse(self, visit, arg);
}

void lazy_dealloc(PyObject* self) noexcept {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  LazyField& f = lazy(self);
  Py_CLEAR(f.eager);
  Py_CLEAR(f.doc);
  Py_CLEAR(f.cls);
  PyObject_GC_Track(self);  // property's dealloc untracks it
  property_slots().dealloc(self);
  Py_DECREF(type);
}

PyObject* forward_get(PyObject* self, Name name) noexcept {
  PyObject* eager = eager_of(self);
  return eager ? PyObject_GetAttr(eager, names[name]) : nullptr;
}

int forward_set(PyObject* self, Name name, PyObject* value) noexcept {
  PyObject* eager = eager_of(self);
  if (!eager) return -1;
  return PyObject_SetAttr(eager, names[name], value);  // null deletes; PyObject_DelAttr is no function before 3.13
}

// The type's __module__ (its spec name's module, which type.__module__
// reads) is no attribute of an instance, as property's is none of its
// instances: getting, setting or deleting it fails as on a built-in property,
// whose error (its wording differs between releases) is taken as raised on
// `bare` and handed on as raised on the lazy one. So is the error of setting
// a name that no class of the type's MRO holds, whose wording depends on the
// type's own __setattr__.
PyObject* bare = nullptr;         // property(), for the process
PyObject* type_module = nullptr;  // the type's __module__, for the process

bool is_module_name(PyObject* name) noexcept {
  return name == names[module_name] || (PyUnicode_Check(name) && PyUnicode_Compare(name, names[module_name]) == 0);
}

// Whether a class of the lazy type's MRO holds `name`; true when unsure.
bool type_holds(PyObject* name) noexcept {
  PyObject* mro = PyObject_GetAttrString(reinterpret_cast<PyObject*>(lazy_type), "__mro__");
  int held = mro ? 0 : -1;
  for (Py_ssize_t i = 0; held == 0 && i < PyTuple_Size(mro); ++i) {
    PyObject* members = PyObject_GetAttrString(PyTuple_GetItem(mro, i), "__dict__");
    held = members ? PySequence_Contains(members, name) : -1;
    Py_XDECREF(members);
  }
  Py_XDECREF(mro);
  if (held < 0) PyErr_Clear();
  return held != 0;
}

void raised_on(PyObject* self) noexcept {
  PyObject* error = PyErr_GetRaisedException();
  PyObject* obj = error ? PyObject_GetAttrString(error, "obj") : nullptr;
  if (obj == bare && PyObject_SetAttrString(error, "obj", self) < 0) {
    Py_DECREF(obj);
    Py_DECREF(error);
    return;
  }
  if (!obj) PyErr_Clear();
  Py_XDECREF(obj);
  PyErr_SetRaisedException(error);
}

// Only the lookup of __module__ finds the type's very str; testing that
// first keeps the name's comparison off every other lookup.
PyObject* lazy_getattro(PyObject* self, PyObject* name) noexcept {
  PyObject* value = PyObject_GenericGetAttr(self, name);
  if (value != type_module || !is_module_name(name)) return value;
  Py_DECREF(value);
  value = PyObject_GenericGetAttr(bare, name);
  if (!value) raised_on(self);
  return value;
}

int lazy_setattro(PyObject* self, PyObject* name, PyObject* value) noexcept {  // a null value deletes
  if (!is_module_name(name)) {
    const int status = PyObject_GenericSetAttr(self, name, value);
    if (status == 0 || !PyErr_ExceptionMatches(PyExc_AttributeError)) return status;
    PyObject* error = PyErr_GetRaisedException();
    if (type_holds(name)) {
      PyErr_SetRaisedException(error);
      return status;
    }
    Py_DECREF(error);
  }
  // property's MRO, within the type's, holds neither: bare refuses it as well
  const int status = PyObject_GenericSetAttr(bare, name, value);
  if (status < 0) raised_on(self);
  return status;
}

// property's fget, fset and fdel are read-only members.
int refuse_member(PyObject*, PyObject*, void*) noexcept {
  PyErr_SetString(PyExc_AttributeError, "readonly attribute");
  return -1;
}

PyObject* get_fget(PyObject* self, void*) noexcept { return forward_get(self, fget); }
PyObject* get_fset(PyObject* self, void*) noexcept { return forward_get(self, fset); }
PyObject* get_fdel(PyObject* self, void*) noexcept {
  if (!lazy(self).eager) Py_RETURN_NONE;
  return forward_get(self, fdel);
}
PyObject* get_doc(PyObject* self, void*) noexcept {
  LazyField& f = lazy(self);
  if (f.eager) return PyObject_GetAttr(f.eager, names[doc_name]);
  return Py_NewRef(f.doc ? f.doc : Py_None);
}
int set_doc(PyObject* self, PyObject* value, void*) noexcept { return forward_set(self, doc_name, value); }
PyObject* get_abstract(PyObject* self, void*) noexcept {
  if (!lazy(self).eager) Py_RETURN_FALSE;  // neither accessor is abstract
  return forward_get(self, abstract);
}
PyObject* get_name(PyObject* self, void*) noexcept {
  LazyField& f = lazy(self);
  if (f.eager) return PyObject_GetAttr(f.eager, names[name_name]);
  return PyUnicode_FromString(f.name);  // the getter's name
}
int set_name_attr(PyObject* self, PyObject* value, void*) noexcept { return forward_set(self, name_name, value); }

template <Name N>
PyObject* forward_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  PyObject* method = forward_get(self, N);
  if (!method) return nullptr;
  PyObject* result = PyObject_Call(method, args, kwargs);
  Py_DECREF(method);
  return result;
}

// The copy module hands a property back as it is; it finds the lazy one's
// type in none of its tables, so the type says so itself.
PyObject* same_object(PyObject* self, PyObject*) noexcept { return Py_NewRef(self); }

// A property cannot be pickled.
PyObject* refuse_pickle(PyObject*, PyObject*) noexcept {
  PyErr_SetString(PyExc_TypeError, "cannot pickle 'property' object");
  return nullptr;
}

// dir() lists what a built-in property's does, not the copy hooks above.
PyObject* lazy_dir(PyObject*, PyObject*) noexcept {
  PyObject* empty = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyProperty_Type));
  if (!empty) return nullptr;
  PyObject* names = PyObject_Dir(empty);
  Py_DECREF(empty);
  return names;
}

// The docstring of `owner`'s method `name` as a method table wants it: the
// text signature first, when the method has one.
const char* method_doc(PyObject* owner, const char* name) {
  static std::deque<std::string> kept;  // the method table points into them
  nb::object method = nb::steal(PyObject_GetAttrString(owner, name));
  if (!method.is_valid()) throw nb::python_error();
  std::string text;
  nb::object signature = nb::steal(PyObject_GetAttrString(method.ptr(), "__text_signature__"));
  if (!signature.is_valid()) PyErr_Clear();
  if (signature.is_valid() && !signature.is_none())
    text = std::string(name) + nb::cast<std::string>(signature) + "\n--\n\n";
  nb::object doc = nb::steal(PyObject_GetAttrString(method.ptr(), "__doc__"));
  if (!doc.is_valid()) throw nb::python_error();
  if (doc.is_none() && text.empty()) return nullptr;
  if (!doc.is_none()) text += nb::cast<std::string>(doc);
  return kept.emplace_back(std::move(text)).c_str();
}

PyTypeObject* make_lazy_type() {
  constexpr const char* texts[name_count] = {"fget",   "fset",   "fdel",    "__doc__", "__isabstractmethod__",
                                             "__name__", "getter", "setter", "deleter", "__set_name__",
                                             "__module__"};
  for (int i = 0; i < name_count; ++i)
    if (!names[i] && !(names[i] = PyUnicode_InternFromString(texts[i]))) throw nb::python_error();
  property_slots();
  if (!bare && !(bare = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyProperty_Type)))) throw nb::python_error();

  PyObject* property = reinterpret_cast<PyObject*>(&PyProperty_Type);
  PyObject* object = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
  // property.__name__ exists from Python 3.13 on.
  nb::object members = nb::steal(PyObject_GetAttrString(property, "__dict__"));
  if (!members.is_valid()) throw nb::python_error();
  const int has_name = PyMapping_HasKeyString(members.ptr(), "__name__");

  static PyGetSetDef getsets[8];
  int g = 0;
  getsets[g++] = {"fget", get_fget, refuse_member, nullptr, nullptr};
  getsets[g++] = {"fset", get_fset, refuse_member, nullptr, nullptr};
  getsets[g++] = {"fdel", get_fdel, refuse_member, nullptr, nullptr};
  getsets[g++] = {"__doc__", get_doc, set_doc, nullptr, nullptr};
  getsets[g++] = {"__isabstractmethod__", get_abstract, nullptr, nullptr, nullptr};
  if (has_name) getsets[g++] = {"__name__", get_name, set_name_attr, nullptr, nullptr};
  getsets[g] = {};

  constexpr int call = METH_VARARGS | METH_KEYWORDS;
  static PyMethodDef methods[] = {
      {"getter", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&forward_call<getter>)), call,
       method_doc(property, "getter")},
      {"setter", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&forward_call<setter>)), call,
       method_doc(property, "setter")},
      {"deleter", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&forward_call<deleter>)), call,
       method_doc(property, "deleter")},
      {"__set_name__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&forward_call<set_name>)), call,
       method_doc(property, "__set_name__")},
      {"__copy__", same_object, METH_NOARGS, nullptr},
      {"__deepcopy__", same_object, METH_O, nullptr},
      {"__reduce__", refuse_pickle, METH_NOARGS, method_doc(object, "__reduce__")},
      {"__reduce_ex__", refuse_pickle, METH_O, method_doc(object, "__reduce_ex__")},
      {"__dir__", lazy_dir, METH_NOARGS, method_doc(object, "__dir__")},
      {nullptr, nullptr, 0, nullptr}};

  PyType_Slot slots[] = {{Py_tp_new, reinterpret_cast<void*>(&lazy_new)},
                         {Py_tp_init, reinterpret_cast<void*>(&lazy_init)},
                         {Py_tp_dealloc, reinterpret_cast<void*>(&lazy_dealloc)},
                         {Py_tp_traverse, reinterpret_cast<void*>(&lazy_traverse)},
                         {Py_tp_getattro, reinterpret_cast<void*>(&lazy_getattro)},
                         {Py_tp_setattro, reinterpret_cast<void*>(&lazy_setattro)},
                         {Py_tp_descr_get, reinterpret_cast<void*>(&lazy_get)},
                         {Py_tp_descr_set, reinterpret_cast<void*>(&lazy_set)},
                         {Py_tp_getset, getsets},
                         {Py_tp_methods, methods},
                         {0, nullptr}};
  // A spec name without a module is deprecated; the type's name, which
  // messages quote, then drops the module as property's has none. Renaming
  // needs a type that is not immutable.
  PyType_Spec spec{"builtins.property", -static_cast<int>(sizeof(LazyField)), 0,
                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
  PyObject* type = PyType_FromSpecWithBases(&spec, property);
  if (!type) throw nb::python_error();
  nb::object kept = nb::steal(type);
  nb::setattr(kept, "__name__", nb::str("property"));
  if (!(type_module = PyObject_GetAttr(type, names[module_name]))) throw nb::python_error();
  return reinterpret_cast<PyTypeObject*>(kept.release().ptr());  // kept for the process
}

LazyField& new_lazy_field(nb::object& self, nb::handle cls, const char* name, std::uint32_t offset,
                          const char* doc) {
  if (!lazy_type) lazy_type = make_lazy_type();
  self = nb::steal(PyType_GenericAlloc(lazy_type, 0));
  if (!self.is_valid()) throw nb::python_error();
  if (!lazy_at)
    lazy_at = static_cast<char*>(PyObject_GetTypeData(self.ptr(), lazy_type)) - reinterpret_cast<char*>(self.ptr());
  LazyField& f = lazy(self.ptr());
  f.doc = doc ? shared_text(doc).release().ptr() : nullptr;
  f.cls = Py_NewRef(cls.ptr());
  f.name = name;
  f.doc_text = doc;
  f.offset = offset;
  return f;
}

void def_lazy_field(nb::handle cls, const char* name, std::uint32_t offset, const char* doc, FieldType type,
                    const FieldRules& rules) {
  nb::object self;
  LazyField& f = new_lazy_field(self, cls, name, offset, doc);
  f.rules = &rules;
  f.type = type;
  set_member(cls, name, self, true);
}

}  // namespace

void install_property(nb::handle cls, const char* name, nb::handle getter, nb::handle setter, const char* doc,
                      bool for_process) {
  nb::object text;
  if (doc) text = for_process ? shared_text(doc) : nb::object(nb::str(doc));
  set_member(cls, name, eager_property(getter, setter, text), for_process);
}

void def_lazy_array(nb::handle cls, const char* name, std::uint32_t offset, FieldType element, std::uint16_t count,
                    const char* doc, AccessorMaker make, const FieldRules& rules) {
  if (count == 0) throw std::invalid_argument("an array has at least one element");
  nb::object self;
  LazyField& f = new_lazy_field(self, cls, name, offset, doc);
  f.rules = &rules;
  f.make = make;
  f.count = count;
  f.type = element;
  set_member(cls, name, self, true);
}

bool is_field_property(nb::handle object) noexcept {
  return lazy_type && Py_TYPE(object.ptr()) == lazy_type;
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
  if (rules.for_process) return def_lazy_field(cls, name, offset, doc, type, rules);
  Accessors a = accessors_of(type, cls, name, offset, doc, rules);
  install_property(cls, name, a.getter, a.setter, doc, rules.for_process);
}

bool load_field_value(PyObject* value, FieldType type, IntRule ints, void* out) noexcept {
  return by_type(type, [&](auto t) {
    constexpr FieldType F = decltype(t)::value;
    return load<F>(value, ints, *static_cast<storage_t<F>*>(out));
  });
}

PyObject* field_value_object(const void* member, FieldType type) noexcept {
  return by_type(type, [&](auto t) { return to_object<decltype(t)::value>(member); });
}

}  // namespace quorlin
