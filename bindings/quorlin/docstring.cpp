/*
 * Assembles docstrings from plain records of C strings by appending to one std::string. Both
 * composers share section_break for spacing and append_indented for multi-line texts.
 */
#include "bindings/quorlin/docstring.h"

namespace quorlin {
namespace {

// Exactly one blank line between sections, unless the text already ends in more.
void section_break(std::string& out) {
  if (out.empty()) return;
  if (out.back() != '\n') out += '\n';
  out += '\n';
}

// Copies text, indenting every continuation line.
void append_indented(std::string& out, const char* text, const char* indent) {
  for (const char* p = text; *p; ++p) {
    out += *p;
    // A final newline gets no indent, but an empty line inside the text does: "a\n\nb" gains the
    // indent twice.
    if (*p == '\n' && p[1] != '\0') out += indent;
  }
}

}  // namespace

// With summary "Add.", an argument x documented as "left\nright" and returns "sum", the result is
// "Add.\n\nArgs:\n    x: left\n        right\n\nReturns:\n    sum".
std::string compose_docstring(const MethodDoc& doc) {
  std::string out;
  if (doc.summary) out += doc.summary;

  // Looked up beforehand so that a function whose arguments are all undocumented gets no bare
  // "Args:" heading.
  bool any_arg = false;
  for (std::uint64_t i = 0; i < doc.arg_count; ++i)
    if (doc.args[i].text) any_arg = true;
  if (any_arg) {
    section_break(out);
    out += "Args:\n";
    for (std::uint64_t i = 0; i < doc.arg_count; ++i) {
      const ArgDoc& a = doc.args[i];
      if (!a.text) continue;
      out += "    ";
      out += a.name ? a.name : "?";
      out += ": ";
      append_indented(out, a.text, "        ");
      out += '\n';
    }
  }

  if (doc.returns) {
    section_break(out);
    out += "Returns:\n    ";
    append_indented(out, doc.returns, "    ");
  }
  return out;
}

std::string compose_class_docstring(const ClassDoc& doc) {
  std::string out;
  if (doc.summary) out += doc.summary;
  if (doc.count == 0) return out;
  section_break(out);
  out += "Attributes:\n";
  for (std::uint64_t i = 0; i < doc.count; ++i) {
    out += "    ";
    out += doc.entries[i].name;
    out += ": ";
    append_indented(out, doc.entries[i].text, "        ");
    out += '\n';
  }
  return out;
}

}  // namespace quorlin
