#pragma once
#include <cstddef>
#include <optional>

#include "core/types.h"

namespace ostrel::db {

// The language slot of a locale in a localized string column, in the
// clients' fixed column order (enUS and enGB share the first). A slot at or
// beyond a column's slot count does not exist in that column's era.
constexpr std::optional<std::size_t> locale_slot(Locale locale) {
  switch (locale) {
    case Locale::enUS:
    case Locale::enGB: return 0;
    case Locale::koKR: return 1;
    case Locale::frFR: return 2;
    case Locale::deDE: return 3;
    case Locale::zhCN: return 4;
    case Locale::zhTW: return 5;
    case Locale::esES: return 6;
    case Locale::esMX: return 7;
    case Locale::ruRU: return 8;
    case Locale::ptBR: return 10;
    case Locale::itIT: return 11;
  }
  return std::nullopt;
}

}  // namespace ostrel::db
