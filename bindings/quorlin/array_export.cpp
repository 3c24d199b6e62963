#include "bindings/quorlin/array_export.h"

#include <string>

namespace quorlin {
namespace {

struct PinnedBuffer {
  PyObject_HEAD
  void* data;
  Py_ssize_t bytes;
  PyObject* owner;
  const void* container;
};

int pinned_buffer_get(PyObject* self, Py_buffer* view, int flags) {
  auto* p = reinterpret_cast<PinnedBuffer*>(self);
  return PyBuffer_FillInfo(view, self, p->data, p->bytes, 0, flags);
}

void pinned_buffer_dealloc(PyObject* self) {
  auto* p = reinterpret_cast<PinnedBuffer*>(self);
  unpin(p->container);
  Py_XDECREF(p->owner);
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// Created on first use and kept for the process: it is not reachable by name.
PyTypeObject* pinned_buffer_type() {
  static PyTypeObject* type = [] {
    static PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(pinned_buffer_dealloc)},
                                  {Py_bf_getbuffer, reinterpret_cast<void*>(pinned_buffer_get)},
                                  {0, nullptr}};
    static PyType_Spec spec = {"ostrel.PinnedBuffer", static_cast<int>(sizeof(PinnedBuffer)), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    PyObject* t = PyType_FromSpec(&spec);
    if (!t) throw nb::python_error();
    return reinterpret_cast<PyTypeObject*>(t);
  }();
  return type;
}

}  // namespace

nb::object pinned_buffer(void* data, std::size_t bytes, nb::handle owner, const void* container) {
  // An empty vector may have no storage; NumPy wants an address all the same.
  static unsigned char no_storage;
  PyTypeObject* type = pinned_buffer_type();
  PyObject* obj = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc))(type, 0);
  if (!obj) throw nb::python_error();
  auto* p = reinterpret_cast<PinnedBuffer*>(obj);
  p->data = data ? data : &no_storage;
  p->bytes = static_cast<Py_ssize_t>(bytes);
  p->owner = owner.inc_ref().ptr();
  p->container = container;
  pin(container);
  return nb::steal(obj);
}

nb::dict array_interface_dict(std::size_t count, std::size_t record_size, std::span<const FieldLayout> fields,
                              const void* data, nb::handle pinning) {
  nb::list descr;
  for (const auto& f : fields) descr.append(nb::make_tuple(nb::str(f.name), nb::str(f.typestr)));
  nb::dict d;
  d["shape"] = nb::make_tuple(count);
  d["typestr"] = nb::str(("|V" + std::to_string(record_size)).c_str());
  d["descr"] = descr;
  if (pinning.is_valid())
    d["data"] = pinning;
  else
    d["data"] = nb::make_tuple(nb::int_(reinterpret_cast<std::uintptr_t>(data)), false);
  d["version"] = 3;
  return d;
}

bool wants_copy(nb::handle copy) { return copy.is_valid() && !copy.is_none() && PyObject_IsTrue(copy.ptr()) == 1; }

}  // namespace quorlin
