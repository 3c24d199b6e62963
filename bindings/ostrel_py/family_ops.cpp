#include "bindings/ostrel_py/family_ops.h"

#include <string>

#include "bindings/quorlin/intern.h"
#include "core/format.h"

namespace ostrel_py::family_detail {

void raise_not_converted(std::string_view family, int source, int target) {
  raise_error(ostrel::make_error(ostrel::ErrorCode::NotImplemented,
                                 fmt::format("{} conversion {} -> {} has no complete convert_step ladder yet", family,
                                             expansion_spelling(source), expansion_spelling(target))));
}

const char* convert_signature(std::string_view family, int expansion, const FamilyDescription& description) {
  std::string text = "def convert(self, target: typing.Literal[ostrel.Expansion.";
  text += expansion_spelling(expansion);
  append_signature_tail(text);
  text += era_class_name(family, expansion, description.change_points, description.targets);
  return quorlin::intern_string(std::move(text));
}

const char* generic_convert_signature(std::string_view family) {
  std::string text = "def convert(self, target: ostrel.Expansion) -> Any";
  text += family;
  return quorlin::intern_string(std::move(text));
}

}  // namespace ostrel_py::family_detail
