#pragma once
// How the WMO bindings declare their member tables. A record lists its
// fields once, as an X-list of F(field, docstring); inside a struct that
// names the record R, OSTREL_PY_ROW turns each entry into a table row: a
// value row for numbers, a read-only live view for a vector, and a view that
// copies on assignment for everything else.
//
//   OSTREL_PY_ROWS(PolyRows, SMOPoly, OSTREL_SMOPOLY_FIELDS)
//   define_record<PolyRows>(cls, Init::keyword);
#include <nanobind/nanobind.h>

#include <span>
#include <type_traits>
#include <vector>

#include "bindings/ostrel_py/entity_io.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/members.h"

namespace ostrel_py {

namespace nb = nanobind;

template <class T>
inline constexpr bool is_std_vector = false;
template <class T>
inline constexpr bool is_std_vector<std::vector<T>> = true;

template <auto M>
constexpr quorlin::Member wmo_field(const char* name, const char* doc) {
  using F = typename quorlin::detail::member_pointer<M>::type;
  if constexpr (quorlin::detail::scalar_of<F>() != quorlin::Scalar::none)
    return quorlin::value<M>(name, doc);
  else if constexpr (is_std_vector<F>)
    return quorlin::view<M>(name, doc);
  else
    return quorlin::view_set<M>(name, doc);
}

#define OSTREL_PY_ROW(field, doc) ::ostrel_py::wmo_field<&R::field>(#field, doc),

// struct NAME { R = RECORD; rows: the table of LIST }.
#define OSTREL_PY_ROWS(NAME, RECORD, LIST)                           \
  struct NAME {                                                      \
    using R = RECORD;                                                \
    static constexpr quorlin::Member rows[] = {LIST(OSTREL_PY_ROW)}; \
  };

// Which constructors a record has besides the default one.
enum class Init { default_only, keyword, keyword_required };

template <class Rows>
inline constexpr quorlin::MemberGroup group_of[] = {quorlin::group<typename Rows::R>(Rows::rows)};

// The trio (__init__(), __copy__, __deepcopy__), the keyword constructor
// where there is one, then the properties of Rows::rows in order.
template <class Rows, class Class>
void define_record(Class& cls, Init init) {
  quorlin::def_copy_protocol<typename Rows::R>(cls);
  if (init != Init::default_only) quorlin::def_keyword_init(cls, group_of<Rows>, init == Init::keyword_required);
  quorlin::def_members(cls, group_of<Rows>);
}

// read(data), write(), validate() and ensure_valid(): the methods every
// root, group and body class shares.
template <class T, class Class>
void define_entity_methods(Class& cls) {
  def_read_method<T>("read", cls);
  def_write_method<T>(cls);
  def_validate_methods<T>(cls);
}

}  // namespace ostrel_py
