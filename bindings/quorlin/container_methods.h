#pragma once
// The machinery under the generic container classes (vector.cpp, array.cpp).
//
// Their methods are plain functions over type-erased storage with the
// binding runtime's trampoline signature; each is bound through a function
// record filled at registration time, whose signature text names the
// element, the container and its iterator as placeholders that the runtime
// resolves when it renders the signature (after every class exists). So
// each method is compiled once for all container classes, and a class costs
// no more than the records of its methods.
//
// Argument conversions follow what the runtime's own casters do for the
// corresponding typed parameter, flags included, so overload resolution,
// implicit conversions and error messages stay those of typed bindings.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <typeinfo>

#include "bindings/quorlin/containers_common.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/pins.h"

namespace quorlin::containers {

namespace nb = nanobind;
using nb::detail::cleanup_list;

// A method body: the runtime's trampoline. `capture` points at the record's
// capture words, whose first holds the class's registration record.
using Impl = PyObject* (*)(void* capture, PyObject** args, std::uint32_t call_flags, cleanup_list* cleanup);

template <class Class>
const Class& class_of(void* capture) {
  return *static_cast<const Class*>(static_cast<void**>(capture)[0]);
}

// Returned by a body whose arguments do not fit this overload.
inline PyObject* const no_match = NB_NEXT_OVERLOAD;

inline PyObject* none() { return Py_NewRef(Py_None); }

// The class of `record` in `scope`, as nb::class_ makes it.
nb::object new_class(nb::handle scope, const char* name, const TypeRecord& record);

// Signature placeholders of a descriptor pattern: '$' the element (its
// class, or "int", "float", "str"), '#' the container class, '&' its
// iterator class. The rest is the runtime's descriptor syntax, e.g.
// "({object}, {int}, {$}) -> None".
struct Placeholders {
  const ElementOps* element;
  const std::type_info* container;
  const std::type_info* iterator;
};

// A named parameter: its name and, optionally, a default value (None
// defaults also accept None, as nb::arg(...) = nb::none() does).
struct Arg {
  const char* name;
  nb::handle value = {};
};

// Adds an overload of method `name` to `cls` (as cls.def would); `capture`
// is the class's registration record. `signature` replaces the rendered
// signature (nb::sig).
void def_method(nb::handle cls, const char* name, Impl impl, const void* capture, const char* pattern,
                const Placeholders& placeholders, const char* doc = nullptr, std::initializer_list<Arg> args = {},
                const char* signature = nullptr);

// Installs the read-only property `name` (as cls.def_prop_ro with nb::name).
void def_getter(nb::handle cls, const char* name, Impl impl, const void* capture, const char* pattern,
                const Placeholders& placeholders);

// The cast flags of an argument after `self`, and of `self` itself, from
// the call-wide flags (as the runtime combines them for typed parameters).
NB_INLINE std::uint32_t arg_flags(std::uint32_t call_flags) {
  return call_flags & ~(nb::detail::cast_flags::construct | nb::detail::cast_flags::trusted);
}
NB_INLINE std::uint32_t self_flags(std::uint32_t call_flags) { return call_flags & ~nb::detail::cast_flags::convert; }

// The storage behind `self` of a constructor (not yet constructed), or null
// when `self` is not an instance of `type`, or one built already (by another
// call, meanwhile): that is refused as the runtime refuses it, without the
// warning it would print.
NB_INLINE void* constructor_self(PyObject* self, const std::type_info& type, std::uint32_t call_flags,
                              cleanup_list* cleanup) {
  if (nb::inst_check(self) && !still_unbuilt(self)) return nullptr;
  std::uint32_t flags = self_flags(call_flags);
  if (flags & nb::detail::cast_flags::trusted) return NB_CALL(nb_inst_ptr)(self);
  void* out = nullptr;
  return NB_CALL(nb_type_get)(NB_CTX, &type, self, flags, cleanup, &out) ? out : nullptr;
}

// The value behind a typed `self` parameter (an iterator's), or null.
NB_INLINE void* typed_self(PyObject* self, const std::type_info& type, std::uint32_t call_flags, cleanup_list* cleanup) {
  void* out = nullptr;
  return NB_CALL(nb_type_get)(NB_CTX, &type, self, self_flags(call_flags), cleanup, &out) ? out : nullptr;
}

// The value behind `self` of a method written over its value (on_self):
// null when `self` is of another class (the next overload is tried), the
// runtime's cast error when it was never constructed.
NB_INLINE void* method_self(PyObject* self, const std::type_info& type) {
  if (!NB_CALL(nb_type_isinstance)(NB_CTX, self, &type)) return nullptr;
  return checked_instance(self, type);
}

// A bound-class argument taken by reference (const T&), or null.
NB_INLINE const void* class_arg(PyObject* src, const std::type_info& type, std::uint32_t call_flags,
                             cleanup_list* cleanup) {
  void* out = nullptr;
  std::uint32_t flags = arg_flags(call_flags) | nb::detail::cast_flags::none_disallowed;
  return NB_CALL(nb_type_get)(NB_CTX, &type, src, flags, cleanup, &out) ? out : nullptr;
}

NB_INLINE bool load_index(PyObject* src, std::uint32_t call_flags, cleanup_list* cleanup, std::int64_t& out) {
  nb::detail::make_caster<std::int64_t> caster;
  if (!caster.from_python(src, arg_flags(call_flags), cleanup)) return false;
  out = caster.value;
  return true;
}

NB_INLINE bool load_count(PyObject* src, std::uint32_t call_flags, cleanup_list* cleanup, std::uint64_t& out) {
  nb::detail::make_caster<std::uint64_t> caster;
  if (!caster.from_python(src, arg_flags(call_flags), cleanup)) return false;
  out = caster.value;
  return true;
}

// One element argument (const T&): a bound instance (or a temporary of an
// implicit conversion, held by the cleanup list), or a number or string
// held here.
class ElementArg {
 public:
  ElementArg() = default;
  ElementArg(const ElementArg&) = delete;
  ElementArg& operator=(const ElementArg&) = delete;
  NB_INLINE ~ElementArg() {
    if (destroy_) destroy_(storage_);
  }
  NB_INLINE bool load(const ElementOps& element, PyObject* src, std::uint32_t flags, cleanup_list* cleanup) {
    if (element.type) {
      void* out = nullptr;
      if (!NB_CALL(nb_type_get)(NB_CTX, element.type, src, flags, cleanup, &out) || !out) return false;
      ptr_ = out;
      return true;
    }
    if (!element.load(src, flags, cleanup, storage_)) return false;
    ptr_ = storage_;
    destroy_ = element.destroy;
    return true;
  }
  const void* get() const { return ptr_; }

 private:
  const void* ptr_ = nullptr;
  void (*destroy_)(void*) noexcept = nullptr;
  alignas(std::max_align_t) unsigned char storage_[value_storage_size];
};

// Converts an item of an iterable to the element type as nb::try_cast with
// implicit conversions would, and hands it to `use` (valid only during the
// call); a failure is the runtime's conversion error, "std::bad_cast".
template <class F>
void with_item(const ElementOps& element, nb::handle item, F&& use) {
  cleanup_list cleanup(nullptr, NB_CTX);
  struct Release {
    cleanup_list& list;
    ~Release() {
      if (list.used()) list.release();
    }
  } release{cleanup};
  ElementArg arg;
  if (!arg.load(element, item.ptr(), nb::detail::cast_flags::convert | nb::detail::cast_flags::manual, &cleanup)) {
    if (PyErr_Occurred()) throw nb::python_error();
    throw std::bad_cast();
  }
  use(arg.get());
}

// An element as a method result: a new Python value for numbers and
// strings; for class elements a live reference (reference_internal, kept
// alive by the call's self), which pins `container` while it lives unless
// `container` is null. Null when the element does not convert.
NB_INLINE PyObject* element_result(const ElementOps& element, void* value, cleanup_list* cleanup,
                                const void* container) {
  if (!element.type) return element.to_python(value);
  PyObject* result =
      NB_CALL(nb_type_put)(NB_CTX, element.type, nullptr, value, nb::rv_policy::reference_internal, cleanup, nullptr);
  if (result && container && result != Py_None) {
    nb::object guard = nb::steal(result);
    pin_while_alive(guard, container);
    return guard.release().ptr();
  }
  return result;
}

// The element's registered class, or null while it has none.
PyObject* element_class(const ElementOps& element);

}  // namespace quorlin::containers
