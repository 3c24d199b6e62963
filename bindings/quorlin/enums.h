#pragma once
// Integer enumerations (Python IntEnum) with a composed "Attributes:"
// docstring built from each member's text:
//   quorlin::make_enum<E>(scope, "Name", "Summary.", {{"a", E::a, "text"}, ...});
// Members carry no docstrings of their own. With no texts, pass {} and the
// docstring is the summary alone (members added by the caller).
#include <nanobind/nanobind.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/module.h"

namespace quorlin {

template <class E>
struct EnumMember {
  const char* name;
  E value;
  const char* text;
};

template <class E>
nb::enum_<E> make_enum(nb::handle scope, const char* name, const char* summary,
                       std::initializer_list<EnumMember<E>> members) {
  std::vector<ArgDoc> entries;
  for (const auto& mbr : members) entries.push_back({mbr.name, mbr.text});
  std::string doc = compose_class_docstring({summary, entries.data(), entries.size()});
  nb::enum_<E> e = doc.empty() ? nb::enum_<E>(scope, require_name(name), nb::is_arithmetic())
                               : nb::enum_<E>(scope, require_name(name), nb::is_arithmetic(), doc.c_str());
  for (const auto& mbr : members) e.value(mbr.name, mbr.value);
  return e;
}

}  // namespace quorlin
