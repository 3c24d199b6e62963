/*
 * Copies bound instances and default-constructs them in storage that Python has already allocated.
 * Both copy methods lead to copy_instance, where an invalid memo handle selects the shallow copy
 * and a valid one the deep copy. The native value is built first and the instance marked ready,
 * then the memo is filled, and the Python-side attributes come last. The registered functions keep
 * only pointers to the CopySpec or type_info they were given.
 */
#include "bindings/quorlin/copy.h"

#include <string>

#include "bindings/quorlin/instance.h"

namespace quorlin {

namespace detail {

void copy_python_state(nb::handle self, nb::handle result, nb::handle memo) {
  bool deep = memo.is_valid();
  nb::object deepcopy;
  if (deep) deepcopy = nb::module_::import_("copy").attr("deepcopy");

  if (nb::hasattr(self, "__dict__")) {
    nb::object d = self.attr("__dict__");
    // The memo already maps self to the copy, so an attribute that refers back to self ends up
    // referring to the copy: after obj.me = obj, copy.me is the copy.
    if (deep) d = deepcopy(d, memo);
    // Merges into the existing dictionary, so entries that __new__ put there stay unless self has
    // the same key.
    result.attr("__dict__").attr("update")(d);
  }

  nb::object cls = nb::borrow(self.type());
  // Collects the __slots__ names of the class and its bases, with private names mangled and
  // __dict__ and __weakref__ left out.
  nb::object names = nb::module_::import_("copyreg").attr("_slotnames")(cls);
  for (nb::handle name : names) {
    // A slot never assigned raises AttributeError when read; it stays unset in the copy as well.
    if (!nb::hasattr(self, name)) continue;
    nb::object value = self.attr(name);
    if (deep) value = deepcopy(value, memo);
    nb::setattr(result, name, value);
  }
}

const void* typed_source(nb::handle self, const std::type_info& type) { return checked_instance(self, type); }

}  // namespace detail

namespace {

std::string name_of(nb::handle cls) { return nb::cast<std::string>(cls.attr("__name__")); }

// A bound instance of another native type (a derived class's) is refused
// before anything is made.
void require_own_type(nb::handle self, nb::handle memo, const CopySpec& spec) {
  // An object that is no bound instance passes here and is left to spec.source.
  if (!nb::inst_check(self)) return;
  const std::type_info& bound = nb::type_info(self.type());
  // The address comparison is a shortcut; equality also matches when two shared libraries hold
  // separate type_info objects for one type.
  if (&bound == spec.type || bound == *spec.type) return;
  nb::handle defining = NB_CALL(nb_type_lookup)(NB_CTX, spec.type);
  std::string text = defining.is_valid() ? name_of(defining) : std::string("?");
  text += memo.is_valid() ? ".__deepcopy__" : ".__copy__";
  text += " cannot copy a ";
  text += name_of(self.type());
  text += " instance; use copy.copy() or copy.deepcopy()";
  throw nb::type_error(text.c_str());
}

}  // namespace

bool constructs_as(nb::handle self, const std::type_info& type) {
  // The order matters: the readiness and type queries apply only to bound instances, which
  // inst_check establishes first.
  return nb::inst_check(self) && !nb::inst_ready(self) && nb::type_info(self.type()) == type;
}

nb::object copy_instance(nb::handle self, nb::handle memo, const CopySpec& spec) {
  require_own_type(self, memo, spec);
  nb::handle cls = self.type();
  nb::object result = cls.attr("__new__")(cls);
  // A Python subclass may override __new__; only a fresh, unconstructed
  // instance of the class has storage to copy into.
  if (!nb::inst_check(result) || !PyObject_TypeCheck(result.ptr(), reinterpret_cast<PyTypeObject*>(cls.ptr())) ||
      nb::inst_ready(result))
    throw nb::type_error("__new__ did not return a new, uninitialised instance of the class");
  // Fetched after __new__, which may run Python code, so the pointer is not held across that call.
  const void* source = spec.source(self, *spec.type);
  // If this throws, the result is still not marked ready, so its destructor does not run on an
  // unbuilt value.
  spec.copy(nb::inst_ptr<void>(result), source);
  nb::inst_mark_ready(result);
  // Only now may Python code (a memo's __setitem__) meet the copy: built, it
  // refuses a constructor as any built instance does.
  if (memo.is_valid()) {
    // The object's address as an integer equals id(self), the key under which copy.deepcopy looks
    // up finished copies.
    nb::object key = nb::steal(PyLong_FromVoidPtr(self.ptr()));
    if (!key.is_valid() || PyObject_SetItem(memo.ptr(), key.ptr(), result.ptr()) != 0) throw nb::python_error();
  }
  detail::copy_python_state(self, result, memo);
  return result;
}

void def_copy_methods_of(nb::handle cls, const CopySpec& spec) {
  const CopySpec* sp = &spec;
  nb::cpp_function_def([sp](nb::handle self) { return copy_instance(self, nb::handle(), *sp); }, nb::scope(cls),
                       nb::name("__copy__"), nb::is_method());
  nb::cpp_function_def([sp](nb::handle self, nb::handle memo) { return copy_instance(self, memo, *sp); },
                       nb::scope(cls), nb::name("__deepcopy__"), nb::is_method(), nb::arg("memo"));
}

void def_default_init(nb::handle cls, const std::type_info& type, void (*construct)(void* storage)) {
  const std::type_info* t = &type;
  nb::cpp_function_def(
      [t, construct](AnySelf self) {
        // AnySelf accepts any object, so the check happens here; a second __init__() on a built
        // instance is turned away rather than constructed over.
        if (!constructs_as(self.handle, *t)) throw nb::next_overload();
        construct(nb::inst_ptr<void>(self.handle));
        nb::inst_mark_ready(self.handle);
      },
      nb::scope(cls), nb::name("__init__"), nb::is_method());
}

}  // namespace quorlin
