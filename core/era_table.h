#pragma once
// What a family of era classes states about its eras, once, beside its
// format: the release each era class is instantiated at, in release order,
// and the client versions at which the family's layout changes. Plain
// constexpr data, so that whatever picks an era for a client version (the
// bindings' for_version, the Any unions, convert) reads the same list the
// format gates its members on.
#include <cstddef>
#include <span>
#include <string_view>

#include "core/types.h"

namespace ostrel::formats {

struct EraTable {
  // The family's name (its Python base class).
  std::string_view family;
  // The template argument of every era class, ascending.
  std::span<const ClientVersion> eras;
  // The versions from which a client reads the family with another layout,
  // ascending; finer than the eras where a layout changed within one.
  std::span<const ClientVersion> change_points;

  // Both lists strictly ascending, and at least one era.
  constexpr bool ordered() const {
    if (eras.empty()) return false;
    for (std::size_t i = 1; i < eras.size(); ++i)
      if (!(eras[i - 1] < eras[i])) return false;
    for (std::size_t i = 1; i < change_points.size(); ++i)
      if (!(change_points[i - 1] < change_points[i])) return false;
    return true;
  }

  // The era class that serves release v: the last era not after it, the
  // first for a release before every era.
  constexpr ClientVersion era_of(ClientVersion v) const {
    ClientVersion out = eras.front();
    for (const ClientVersion& e : eras)
      if (e <= v) out = e;
    return out;
  }

  constexpr bool has_era(ClientVersion v) const {
    for (const ClientVersion& e : eras)
      if (e == v) return true;
    return false;
  }
};

}  // namespace ostrel::formats
