#pragma once
// Family-level operations of versioned entities, shared by every format:
// dispatch on the era class of `self`, conversion between eras, and the
// family's validate / ensure_valid. A family is described once:
//
//   using WDLEras = EraListOf<WDL, wdl::wdl_eras>;  // WDL<V> for each era of the format's table
//   constexpr FamilyTexts wdl_texts{"WDL", "expected a WDL instance", "expected a WDL instance",
//                                   "convert() expects a WDL instance", {"heightmap", "heightmap"}};
//   def_convert<WDLEras>(wdl_cls, wdl_family, wdl_texts);           // 11 typed overloads + generic
//   def_family_validate<WDLEras>(wdl_cls, wdl_texts.validate_error);
//   dispatch<WDLEras>(self, wdl_texts.dispatch_error, [&](auto& entity) { ...; return nb::none(); });
//   def_family_file_methods<WDTEras>(wdt_cls, wdt_texts.dispatch_error, read_doc, write_doc);
//
// Each era type is a template over its era's first targeted release
// (Template<V>); only the class of `self` chooses the era, tested in
// expansion order with the checked cast, so an instance that was never
// constructed gets the runtime's cast error instead of being read.
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/errors.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/members.h"
#include "core/types.h"
#include "core/validation.h"

namespace ostrel_py {

// The texts that differ per family; the shared ones are the constants below.
// The docstring of a family's generic convert overload, one text for every
// family: "Rebuild this {subject} ...", "the converted {result}; ...", its
// first paragraph wrapped at `width` columns.
struct ConvertDoc {
  std::string_view subject;  // "map description"
  std::string_view result;   // "map"
  std::size_t width = 70;
};

struct FamilyTexts {
  std::string_view family;     // "ADT": the conversion message and the union name
  const char* dispatch_error;  // read/write without an era instance: "expected an ADT instance"
  const char* validate_error;  // validate/ensure_valid: "expected a ADT instance"
  const char* convert_error;   // "convert() expects an ADT instance"
  ConvertDoc convert_doc;      // the docstring of the generic convert overload
};

inline constexpr const char* family_validate_doc =
    "Check the logical integrity contracts this file must satisfy to LOAD in\n"
    "the client, which write() deliberately never enforces. Call it before\n"
    "writing when you want to know the result will load. A file read from a\n"
    "client and left unmodified reports no errors; warnings mark states real\n"
    "client files ship.\n\n"
    "Returns:\n"
    "    every violated contract, each with its member path";
inline constexpr const char* family_ensure_valid_doc =
    "Validate and raise on the first error instead of returning a report \u2014\n"
    "the assert-style face of validate().\n\n"
    "Returns:\n"
    "    nothing; raises when validate() finds any error";

template <class... Eras>
struct EraList {
  static constexpr std::size_t size = sizeof...(Eras);
};

template <template <ClientVersion> class Template, const ostrel::formats::EraTable& Table>
struct EraListFrom {
  template <std::size_t... I>
  static EraList<Template<Table.eras[I]>...> of(std::index_sequence<I...>);
  using type = decltype(of(std::make_index_sequence<Table.eras.size()>{}));
};

// The era types of a format's era table, in its order: Template<V> for each
// era V it lists.
template <template <ClientVersion> class Template, const ostrel::formats::EraTable& Table>
using EraListOf = typename EraListFrom<Template, Table>::type;

// The first targeted release V of an era type Template<V>.
template <class T>
struct era_release;
template <template <ClientVersion> class Template, ClientVersion V>
struct era_release<Template<V>> {
  static constexpr ClientVersion value = V;
};

namespace family_detail {

// Index of the era serving `expansion` among eras starting at `firsts`
// (ascending); -1 before the first.
template <std::size_t N>
constexpr int era_serving(const std::array<ClientVersion, N>& firsts, int expansion) {
  const ClientVersion& v = ostrel::targeted_versions[static_cast<std::size_t>(expansion)];
  int found = -1;
  for (std::size_t k = 0; k < N; ++k)
    if (firsts[k] <= v) found = static_cast<int>(k);
  return found;
}

// The first expansion of era `k`.
template <std::size_t N>
constexpr int first_expansion(const std::array<ClientVersion, N>& firsts, int k) {
  for (int i = 0; i < static_cast<int>(ostrel::expansion_count); ++i)
    if (era_serving(firsts, i) == k) return i;
  return -1;
}

// Calls f(std::integral_constant<std::size_t, k>, entity) for the first era k
// whose class `self` is an instance of; false when there is none.
template <class... Eras, std::size_t... K, class F>
bool visit_era(nb::handle self, std::index_sequence<K...>, F&& f) {
  return ((nb::isinstance<Eras>(self) ? (f(std::integral_constant<std::size_t, K>{}, quorlin::checked_cast<Eras>(self)), true)
                                      : false) ||
          ...);
}

[[noreturn]] void raise_not_converted(std::string_view family, int source, int target);
const char* convert_signature(std::string_view family, int expansion, const FamilyDescription& description);
const char* generic_convert_signature(std::string_view family);
const char* convert_docstring(const ConvertDoc& doc);

}  // namespace family_detail

template <class List>
struct Family;
template <class... Eras>
struct Family<EraList<Eras...>> {
  static constexpr std::array<ClientVersion, sizeof...(Eras)> firsts{era_release<Eras>::value...};

  // f(entity) for the era of `self`; TypeError(error) when self is in no era class.
  template <class F>
  static nb::object dispatch(nb::handle self, const char* error, F&& f) {
    nb::object result;
    bool hit = family_detail::visit_era<Eras...>(self, std::index_sequence_for<Eras...>{},
                                                 [&](auto, auto& entity) { result = f(entity); });
    if (!hit) throw nb::type_error(error);
    return result;
  }

  // A copy as the era class serving `target`, or NotImplemented when that is
  // another era.
  static nb::object convert(nb::handle self, int target, const FamilyTexts& texts) {
    nb::object result;
    int source = -1;
    auto copy_if_served = [&](auto k, auto& entity) {
      using E = std::remove_cvref_t<decltype(entity)>;
      source = static_cast<int>(decltype(k)::value);
      if (family_detail::era_serving(firsts, target) != source) return;
      auto copy = std::make_unique<E>(entity);
      result = nb::cast(copy.get(), nb::rv_policy::take_ownership);
      copy.release();
    };
    bool hit = family_detail::visit_era<Eras...>(self, std::index_sequence_for<Eras...>{}, copy_if_served);
    if (!hit) throw nb::type_error(texts.convert_error);
    if (!result.is_valid())
      family_detail::raise_not_converted(texts.family, family_detail::first_expansion(firsts, source), target);
    return result;
  }
};

// f(std::type_identity<E>{}) for each era type E, in list order.
template <class... Eras, class F>
void for_each_era(EraList<Eras...>, F&& f) {
  (f(std::type_identity<Eras>{}), ...);
}

template <class List, class F>
nb::object dispatch(nb::handle self, const char* error, F&& f) {
  return Family<List>::dispatch(self, error, std::forward<F>(f));
}

// convert(self, target): one typed overload per expansion of the family,
// then the generic one with the docstring.
template <class List>
void def_convert(nb::handle cls, const FamilyDescription& description, const FamilyTexts& texts) {
  const FamilyTexts* t = &texts;
  for (int i : family_expansions(description.targets))
    nb::cpp_function_def(
        [i, t](nb::handle self, Expansion target) {
          if (static_cast<int>(target) != i) throw nb::next_overload();
          return Family<List>::convert(self, i, *t);
        },
        nb::scope(cls), nb::name("convert"), nb::is_method(), nb::arg("target"),
        nb::sig(family_detail::convert_signature(texts.family, i, description)));
  nb::cpp_function_def(
      [t](nb::handle self, Expansion target) {
        int i = static_cast<int>(target);
        if (i < 0 || i >= static_cast<int>(ostrel::expansion_count))
          throw nb::value_error("no ostrel instantiation for that target expansion");
        return Family<List>::convert(self, i, *t);
      },
      nb::scope(cls), nb::name("convert"), nb::is_method(), nb::arg("target"),
      nb::sig(family_detail::generic_convert_signature(texts.family)),
      family_detail::convert_docstring(texts.convert_doc));
}

// read(source, key) and write(dest, key) through a FileSystem, dispatched to
// the era of self; the read replaces self only on success. The arguments are
// converted before self is looked at.
template <class List>
void read_family_from_fs(const void* error, nb::handle self, ostrel::fs::FileSystem& source,
                         const ostrel::FileKey& key) {
  dispatch<List>(self, static_cast<const char*>(error), [&](auto& entity) {
    read_replacing(entity, source, key);
    return nb::none();
  });
}
template <class List>
void write_family_to_fs(const void* error, nb::handle self, ostrel::fs::FileSystem& dest,
                        const ostrel::FileKey& key) {
  dispatch<List>(self, static_cast<const char*>(error),
                 [&](auto& entity) { return raise_if_error(entity.write(dest, key)); });
}

template <class List>
void def_family_file_methods(nb::handle cls, const char* error, const char* read_doc, const char* write_doc) {
  entity_io::def_fs_read_method(cls, fs_read_signature, read_doc, &read_family_from_fs<List>, error);
  entity_io::def_fs_write_method(cls, fs_write_signature, write_doc, &write_family_to_fs<List>, error);
}

// The family's validate() and ensure_valid(), dispatched to the era of self.
template <class List>
void def_family_validate(nb::handle cls, const char* error) {
  nb::cpp_function_def(
      [error](nb::handle self) {
        return dispatch<List>(self, error,
                              [](auto& e) { return nb::cast(e.validate(), nb::rv_policy::move); });
      },
      nb::scope(cls), nb::name("validate"), nb::is_method(),
      nb::sig("def validate(self) -> ostrel.formats.ValidationReport"), family_validate_doc);
  nb::cpp_function_def(
      [error](nb::handle self) {
        dispatch<List>(self, error, [](auto& e) { return raise_if_error(e.ensure_valid()); });
      },
      nb::scope(cls), nb::name("ensure_valid"), nb::is_method(), nb::sig("def ensure_valid(self) -> None"),
      family_ensure_valid_doc);
}

}  // namespace ostrel_py
