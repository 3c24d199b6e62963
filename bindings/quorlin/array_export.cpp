#include "bindings/quorlin/array_export.h"

#include <string>

namespace quorlin {

nb::dict array_interface_dict(std::size_t count, std::size_t record_size, std::span<const FieldLayout> fields,
                              const void* data) {
  nb::list descr;
  for (const auto& f : fields) descr.append(nb::make_tuple(nb::str(f.name), nb::str(f.typestr)));
  nb::dict d;
  d["shape"] = nb::make_tuple(count);
  d["typestr"] = nb::str(("|V" + std::to_string(record_size)).c_str());
  d["descr"] = descr;
  d["data"] = nb::make_tuple(nb::int_(reinterpret_cast<std::uintptr_t>(data)), false);
  d["version"] = 3;
  return d;
}

bool wants_copy(nb::handle copy) { return copy.is_valid() && !copy.is_none() && PyObject_IsTrue(copy.ptr()) == 1; }

}  // namespace quorlin
