#include "bindings/registrars.h"

namespace ostrel_py {

void register_array_classes(nb::module_) {}
void register_vector_classes(nb::module_) {}

}  // namespace ostrel_py
