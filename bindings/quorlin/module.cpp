#include "bindings/quorlin/module.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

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

void keep_for_process(nb::handle object) noexcept {
  if (object.is_valid() && PyObject_GC_IsTracked(object.ptr())) PyObject_GC_UnTrack(object.ptr());
}

void keep_members_for_process(nb::handle cls, const char* const* names) {
  nb::dict members = nb::type_dict(cls);
  for (; *names; ++names) keep_for_process(PyDict_GetItemString(members.ptr(), *names));
}

}  // namespace quorlin
