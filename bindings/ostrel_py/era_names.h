#pragma once
// Era class names and for_version signature texts of format families. Pure
// functions of the family's change points and targets (no Python needed).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace ostrel_py {

using ostrel::ClientVersion;

namespace era_names_detail {

inline constexpr std::string_view expansion_names[] = {"Vanilla", "Tbc",         "Wotlk",        "Cata",
                                                       "Mop",     "Wod",         "Legion",       "Bfa",
                                                       "Shadowlands", "Dragonflight", "TheWarWithin"};

// The greatest change point <= v; 0.0.0.0 when none is.
constexpr ClientVersion era_key(const ClientVersion& v, std::span<const ClientVersion> change_points) {
  ClientVersion key{};
  for (const auto& c : change_points)
    if (c <= v && key < c) key = c;
  return key;
}

}  // namespace era_names_detail

// Constexpr, so that a constant creation table can hold a name
// (static_era_class_name in family.h).

// "Tbc" .. "TheWarWithin" for a version equal to a targeted release from
// 2.4.3 on; "Vanilla" for 1.12.1 and every other version.
constexpr std::string expansion_name_of(const ClientVersion& version) {
  for (std::size_t i = 1; i < ostrel::expansion_count; ++i)
    if (ostrel::targeted_versions[i] == version) return std::string(era_names_detail::expansion_names[i]);
  return "Vanilla";
}

// "Vanilla", "TbcToWotlk", "LegionPlus", ... for the era starting at `first`.
constexpr std::string era_suffix(const ClientVersion& first, std::span<const ClientVersion> change_points,
                                 std::span<const ClientVersion> targets) {
  using era_names_detail::era_key;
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

// Family name + suffix of the era serving expansion `expansion`.
constexpr std::string era_class_name(std::string_view family, int expansion,
                                     std::span<const ClientVersion> change_points,
                                     std::span<const ClientVersion> targets) {
  using era_names_detail::era_key;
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

// Interned "def for_version(expansion: typing.Literal[ostrel.Expansion.X]) -> <era class>",
// given the era class's name (era_class_name).
const char* for_version_signature(int expansion, std::string_view era_class);

// Appends "]) -> ".
std::string& append_signature_tail(std::string& text);

// "Vanilla" .. "TheWarWithin"; "<unknown>" outside 0..10.
std::string_view expansion_spelling(int expansion);

// The expansions a family serves (those of its targets), in release order.
std::vector<int> family_expansions(std::span<const ClientVersion> targets);

}  // namespace ostrel_py
