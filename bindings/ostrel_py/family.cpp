#include "bindings/ostrel_py/family.h"

#include "bindings/quorlin/intern.h"
#include "bindings/quorlin/string.h"

namespace ostrel_py {

void def_for_version_overload(nb::handle family_cls, int expansion, nb::handle era_cls, const char* signature) {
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
  throw nb::value_error("no ostrel instantiation for that expansion");
}

void def_for_version(nb::handle family_cls, std::string_view family, EraTable table) {
  std::string text = "def for_version(expansion: ostrel.Expansion) -> Any";
  text += family;
  const char* signature = quorlin::intern_string(std::move(text));
  nb::cpp_function_def([table = std::move(table)](Expansion value) { return for_version_impl(*table, value); },
                       nb::scope(family_cls), nb::name("for_version"), nb::arg("expansion"), nb::sig(signature));
}

void def_any_union(nb::handle module, const FamilyDescription& family, std::span<const int> expansions) {
  nb::object result;
  for (int i : expansions) {
    std::string name = era_class_name(family.name, i, family.change_points, family.targets);
    nb::object cls = nb::getattr(module, name.c_str());
    if (!result.is_valid()) {
      result = cls;
    } else {
      PyObject* u = PyNumber_Or(result.ptr(), cls.ptr());
      if (!u) throw nb::python_error();
      result = nb::steal(u);
    }
  }
  if (!result.is_valid()) return;
  std::string attr = "Any";
  attr += family.name;
  nb::setattr(module, attr.c_str(), result);
}

void def_family_for_version(nb::handle module, nb::handle family_cls, const FamilyDescription& family) {
  std::vector<int> expansions = family_expansions(family.targets);
  auto table = std::make_shared<std::vector<FamilyEra>>();
  for (int i : expansions) {
    std::string name = era_class_name(family.name, i, family.change_points, family.targets);
    nb::object cls = nb::getattr(module, name.c_str());
    def_for_version_overload(family_cls, i, cls,
                             for_version_signature(family.name, i, family.change_points, family.targets));
    table->push_back(FamilyEra{static_cast<ostrel::u32>(i), cls});
  }
  def_for_version(family_cls, family.name, std::move(table));
}

void register_family(nb::handle module, nb::handle family_cls, const FamilyDescription& family) {
  def_family_for_version(module, family_cls, family);
  def_any_union(module, family, family_expansions(family.targets));
}

}  // namespace ostrel_py
