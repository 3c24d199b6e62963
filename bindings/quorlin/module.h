#pragma once
// Module-level helpers shared by every registrar.
#include <nanobind/nanobind.h>

#include <string_view>

namespace quorlin {

namespace nb = nanobind;

// A plain submodule "<parent>.<name>", entered in sys.modules under that
// dotted name and set as the parent's attribute. `doc` may be null; the
// registrars set __doc__ themselves afterwards.
nb::module_ create_submodule(nb::handle parent, const char* name, const char* doc = nullptr);

// Last call of every module registrar. An empty dict leaves the module a
// plain module (which the exec steps rely on); a non-empty one gives the
// module a subclass "quorlin_live_module" carrying those attributes.
void finalize_live_module(nb::handle module, nb::dict live_attributes = nb::dict());

// The binder's missing-name error: every class binding needs a name.
// Throws std::invalid_argument, which ends the import with its text.
const char* require_name(const char* name);

// "__name__": a name of the runtime's protocols and attributes.
bool is_dunder(std::string_view name);

// Sets __doc__ of a module or class from a literal text.
void set_doc(nb::handle target, const char* doc);

// cls.<name> = value as type.__setattr__ sets it. The binding runtime's own
// assignment first walks the class's bases for a static property to call
// instead, which a member added while registering never is; for the tens of
// thousands of members of the table family that walk is most of the import.
void set_class_attribute(nb::handle cls, const char* name, nb::handle value);

// The same for a name that no type slot and no descriptor of the metaclass
// answers to (not a dunder, or a method found by name only, such as
// __copy__): type.__setattr__ would only store it in the class's dict and
// invalidate the lookup caches, which this does without looking the name up
// on the metaclass and scanning the slot table first.
void set_plain_class_attribute(nb::handle cls, const char* name, nb::handle value);

// The scope of one registration run whose attribute names and docstrings
// repeat (the table family: a few thousand texts over tens of thousands of
// members). While it lives, interned_name and shared_text make one str per
// distinct text. The texts must outlive the scope; one scope at a time.
class SharedStrings {
 public:
  SharedStrings();
  ~SharedStrings();
  SharedStrings(const SharedStrings&) = delete;
  SharedStrings& operator=(const SharedStrings&) = delete;
};

// `name` as an interned str.
nb::object interned_name(const char* name);
// A str of `text`; within a SharedStrings scope the same object for the same text.
nb::object shared_text(const char* text);

// Takes an object that lives as long as the process (a bound class's method
// or property) out of the cyclic collector's lists, so that the collections
// after import and at exit do not walk it again and again. It also keeps one
// reference for the process: some of the runtime's types (property, type)
// assume on release that their object is still on those lists, so an object
// taken off them must never be released (a class attribute deleted or
// replaced later is then kept instead).
void keep_for_process(nb::handle object) noexcept;
// The same for a registered class and everything it holds: its members (a
// property with its accessor functions), nested classes, its dictionary,
// bases and method-resolution tuples, the runtime's __new__ wrapper in its
// dictionary and the weak reference its bases' subclass lists hold. Call it
// once every member is set: a member set afterwards puts the dictionary back
// on the collector's lists, which only costs time.
void keep_class_for_process(nb::handle cls);
// The same for everything module `module` (a finished registrar's module)
// holds: its dictionary and, in it and in every "<name>." submodule it holds,
// each bound class with its members and nested classes, and every other value
// but the import system's dunder attributes.
void keep_module_for_process(nb::handle module);

}  // namespace quorlin
