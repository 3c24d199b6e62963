// The extension's entry point: multi-phase initialisation with one exec
// step that builds the whole Python API in a fixed order.
#include <nanobind/nanobind.h>

#include <string>
#include <typeinfo>

#include "bindings/ostrel_py/errors.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/string.h"
#include "bindings/registrars.h"

namespace nb = nanobind;

namespace ostrel_py {

nb::module_ lookup_module(nb::handle parent, const char* name) {
  nb::object obj = nb::getattr(parent, name);
  if (!PyModule_CheckExact(obj.ptr())) throw std::bad_cast();
  return nb::borrow<nb::module_>(obj);
}

}  // namespace ostrel_py

namespace {

void run_steps(nb::module_ m) {
  using namespace ostrel_py;
  register_top_module(m);
  register_error_types(m);
  register_db_tables(m);
  register_wmo_extras(m);
  register_m2_extras(m);
  register_wdt_extras(m);
  register_wdl_extras(m);
  register_adt_extras(m);
  register_fs_context_manager(m);
  // What the steps built lives as long as the process: the collector need
  // not walk it in every full collection, four of them at exit alone.
  quorlin::keep_module_for_process(m);
}

// The first module built in this process. The native types can be bound
// only once (a second registration aborts the process), so a later import
// (after its entries were removed from sys.modules) shares what the first one
// built. Never released: the bound types live as long as the process anyway.
PyObject* first_module = nullptr;

// Enters `module` and every "ostrel.*" submodule reachable from it in
// sys.modules, where they are missing.
void enter_submodules(nb::handle module, nb::handle sys_modules) {
  nb::dict attributes = nb::borrow<nb::dict>(PyModule_GetDict(module.ptr()));
  for (auto [key, value] : attributes) {
    if (!PyModule_CheckExact(value.ptr())) continue;
    nb::object name = nb::getattr(value, "__name__", nb::none());
    if (!PyUnicode_Check(name.ptr())) continue;
    std::string text = nb::cast<std::string>(name);
    if (!text.starts_with("ostrel.") || nb::cast<bool>(sys_modules.attr("__contains__")(name))) continue;
    sys_modules[name] = value;
    enter_submodules(value, sys_modules);
  }
}

void share_first_module(nb::handle module) {
  nb::dict source = nb::borrow<nb::dict>(PyModule_GetDict(first_module));
  nb::dict target = nb::borrow<nb::dict>(PyModule_GetDict(module.ptr()));
  for (auto [key, value] : source) {
    std::string name = nb::cast<std::string>(key);
    // The import system's own attributes belong to the new module.
    if (name != "__doc__" && name.starts_with("__") && name.ends_with("__")) continue;
    target[key] = value;
  }
  enter_submodules(module, nb::module_::import_("sys").attr("modules"));
}

int module_exec(PyObject* module) {
  nb::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, module);
  if (!nb::detail::internals) return -1;
  // The runtime's warnings would go to stderr; this module writes nothing there.
  nb::set_implicit_cast_warnings(false);
  nb::set_leak_warnings(false);
  try {
    if (first_module) {
      if (first_module != module) share_first_module(module);
      return 0;
    }
    run_steps(nb::borrow<nb::module_>(module));
    first_module = Py_NewRef(module);
    return 0;
  } catch (nb::python_error& e) {
    e.restore();
    nb::chain_error(PyExc_ImportError, "Encountered an error while initializing the extension.");
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return -1;
}

PyObject* module_definition = nullptr;

}  // namespace

extern "C" NB_EXPORT PyObject* PyInit_ostrel(void);
extern "C" PyObject* PyInit_ostrel(void) {
  nb::detail::init_singletons();
  if (!nb::detail::nb_backend_init("ostrel")) return nullptr;
  if (!module_definition)
    module_definition = NB_CALL(module_new)("ostrel", nullptr, reinterpret_cast<void*>(module_exec), NB_ABI_MINOR_TAG);
  return module_definition;
}
