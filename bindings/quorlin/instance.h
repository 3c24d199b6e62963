#pragma once
// The C++ value behind a bound `self`, resolved without the warning the
// runtime prints when it meets an instance that was never constructed
// (`Cls.__new__(Cls)`): accessors take `nb::handle self` and call these.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace quorlin {

namespace nb = nanobind;

// The value behind `self`, a ready instance of `type` (or of a subclass);
// the runtime's cast error otherwise. Never reads an unconstructed instance.
void* checked_instance(nb::handle self, const std::type_info& type);
template <class T>
T& checked_cast(nb::handle self) {
  return *static_cast<T*>(checked_instance(self, typeid(T)));
}

// The `self` of a method of T: another object lets the next overload try
// (the runtime's TypeError when none takes the call); an instance never
// constructed is the runtime's cast error, without the warning the runtime
// would print when converting it.
template <class T>
T& method_self(nb::handle self) {
  if (!nb::isinstance<T>(self)) throw nb::next_overload();
  return checked_cast<T>(self);
}

// Whether the `self` of a constructor is still unbuilt once its arguments
// have converted. A constructor whose conversions run Python code builds
// its value (or moves it in) only then: that code may have built the object
// through another call, whose value stays, and this one is refused as for
// an object built before.
inline bool still_unbuilt(nb::handle self) { return !nb::inst_ready(self); }

// A value that a constructor builds apart before it moves or copies it into
// its object: `construct` builds it in storage of its own (aligned as any
// value the bound classes hold), `destroy` (null when trivial) ends it on
// scope exit.
class LocalValue {
 public:
  LocalValue(std::size_t size, void (*construct)(void*), void (*destroy)(void*))
      : storage_(new std::max_align_t[(size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]),
        destroy_(destroy) {
    construct(storage_.get());
  }
  LocalValue(const LocalValue&) = delete;
  LocalValue& operator=(const LocalValue&) = delete;
  ~LocalValue() {
    if (destroy_) destroy_(storage_.get());
  }
  void* get() { return storage_.get(); }

 private:
  std::unique_ptr<std::max_align_t[]> storage_;
  void (*destroy_)(void*);
};

namespace detail {
template <class F, class R, class C, class Self, class... Rest>
auto on_self(F f, R (C::*)(Self, Rest...) const) {
  return [f](nb::handle self, Rest... rest) -> R {
    return f(method_self<std::remove_cvref_t<Self>>(self), std::forward<Rest>(rest)...);
  };
}
}  // namespace detail

// A method or accessor written over the value (`[](const T& v) {...}`,
// `[](T& v, X x) {...}`) made to take the handle and resolve it with
// method_self; the rendered signature is unchanged.
template <class F>
auto on_self(F f) {
  return detail::on_self(std::move(f), &F::operator());
}

}  // namespace quorlin
