#include "bindings/quorlin/instance.h"

namespace quorlin {

void* checked_instance(nb::handle self, const std::type_info& type) {
  // Tested first: the runtime would also refuse, but with a warning.
  if (nb::inst_check(self) && !nb::inst_ready(self)) throw nb::cast_error();
  void* out = nullptr;
  if (!NB_CALL(nb_type_get)(NB_CTX, &type, self.ptr(), 0, nullptr, &out) || !out) {
    if (PyErr_Occurred()) throw nb::python_error();
    throw nb::cast_error();
  }
  return out;
}

}  // namespace quorlin
