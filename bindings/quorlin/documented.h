#pragma once
// def_documented(target, name, f, doc, extra...): target.def(...) with the
// docstring composed from `doc`; an empty composition registers the function
// without a docstring. `target` is a class or a module.
#include <nanobind/nanobind.h>

#include <string>
#include <utility>

#include "bindings/quorlin/docstring.h"

namespace quorlin {

template <class Target, class F, class... Extra>
void def_documented(Target& target, const char* name, F&& f, const MethodDoc& doc, const Extra&... extra) {
  std::string text = compose_docstring(doc);
  if (text.empty())
    target.def(name, std::forward<F>(f), extra...);
  else
    target.def(name, std::forward<F>(f), extra..., text.c_str());
}

}  // namespace quorlin
