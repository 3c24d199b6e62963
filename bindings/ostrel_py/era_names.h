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

// "Tbc" .. "TheWarWithin" for a version equal to a targeted release from
// 2.4.3 on; "Vanilla" for 1.12.1 and every other version.
std::string expansion_name_of(const ClientVersion& version);

// "Vanilla", "TbcToWotlk", "LegionPlus", ... for the era starting at `first`.
std::string era_suffix(const ClientVersion& first, std::span<const ClientVersion> change_points,
                       std::span<const ClientVersion> targets);

// Family name + suffix of the era serving expansion `expansion`.
std::string era_class_name(std::string_view family, int expansion, std::span<const ClientVersion> change_points,
                           std::span<const ClientVersion> targets);

// Interned "def for_version(expansion: typing.Literal[ostrel.Expansion.X]) -> <era class>".
const char* for_version_signature(std::string_view family, int expansion,
                                  std::span<const ClientVersion> change_points,
                                  std::span<const ClientVersion> targets);

// Appends "]) -> ".
std::string& append_signature_tail(std::string& text);

// "Vanilla" .. "TheWarWithin"; "<unknown>" outside 0..10.
std::string_view expansion_spelling(int expansion);

// The expansions a family serves (those of its targets), in release order.
std::vector<int> family_expansions(std::span<const ClientVersion> targets);

}  // namespace ostrel_py
