/*
 * Builds the text and the expansion lists that the `for_version` overloads of a family need.
 */
#include "bindings/ostrel_py/era_names.h"

#include "bindings/quorlin/intern.h"

namespace ostrel_py {

std::string_view expansion_spelling(int expansion) {
  if (expansion < 0 || expansion >= static_cast<int>(ostrel::expansion_count)) return "<unknown>";
  return era_names_detail::expansion_names[expansion];
}

std::string& append_signature_tail(std::string& text) { return text.append("]) -> "); }

const char* for_version_signature(int expansion, std::string_view era_class) {
  std::string text = "def for_version(expansion: typing.Literal[ostrel.Expansion.";
  text += expansion_spelling(expansion);
  append_signature_tail(text);
  text += era_class;
  // `text` dies on return, so the caller gets the interned copy's pointer. Expansion 2 yields a
  // literal of `ostrel.Expansion.Wotlk`.
  return quorlin::intern_string(std::move(text));
}

std::vector<int> family_expansions(std::span<const ClientVersion> targets) {
  std::vector<int> out;
  // The result follows the order of `targets`; a target equal to no targeted version adds nothing.
  for (const auto& t : targets)
    for (std::size_t i = 0; i < ostrel::expansion_count; ++i)
      if (ostrel::targeted_versions[i] == t) out.push_back(static_cast<int>(i));
  return out;
}

}  // namespace ostrel_py
