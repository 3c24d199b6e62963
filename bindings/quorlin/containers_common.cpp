/*
 * Supplies the typed functions that the type-erased container code calls for numbers and strings,
 * and lets iterables convert implicitly to a container class. value_element<T> casts void pointers
 * back to T, and its ops gathers those functions into an ElementOps constant at compile time;
 * element_ops in the header picks the constant for a type. A value made by load lives in the
 * caller's raw buffer until the record's destroy, where there is one, ends it.
 */
#include "bindings/quorlin/containers_common.h"

#include <new>
#include <utility>

#include "bindings/quorlin/array_export.h"

namespace quorlin {
namespace {

// Asks only for an iterator and looks at no item, so a list of unsuitable elements passes too. A
// generator is its own iterator and loses nothing here.
bool is_iterable(PyTypeObject*, PyObject* src, nb::detail::cleanup_list*) noexcept {
  PyObject* it = PyObject_GetIter(src);
  if (!it) {
    // The answer is the return value alone; an exception left pending would surface in some later,
    // unrelated call.
    PyErr_Clear();
    return false;
  }
  Py_DECREF(it);
  return true;
}

// Numbers and strings convert as the runtime's casters convert arguments
// and results of these types.
template <class T>
struct value_element {
  using Caster = nb::detail::make_caster<T>;

  static bool load(PyObject* src, std::uint32_t flags, nb::detail::cleanup_list* cleanup, void* out) noexcept {
    static_assert(sizeof(T) <= value_storage_size && alignof(T) <= alignof(std::max_align_t));
    Caster caster;
    // On failure nothing has been constructed in out, so destroy must not follow.
    if (!caster.from_python(src, flags, cleanup)) return false;
    new (out) T(std::move(caster.value));
    return true;
  }
  static void destroy(void* value) noexcept { static_cast<T*>(value)->~T(); }
  static PyObject* to_python(const void* element) noexcept {
    return Caster::from_cpp(*static_cast<const T*>(element), nb::rv_policy::copy, nullptr).ptr();
  }
  static void assign(void* dst, const void* src) { *static_cast<T*>(dst) = *static_cast<const T*>(src); }
  static void move_assign(void* dst, void* src) { *static_cast<T*>(dst) = std::move(*static_cast<T*>(src)); }
  static void move_construct(void* dst, void* src) { new (dst) T(std::move(*static_cast<T*>(src))); }
  static bool equal(const void* a, const void* b) { return *static_cast<const T*>(a) == *static_cast<const T*>(b); }
  template <class U = T>
  using Array = nb::ndarray<nb::numpy, U, nb::ndim<1>, nb::c_contig>;

  static PyObject* export_array(void* data, std::size_t count, PyObject* owner, const void* container, bool copy,
                                nb::detail::cleanup_list* cleanup) {
    Array<> array = export_numbers<T>(static_cast<T*>(data), count, owner, container, copy);
    return nb::detail::make_caster<Array<>>::from_cpp(array, nb::rv_policy::automatic, cleanup).ptr();
  }

  static constexpr ElementOps ops(const char* typestr) {
    // Filled by position, so the order must match the fields of ElementOps. The null type marks a
    // value element, and owns_storage comes out true for std::string but false for float.
    ElementOps e{nullptr,      sizeof(T),       Caster::Name.text, &load,   nullptr, &to_python,
                 &assign,      &move_assign,    &move_construct,   &equal,  !std::is_trivially_copyable_v<T>,
                 nullptr,      0,               typestr,           nullptr, nullptr};
    if constexpr (!std::is_trivially_destructible_v<T>) e.destroy = &destroy;
    if constexpr (ExportedNumber<T>) {
      e.export_numbers = &export_array;
      e.array_name = nb::detail::make_caster<Array<>>::Name.text;
    }
    return e;
  }
};

}  // namespace

// The header's extern declarations give these constants external linkage; a namespace-scope const
// would otherwise be local to this file.
constinit const ElementOps float_element = value_element<float>::ops("<f4");
constinit const ElementOps int32_element = value_element<std::int32_t>::ops("<i4");
constinit const ElementOps uint32_element = value_element<std::uint32_t>::ops("<u4");
constinit const ElementOps int16_element = value_element<std::int16_t>::ops("<i2");
constinit const ElementOps uint16_element = value_element<std::uint16_t>::ops("<u2");
constinit const ElementOps int8_element = value_element<std::int8_t>::ops("|i1");
constinit const ElementOps uint8_element = value_element<std::uint8_t>::ops("|u1");
constinit const ElementOps string_element = value_element<std::string>::ops(nullptr);

void register_iterable_conversion(const std::type_info& target) {
  // The typed local makes the compiler check the signature that the cast to void* then hides.
  bool (*pred)(PyTypeObject*, PyObject*, nb::detail::cleanup_list*) noexcept = is_iterable;
  NB_CALL(implicitly_convertible)(NB_CTX, &target, reinterpret_cast<void*>(pred), true);
}

}  // namespace quorlin
