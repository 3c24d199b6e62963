#pragma once
// Texts that the binding runtime keeps by pointer (custom signatures, raised
// messages) live here until process exit. Append-only, never deduplicated.
#include <string>

namespace quorlin {

const char* intern_string(std::string&& text);

}  // namespace quorlin
