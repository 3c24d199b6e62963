// The methods of every Vector class, written once over VectorOps.
#include "bindings/quorlin/vector.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/quorlin/array_export.h"
#include "bindings/quorlin/container_methods.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/pins.h"

namespace quorlin {
namespace {

using namespace containers;

// What the methods of one Vector class capture.
struct VectorClass {
  // Borrowed; bind_vector_extras is handed the table by reference, and vector_ops_of keeps it as a
  // static constant.
  const VectorOps* ops;
  // The bound Python class, held without a reference of its own. getitem_slice allocates its
  // results from it, so a slice of a subclass instance is an instance of this class.
  PyObject* type;
};

// The capture pointer is the VectorClass that bind_vector_extras passed to def_method, so one
// compiled function serves many vector types.
NB_INLINE const VectorOps& ops_of(void* capture) { return *class_of<VectorClass>(capture).ops; }

const std::type_info& vector_type(const VectorOps& ops) { return *ops.vector.type; }

// Computes the address from the element size, since the type is unknown here: with 12-byte
// elements, element 2 sits 24 bytes in. There is no bounds check, and the pointer is stale once
// the storage moves, so callers ask again after growing.
NB_INLINE void* element_at(const VectorOps& ops, void* v, std::size_t i) {
  return static_cast<char*>(ops.data(v)) + i * ops.element->size;
}
// The const_cast is only there because ops.data takes a mutable pointer; the result goes back to
// the caller as const.
const void* element_at(const VectorOps& ops, const void* v, std::size_t i) {
  return element_at(ops, const_cast<void*>(v), i);
}

// Growth to `count` elements would reallocate.
void check_growth(const VectorOps& ops, void* v, std::size_t count) {
  // Growth within the capacity leaves the existing elements where they are, so it is allowed while
  // references to them are held. That is what lets a script reserve first and then append with
  // live references around.
  if (count > ops.capacity(v)) ensure_container_unpinned(v);
}

// Room for `extra` more elements, grown as std::vector grows on insertion:
// to the size plus the larger of the size and `extra`.
void grow_for(const VectorOps& ops, void* v, std::size_t extra, const char* what) {
  // For size 4 and capacity 4, one more element reserves 4 + 4 = 8 and ten more reserve 4 + 10 =
  // 14. From empty, one element reserves 1.
  std::size_t size = ops.size(v), max = ops.max_size(v);
  // The subtraction cannot wrap, as a vector's capacity is at least its size.
  if (extra <= ops.capacity(v) - size) return;
  // Tested by subtraction because size + extra could overflow. `what` becomes the text of the
  // exception.
  if (max - size < extra) throw std::length_error(what);
  std::size_t len = size + std::max(size, extra);
  // A sum that wrapped around shows up as len < size; that case and a length beyond the maximum
  // both settle for max. The resize that callers do next then stays within capacity and does not
  // reallocate.
  ops.reserve(v, len < size || len > max ? max : len);
}

// A vector made by the generic code, destroyed on scope exit.
class LocalVector {
 public:
  // Runs the typed constructor on raw bytes. `ops` is kept by reference and has to outlive this
  // object, because the destructor goes through it.
  explicit LocalVector(const VectorOps& ops) : ops_(ops) { ops.construct(&storage_); }
  // Copying would duplicate the raw bytes, and two destructors would then free the same heap
  // block.
  LocalVector(const LocalVector&) = delete;
  LocalVector& operator=(const LocalVector&) = delete;
  // Runs even after the contents were moved out with ops.vector.move, since a moved-from vector is
  // still an object to destroy.
  ~LocalVector() { ops_.vector.destruct(&storage_); }
  void* get() { return &storage_; }

 private:
  const VectorOps& ops_;
  VectorStorage storage_;
};

// When `value` lies in v's own storage, points it at an owned copy instead,
// which the returned object keeps alive, so that moving the storage cannot
// pull it away.
nb::object detach_from(const VectorOps& ops, void* v, const void*& value) {
  const ElementOps& element = *ops.element;
  if (!element.type) return {};  // a number or string argument is a copy already
  // Compared as integers, because ordering pointers into unrelated objects with < is unspecified
  // in C++.
  auto first = reinterpret_cast<std::uintptr_t>(ops.data(v));
  auto at = reinterpret_cast<std::uintptr_t>(value);
  // The at < first test comes first because the unsigned subtraction would wrap. With three
  // 16-byte elements at 1000, an address of 1016 is 16 bytes in and gets copied, while 1048 is 48
  // bytes in and is left alone. An empty vector contains no address.
  if (at < first || at - first >= ops.size(v) * element.size) return {};
  nb::object copy = nb::steal(NB_CALL(nb_type_put)(NB_CTX, element.type, nullptr, const_cast<void*>(value),
                                                   nb::rv_policy::copy, nullptr, nullptr));
  if (!copy.is_valid()) nb::detail::raise_python_or_cast_error();
  // Redirects the caller's pointer into the new Python object, so the caller must hold the
  // returned object for as long as it reads `value`.
  value = nb::inst_ptr<void>(copy);
  return copy;
}

// Needs no detach_from: std::vector's push_back accepts a reference to one of its own elements
// even when it reallocates.
void push_back(const VectorOps& ops, void* v, const void* value) { ops.push_back(v, value); }

// Requires index <= size. The caller has already checked the pins, because this shifts elements
// and may reallocate.
void insert_at(const VectorOps& ops, void* v, std::size_t index, const void* value) {
  const ElementOps& element = *ops.element;
  // Has to precede the growth and the shifting, since either could change what `value` points at.
  // `keep` holds the copy until the function returns.
  nb::object keep = detach_from(ops, v, value);
  std::size_t n = ops.size(v);
  grow_for(ops, v, 1, "vector::_M_realloc_insert");
  // Adds one value-initialized slot at the end for the shift to fill.
  ops.resize(v, n + 1);
  // Runs from the top down so that no element is overwritten before it has moved. With size 3 and
  // index 1, slot 3 takes element 2, then slot 2 takes element 1, which leaves slot 1 free for the
  // value.
  for (std::size_t k = n; k > index; --k) element.move_assign(element_at(ops, v, k), element_at(ops, v, k - 1));
  try {
    element.assign(element_at(ops, v, index), value);
  } catch (...) {
    // The copy failed, so the tail moves back down over the gap and the extra slot is dropped. The
    // elements are as before, though the capacity may have grown.
    for (std::size_t k = index; k < n; ++k) element.move_assign(element_at(ops, v, k), element_at(ops, v, k + 1));
    ops.resize(v, n);
    throw;
  }
}

// Appends copies of the elements of `src`, which may be `v` itself.
void extend_by(const VectorOps& ops, void* v, const void* src) {
  // Read before the resize below, which would change it when `src` is `v`.
  std::size_t count = ops.size(src);
  if (count == 0) return;
  std::size_t n = ops.size(v);
  grow_for(ops, v, count, "vector::_M_range_insert");
  ops.resize(v, n + count);
  try {
    // element_at looks up the data pointer on each turn, so a self-extension reads from the
    // storage as it is after growth. For two elements extended by themselves, slot 2 takes element
    // 0 and slot 3 takes element 1.
    for (std::size_t j = 0; j < count; ++j) ops.element->assign(element_at(ops, v, n + j), element_at(ops, src, j));
  } catch (...) {
    // Drops the whole new tail, including the copies that succeeded, so the vector has its old
    // elements again.
    ops.resize(v, n);
    throw;
  }
}

// Requires index < size; on an empty vector n - 1 would wrap. Later elements move down one place
// and the leftover last slot is destroyed, so callers first make sure that the container is
// unpinned. The capacity stays as it was.
void erase_at(const VectorOps& ops, void* v, std::size_t index) {
  std::size_t n = ops.size(v);
  for (std::size_t k = index; k + 1 < n; ++k) ops.element->move_assign(element_at(ops, v, k), element_at(ops, v, k + 1));
  ops.resize(v, n - 1);
}

// Keeps the elements whose `drop` entry is 0, moved into new storage of
// exactly their count.
void erase_marked(const VectorOps& ops, void* v, const std::vector<char>& drop, std::size_t kept) {
  // `drop` has one entry per element of `v`, and `kept` must equal its number of zeros, because j
  // indexes `out` without a check. The kept elements retain their order.
  LocalVector out(ops);
  ops.reserve(out.get(), kept);
  ops.resize(out.get(), kept);
  for (std::size_t i = 0, j = 0; i < drop.size(); ++i)
    if (!drop[i]) ops.element->move_assign(element_at(ops, out.get(), j++), element_at(ops, v, i));
  // The old vector is destroyed and the new one built at the same address, so the Python object
  // that holds it is unaffected. Between these two lines `v` is raw memory, and nothing may use
  // it.
  ops.vector.destruct(v);
  ops.vector.move(v, out.get());
}

// Overwrites the slot in place. References to an element without heap storage of its own stay
// usable and see the new value, so only elements that own storage need the pin check, and only
// over the bytes of this slot.
void assign_element(const VectorOps& ops, void* v, std::size_t i, const void* value) {
  void* slot = element_at(ops, v, i);
  // Assigning a value that holds heap storage destroys what references
  // reached through the old element may still point into.
  if (ops.element->owns_storage) ensure_unpinned(slot, ops.element->size);
  ops.element->assign(slot, value);
}

std::uint32_t element_flags(const ElementOps& element, std::uint32_t call_flags) {
  // nanobind loads None as a null pointer for a class type unless this flag is set, and a null
  // element could not be copied or compared.
  return arg_flags(call_flags) | (element.type ? nb::detail::cast_flags::none_disallowed : 0u);
}

// Needs element.equal, which may be null; bind_vector_extras registers the comparing methods only
// when it is set. Different sizes answer without comparing elements.
bool equal_vectors(const VectorOps& ops, void* a, void* b) {
  std::size_t n = ops.size(a);
  if (n != ops.size(b)) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!ops.element->equal(element_at(ops, a, i), element_at(ops, b, i))) return false;
  return true;
}

// Index of the first element equal to `value`, or the size.
std::size_t find(const VectorOps& ops, void* v, const void* value) {
  // Stops at the first match. Callers compare the result with the size to tell "absent" from an
  // index.
  std::size_t n = ops.size(v), i = 0;
  while (i < n && !ops.element->equal(element_at(ops, v, i), value)) ++i;
  return i;
}

// Appends the items of an iterable, converted as arguments are.
void append_items(const VectorOps& ops, void* v, nb::handle iterable) {
  // Iterating and converting can run Python code, so callers pass a LocalVector that no script can
  // reach rather than the vector of a live object.
  for_each_item(iterable,
                [&](nb::handle item) { with_item(*ops.element, item, [&](const void* x) { ops.push_back(v, x); }); });
}

// A slice resolved against a size: `count` positions beginning at `start`, `step` apart. `step`
// may be negative.
struct SliceRange {
  Py_ssize_t start, step, count;
};

SliceRange slice_range(PyObject* slice, std::size_t size) {
  Py_ssize_t start, stop, step;
  if (PySlice_Unpack(slice, &start, &stop, &step) != 0) throw nb::python_error();
  // Clips the bounds to the size and returns the number of positions. For size 5, the slice [::-2]
  // gives start 4, step -2 and count 3, which is positions 4, 2 and 0. An empty slice gives count
  // 0.
  Py_ssize_t count = PySlice_AdjustIndices(static_cast<Py_ssize_t>(size), &start, &stop, step);
  return {start, step, count};
}

// ---- constructors

PyObject* init_default(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  void* self = constructor_self(args[0], vector_type(ops), flags, cleanup);
  // Returning no_match lets the dispatcher go on to the next overload, here and in the other
  // methods.
  if (!self) return no_match;
  // Builds the vector directly in the memory of the Python instance, which held no object until
  // now.
  ops.construct(self);
  return none();
}

PyObject* init_copy(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  void* self = constructor_self(args[0], vector_type(ops), flags, cleanup);
  if (!self) return no_match;
  // A source that is not this vector class is no error here; the iterable constructor is
  // registered next and gets its turn.
  const void* src = class_arg(args[1], vector_type(ops), flags, cleanup);
  if (!src) return no_match;
  ops.vector.copy(self, src);
  return none();
}

PyObject* init_iterable(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  void* self = constructor_self(args[0], vector_type(ops), flags, cleanup);
  if (!self) return no_match;
  // Items collect in a local vector, so an item that fails to convert leaves `self` unbuilt and
  // the partial contents are freed.
  LocalVector items(ops);
  append_items(ops, items.get(), args[1]);
  // The iteration may have run Python code that initialized this same object. Building on top of
  // that would leak the vector already there.
  if (!still_unbuilt(args[0])) return no_match;
  ops.vector.move(self, items.get());
  return none();
}

// ---- size, repr, iteration, indexing

PyObject* len(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  return PyLong_FromSize_t(ops.size(v));
}

PyObject* nonempty(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  return PyBool_FromLong(ops.size(v) != 0);
}

PyObject* repr(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  nb::handle self = args[0];
  void* v = checked_instance(self, vector_type(ops));
  const ElementOps& element = *ops.element;
  std::string out = nb::cast<std::string>(self.type().attr("__module__")) + "." +
                    nb::cast<std::string>(self.type().attr("__qualname__")) + "([";
  // The size and the element address are read again on each turn, because repr() of an element can
  // run Python code that changes the vector.
  for (std::size_t i = 0; i < ops.size(v); ++i) {
    if (i) out += ", ";
    void* value = element_at(ops, v, i);
    // Class elements are shown through a copy, so printing a vector hands out no live reference
    // and pins nothing.
    PyObject* copy = element.type ? NB_CALL(nb_type_put)(NB_CTX, element.type, nullptr, value, nb::rv_policy::copy,
                                                          nullptr, nullptr)
                                  : element.to_python(value);
    if (!copy) nb::detail::raise_python_or_cast_error();
    out += nb::cast<std::string>(nb::repr(nb::steal(copy)));
  }
  return nb::cast(out + "])").release().ptr();
}

PyObject* iterator_self(void*, PyObject** args, std::uint32_t, cleanup_list*) { return Py_NewRef(args[0]); }

PyObject* iterator_next(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  auto* it = static_cast<IndexIterator*>(typed_self(args[0], *ops.iterator.type, flags, cleanup));
  if (!it) return no_match;
  // The iterator holds its container and an index, not a pointer, so growth during iteration is
  // harmless and appended elements are still reached.
  void* v = checked_instance(it->container, vector_type(ops));
  if (it->index >= ops.size(v)) throw nb::stop_iteration();
  // The index advances before the element is converted. Passing `v` ties a class element's
  // reference to the container it came from.
  return element_result(*ops.element, element_at(ops, v, it->index++), cleanup, v);
}

PyObject* iter(void* capture, PyObject** args, std::uint32_t, cleanup_list* cleanup) {
  // The borrowed handle becomes an owned reference, which keeps the vector alive as long as the
  // iterator. Moving `it` into the new Python object hands that reference over.
  IndexIterator it{nb::borrow(args[0]), 0};
  return NB_CALL(nb_type_put)(NB_CTX, ops_of(capture).iterator.type, nullptr, &it, nb::rv_policy::move, cleanup,
                              nullptr);
}

PyObject* getitem(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  std::int64_t index;
  // A key that is not an integer, such as a slice, falls through to the next __getitem__ overload.
  if (!load_index(args[1], flags, cleanup, index)) return no_match;
  // The vector is looked up after the index is loaded, so its size is read after any Python code
  // that the loading runs.
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  std::size_t i = normalize_index(index, ops.size(v), "list index out of range");
  return element_result(*ops.element, element_at(ops, v, i), cleanup, v);
}

PyObject* getitem_slice(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorClass& c = class_of<VectorClass>(capture);
  const VectorOps& ops = *c.ops;
  if (!PySlice_Check(args[1])) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  SliceRange r = slice_range(args[1], ops.size(v));
  nb::object result = nb::inst_alloc(c.type);
  void* out = nb::inst_ptr<void>(result);
  // Building an empty vector before marking the instance ready gives it something valid to
  // destroy. If a later copy throws, `result` releases the instance and the elements with it.
  ops.construct(out);
  nb::inst_mark_ready(result);
  auto count = static_cast<std::size_t>(r.count);
  // Reserving first sizes the storage for the slice in one allocation; resize then creates the
  // slots that the loop assigns into.
  ops.reserve(out, count);
  ops.resize(out, count);
  for (Py_ssize_t i = 0, j = r.start; i < r.count; ++i, j += r.step)
    ops.element->assign(element_at(ops, out, static_cast<std::size_t>(i)), element_at(ops, v, static_cast<std::size_t>(j)));
  return result.release().ptr();
}

PyObject* setitem(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  std::int64_t index;
  if (!load_index(args[1], flags, cleanup, index)) return no_match;
  // Loaded before the vector is looked up, since converting an argument can run Python code. The
  // other methods that take an element follow the same order.
  ElementArg value;
  if (!value.load(*ops.element, args[2], element_flags(*ops.element, flags), cleanup)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  assign_element(ops, v, normalize_index(index, ops.size(v), "list index out of range"), value.get());
  return none();
}

PyObject* setitem_slice(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  if (!PySlice_Check(args[1])) return no_match;
  const void* src = class_arg(args[2], vector_type(ops), flags, cleanup);
  if (!src) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  SliceRange r = slice_range(args[1], ops.size(v));
  // Unlike a Python list, the vector does not change length here: assigning two elements to v[0:3]
  // raises IndexError before anything is written.
  if (static_cast<std::size_t>(r.count) != ops.size(src))
    throw nb::index_error("The left and right hand side of the slice assignment have mismatched sizes!");
  LocalVector copy(ops);  // src may be v itself
  // Without the copy, v[::-1] = v on [1, 2, 3] would write 1 into slot 2 and later read it back
  // for slot 0, giving [1, 2, 1] instead of [3, 2, 1].
  extend_by(ops, copy.get(), src);
  for (Py_ssize_t i = 0, j = r.start; i < r.count; ++i, j += r.step)
    assign_element(ops, v, static_cast<std::size_t>(j), element_at(ops, copy.get(), static_cast<std::size_t>(i)));
  return none();
}

PyObject* delitem(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  std::int64_t index;
  if (!load_index(args[1], flags, cleanup, index)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  std::size_t i = normalize_index(index, ops.size(v), "list index out of range");
  // Comes after the index check, so a bad index raises IndexError even when the vector is pinned.
  // It covers the whole container because the elements after `i` shift.
  ensure_container_unpinned(v);
  erase_at(ops, v, i);
  return none();
}

PyObject* delitem_slice(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  if (!PySlice_Check(args[1])) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  SliceRange r = slice_range(args[1], ops.size(v));
  // Nothing would move, so an empty slice succeeds even while references are held.
  if (r.count == 0) return none();
  ensure_container_unpinned(v);
  std::vector<char> drop(ops.size(v), 0);
  // Marking positions makes the order of the slice irrelevant, so a negative step needs no special
  // case. For size 5, [::2] marks 0, 2 and 4 and leaves 2 to keep.
  for (Py_ssize_t i = 0, j = r.start; i < r.count; ++i, j += r.step) drop[static_cast<std::size_t>(j)] = 1;
  erase_marked(ops, v, drop, ops.size(v) - static_cast<std::size_t>(r.count));
  return none();
}

// ---- list methods

PyObject* clear(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  if (ops.size(v) == 0) return none();
  ensure_container_unpinned(v);
  // Destroys the elements but keeps the capacity, so refilling does not have to allocate again.
  ops.resize(v, 0);
  return none();
}

PyObject* append(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  ElementArg value;
  if (!value.load(*ops.element, args[1], element_flags(*ops.element, flags), cleanup)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  // Must run before push_back, which would reallocate without asking about pins.
  check_growth(ops, v, ops.size(v) + 1);
  push_back(ops, v, value.get());
  return none();
}

PyObject* insert(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  std::int64_t index;
  if (!load_index(args[1], flags, cleanup, index)) return no_match;
  ElementArg value;
  if (!value.load(*ops.element, args[2], element_flags(*ops.element, flags), cleanup)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  auto n = static_cast<std::int64_t>(ops.size(v));
  // A negative index counts from the end, and the size itself is valid and means append. With size
  // 3, -1 inserts before element 2, 3 appends and 4 raises. list.insert would clamp instead of
  // raising.
  if (index < 0) index += n;
  if (index < 0 || index > n) throw nb::index_error("list index out of range");
  // Inserting before the end shifts elements even when the capacity suffices; at the end only a
  // reallocation matters, which check_growth covers.
  if (index != n) ensure_container_unpinned(v);
  check_growth(ops, v, ops.size(v) + 1);
  insert_at(ops, v, static_cast<std::size_t>(index), value.get());
  return none();
}

PyObject* pop(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  std::int64_t index;
  if (!load_index(args[1], flags, cleanup, index)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  std::size_t i = normalize_index(index, ops.size(v), "pop index out of range");
  ensure_container_unpinned(v);
  const ElementOps& element = *ops.element;
  if (!element.type) {
    // Numbers and strings are converted before the erase, which overwrites or destroys the slot.
    PyObject* out = element.to_python(element_at(ops, v, i));
    erase_at(ops, v, i);
    return out;
  }
  // The element moves into a new object of its class; without one it is
  // dropped all the same, and the runtime reports the missing conversion.
  PyObject* cls = element_class(element);
  if (!cls) {
    erase_at(ops, v, i);
    return nullptr;
  }
  nb::object out = nb::inst_alloc(cls);
  // The instance is marked ready only after the move succeeds; otherwise its destructor would run
  // on memory where no element was built.
  element.move_construct(nb::inst_ptr<void>(out), element_at(ops, v, i));
  nb::inst_mark_ready(out);
  // Removes the moved-from element that is left in the slot.
  erase_at(ops, v, i);
  return out.release().ptr();
}

PyObject* extend(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  const void* src = class_arg(args[1], vector_type(ops), flags, cleanup);
  if (!src) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  // When `src` is `v` itself this asks for twice the size, the same count that extend_by will grow
  // to.
  check_growth(ops, v, ops.size(v) + ops.size(src));
  extend_by(ops, v, src);
  return none();
}

// ---- equality

PyObject* eq(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  nb::handle other = args[1];
  bool equal = false;
  // Another vector of this class is compared directly, without making Python objects of its
  // elements.
  if (NB_CALL(nb_type_isinstance)(NB_CTX, other.ptr(), &vector_type(ops))) {
    equal = equal_vectors(ops, v, checked_instance(other, vector_type(ops)));
  } else if (PyObject* it = PyObject_GetIter(other.ptr())) {
    // The iterator only served to test that `other` is iterable; append_items goes through `other`
    // itself.
    Py_DECREF(it);
    try {
      LocalVector items(ops);
      append_items(ops, items.get(), other);
      equal = equal_vectors(ops, v, items.get());
    } catch (const nb::python_error&) {
    } catch (const std::bad_cast&) {
    }
  } else {
    // Not iterable means not equal, and the TypeError from PyObject_GetIter must not stay set
    // beside a valid result.
    PyErr_Clear();
  }
  return PyBool_FromLong(equal);
}

PyObject* ne(void*, PyObject** args, std::uint32_t, cleanup_list*) {
  nb::handle self = args[0];
  // Looks up __eq__ as a Python attribute, so a subclass that overrides it changes != as well.
  return PyBool_FromLong(!nb::cast<bool>(self.attr("__eq__")(nb::handle(args[1]))));
}

PyObject* contains(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  ElementArg value;
  // A value that does not convert to the element type goes on to contains_other, which is
  // registered right after this one.
  if (!value.load(*ops.element, args[1], element_flags(*ops.element, flags), cleanup)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  return PyBool_FromLong(find(ops, v, value.get()) != ops.size(v));
}

// Reached when `contains` refused the argument: a value that cannot be an element is simply not in
// the vector.
PyObject* contains_other(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  if (!method_self(args[0], vector_type(ops_of(capture)))) return no_match;
  return PyBool_FromLong(false);
}

PyObject* count(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  ElementArg value;
  if (!value.load(*ops.element, args[1], element_flags(*ops.element, flags), cleanup)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  std::size_t n = 0;
  // The comparison result adds 0 or 1.
  for (std::size_t i = 0; i < ops.size(v); ++i) n += ops.element->equal(element_at(ops, v, i), value.get());
  return PyLong_FromSize_t(n);
}

PyObject* remove(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  ElementArg value;
  if (!value.load(*ops.element, args[1], element_flags(*ops.element, flags), cleanup)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  std::size_t i = find(ops, v, value.get());
  // A missing value is reported before the pin check, so it raises ValueError whether or not the
  // vector is pinned.
  if (i == ops.size(v)) throw nb::value_error("list.remove(x): x not in list");
  ensure_container_unpinned(v);
  erase_at(ops, v, i);
  return none();
}

// ---- extras

PyObject* reserve(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  std::uint64_t n;
  if (!load_count(args[1], flags, cleanup, n)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  // Compared as 64-bit values, before the count is narrowed to size_t.
  if (n > ops.max_size(v)) throw std::length_error("vector::reserve");
  // Does not shrink, and a request that already fits succeeds even while references are held.
  if (n <= ops.capacity(v)) return none();
  ensure_container_unpinned(v);
  ops.reserve(v, static_cast<std::size_t>(n));
  return none();
}

PyObject* resize(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  std::uint64_t n;
  if (!load_count(args[1], flags, cleanup, n)) return no_match;
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  if (n > ops.max_size(v)) throw std::length_error("vector::resize");
  std::size_t size = ops.size(v);
  if (n == size) return none();
  // Shrinking destroys elements and growth past the capacity moves them. With size 3 and capacity
  // 8, going to 6 is allowed while pinned, but going to 2 or 9 is not.
  if (n < size || n > ops.capacity(v)) ensure_container_unpinned(v);
  ops.resize(v, static_cast<std::size_t>(n));
  return none();
}

PyObject* new_element(void* capture, PyObject** args, std::uint32_t, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  void* v = method_self(args[0], vector_type(ops));
  if (!v) return no_match;
  std::size_t n = ops.size(v);
  check_growth(ops, v, n + 1);
  // Reserves with the growth of push_back, so a run of new() calls does not reallocate each time
  // and the resize below stays within capacity.
  grow_for(ops, v, 1, "vector::_M_realloc_append");
  ops.resize(v, n + 1);
  // The address is taken after the resize, when the element exists in its final place. A class
  // element comes back as a live reference tied to `v`.
  return element_result(*ops.element, element_at(ops, v, n), cleanup, v);
}

// ---- exports

PyObject* array(void* capture, PyObject** args, std::uint32_t, cleanup_list* cleanup) {
  const VectorOps& ops = ops_of(capture);
  void* v = checked_instance(args[0], vector_type(ops));
  // Passes both the Python owner and the vector, so that the exported array can keep the one alive
  // and the other pinned.
  return ops.element->export_numbers(ops.data(v), ops.size(v), args[0], v, wants_copy(args[2]), cleanup);
}

PyObject* array_interface(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  nb::handle self = args[0];
  void* v = checked_instance(self, vector_type(ops));
  const ElementOps& element = *ops.element;
  void* data = ops.data(v);
  std::size_t size = ops.size(v);
  // The buffer object goes into the dict below, so whoever holds the dict's data also holds the
  // pin. Its length is the byte size of the elements, not of the capacity.
  nb::object buffer = pinned_buffer(data, size * element.size, self, v);
  return array_interface_dict(size, element.size, {element.fields, element.field_count}, data, buffer)
      .release()
      .ptr();
}

PyObject* array_struct_of(void* capture, PyObject** args, std::uint32_t, cleanup_list*) {
  const VectorOps& ops = ops_of(capture);
  nb::handle self = args[0];
  void* v = checked_instance(self, vector_type(ops));
  const ElementOps& element = *ops.element;
  // In a NumPy type string the second character is the kind, as the 'f' in "<f4"; records use 'V'.
  char kind = element.fields ? 'V' : element.number_typestr[1];
  nb::handle dtype =
      element.fields ? record_dtype({element.fields, element.field_count}) : number_dtype(element.number_typestr);
  return array_struct(ops.data(v), ops.size(v), element.size, kind, dtype, self, v).release().ptr();
}

// ---- vectors of numbers and strings

// Their elements cross as Python values, so the methods that touch one
// element at a time take typed versions, which index, iterate and fill
// without going through the element's operations.
template <class T>
struct value_methods {
  using V = std::vector<T>;

  // Converts by value, so these elements need no pin and stay valid whatever happens to the
  // vector.
  NB_INLINE static PyObject* out(const T& value) {
    return nb::detail::make_caster<T>::from_cpp(value, nb::rv_policy::copy, nullptr).ptr();
  }
  // Gives null when method_self refuses the object, which the callers turn into no_match.
  NB_INLINE static V* self(const VectorOps& ops, PyObject* self) { return static_cast<V*>(method_self(self, vector_type(ops))); }

  static PyObject* getitem(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
    std::int64_t index;
    if (!load_index(args[1], flags, cleanup, index)) return no_match;
    V* v = self(ops_of(capture), args[0]);
    if (!v) return no_match;
    return out((*v)[normalize_index(index, v->size(), "list index out of range")]);
  }

  static PyObject* next(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
    const VectorOps& ops = ops_of(capture);
    auto* it = static_cast<IndexIterator*>(typed_self(args[0], *ops.iterator.type, flags, cleanup));
    if (!it) return no_match;
    V& v = *static_cast<V*>(checked_instance(it->container, vector_type(ops)));
    // The size is read on each call, so the iterator follows a vector that grows or shrinks
    // between steps.
    if (it->index >= v.size()) throw nb::stop_iteration();
    return out(v[it->index++]);
  }

  static PyObject* append(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
    nb::detail::make_caster<T> value;
    if (!value.from_python(args[1], arg_flags(flags), cleanup)) return no_match;
    V* v = self(ops_of(capture), args[0]);
    if (!v) return no_match;
    // The same rule as check_growth: only an append that reallocates needs the container unpinned.
    if (v->size() + 1 > v->capacity()) ensure_container_unpinned(v);
    // The caster owns the converted value, so moving it out saves copying a string.
    v->push_back(std::move(value.value));
    return none();
  }

  static PyObject* init_iterable(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
    void* self = constructor_self(args[0], vector_type(ops_of(capture)), flags, cleanup);
    if (!self) return no_match;
    // Kept apart from `self` until all items have converted, as in the generic init_iterable.
    V items;
    for_each_item(args[1], [&](nb::handle item) {
      T value{};
      if (!nb::try_cast<T>(item, value, true)) {
        // A conversion that left a Python error set passes that error on; a plain type mismatch
        // has none and becomes bad_cast.
        if (PyErr_Occurred()) throw nb::python_error();
        throw std::bad_cast();
      }
      items.push_back(std::move(value));
    });
    if (!still_unbuilt(args[0])) return no_match;
    // Constructs in the raw memory of the instance, so it must come after the check that nobody
    // has built it meanwhile.
    new (self) V(std::move(items));
    return none();
  }

  static PyObject* extend(void* capture, PyObject** args, std::uint32_t flags, cleanup_list* cleanup) {
    const VectorOps& ops = ops_of(capture);
    const auto* src = static_cast<const V*>(class_arg(args[1], vector_type(ops), flags, cleanup));
    if (!src) return no_match;
    V* v = self(ops, args[0]);
    if (!v) return no_match;
    // std::vector::insert does not allow a range that points into the vector itself, so
    // v.extend(v) would be undefined without this copy.
    V copy = *src;  // src may be v itself
    if (v->size() + copy.size() > v->capacity()) ensure_container_unpinned(v);
    v->insert(v->end(), copy.begin(), copy.end());
    return none();
  }
};

// Function pointers with the same signature as the generic methods, so that bind_vector_extras can
// choose either one for a slot.
struct ValueMethods {
  Impl getitem, next, append, init_iterable, extend;
};

template <class T>
constexpr ValueMethods value_methods_of{&value_methods<T>::getitem, &value_methods<T>::next, &value_methods<T>::append,
                                        &value_methods<T>::init_iterable, &value_methods<T>::extend};

// The typed methods of a vector of numbers or strings; null for class
// elements.
const ValueMethods* typed_methods(const ElementOps& element) {
  // Matches by the address of the element table, not its contents. A table that is not listed here
  // gets null, and its vector uses the generic methods.
  if (&element == &float_element) return &value_methods_of<float>;
  if (&element == &int32_element) return &value_methods_of<std::int32_t>;
  if (&element == &uint32_element) return &value_methods_of<std::uint32_t>;
  if (&element == &int16_element) return &value_methods_of<std::int16_t>;
  if (&element == &uint16_element) return &value_methods_of<std::uint16_t>;
  if (&element == &uint8_element) return &value_methods_of<std::uint8_t>;
  if (&element == &string_element) return &value_methods_of<std::string>;
  return nullptr;
}

}  // namespace

// `dst` is raw memory on entry and holds a complete vector on a normal return.
void copy_vector(const VectorOps& ops, void* dst, const void* src) {
  std::size_t n = ops.size(src);
  ops.construct(dst);
  try {
    // Allocates once for the final count; without it the resize would choose the capacity.
    ops.reserve(dst, n);
    ops.resize(dst, n);
    for (std::size_t i = 0; i < n; ++i) ops.element->assign(element_at(ops, dst, i), element_at(ops, src, i));
  } catch (...) {
    // The caller will not treat `dst` as built after an exception, so whatever was made so far has
    // to be destroyed here.
    ops.vector.destruct(dst);
    throw;
  }
}

nb::object bind_vector_extras(nb::handle scope, const char* name, const VectorOps& ops) {
  require_name(name);
  // A type that is already registered gets no second class: `scope` gains another name for the
  // first one, and its methods are not defined again.
  if (nb::handle existing = NB_CALL(nb_type_lookup)(NB_CTX, ops.vector.type); existing.is_valid()) {
    nb::setattr(scope, name, existing);
    return nb::borrow(existing);
  }

  nb::object cls = new_class(scope, name, ops.vector);
  // Lives as long as the class: the methods capture it.
  const auto* c = new VectorClass{&ops, cls.ptr()};
  const ElementOps& element = *ops.element;
  // Fills in the signatures below: $ stands for the element, # for the vector and & for its
  // iterator.
  const Placeholders p{&element, ops.vector.type, ops.iterator.type};
  // When non-null, these five replace the generic versions; the remaining methods are shared by
  // both kinds of vector.
  const ValueMethods* typed = typed_methods(element);

  // nanobind tries overloads in the order they are added. The copy constructor comes before the
  // iterable one because a vector is itself iterable and would otherwise be copied item by item
  // through Python.
  def_method(cls, "__init__", init_default, c, "({#}) -> None", p, "Default constructor");
  def_method(cls, "__init__", init_copy, c, "({#}, {#}) -> None", p, "Copy constructor");
  def_method(cls, "__init__", typed ? typed->init_iterable : init_iterable, c, "({#}, {object}) -> None", p, "Construct from an iterable object",
             {{"arg"}});
  register_iterable_conversion(*ops.vector.type);

  def_method(cls, "__len__", len, c, "({object}) -> int", p);
  def_method(cls, "__bool__", nonempty, c, "({object}) -> bool", p, "Check whether the vector is nonempty");
  def_method(cls, "__repr__", repr, c, "({object}) -> str", p);

  // Nested in the vector class, so the iterators of different vector classes do not clash by name.
  nb::object iterator = new_class(cls, "Iterator", ops.iterator);
  def_method(iterator, "__iter__", iterator_self, c, "({object}) -> object", p);
  def_method(iterator, "__next__", typed ? typed->next : iterator_next, c, "({&}) -> $", p);
  def_method(cls, "__iter__", iter, c, "({object}) -> &", p);

  def_method(cls, "__getitem__", typed ? typed->getitem : getitem, c, "({object}, {int}) -> $", p);
  def_method(cls, "__getitem__", getitem_slice, c, "({object}, {slice}) -> #", p);
  def_method(cls, "__setitem__", setitem, c, "({object}, {int}, {$}) -> None", p);
  def_method(cls, "__setitem__", setitem_slice, c, "({object}, {slice}, {#}) -> None", p);
  def_method(cls, "__delitem__", delitem, c, "({object}, {int}) -> None", p);
  def_method(cls, "__delitem__", delitem_slice, c, "({object}, {slice}) -> None", p);
  def_method(cls, "clear", clear, c, "({object}) -> None", p, "Remove all items from list.");
  def_method(cls, "append", typed ? typed->append : append, c, "({object}, {$}) -> None", p, "Append `arg` to the end of the list.",
             {{"arg"}});
  def_method(cls, "insert", insert, c, "({object}, {int}, {$}) -> None", p,
             "Insert object `arg1` before index `arg0`.", {{"arg0"}, {"arg1"}});
  // The default index -1 selects the last element.
  nb::object last = nb::int_(-1);
  def_method(cls, "pop", pop, c, "({object}, {int}) -> $", p, "Remove and return item at `index` (default last).",
             {{"index", last}});
  def_method(cls, "extend", typed ? typed->extend : extend, c, "({object}, {#}) -> None", p, "Extend `self` by appending elements from `arg`.",
             {{"arg"}});

  // Without an element comparison, none of these methods exist and == falls back to Python's
  // identity test.
  if (element.equal) {
    def_method(cls, "__eq__", eq, c, "({object}, {object}) -> bool", p, nullptr, {},
               "def __eq__(self, arg: object, /) -> bool");
    def_method(cls, "__ne__", ne, c, "({object}, {object}) -> bool", p, nullptr, {},
               "def __ne__(self, arg: object, /) -> bool");
    def_method(cls, "__contains__", contains, c, "({object}, {$}) -> bool", p);
    // Must follow the typed overload, since it accepts any object and would otherwise answer False
    // for real elements.
    def_method(cls, "__contains__", contains_other, c, "({object}, {object}) -> bool", p);
    def_method(cls, "count", count, c, "({object}, {$}) -> int", p, "Return number of occurrences of `arg`.",
               {{"arg"}});
    def_method(cls, "remove", remove, c, "({object}, {$}) -> None", p, "Remove first occurrence of `arg`.",
               {{"arg"}});
  }

  def_method(cls, "reserve", reserve, c, "({object}, {int}) -> None", p, reserve_doc, {{"n"}});
  def_method(cls, "resize", resize, c, "({object}, {int}) -> None", p, resize_doc, {{"n"}});

  // Every element but a number has new(); a string comes back as a value.
  if (element.type || &element == &string_element)
    def_method(cls, "new", new_element, c, "({object}) -> $", p, new_doc);

  // Numbers export through __array__, with the element's array name as the return annotation;
  // records describe their fields through __array_interface__ instead. An element with neither
  // gets no array export.
  if (element.export_numbers) {
    std::string pattern = std::string("({object}, {object}, {object}) -> ") + element.array_name;
    def_method(cls, "__array__", array, c, pattern.c_str(), p, nullptr,
               {{"dtype", nb::none()}, {"copy", nb::none()}});
  } else if (element.fields) {
    def_getter(cls, "__array_interface__", array_interface, c, "({object}) -> dict", p);
  }
  // Offered for numbers and records alike; array_struct_of picks the matching dtype.
  if (element.export_numbers || element.fields)
    def_getter(cls, "__array_struct__", array_struct_of, c, "({object}) -> object", p);
  return cls;
}

}  // namespace quorlin
