#pragma once
// A record's fields, listed once. Each record keeps its fields in one list
// macro, FIELDS(M), whose entries are, in file order:
//   M##_FIELD(name, init, type)                a member of every layout
//   M##_ERA_FIELD(condition, name, type)       a member of the layouts where
//                                              the condition holds (an empty
//                                              stand-in elsewhere)
//   M##_STORED_WHEN(condition, name, init, type)
//                                              a member of every layout,
//                                              stored only where it holds
//   M##_PLACED_WHEN(condition, name)           where the file stores a member
//                                              declared further down, in the
//                                              layouts where the condition
//                                              holds (its type may differ)
//   M##_KEYS(condition, name, type)            a track's key arrays, one per
//                                              sequence where the condition
//                                              holds (they may then live
//                                              outside the image)
// The record's body expands the list with OSTREL_M2_DECLARE and its member
// table with OSTREL_M2_ROWS, so the two cannot drift apart. The type comes
// last because it may hold commas; conditions are parenthesised, and those of
// ERA_FIELD are read in both places (names the table scope also declares).
#include <cstddef>
#include <type_traits>

#include "formats/m2/offset_image.h"

namespace ostrel::formats::m2 {

// A member name as a template argument: it tells one stand-in from another.
template <std::size_t N>
struct MemberName {
  char text[N]{};
  consteval MemberName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

template <MemberName Name>
struct stand_in_for {};

// A member that only some layouts of a record have. Its stand-in is tagged
// with the member's name, so the empty stand-ins of one record are distinct
// types and take no storage.
template <bool Has, class T, MemberName Name>
using era_member = std::conditional_t<Has, T, absent<stand_in_for<Name>>>;

// A row that exists only when Keep holds; `make` is a lambda templated on
// the record so that the row of an absent layout is never formed.
template <bool Keep, class R, class F>
constexpr auto row_if(F make) {
  if constexpr (Keep)
    return make.template operator()<R>();
  else
    return NoRow{};
}

}  // namespace ostrel::formats::m2

#define OSTREL_M2_ROW_IF(COND, ROW) \
  ::ostrel::formats::m2::row_if<(COND), R>([]<class Record>() { using R = Record; return ROW; })

#define OSTREL_M2_DECLARE_FIELD(NAME, INIT, ...) __VA_ARGS__ NAME{INIT};
#define OSTREL_M2_DECLARE_ERA_FIELD(COND, NAME, ...) \
  [[no_unique_address]] ::ostrel::formats::m2::era_member<(COND), __VA_ARGS__, #NAME> NAME{};
#define OSTREL_M2_DECLARE_STORED_WHEN(COND, NAME, INIT, ...) __VA_ARGS__ NAME{INIT};
#define OSTREL_M2_DECLARE_PLACED_WHEN(COND, NAME)
#define OSTREL_M2_DECLARE_KEYS(COND, NAME, ...) __VA_ARGS__ NAME{};

#define OSTREL_M2_ROW_FIELD(NAME, INIT, ...) , OSTREL_M2_F(NAME)
#define OSTREL_M2_ROW_ERA_FIELD(COND, NAME, ...) , OSTREL_M2_ROW_IF(COND, OSTREL_M2_F(NAME))
#define OSTREL_M2_ROW_STORED_WHEN(COND, NAME, INIT, ...) , OSTREL_M2_ROW_IF(COND, OSTREL_M2_F(NAME))
#define OSTREL_M2_ROW_PLACED_WHEN(COND, NAME) , OSTREL_M2_ROW_IF(COND, OSTREL_M2_F(NAME))
#define OSTREL_M2_ROW_KEYS(COND, NAME, ...) \
  , OSTREL_M2_F(NAME).per_sequence_when((COND) ? &::ostrel::formats::m2::follows_sequences<R> : nullptr)

// The member table of the record R whose list is FIELDS.
#define OSTREL_M2_ROWS(FIELDS) \
  ::ostrel::formats::m2::make_table<R>(::ostrel::formats::m2::NoRow{} FIELDS(OSTREL_M2_ROW))
