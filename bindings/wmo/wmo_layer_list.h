#pragma once
// The layer-list properties of the group bodies (texcoords, vertex_colors):
// a member of N vector slots of which `count` are filled. The getter gives a
// new list of live views of the filled slots; the setter takes a sequence of
// at most N items, converts every item first (implicit conversions on) and
// only then replaces all slots and the count. The group flags are not
// touched: keeping them coherent is the caller's task.
#include <nanobind/nanobind.h>

#include <algorithm>
#include <string>
#include <typeinfo>

#include "bindings/quorlin/members.h"
#include "bindings/quorlin/pins.h"

namespace ostrel_py {

namespace nb = nanobind;

template <class Slots>
void def_layer_list(nb::handle cls, const char* name, const char* doc, const std::type_info& owner,
                    void* (*address)(void*)) {
  using Layer = typename Slots::value_type;
  constexpr std::size_t capacity = Slots::capacity;
  const std::type_info* type = &owner;
  auto slots_of = [type, address](nb::handle self) -> Slots& {
    return *static_cast<Slots*>(address(quorlin::checked_instance(self, *type)));
  };
  nb::object getter = nb::cpp_function(
      [slots_of](nb::handle self) {
        Slots& slots = slots_of(self);
        nb::typed<nb::list, Layer> out;
        for (std::size_t i = 0; i < std::min<std::size_t>(slots.count, Slots::capacity); ++i)
          out.append(nb::cast(&slots.items[i], nb::rv_policy::reference_internal, self));
        return out;
      },
      nb::name(name), nb::is_method(), nb::is_getter(), doc);
  std::string refusal = std::string(name) + " takes a sequence of at most " + std::to_string(capacity) + " layers";
  nb::object setter = nb::cpp_function(
      [slots_of, refusal](nb::handle self, nb::typed<nb::sequence, Layer> value) {
        Slots& slots = slots_of(self);
        Py_ssize_t n = PySequence_Size(value.ptr());
        if (n < 0) throw nb::python_error();
        if (static_cast<std::size_t>(n) > Slots::capacity) throw nb::type_error(refusal.c_str());
        Slots fresh{};
        for (Py_ssize_t i = 0; i < n; ++i) {
          nb::object item = nb::steal(PySequence_GetItem(value.ptr(), i));
          if (!item.is_valid()) throw nb::python_error();
          if (!nb::try_cast<Layer>(item, fresh.items[static_cast<std::size_t>(i)], true)) {
            PyErr_Clear();
            throw nb::type_error(refusal.c_str());
          }
        }
        fresh.count = static_cast<std::size_t>(n);
        quorlin::ensure_unpinned(slots);
        slots = std::move(fresh);
      },
      nb::name(name), nb::is_method(), doc);
  quorlin::install_property(cls, name, getter, setter, doc);
}

}  // namespace ostrel_py
