#pragma once
// The M2 modules are built in two phases: every class and enum of a module
// is created from its creation table first, so that every property can name
// any class of the module, then each class is filled with its members in
// the same order. The creators and fillers are templates over the core type,
// instantiated in the translation unit of their record family
// (m2_record_binder.h); this header only names them.
#include <nanobind/nanobind.h>

#include <span>

namespace ostrel_py::m2 {

namespace nb = nanobind;

// One class or enum of a module, in creation order. Enums are complete when
// created and have no filler.
struct ClassEntry {
  const char* name;
  const char* doc;
  void (*create)(nb::handle module, const char* name, const char* doc);
  void (*fill)(nb::module_ module, const char* name);
};

// Creates the entries in order, runs `submodules` (may be null), then fills
// the entries in order.
void register_two_phase(nb::module_ module, std::span<const ClassEntry> entries,
                        void (*submodules)(nb::module_ module) = nullptr);

// The Python class of T in `module`; its base is the class of T's family
// tag type where T has one.
template <class T>
void create_class(nb::handle module, const char* name, const char* doc);
// A record class: constructors, copies, the field properties, its own
// methods and __eq__.
template <class R>
void fill_record(nb::module_ module, const char* name);
// A file entity with an offset image: copies, read, write, validate,
// ensure_valid, the field properties (vectors read-only) and __eq__.
template <class T>
void fill_entity(nb::module_ module, const char* name);
// An abstract family class: copies and __eq__ of the empty tag type.
template <class T>
void fill_family(nb::module_ module, const char* name);
// A whole model of one era (m2_models.cpp): copies, its satellite members
// by era, root, validate, ensure_valid and __eq__.
template <class T>
void fill_model(nb::module_ module, const char* name);
// A chunked .m2 shell of one era (m2_chunked.cpp): copies, read, write,
// validate, ensure_valid, the 28 chunk members and __eq__.
template <class T>
void fill_chunked_file(nb::module_ module, const char* name);
// The skeleton, the .bone file and its prelude (m2_skeleton.cpp).
void fill_skeleton(nb::module_ module, const char* name);
void fill_bone_file(nb::module_ module, const char* name);
void fill_bone_prelude(nb::module_ module, const char* name);

// The flag enums (m2_enums.cpp).
void create_global_flags(nb::handle module, const char* name, const char* doc);
void create_bone_flags(nb::handle module, const char* name, const char* doc);
void create_material_flags(nb::handle module, const char* name, const char* doc);
void create_sequence_flags(nb::handle module, const char* name, const char* doc);

// The registrars of the submodules.
void register_m2_root_module(nb::module_ module);
void register_m2_record_module(nb::module_ module);
void register_m2_skin_module(nb::module_ module);
void register_m2_chunked_module(nb::module_ module);
void register_m2_chunked_record_module(nb::module_ module);

}  // namespace ostrel_py::m2

namespace ostrel_py {

// MaterialFlags in `module` under `name` ("MaterialFlags" when null).
nanobind::object register_material_flags(nanobind::handle module, const char* name);

}  // namespace ostrel_py
