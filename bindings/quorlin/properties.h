#pragma once
// Property definers over data members of a bound value.
//
//   def_member_property(cls, "name", &T::member, "doc")
//     numbers and strings: a new Python value out, range-checked value in
//       (out-of-range ints and floats-for-ints fail with TypeError);
//     enums: the member of the bound enum out, a member or equal int in;
//     records, arrays, vectors: a live view out (keeps the owner alive),
//       assignment copies the whole value in (any iterable where the
//       container class converts implicitly). Replacing a value that live
//       element references point into raises BufferError.
//   def_scalar_property: the same, restricted to numbers and strings.
//   def_enum_property(cls, "name", &T::member, read_only, "doc").
//   def_readonly_property(cls, "name", &T::member, "doc"): getter only.
#include <nanobind/nanobind.h>

#include <string>
#include <type_traits>

#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/pins.h"
#include "bindings/quorlin/string.h"

namespace quorlin {

namespace nb = nanobind;

// Accessors take the handle and resolve it themselves: an instance never
// constructed is the runtime's cast error, without its warning.
template <class Class>
auto& property_self(nb::handle self) {
  return method_self<typename Class::Type>(self);
}

template <class M>
inline constexpr bool is_value_member = std::is_arithmetic_v<M> || std::is_enum_v<M> || std::is_same_v<M, std::string>;

template <class Class, class T, class M>
void def_member_property(Class& cls, const char* name, M T::*member, const char* doc) {
  if constexpr (is_value_member<M>) {
    cls.def_prop_rw(
        name, [member](nb::handle self) -> M { return property_self<Class>(self).*member; },
        [member](nb::handle self, M value) { property_self<Class>(self).*member = std::move(value); }, nb::name(name),
        doc);
  } else {
    cls.def_prop_rw(
        name, [member](nb::handle self) -> M& { return property_self<Class>(self).*member; },
        [member](nb::handle self, const M& value) {
          M& target = property_self<Class>(self).*member;
          if (&target == &value) return;
          ensure_unpinned(target);
          target = value;
        },
        nb::rv_policy::reference_internal, nb::name(name), doc);
  }
}

template <class Class, class T, class M>
void def_scalar_property(Class& cls, const char* name, M T::*member, const char* doc) {
  static_assert(std::is_arithmetic_v<M> || std::is_same_v<M, std::string>, "scalar fields only");
  def_member_property(cls, name, member, doc);
}

template <class Class, class T, class M>
void def_enum_property(Class& cls, const char* name, M T::*member, bool read_only, const char* doc) {
  static_assert(std::is_enum_v<M>, "enum fields only");
  if (read_only)
    cls.def_prop_ro(
        name, [member](nb::handle self) -> M { return property_self<Class>(self).*member; }, nb::name(name), doc);
  else
    def_member_property(cls, name, member, doc);
}

template <class Class, class T, class M>
void def_readonly_property(Class& cls, const char* name, M T::*member, const char* doc) {
  if constexpr (is_value_member<M>)
    cls.def_prop_ro(
        name, [member](nb::handle self) -> M { return property_self<Class>(self).*member; }, nb::name(name), doc);
  else
    cls.def_prop_ro(name, [member](nb::handle self) -> M& { return property_self<Class>(self).*member; },
                    nb::rv_policy::reference_internal, nb::name(name), doc);
}

}  // namespace quorlin
