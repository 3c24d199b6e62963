/*
 * Gives a family class its for_version factory and sets the Any union on the module, both from era
 * classes that must already be attributes of that module. Era classes are found by computed name,
 * one entry per expansion, so a class spanning several expansions appears several times in the
 * list. That list drives the two halves: literal overloads followed by a table-driven one, and a
 * chain of | operations. register_family looks the classes up once and feeds the same list to
 * both.
 */
#include "bindings/ostrel_py/family.h"

#include <string>
#include <vector>

#include "bindings/quorlin/intern.h"
#include "bindings/quorlin/string.h"

namespace ostrel_py {

void def_for_version_overload(nb::handle family_cls, int expansion, nb::handle era_cls, const char* signature) {
  // The lambda outlives this call, so it captures an owned reference to the class rather than the
  // borrowed handle.
  nb::object cls = nb::borrow(era_cls);
  nb::cpp_function_def(
      [expansion, cls](Expansion value) -> nb::object {
        if (static_cast<int>(value) != expansion) throw nb::next_overload();
        return cls();
      },
      nb::scope(family_cls), nb::name("for_version"), nb::arg("expansion"), nb::sig(signature));
}

nb::object for_version_impl(const std::vector<FamilyEra>& table, Expansion expansion) {
  for (const auto& entry : table)
    if (entry.expansion == static_cast<ostrel::u32>(expansion)) return entry.cls();
  // Reached for a release outside the family's targets, for example an early expansion of a family
  // that starts later.
  throw nb::value_error("no ostrel instantiation for that expansion");
}

void def_for_version(nb::handle family_cls, std::string_view family, EraTable table) {
  std::string text = "def for_version(expansion: ostrel.Expansion) -> Any";
  text += family;
  const char* signature = quorlin::intern_string(std::move(text));
  nb::cpp_function_def([table = std::move(table)](Expansion value) { return for_version_impl(*table, value); },
                       nb::scope(family_cls), nb::name("for_version"), nb::arg("expansion"), nb::sig(signature));
}

namespace {

// One era class of a family: the expansion it is selected by, its name and
// the class itself.
struct EraClass {
  int expansion;
  std::string name;
  nb::object cls;
};

// The era classes of `family` in `module`, each named and looked up once.
std::vector<EraClass> era_classes(nb::handle module, const FamilyDescription& family,
                                  std::span<const int> expansions) {
  std::vector<EraClass> out;
  out.reserve(expansions.size());
  for (int i : expansions) {
    std::string name = era_class_name(family.name, i, family.change_points, family.targets);
    // A class that has not been registered under this name raises here, before the caller has
    // added anything for the family.
    nb::object cls = nb::getattr(module, name.c_str());
    out.push_back({i, std::move(name), std::move(cls)});
  }
  return out;
}

void set_any_union(nb::handle module, std::string_view family, std::span<const EraClass> eras) {
  nb::object result;
  for (const EraClass& era : eras) {
    if (!result.is_valid()) {
      result = era.cls;
    } else {
      // The first class starts the result as itself and later ones are or-ed in. A class that
      // serves three expansions comes by three times, but Python's union drops duplicates, so it
      // is listed once.
      PyObject* u = PyNumber_Or(result.ptr(), era.cls.ptr());
      if (!u) throw nb::python_error();
      result = nb::steal(u);
    }
  }
  // With no expansions there is nothing to name, and the module gets no attribute.
  if (!result.is_valid()) return;
  std::string attr = "Any";
  attr += family;
  nb::setattr(module, attr.c_str(), result);
}

void def_era_for_version(nb::handle family_cls, std::string_view family, std::span<const EraClass> eras) {
  auto table = std::make_shared<std::vector<FamilyEra>>();
  for (const EraClass& era : eras) {
    def_for_version_overload(family_cls, era.expansion, era.cls, for_version_signature(era.expansion, era.name));
    table->push_back(FamilyEra{static_cast<ostrel::u32>(era.expansion), era.cls});
  }
  // Overloads are tried in registration order. The generic one accepts any Expansion and raises
  // instead of passing on, so placed earlier it would hide the literal overloads.
  def_for_version(family_cls, family, std::move(table));
}

}  // namespace

void def_any_union(nb::handle module, const FamilyDescription& family, std::span<const int> expansions) {
  set_any_union(module, family.name, era_classes(module, family, expansions));
}

void def_family_for_version(nb::handle module, nb::handle family_cls, const FamilyDescription& family) {
  def_era_for_version(family_cls, family.name, era_classes(module, family, family_expansions(family.targets)));
}

void register_family(nb::handle module, nb::handle family_cls, const FamilyDescription& family) {
  const std::vector<EraClass> eras = era_classes(module, family, family_expansions(family.targets));
  def_era_for_version(family_cls, family.name, eras);
  set_any_union(module, family.name, eras);
}

}  // namespace ostrel_py
