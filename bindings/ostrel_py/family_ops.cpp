/*
 * Supplies the text side of family conversion: signatures and a docstring built while def_convert
 * registers its overloads, and the error Family::convert raises when the target lies in another
 * era. The three builders assemble a local std::string and return an interned pointer, since the
 * local buffer is gone once they return.
 */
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

const char* convert_docstring(const ConvertDoc& doc) {
  const std::string paragraph = fmt::format(
      "Rebuild this {} as the target expansion's concrete class, stepping the version ladder one adjacent release "
      "at a time (this instance is left unchanged). The return type narrows when the target is a literal.",
      doc.subject);
  std::string text;
  std::size_t line = 0;
  for (std::size_t at = 0; at < paragraph.size();) {
    std::size_t end = paragraph.find(' ', at);
    if (end == std::string::npos) end = paragraph.size();
    const std::size_t word = end - at;
    // Greedy wrap, counting the joining space. With subject "map description" and width 70, the
    // line is 63 long before "class,": 63 + 1 + 6 = 70 still fits, then "stepping" would make 79
    // and starts a new line. The line > 0 test keeps a word longer than the width from leaving an
    // empty line before it.
    if (line > 0 && line + 1 + word > doc.width) {
      text += '\n';
      line = 0;
    } else if (line > 0) {
      text += ' ';
      ++line;
    }
    text.append(paragraph, at, word);
    line += word;
    // After the last word end is the paragraph's size, so at moves past it and the loop ends.
    at = end + 1;
  }
  text += fmt::format(
      "\n\nArgs:\n    target: the expansion to convert to\n\nReturns:\n"
      "    the converted {}; raises when a ladder step is not implemented",
      doc.result);
  return quorlin::intern_string(std::move(text));
}

}  // namespace ostrel_py::family_detail
