#pragma once
// Docstring records and their two composers. Every bound function and enum
// gets its docstring from these, so the layout is the same everywhere:
//   summary / blank line / "Args:" entries / blank line / "Returns:" text
// or, for enums, summary / blank line / "Attributes:" entries.
// An empty composed result means "register without a docstring".
#include <cstdint>
#include <string>

namespace quorlin {

struct ArgDoc {
  const char* name = nullptr;  // null prints as "?"
  const char* text = nullptr;  // null: undocumented, leaves no line
};

struct MethodDoc {
  const char* summary = nullptr;
  const ArgDoc* args = nullptr;
  std::uint64_t arg_count = 0;
  const char* returns = nullptr;  // tested on the pointer: "" still writes the section
};

struct ClassDoc {
  const char* summary = nullptr;
  const ArgDoc* entries = nullptr;  // names and texts must be non-null
  std::uint64_t count = 0;
};

std::string compose_docstring(const MethodDoc& doc);
std::string compose_class_docstring(const ClassDoc& doc);

}  // namespace quorlin
