#include "bindings/quorlin/containers_common.h"

namespace quorlin {
namespace {

bool is_iterable(PyTypeObject*, PyObject* src, nb::detail::cleanup_list*) noexcept {
  PyObject* it = PyObject_GetIter(src);
  if (!it) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(it);
  return true;
}

}  // namespace

void register_iterable_conversion(const std::type_info& target) {
  bool (*pred)(PyTypeObject*, PyObject*, nb::detail::cleanup_list*) noexcept = is_iterable;
  NB_CALL(implicitly_convertible)(NB_CTX, &target, reinterpret_cast<void*>(pred), true);
}

std::size_t normalize_index(std::int64_t index, std::size_t size, const char* message) {
  auto n = static_cast<std::int64_t>(size);
  if (index < 0) index += n;
  if (index < 0 || index >= n) throw nb::index_error(message);
  return static_cast<std::size_t>(index);
}

}  // namespace quorlin
