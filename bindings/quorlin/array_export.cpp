/*
 * Hands container storage to NumPy without copying it, as a buffer object, an array-interface dict
 * or an array-struct capsule. The buffer object and the capsule each take a reference to the owner
 * and pin the container, and undo both when Python frees them. The dict pins nothing itself, so a
 * caller that needs a pin passes a pinned buffer as its data. Finished dtypes stay in two
 * process-wide caches.
 */
#include "bindings/quorlin/array_export.h"

#include <map>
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

// PyBuffer_FillInfo stores a new reference to `self` in the view, so an open view keeps the pin
// and the owner in place. The 0 marks the memory as writable.
int pinned_buffer_get(PyObject* self, Py_buffer* view, int flags) {
  auto* p = reinterpret_cast<PinnedBuffer*>(self);
  return PyBuffer_FillInfo(view, self, p->data, p->bytes, 0, flags);
}

void pinned_buffer_dealloc(PyObject* self) {
  auto* p = reinterpret_cast<PinnedBuffer*>(self);
  // Unpin while the owner is still held: dropping the owner may free the container that the pin
  // names.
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
  // A buffer object brings its own address and lifetime. The tuple is a bare address, with False
  // for not read-only, so something else must keep the storage alive.
  if (pinning.is_valid())
    d["data"] = pinning;
  else
    d["data"] = nb::make_tuple(nb::int_(reinterpret_cast<std::uintptr_t>(data)), false);
  d["version"] = 3;
  return d;
}

bool wants_copy(nb::handle copy) { return copy.is_valid() && !copy.is_none() && PyObject_IsTrue(copy.ptr()) == 1; }

namespace {

// NumPy's PyArrayInterface, the layout its array-struct protocol reads.
struct ArrayStruct {
  int two;
  int nd;
  char typekind;
  int itemsize;
  int flags;
  Py_intptr_t* shape;
  Py_intptr_t* strides;
  void* data;
  PyObject* descr;
};
// A packed 1-D array is both C- and Fortran-contiguous, hence the two low bits together; has_descr
// tells NumPy to read `descr`.
constexpr int contiguous = 0x1 | 0x2, not_swapped = 0x200, writeable = 0x400, has_descr = 0x800;

// `header.shape` points at `shape` in the same object, so an export must stay at its heap address,
// uncopied.
struct StructExport {
  ArrayStruct header;
  Py_intptr_t shape[1];
  PyObject* owner;
  const void* container;
};

void release_struct_export(PyObject* capsule) {
  auto* e = static_cast<StructExport*>(PyCapsule_GetPointer(capsule, nullptr));
  if (!e) {
    PyErr_Clear();
    return;
  }
  unpin(e->container);
  Py_XDECREF(e->owner);
  Py_XDECREF(e->header.descr);
  delete e;
}

// A Python error from the import, the lookup or the dtype call itself comes out as AttributeError.
nb::object numpy_dtype(nb::handle spec) {
  try {
    return nb::module_::import_("numpy").attr("dtype")(spec);
  } catch (const nb::python_error&) {
    throw nb::attribute_error("__array_struct__ needs NumPy");
  }
}

}  // namespace

nb::object array_struct(void* data, std::size_t count, std::size_t item_size, char kind, nb::handle dtype,
                        nb::handle owner, const void* container) {
  static unsigned char no_storage;
  auto* e = new StructExport{};
  e->shape[0] = static_cast<Py_intptr_t>(count);
  e->header = ArrayStruct{2,
                          1,
                          kind,
                          static_cast<int>(item_size),
                          contiguous | not_swapped | writeable | has_descr,
                          e->shape,
                          nullptr,
                          data ? data : &no_storage,
                          dtype.inc_ref().ptr()};
  e->owner = owner.inc_ref().ptr();
  e->container = container;
  pin(container);
  PyObject* capsule = PyCapsule_New(e, nullptr, release_struct_export);
  // With no capsule there is no destructor to run, so the pin, both references and the struct are
  // given back here.
  if (!capsule) {
    unpin(container);
    Py_DECREF(e->owner);
    Py_DECREF(e->header.descr);
    delete e;
    throw nb::python_error();
  }
  return nb::steal(capsule);
}

// The key is the address of the field table, not its contents, so a table must outlive the cache
// entry and stay unchanged. The result is borrowed from the cache. A failed build throws before
// anything is stored, so the next call tries again.
nb::handle record_dtype(std::span<const FieldLayout> fields) {
  // Made once per record type (its field table) and kept for the process,
  // like the classes.
  static std::map<const void*, PyObject*> made;
  if (auto it = made.find(fields.data()); it != made.end()) return it->second;
  nb::list descr;
  for (const auto& f : fields) descr.append(nb::make_tuple(nb::str(f.name), nb::str(f.typestr)));
  PyObject* dtype = numpy_dtype(descr).release().ptr();
  made.emplace(fields.data(), dtype);
  return dtype;
}

// Keyed by the text, which the map copies: two separate "<f8" strings share one entry, and
// `typestr` need not outlive the call. The result is borrowed.
nb::handle number_dtype(const char* typestr) {
  static std::map<std::string, PyObject*> made;
  if (auto it = made.find(typestr); it != made.end()) return it->second;
  PyObject* dtype = numpy_dtype(nb::str(typestr)).release().ptr();
  made.emplace(typestr, dtype);
  return dtype;
}

}  // namespace quorlin
