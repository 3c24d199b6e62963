#include "bindings/quorlin/module.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bindings/quorlin/record_field.h"

namespace quorlin {

nb::module_ create_submodule(nb::handle parent, const char* name, const char* doc) {
  return nb::borrow<nb::module_>(parent).def_submodule(require_name(name), doc);
}

void finalize_live_module(nb::handle module, nb::dict live_attributes) {
  if (live_attributes.size() == 0) return;
  nb::dict ns;
  for (auto [k, v] : live_attributes) ns[k] = v;
  ns["__module__"] = module.attr("__name__");
  nb::handle base = reinterpret_cast<PyObject*>(Py_TYPE(module.ptr()));
  nb::object type_fn = nb::borrow(reinterpret_cast<PyObject*>(&PyType_Type));
  nb::object cls = type_fn("quorlin_live_module", nb::make_tuple(base), ns);
  module.attr("__class__") = cls;
}

const char* require_name(const char* name) {
  if (!name || !*name) throw std::invalid_argument("quorlin: a class or module binding was given no name");
  return name;
}

void set_doc(nb::handle target, const char* doc) { nb::setattr(target, "__doc__", nb::str(doc)); }

namespace {

struct Strings {
  std::unordered_map<std::string_view, nb::object> names, texts;
};
Strings* shared_strings = nullptr;

nb::object made(PyObject* s) {
  if (!s) throw nb::python_error();
  return nb::steal(s);
}

nb::object shared(std::unordered_map<std::string_view, nb::object>& table, const char* text,
                  PyObject* (*make)(const char*)) {
  auto [it, added] = table.try_emplace(std::string_view(text));
  if (added) {
    try {
      it->second = made(make(text));
    } catch (...) {
      table.erase(it);
      throw;
    }
  }
  return it->second;
}

}  // namespace

SharedStrings::SharedStrings() { shared_strings = new Strings(); }

SharedStrings::~SharedStrings() {
  delete shared_strings;  // what was given these strs holds its own references
  shared_strings = nullptr;
}

nb::object interned_name(const char* name) {
  if (!shared_strings) return made(PyUnicode_InternFromString(name));
  return shared(shared_strings->names, name, &PyUnicode_InternFromString);
}

nb::object shared_text(const char* text) {
  if (!shared_strings) return made(PyUnicode_FromString(text));
  return shared(shared_strings->texts, text, &PyUnicode_FromString);
}

void set_class_attribute(nb::handle cls, const char* name, nb::handle value) {
  static const auto setattro = reinterpret_cast<setattrofunc>(PyType_GetSlot(&PyType_Type, Py_tp_setattro));
  nb::object key = interned_name(name);
  if (setattro(cls.ptr(), key.ptr(), value.ptr()) != 0) throw nb::python_error();
}

void set_plain_class_attribute(nb::handle cls, const char* name, nb::handle value) {
  nb::dict members = nb::type_dict(cls);
  if (!members.is_valid()) return set_class_attribute(cls, name, value);  // not a heap type
  nb::object key = interned_name(name);
  if (PyDict_SetItem(members.ptr(), key.ptr(), value.ptr()) != 0) throw nb::python_error();
  PyType_Modified(reinterpret_cast<PyTypeObject*>(cls.ptr()));
}

bool is_dunder(std::string_view name) {
  return name.size() >= 4 && name.starts_with("__") && name.ends_with("__");
}

void keep_for_process(nb::handle object) noexcept {
  if (!object.is_valid() || !PyObject_GC_IsTracked(object.ptr())) return;
  PyObject_GC_UnTrack(object.ptr());
  Py_INCREF(object.ptr());  // never released: see the header
}

namespace {

// The class alone, with what only it reaches.
void keep_class_itself(nb::handle cls) {
  // Interned once and kept, as the runtime keeps its own names.
  static PyObject* const mro = PyUnicode_InternFromString("__mro__");
  static PyObject* const bases = PyUnicode_InternFromString("__bases__");
  static PyObject* const new_name = PyUnicode_InternFromString("__new__");
  if (!mro || !bases || !new_name) throw nb::python_error();
  nb::dict members = nb::type_dict(cls);
  if (members.is_valid()) {
    keep_for_process(PyDict_GetItem(members.ptr(), new_name));
    keep_for_process(members);
  }
  for (PyObject* name : {mro, bases}) {
    nb::object tuple = nb::steal(PyObject_GetAttr(cls.ptr(), name));
    if (!tuple.is_valid()) throw nb::python_error();
    keep_for_process(tuple);
  }
  // The base's list of subclasses holds the class's plain weak reference,
  // the one the runtime hands out again for the same object.
  nb::object ref = nb::steal(PyWeakref_NewRef(cls.ptr(), nullptr));
  if (!ref.is_valid()) throw nb::python_error();
  keep_for_process(ref);
  keep_for_process(cls);
}

// A property holds its accessor functions, which nothing else reaches. A
// lazy field property has made none yet; asking for them would make them.
void keep_member(nb::handle value) {
  if (!PyObject_TypeCheck(value.ptr(), &PyProperty_Type) || is_field_property(value)) return keep_for_process(value);
  static PyObject* const accessors[] = {PyUnicode_InternFromString("fget"), PyUnicode_InternFromString("fset"),
                                        PyUnicode_InternFromString("fdel")};
  for (PyObject* name : accessors) {
    if (!name) throw nb::python_error();
    nb::object accessor = nb::steal(PyObject_GetAttr(value.ptr(), name));
    if (!accessor.is_valid()) throw nb::python_error();
    keep_for_process(accessor);
  }
  keep_for_process(value);
}

}  // namespace

void keep_class_for_process(nb::handle cls) {
  if (!PyObject_GC_IsTracked(cls.ptr())) return;  // kept already
  nb::dict members = nb::type_dict(cls);
  if (members.is_valid())
    for (auto [key, value] : members) {
      if (nb::type_check(value))
        keep_class_for_process(value);
      else
        keep_member(value);
    }
  keep_class_itself(cls);
}

namespace {

void keep_module_tree(nb::handle module, std::string_view prefix) {
  nb::handle members = PyModule_GetDict(module.ptr());
  if (!members.is_valid()) throw nb::python_error();
  keep_for_process(members);  // first: a submodule that holds this one again stops here
  for (auto [key, value] : nb::borrow<nb::dict>(members)) {
    Py_ssize_t size = 0;
    const char* name = PyUnicode_Check(key.ptr()) ? PyUnicode_AsUTF8AndSize(key.ptr(), &size) : nullptr;
    if (!name) {
      PyErr_Clear();
      continue;
    }
    if (is_dunder(std::string_view(name, static_cast<std::size_t>(size)))) continue;
    if (PyModule_Check(value.ptr())) {
      const char* inner = PyModule_GetName(value.ptr());
      if (!inner) throw nb::python_error();
      if (std::string_view(inner).starts_with(prefix) && PyObject_GC_IsTracked(PyModule_GetDict(value.ptr())))
        keep_module_tree(value, prefix);
    } else if (nb::type_check(value)) {
      keep_class_for_process(value);
    } else {
      keep_for_process(value);
    }
  }
}

}  // namespace

void keep_module_for_process(nb::handle module) {
  const char* name = PyModule_GetName(module.ptr());
  if (!name) throw nb::python_error();
  keep_module_tree(module, std::string(name) + ".");
}

}  // namespace quorlin
