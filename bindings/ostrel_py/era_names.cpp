#include "bindings/ostrel_py/era_names.h"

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

std::vector<int> family_expansions(std::span<const ClientVersion> targets) {
  std::vector<int> out;
  for (const auto& t : targets)
    for (std::size_t i = 0; i < ostrel::expansion_count; ++i)
      if (ostrel::targeted_versions[i] == t) out.push_back(static_cast<int>(i));
  return out;
}

}  // namespace ostrel_py
