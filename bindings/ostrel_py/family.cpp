#include "bindings/ostrel_py/family.h"

#include <nanobind/stl/string.h>

#include "bindings/quorlin/intern.h"

namespace ostrel_py {
namespace {

constexpr std::string_view expansion_names[] = {"Vanilla", "Tbc",         "Wotlk",        "Cata",
                                                "Mop",     "Wod",         "Legion",       "Bfa",
                                                "Shadowlands", "Dragonflight", "TheWarWithin"};

// The greatest change point <= v; 0.0.0.0 when none is.
ClientVersion era_key(const ClientVersion& v, std::span<const ClientVersion> change_points) {
  ClientVersion key{};
  for (const auto& c : change_points)
    if (c <= v && key < c) key = c;
  return key;
}

}  // namespace

std::string_view expansion_spelling(int expansion) {
  if (expansion < 0 || expansion >= static_cast<int>(ostrel::expansion_count)) return "<unknown>";
  return expansion_names[expansion];
}

std::string expansion_name_of(const ClientVersion& version) {
  for (std::size_t i = 1; i < ostrel::expansion_count; ++i)
    if (ostrel::targeted_versions[i] == version) return std::string(expansion_names[i]);
  return "Vanilla";
}

std::string era_suffix(const ClientVersion& first, std::span<const ClientVersion> change_points,
                       std::span<const ClientVersion> targets) {
  ClientVersion key = era_key(first, change_points);
  ClientVersion last = first;
  for (const auto& t : targets) {
    if (t < first) continue;
    if (era_key(t, change_points) == key) last = t;
  }
  std::string suffix = expansion_name_of(first);
  if (last == first) return suffix;
  if (!targets.empty() && last == targets.back()) return suffix + "Plus";
  return suffix + "To" + expansion_name_of(last);
}

std::string era_class_name(std::string_view family, int expansion, std::span<const ClientVersion> change_points,
                           std::span<const ClientVersion> targets) {
  std::string name(family);
  if (targets.empty()) return name;
  ClientVersion v = expansion >= 0 && expansion < static_cast<int>(ostrel::expansion_count)
                        ? ostrel::targeted_versions[static_cast<std::size_t>(expansion)]
                        : ClientVersion{};
  ClientVersion key = era_key(v, change_points);
  ClientVersion start = targets.front();
  for (const auto& t : targets)
    if (era_key(t, change_points) == key) {
      start = t;
      break;
    }
  return name + era_suffix(start, change_points, targets);
}

std::string& append_signature_tail(std::string& text) { return text.append("]) -> "); }

const char* for_version_signature(std::string_view family, int expansion,
                                  std::span<const ClientVersion> change_points,
                                  std::span<const ClientVersion> targets) {
  std::string text = "def for_version(expansion: typing.Literal[ostrel.Expansion.";
  text += expansion_spelling(expansion);
  append_signature_tail(text);
  text += era_class_name(family, expansion, change_points, targets);
  return quorlin::intern_string(std::move(text));
}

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

std::vector<int> family_expansions(std::span<const ClientVersion> targets) {
  std::vector<int> out;
  for (const auto& t : targets)
    for (std::size_t i = 0; i < ostrel::expansion_count; ++i)
      if (ostrel::targeted_versions[i] == t) out.push_back(static_cast<int>(i));
  return out;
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

void register_family(nb::handle module, nb::handle family_cls, const FamilyDescription& family) {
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
  def_any_union(module, family, expansions);
}

}  // namespace ostrel_py
