#pragma once
// Family and era machinery. A versioned entity is one abstract family class
// (WMOGroup) plus one concrete era class per run of targeted releases that
// share a layout (WMOGroupVanillaToWotlk, ...). The registrar of a family
// registers its era classes under the names era_class_name() computes, then
// calls register_family() (or the pieces below) to add the static factory
// `for_version` to the family class and the union `Any<Family>` to the
// module.
#include <nanobind/nanobind.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/ostrel_py/era_names.h"
#include "core/era_table.h"
#include "core/types.h"

namespace ostrel_py {

namespace nb = nanobind;
using ostrel::ClientVersion;
using ostrel::Expansion;

struct FamilyEra {
  ostrel::u32 expansion = 0;  // an Expansion value
  nb::object cls;             // the era class that serves it
};

using EraTable = std::shared_ptr<std::vector<FamilyEra>>;

// Static description of a family. Targets: the contiguous run of targeted
// releases it serves (all eleven for most families).
struct FamilyDescription {
  std::string_view name;
  std::span<const ClientVersion> change_points;
  std::span<const ClientVersion> targets = ostrel::targeted_versions;
};

// The targeted releases from index `first` on, for a family that starts later.
constexpr std::span<const ClientVersion> targets_from(std::size_t first) {
  return std::span<const ClientVersion>(ostrel::targeted_versions).subspan(first);
}

// A format's era table as a family description: its name and change points,
// and the targeted releases from its first era on.
constexpr FamilyDescription family_of(const ostrel::formats::EraTable& table) {
  return {table.family, table.change_points,
          targets_from(static_cast<std::size_t>(ostrel::to_expansion(table.eras.front()).value()))};
}

// The Python name of the era class of a format's era table whose first
// release is `era` ("WDLTbcToWod").
constexpr std::string era_class_name_text(const ostrel::formats::EraTable& table, ClientVersion era) {
  const FamilyDescription family = family_of(table);
  return era_class_name(family.name, static_cast<int>(ostrel::to_expansion(era).value()), family.change_points,
                        family.targets);
}

// The same, built at compile time into static storage, for constant tables.
template <const ostrel::formats::EraTable& Table, ClientVersion Era>
inline constexpr auto static_era_class_name_storage = [] {
  std::array<char, era_class_name_text(Table, Era).size() + 1> text{};
  std::ranges::copy(era_class_name_text(Table, Era), text.begin());
  return text;
}();
template <const ostrel::formats::EraTable& Table, ClientVersion Era>
inline constexpr const char* static_era_class_name = static_era_class_name_storage<Table, Era>.data();

// Calls f.template operator()<era>(name) for each era of the table, in its
// order, with the era class's name.
template <const ostrel::formats::EraTable& Table, class F>
void for_each_era_of(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f.template operator()<Table.eras[I]>(static_era_class_name<Table, Table.eras[I]>), ...);
  }(std::make_index_sequence<Table.eras.size()>{});
}

// Creates one class per era of the table in `scope`, Entity<era> under Base,
// in era order; fill_era_classes later hands each to fill.template
// operator()<era>(cls), once the module's other classes exist.
template <const ostrel::formats::EraTable& Table, template <ClientVersion> class Entity, class Base>
void create_era_classes(nb::handle scope, const char* doc) {
  for_each_era_of<Table>([&]<ClientVersion V>(const char* name) { nb::class_<Entity<V>, Base>(scope, name, doc); });
}
template <const ostrel::formats::EraTable& Table, template <ClientVersion> class Entity, class Base, class F>
void fill_era_classes(nb::handle scope, F&& fill) {
  for_each_era_of<Table>([&]<ClientVersion V>(const char* name) {
    auto cls = nb::borrow<nb::class_<Entity<V>, Base>>(scope.attr(name));
    fill.template operator()<V>(cls);
  });
}

// One Literal overload: returns era_cls() when called with `expansion`,
// otherwise lets the next overload try.
void def_for_version_overload(nb::handle family_cls, int expansion, nb::handle era_cls, const char* signature);

// The generic, last overload; takes shared ownership of the table.
void def_for_version(nb::handle family_cls, std::string_view family, EraTable table);

// Body of the generic overload.
nb::object for_version_impl(const std::vector<FamilyEra>& table, Expansion expansion);

// Sets module.Any<Family> = the union (|) of the era classes, looked up in
// `module` by their computed names; raises AttributeError when one is missing.
void def_any_union(nb::handle module, const FamilyDescription& family, std::span<const int> expansions);

// for_version on `family_cls`: one Literal overload per expansion of the
// family, then the generic one; era classes looked up in `module` by name.
void def_family_for_version(nb::handle module, nb::handle family_cls, const FamilyDescription& family);

// Everything at once: for_version on `family_cls` (era classes looked up in
// `module`) and Any<Family> on `module`.
void register_family(nb::handle module, nb::handle family_cls, const FamilyDescription& family);

}  // namespace ostrel_py
