#pragma once
// Table-driven attributes and keyword constructors. A bound type declares
// one constant table of its members; one generic getter and one generic
// setter serve every row of every table, so thirty attributes cost no more
// template code than three.
//
//   constexpr quorlin::Member rec_members[] = {
//       quorlin::value<&Rec::flags>("flags", "Flags."),        // int/float/bool/enum
//       quorlin::view_set<&Rec::position>("position", "..."),  // live view, assignment copies in
//       quorlin::view<&Rec::items>("items", "..."),            // live view, read-only
//       quorlin::computed<&Rec::empty>("empty", "..."),        // read-only, calls the accessor
//   };
//   const quorlin::MemberGroup rec_groups[] = {quorlin::group<Rec>(rec_members)};
//   quorlin::def_members(cls, rec_groups);
//   quorlin::def_keyword_init(cls, rec_groups);   // after the default __init__
//
// An era entity lists one group per data-group mixin, mixins first, then its
// own members: group<Era, Mixin>(rows) is empty where Era lacks Mixin, so one
// list written for the family serves every era.
//
// Rows may also be built at run time from a format's own member tables:
// offset_row() addresses the member by its byte offset in the bound type,
// and its int, float and str rows become def_record_field properties.
// Values of every row convert by the rules of record_field.h.
//
// Rows must have static storage (constexpr tables): the bound functions keep
// pointers to them; groups are copied. The class of a view is looked up by the
// member's C++ type when the property is read, so a table may name classes
// that are registered after it. Views keep their owner alive; view+set
// assignment refuses (BufferError) while references or exports point into
// the member. A value that does not convert is the runtime's TypeError and
// leaves the member unchanged.
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/pins.h"
#include "bindings/quorlin/record_field.h"

namespace quorlin {

namespace nb = nanobind;

enum class Access : std::uint8_t { value, view, view_set, computed };

// How a value row is stored.
enum class Scalar : std::uint8_t { none, boolean, u8, i8, u16, i16, u32, i32, u64, i64, f32, enumeration, string };

struct Member {
  const char* name = nullptr;
  const char* doc = nullptr;
  Access access = Access::value;
  Scalar scalar = Scalar::none;
  std::uint8_t width = 0;                    // bytes of an enumeration's storage
  const std::type_info* type = nullptr;      // a view's C++ type; an enumeration's enum
  void* (*address)(void* owner) = nullptr;   // owner: the class that declares the member
  bool (*assign)(void* member, nb::handle value) = nullptr;  // copies in; false: does not convert
  nb::object (*compute)(const void* owner) = nullptr;
  std::uint32_t offset = 0;  // where `address` is null: the member's byte offset in the owner
  bool growable = false;     // a string or vector: a keyword argument without a default
};

// What the generic constructor needs of the bound type.
struct BoundType {
  const std::type_info* type;
  std::size_t size;
  void (*construct)(void* storage);
  void (*destroy)(void* storage) noexcept;
  void (*move)(void* storage, void* source) noexcept;  // move-constructs
};

struct MemberGroup {
  std::span<const Member> rows;
  void* (*upcast)(void* instance) = nullptr;  // bound instance -> the rows' owner
  const BoundType* bound = nullptr;
};

template <class M>
inline constexpr bool is_std_vector = false;
template <class E, class A>
inline constexpr bool is_std_vector<std::vector<E, A>> = true;
template <class M>
inline constexpr bool is_std_array = false;
template <class E, std::size_t N>
inline constexpr bool is_std_array<std::array<E, N>> = true;

namespace detail {

template <auto M>
struct member_pointer;
template <class C, class F, F C::*M>
struct member_pointer<M> {
  using owner = C;
  using type = F;
};

template <auto F>
struct accessor_pointer;
template <class C, class R, R (C::*F)() const>
struct accessor_pointer<F> {
  using owner = C;
  using result = R;
};
template <class C, class R, R (C::*F)() const noexcept>
struct accessor_pointer<F> {
  using owner = C;
  using result = R;
};

template <auto M>
void* address_of(void* owner) {
  using P = member_pointer<M>;
  return &(static_cast<typename P::owner*>(owner)->*M);
}

template <class T, class Base>
void* upcast(void* instance) {
  return static_cast<Base*>(static_cast<T*>(instance));
}

template <class T>
void construct(void* storage) {
  new (storage) T{};
}
template <class T>
void destroy(void* storage) noexcept {
  static_cast<T*>(storage)->~T();
}

template <class T>
void move_construct(void* storage, void* source) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<T> && alignof(T) <= alignof(std::max_align_t));
  new (storage) T(std::move(*static_cast<T*>(source)));
}

template <class M>
constexpr Scalar scalar_of() {
  if constexpr (std::is_same_v<M, bool>) return Scalar::boolean;
  else if constexpr (std::is_enum_v<M>) return Scalar::enumeration;
  else if constexpr (std::is_same_v<M, float>) return Scalar::f32;
  else if constexpr (std::is_same_v<M, std::string>) return Scalar::string;
  else if constexpr (std::is_integral_v<M> && std::is_signed_v<M>)
    return sizeof(M) == 1 ? Scalar::i8 : sizeof(M) == 2 ? Scalar::i16 : sizeof(M) == 4 ? Scalar::i32 : Scalar::i64;
  else if constexpr (std::is_integral_v<M>)
    return sizeof(M) == 1 ? Scalar::u8 : sizeof(M) == 2 ? Scalar::u16 : sizeof(M) == 4 ? Scalar::u32 : Scalar::u64;
  else
    return Scalar::none;
}

// Converts `value` to M (implicit conversions included) and copies it over
// *target once nothing points into the old content.
bool assign_converted(void* target, nb::handle value, const std::type_info& type, std::size_t size,
                      void (*copy)(void* target, const void* source));

// Copies, then moves the copy in: the copy and move constructors are
// compiled for the bound types anyway, a copy assignment would be one more
// deep function per member type.
template <class M>
void copy_value(void* target, const void* source) {
  M copy(*static_cast<const M*>(source));
  *static_cast<M*>(target) = std::move(copy);
}

template <class M>
bool assign_member(void* target, nb::handle value) {
  return assign_converted(target, value, typeid(M), sizeof(M), &copy_value<M>);
}

// The same through the class's own constructor, whose ValueError (a fixed
// array given the wrong number of items) reaches the caller.
bool assign_constructed(void* target, nb::handle value, const std::type_info& type, std::size_t size,
                        void (*copy)(void* target, const void* source));

template <class M>
bool assign_constructed_member(void* target, nb::handle value) {
  return assign_constructed(target, value, typeid(M), sizeof(M), &copy_value<M>);
}

template <auto F>
nb::object call_accessor(const void* owner) {
  using A = accessor_pointer<F>;
  return nb::cast((static_cast<const typename A::owner*>(owner)->*F)());
}

}  // namespace detail

template <class T>
inline constexpr BoundType bound_type_of{&typeid(T), sizeof(T), &detail::construct<T>, &detail::destroy<T>,
                                         &detail::move_construct<T>};

template <auto M>
constexpr Member value(const char* name, const char* doc) {
  using F = typename detail::member_pointer<M>::type;
  constexpr Scalar kind = detail::scalar_of<F>();
  static_assert(kind != Scalar::none, "value rows hold numbers, bools and enums");
  Member m{name, doc, Access::value, kind};
  if constexpr (std::is_enum_v<F>) {
    m.width = sizeof(F);
    m.type = &typeid(F);
  }
  m.address = &detail::address_of<M>;
  return m;
}

template <auto M>
constexpr Member view(const char* name, const char* doc) {
  using F = typename detail::member_pointer<M>::type;
  return Member{name, doc, Access::view, Scalar::none, 0, &typeid(F), &detail::address_of<M>};
}

// A read-only view that the keyword constructor still takes as an argument.
template <auto M>
constexpr Member view_arg(const char* name, const char* doc) {
  using F = typename detail::member_pointer<M>::type;
  return Member{name, doc, Access::view, Scalar::none, 0, &typeid(F), &detail::address_of<M>,
                &detail::assign_member<F>};
}

template <auto M>
constexpr Member view_set(const char* name, const char* doc) {
  using F = typename detail::member_pointer<M>::type;
  return Member{name, doc, Access::view_set, Scalar::none, 0, &typeid(F), &detail::address_of<M>,
                &detail::assign_member<F>};
}

template <auto F>
constexpr Member computed(const char* name, const char* doc) {
  Member m{name, doc, Access::computed};
  m.compute = &detail::call_accessor<F>;
  return m;
}

// What a row built at run time needs of its member's type: numbers and
// strings are values, everything else a live view (read-only without
// `assign`).
struct RowType {
  Scalar scalar = Scalar::none;
  const std::type_info* type = nullptr;
  bool (*assign)(void* member, nb::handle value) = nullptr;
  bool growable = false;
};

template <class M, bool ReadOnly>
constexpr RowType row_type_of() {
  constexpr Scalar kind = detail::scalar_of<M>();
  if constexpr (kind != Scalar::none && kind != Scalar::boolean && kind != Scalar::enumeration) {
    return RowType{kind, nullptr, nullptr, kind == Scalar::string};
  } else {
    static_assert(kind == Scalar::none, "bool and enum rows are addressed by member pointer");
    // A fixed array given the wrong number of items raises its ValueError.
    bool (*assign)(void*, nb::handle) = nullptr;
    if constexpr (!ReadOnly)
      assign = is_std_array<M> ? &detail::assign_constructed_member<M> : &detail::assign_member<M>;
    return RowType{Scalar::none, &typeid(M), assign, is_std_vector<M>};
  }
}

// One constant per member type, so that rows of many records share it.
template <class M, bool ReadOnly = false>
inline constexpr RowType row_type = row_type_of<M, ReadOnly>();

// A row over a member of the given type at `offset` in the bound type (the
// bound type itself, not a base of it).
Member offset_row(const char* name, const char* doc, std::uint32_t offset, const RowType& type);

template <class M>
Member offset_row(const char* name, const char* doc, std::uint32_t offset, bool read_only = false) {
  return offset_row(name, doc, offset, read_only ? row_type<M, true> : row_type<M>);
}

// Keeps run-time built rows for the life of the process (bound functions
// point at them).
std::span<const Member> keep_rows(std::vector<Member> rows);

// The rows of `Owner` (T itself, or one of its bases) as members of T;
// empty when T does not derive from Owner.
template <class T, class Owner = T>
constexpr MemberGroup group(std::span<const Member> rows) {
  if constexpr (std::is_base_of_v<Owner, T>)
    return MemberGroup{rows, &detail::upcast<T, Owner>, &bound_type_of<T>};
  else
    return MemberGroup{{}, nullptr, &bound_type_of<T>};
}

// One property per row, in group and row order.
void def_members(nb::handle cls, std::span<const MemberGroup> groups);

// Which keyword arguments have defaults: all, none, or the longest run at
// the end that holds no string or vector (`growable`) argument.
enum class Defaults : std::uint8_t { all, none, trailing };

// __init__(self, <one argument per value, view+set and view_arg row>): the
// default record with the given arguments copied in. An omitted argument
// keeps the default; None keeps it for a record or array argument that has
// a default. A required argument must be given and refuses None. The
// default __init__ must be registered already: the signature's defaults are
// read from a default instance.
void def_keyword_init(nb::handle cls, std::span<const MemberGroup> groups, Defaults defaults);
inline void def_keyword_init(nb::handle cls, std::span<const MemberGroup> groups, bool required = false) {
  def_keyword_init(cls, groups, required ? Defaults::none : Defaults::all);
}

// A record class: __init__(), __copy__, __deepcopy__, the keyword
// constructor, then its attributes.
template <class T, class... Rest>
void def_record(nb::class_<T, Rest...>& cls, std::span<const MemberGroup> groups, bool required = false) {
  def_copy_protocol<T>(cls);
  def_keyword_init(cls, groups, required);
  def_members(cls, groups);
}

// The generic members of a record class before its attributes: __init__(),
// __copy__, __deepcopy__(memo), then the field-wise __init__ whose trailing
// numbers, records and arrays have defaults.
template <class T, class... Rest>
void def_record_constructors(nb::class_<T, Rest...>& cls, std::span<const MemberGroup> groups) {
  def_copy_protocol<T>(cls);
  def_keyword_init(cls, groups, Defaults::trailing);
}

// The same for a record whose rows are all its own.
template <class T, class... Rest>
void def_record(nb::class_<T, Rest...>& cls, std::span<const Member> rows, bool required = false) {
  const MemberGroup groups[] = {group<T>(rows)};
  def_record(cls, std::span<const MemberGroup>(groups), required);
}

// __eq__ in the operator form: another class gives NotImplemented.
void def_equality(nb::handle cls, const std::type_info& type, bool (*equal)(const void*, const void*));
template <class T>
void def_equality(nb::handle cls) {
  def_equality(cls, typeid(T),
               [](const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); });
}

// The whole member set of a record class created earlier in `module`: the
// class is fetched by `name` (the binder's missing-name error without one),
// then def_record_constructors, its attributes, `methods` (may be null) and
// __eq__.
template <class T>
void register_record_members(nb::handle module, const char* name, std::span<const MemberGroup> groups,
                             void (*methods)(nb::handle cls) = nullptr) {
  nb::class_<T> cls = nb::borrow<nb::class_<T>>(module.attr(require_name(name)));
  def_record_constructors(cls, groups);
  def_members(cls, groups);
  if (methods) methods(cls);
  def_equality<T>(cls);
}

// A record-typed keyword argument of a typed binding: a value of its class
// or None (the default), shown as "...".
inline auto record_arg(const char* name) { return nb::arg(name).none().sig("...") = nb::none(); }

}  // namespace quorlin
