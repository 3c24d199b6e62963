#include <cstring>
#include <stdexcept>
#include <string>

#include "bindings/m2/m2_record_binder.h"

namespace ostrel_py::m2 {

void register_two_phase(nb::module_ module, std::span<const ClassEntry> entries, void (*submodules)(nb::module_)) {
  for (const ClassEntry& e : entries) e.create(module, e.name, e.doc);
  if (submodules) submodules(module);
  for (const ClassEntry& e : entries)
    if (e.fill) e.fill(module, e.name);
}

const char* field_doc(const Face& face, const char* name, const char* cls) {
  for (auto docs : {face.overrides, face.docs})
    for (const FieldDoc& d : docs)
      if (std::strcmp(d.name, name) == 0) return d.doc;
  throw std::logic_error(std::string("no docstring for ") + (cls ? cls : "?") + "." + name);
}

bool is_hidden(const Face& face, const char* name) {
  for (const char* h : face.hidden)
    if (std::strcmp(h, name) == 0) return true;
  return false;
}

}  // namespace ostrel_py::m2
