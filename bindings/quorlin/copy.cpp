#include "bindings/quorlin/copy.h"

namespace quorlin::detail {

void copy_python_state(nb::handle self, nb::handle result, nb::handle memo) {
  bool deep = memo.is_valid();
  nb::object deepcopy;
  if (deep) deepcopy = nb::module_::import_("copy").attr("deepcopy");

  if (nb::hasattr(self, "__dict__")) {
    nb::object d = self.attr("__dict__");
    if (deep) d = deepcopy(d, memo);
    result.attr("__dict__").attr("update")(d);
  }

  nb::object cls = nb::borrow(self.type());
  nb::object names = nb::module_::import_("copyreg").attr("_slotnames")(cls);
  for (nb::handle name : names) {
    if (!nb::hasattr(self, name)) continue;
    nb::object value = self.attr(name);
    if (deep) value = deepcopy(value, memo);
    nb::setattr(result, name, value);
  }
}

}  // namespace quorlin::detail
