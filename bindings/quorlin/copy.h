#pragma once
// The copy protocol of bound value classes: __copy__ and __deepcopy__(memo)
// both run copy_instance, which copies into type(self).__new__(type(self))
// (so Python subclasses copy into themselves), then carries the instance
// __dict__ and the copyreg slot values over (deep-copied through memo for
// __deepcopy__; memo[id(self)] is set once the native value is copied,
// before anything else is).
//
// A class's copy methods copy only instances whose bound native type is the
// class's own: applied explicitly to an instance of a derived bound class
// (TableBase.__copy__(derived)) they would build a base inside an object
// whose destructor expects the derived value, so they raise TypeError.
#include <nanobind/nanobind.h>

#include <new>
#include <typeinfo>
#include <utility>

#include "bindings/quorlin/instance.h"

namespace quorlin {

namespace nb = nanobind;

// What copy_instance needs of the defining class's native type.
struct CopySpec {
  const std::type_info* type = nullptr;
  void (*copy)(void* storage, const void* source) = nullptr;  // copy-constructs
  // The value behind `self`; throws when self is not a ready instance.
  const void* (*source)(nb::handle self, const std::type_info& type) = nullptr;
};

namespace detail {
// Steps after the native copy: __dict__ and slots.
void copy_python_state(nb::handle self, nb::handle result, nb::handle memo);

// The runtime's checked conversion without implicit conversions: the
// pending Python error, or the runtime's cast error.
const void* typed_source(nb::handle self, const std::type_info& type);

template <class T>
void copy_construct(void* storage, const void* source) {
  new (storage) T(*static_cast<const T*>(source));
}
}  // namespace detail

// memo: invalid handle for __copy__.
nb::object copy_instance(nb::handle self, nb::handle memo, const CopySpec& spec);

using CopySource = const void* (*)(nb::handle self, const std::type_info& type);

template <class T, CopySource Source = &detail::typed_source>
nb::object copy_instance(nb::handle self, nb::handle memo) {
  static const CopySpec spec{&typeid(T), &detail::copy_construct<T>, Source};
  return copy_instance(self, memo, spec);
}

// __copy__ and __deepcopy__(memo) over `spec`, which must outlive the class.
void def_copy_methods_of(nb::handle cls, const CopySpec& spec);

// __copy__ and __deepcopy__(memo), no docstrings. `Source` may add checks of
// its own before the value is read (stale references).
template <class T, CopySource Source = &detail::typed_source, class Class>
void def_copy_methods(Class& cls) {
  static const CopySpec spec{&typeid(T), &detail::copy_construct<T>, Source};
  def_copy_methods_of(cls, spec);
}

// Whether `self` is an instance not yet initialised whose bound native type
// is `type` (Python subclasses included). A base class's constructor applied
// to an instance of a derived bound class (Base.__init__(Derived.__new__(
// Derived))) would build a base inside storage whose destructor expects the
// derived value; constructors refuse such an instance.
bool constructs_as(nb::handle self, const std::type_info& type);

// The `self` of a constructor of T: the storage of an instance that
// constructs_as T. Shown as the class; the runtime marks the instance ready
// once the constructor returns.
template <class T>
struct Unbuilt {
  T* storage = nullptr;
  nb::handle handle;

  // Builds the value from converted arguments, unless their conversions
  // built the instance through another call (still_unbuilt).
  template <class... Args>
  T& build(Args&&... args) const {
    if (!still_unbuilt(handle)) throw nb::next_overload();
    return *new (storage) T{std::forward<Args>(args)...};
  }
};

// __init__(args...) as the runtime's init<Args...>, built through
// Unbuilt<T>::build.
template <class... Args>
struct init : nb::def_visitor<init<Args...>> {
  template <class Class, class... Extra>
  static void execute(Class& cls, const Extra&... extra) {
    cls.def(
        "__init__",
        [](Unbuilt<typename Class::Type> self, Args... args) { self.build(std::forward<Args>(args)...); },
        extra...);
  }
};

namespace detail {
template <class T>
void value_construct(void* storage) {
  new (storage) T();
}
}  // namespace detail

// The `self` of a constructor shared by many classes: any object, checked
// by the body. Shown as `self`; the runtime treats the function as a
// constructor, as it does one over Unbuilt<T>.
struct AnySelf {
  nb::handle handle;
};

// __init__() on an instance that constructs_as `type`: `construct` builds
// the value in its storage.
void def_default_init(nb::handle cls, const std::type_info& type, void (*construct)(void* storage));

// __init__() with the value-initialised default, then the copy methods.
template <class T, class Class>
void def_copy_protocol(Class& cls) {
  def_default_init(cls, typeid(T), &detail::value_construct<T>);
  def_copy_methods<T>(cls);
}

}  // namespace quorlin

namespace nanobind::detail {

template <class T>
struct type_caster<quorlin::Unbuilt<T>> {
  using Value = quorlin::Unbuilt<T>;
  static constexpr auto Name = const_name<T>();
  template <typename T_> using Cast = Value;
  template <typename T_> static constexpr bool can_cast() { return true; }
  Value value;
  bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
    if (!quorlin::constructs_as(src, typeid(T))) return false;
    value.storage = inst_ptr<T>(src);
    value.handle = src;
    return true;
  }
  explicit operator Value() { return value; }
};

template <>
struct type_caster<quorlin::AnySelf> {
  using Value = quorlin::AnySelf;
  static constexpr auto Name = const_name<quorlin::AnySelf>();
  template <typename T_> using Cast = Value;
  template <typename T_> static constexpr bool can_cast() { return true; }
  Value value;
  bool from_python(handle src, uint8_t, cleanup_list*) noexcept {
    value.handle = src;
    return true;
  }
  explicit operator Value() { return value; }
};

}  // namespace nanobind::detail
