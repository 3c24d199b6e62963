// The methods of every Array class, written once over ArrayOps.
#include "bindings/quorlin/array.h"

#include <string>

#include "bindings/quorlin/array_export.h"
#include "bindings/quorlin/container_methods.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"

namespace quorlin {
namespace {

using namespace containers;

// The capture is the ArrayOps address that bind_array hands to def_method, which lets one function
// body serve many array classes.
NB_INLINE const ArrayOps& ops_of(void* capture) { return class_of<ArrayOps>(capture); }

const std::type_info& array_type(const ArrayOps& ops) { return *ops.array.type; }

// Elements lie back to back, so the offset is index times element size. Nothing is checked here:
// callers bound the index first, by normalize_index or by comparing with ops.length.
NB_INLINE void* element_at(const ArrayOps& ops, void* a, std::size_t i) {
  return static_cast<char*>(ops.data(a)) + i * ops.element->size;
}

constexpr const char* length_error = "expected a sequence of the array's fixed length";

// Returning no_match instead of throwing leaves the call to the next __init__ overload.
PyObject* init_default(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const ArrayOps& ops = ops_of(capture);
  void* self = constructor_self(args[0], array_type(ops), flags, cleanup);
  if (!self) return no_match;
  ops.init(self);
  return none();
}

PyObject* init_copy(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const ArrayOps& ops = ops_of(capture);
  void* self = constructor_self(args[0], array_type(ops), flags, cleanup);
  if (!self) return no_match;
  // The source must load as this same array class; other arguments fall through to the iterable
  // constructor.
  const void* src = class_arg(args[1], array_type(ops), flags, cleanup);
  if (!src) return no_match;
  ops.copy(self, src);
  return none();
}

// At most N + 1 items are drawn: the one past the length fails before it
// converts.
PyObject* init_iterable(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const ArrayOps& ops = ops_of(capture);
  void* self = constructor_self(args[0], array_type(ops), flags, cleanup);
  if (!self) return no_match;
  if (!nb::detail::iterable_check(args[1])) return no_match;
  const ElementOps& element = *ops.element;
  // Items are collected in a temporary array of length * size bytes, 12 for three 4-byte elements.
  // If an item fails to convert or the count is wrong, the exception leaves self unconstructed and
  // the temporary cleans up after itself.
  LocalValue items(ops.length * element.size, ops.init, ops.array.destruct);
  std::size_t count = 0;
  for_each_item(args[1], [&](nb::handle item) {
    if (count == ops.length) throw nb::value_error(length_error);
    with_item(element, item, [&](const void* x) { element.assign(element_at(ops, items.get(), count), x); });
    ++count;
  });
  // Catches input that is too short. For length 3, two items end the loop with count 2 and fail
  // here, while a fourth item has already failed inside the loop at count 3.
  if (count != ops.length) throw nb::value_error(length_error);
  // Drawing items runs the iterable's own Python code, which may have touched self since the check
  // at the top, so its state is tested again right before the copy constructs into it.
  if (!still_unbuilt(args[0])) return no_match;
  ops.copy(self, items.get());
  return none();
}

// Self is checked for its type only; the length belongs to the class and is not read from the
// instance.
PyObject* len(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const ArrayOps& ops = ops_of(capture);
  if (!method_self(args[0], array_type(ops))) return no_match;
  return PyLong_FromSize_t(ops.length);
}

PyObject* nonempty(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  if (!method_self(args[0], array_type(ops_of(capture)))) return no_match;
  return PyBool_FromLong(true);
}

PyObject* iterator_self(void*, PyObject** args, std::uint32_t, cleanup_list*) { return Py_NewRef(args[0]); }

PyObject* iterator_next(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const ArrayOps& ops = ops_of(capture);
  auto* it = static_cast<IndexIterator*>(typed_self(args[0], *ops.iterator.type, flags, cleanup));
  if (!it) return no_match;
  void* a = checked_instance(it->container, array_type(ops));
  // The index advances only when an element is returned. For length 3 it yields 0, 1 and 2, then
  // stays at 3, so further calls keep raising StopIteration.
  if (it->index >= ops.length) throw nb::stop_iteration();
  return element_result(*ops.element, element_at(ops, a, it->index++), cleanup, nullptr);
}

PyObject* iter(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  // The iterator owns a reference to the array, so iterating over a temporary keeps its storage
  // alive. The array's type is not checked here but on each __next__.
  IndexIterator it{nb::borrow(args[0]), 0};
  PyObject* out =
      NB_CALL(nb_type_put)(NB_CTX, ops_of(capture).iterator.type, nullptr, &it, nb::rv_policy::move, nullptr, nullptr);
  // A null result can come with or without a Python error set; this raises the pending one or else
  // a cast error.
  if (!out) nb::detail::raise_python_or_cast_error();
  return out;
}

PyObject* getitem(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const ArrayOps& ops = ops_of(capture);
  std::int64_t index;
  if (!load_index(args[1], flags, cleanup, index)) return no_match;
  void* a = method_self(args[0], array_type(ops));
  if (!a) return no_match;
  // An index outside the array raises here, before an element address is formed.
  std::size_t i = normalize_index(index, ops.length, "array index out of range");
  return element_result(*ops.element, element_at(ops, a, i), cleanup, nullptr);
}

PyObject* setitem(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const ArrayOps& ops = ops_of(capture);
  const ElementOps& element = *ops.element;
  std::int64_t index;
  if (!load_index(args[1], flags, cleanup, index)) return no_match;
  ElementArg value;
  // Class elements refuse None, which nanobind's class caster would otherwise load as a null
  // pointer that assign would then read. Number elements have no element.type and need no such
  // flag.
  std::uint32_t value_flags = arg_flags(flags) | (element.type ? nb::detail::cast_flags::none_disallowed : 0u);
  if (!value.load(element, args[2], value_flags, cleanup)) return no_match;
  // Self is fetched only after index and value have both converted, so an argument that does not
  // fit leaves the array unchanged.
  void* a = method_self(args[0], array_type(ops));
  if (!a) return no_match;
  element.assign(element_at(ops, a, normalize_index(index, ops.length, "array index out of range")), value.get());
  return none();
}

PyObject* array(void* capture, PyObject** args, std::uint32_t, cleanup_list* cleanup) {
  const ArrayOps& ops = ops_of(capture);
  void* a = checked_instance(args[0], array_type(ops));
  // args[2] is the copy argument, following the dtype, copy order declared in bind_array. The
  // array object itself is passed along with the pointer to its storage.
  return ops.element->export_numbers(ops.data(a), ops.length, args[0], nullptr, wants_copy(args[2]), cleanup);
}

PyObject* array_interface(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const ArrayOps& ops = ops_of(capture);
  const ElementOps& element = *ops.element;
  void* a = checked_instance(args[0], array_type(ops));
  // The dict describes the array's live storage by address, length, element size and fields.
  // release() gives the new reference to the caller; without it the dict would be dropped on
  // return.
  return array_interface_dict(ops.length, element.size, {element.fields, element.field_count}, ops.data(a))
      .release()
      .ptr();
}

// ---- arrays of numbers

// Their elements cross as Python values, so indexing, iteration and
// construction take typed versions.
template <class T>
struct value_methods {
  // Numbers are returned by value, so a Python number already handed out does not change when the
  // array is written later.
  NB_INLINE static PyObject* out(const T& value) {
    return nb::detail::make_caster<T>::from_cpp(value, nb::rv_policy::copy, nullptr).ptr();
  }

  static PyObject* getitem(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
    const ArrayOps& ops = ops_of(capture);
    std::int64_t index;
    if (!load_index(args[1], flags, cleanup, index)) return no_match;
    void* a = method_self(args[0], array_type(ops));
    if (!a) return no_match;
    // Indexing through T replaces the stride computation of element_at, so T must be the array's
    // real element type: index 2 of a uint16 array reads at byte offset 4. typed_methods keeps
    // that pairing.
    return out(static_cast<const T*>(ops.data(a))[normalize_index(index, ops.length, "array index out of range")]);
  }

  static PyObject* next(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
    const ArrayOps& ops = ops_of(capture);
    auto* it = static_cast<IndexIterator*>(typed_self(args[0], *ops.iterator.type, flags, cleanup));
    if (!it) return no_match;
    void* a = checked_instance(it->container, array_type(ops));
    if (it->index >= ops.length) throw nb::stop_iteration();
    return out(static_cast<const T*>(ops.data(a))[it->index++]);
  }
};

// The pair is chosen once, when the class is bound, so calls do not test the element type again.
struct ValueMethods {
  Impl getitem, next;
};

template <class T>
constexpr ValueMethods value_methods_of{&value_methods<T>::getitem, &value_methods<T>::next};

// The typed methods of an array of numbers; null for class elements.
const ValueMethods* typed_methods(const ElementOps& element) {
  // Elements are matched by the address of their shared ElementOps, not by content. A number type
  // not listed here still works, through the generic methods.
  if (&element == &float_element) return &value_methods_of<float>;
  if (&element == &int32_element) return &value_methods_of<std::int32_t>;
  if (&element == &uint32_element) return &value_methods_of<std::uint32_t>;
  if (&element == &int16_element) return &value_methods_of<std::int16_t>;
  if (&element == &uint16_element) return &value_methods_of<std::uint16_t>;
  if (&element == &int8_element) return &value_methods_of<std::int8_t>;
  if (&element == &uint8_element) return &value_methods_of<std::uint8_t>;
  return nullptr;
}

}  // namespace

// Each method gets the address of ops and reads it again on every call, so ops must outlive the
// class.
nb::object bind_array(nb::handle scope, const char* name, const ArrayOps& ops) {
  nb::object cls = new_class(scope, require_name(name), ops.array);
  const ElementOps& element = *ops.element;
  // In the patterns below, $ stands for the element, {#} for the array class and {&} for its
  // iterator class.
  const Placeholders p{&element, ops.array.type, ops.iterator.type};
  const ValueMethods* typed = typed_methods(element);

  def_method(cls, "__init__", init_default, &ops, "({#}) -> None", p, "Default constructor");
  def_method(cls, "__init__", init_copy, &ops, "({#}, {#}) -> None", p, "Copy constructor");
  def_method(cls, "__len__", len, &ops, "({object}) -> int", p);
  def_method(cls, "__bool__", nonempty, &ops, "({object}) -> bool", p);

  // iter() creates its result through nanobind's type registry, so the iterator class has to be
  // registered before an array can be iterated.
  nb::object iterator = new_class(cls, "Iterator", ops.iterator);
  def_method(iterator, "__iter__", iterator_self, &ops, "({object}) -> object", p);
  def_method(iterator, "__next__", typed ? typed->next : iterator_next, &ops, "({&}) -> $", p);
  def_method(cls, "__iter__", iter, &ops, "({object}) -> collections.abc.Iterator[$]", p);
  def_method(cls, "__getitem__", typed ? typed->getitem : getitem, &ops, "({object}, {int}) -> $", p);
  // Assignment has no typed variant: ElementArg loads numbers and class elements alike.
  def_method(cls, "__setitem__", setitem, &ops, "({object}, {int}, {$}) -> None", p);
  // Registered after the copy constructor because an array is itself iterable; tried first, this
  // overload would copy a same-class array item by item.
  def_method(cls, "__init__", init_iterable, &ops, "({#}, {collections.abc.Iterable[$]}) -> None", p,
             "Construct from a length-N iterable", {{"iterable"}});
  register_iterable_conversion(*ops.array.type);

  // Numbers are exported through __array__, and class elements with a field list through
  // __array_interface__. Elements with neither get no NumPy hook.
  if (element.export_numbers) {
    std::string pattern = std::string("({object}, {object}, {object}) -> ") + element.array_name;
    def_method(cls, "__array__", array, &ops, pattern.c_str(), p, nullptr,
               {{"dtype", nb::none()}, {"copy", nb::none()}});
  } else if (element.fields) {
    def_getter(cls, "__array_interface__", array_interface, &ops, "({object}) -> dict", p);
  }
  return cls;
}

}  // namespace quorlin
