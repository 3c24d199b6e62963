/*
 * Turns tables of member rows into Python properties and a keyword constructor for a bound class.
 * def_members gives a row either a record-field property or a pair of closures over the shared get
 * and store, while def_keyword_init flattens the groups into one parameter list that initialise
 * matches against each call. Both routes find a member through member_of and write it through
 * store, so assignment and construction convert alike. A refused value travels up as false and
 * becomes next_overload at the bound function. Closures hold plain pointers to rows and kept
 * groups, so both must outlive the class.
 */
#include "bindings/quorlin/members.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bindings/quorlin/intern.h"

namespace quorlin {
namespace {

namespace nbd = nb::detail;

// Used for bool, enum and class conversions; number and string rows go through load_field_value
// with its own integer rule instead.
constexpr std::uint32_t convert_flags = nbd::cast_flags::convert | nbd::cast_flags::manual;

// Groups are copied here so that callers may pass temporaries; the bound
// functions point at the copies.
const MemberGroup* keep_group(const MemberGroup& g) {
  // A deque leaves its elements in place as it grows, so pointers handed out earlier stay valid.
  // Only the group is copied: its span still points at the caller's rows.
  static std::deque<MemberGroup> store;
  return &store.emplace_back(g);
}

// Clears a conversion's pending error so that the caller's TypeError is the
// one raised.
bool converted(bool ok) {
  // Passes the result through, so it can wrap a conversion inside a condition; converted(false)
  // serves purely to clear the error.
  if (!ok && PyErr_Occurred()) PyErr_Clear();
  return ok;
}

// The record_field.h rule of a number or string row.
FieldType field_type(Scalar s) {
  switch (s) {
    case Scalar::u8: return FieldType::u8;
    case Scalar::i8: return FieldType::i8;
    case Scalar::u16: return FieldType::u16;
    case Scalar::i16: return FieldType::i16;
    case Scalar::u32: return FieldType::u32;
    case Scalar::i32: return FieldType::i32;
    case Scalar::u64: return FieldType::u64;
    case Scalar::i64: return FieldType::i64;
    case Scalar::f32: return FieldType::f32;
    // Stands for string. Callers test is_field_scalar first, so none, boolean and enumeration do
    // not arrive here.
    default: return FieldType::string;
  }
}

bool is_field_scalar(Scalar s) { return s != Scalar::none && s != Scalar::boolean && s != Scalar::enumeration; }

std::size_t width_of(Scalar s) {
  switch (s) {
    case Scalar::u8: case Scalar::i8: return 1;
    case Scalar::u16: case Scalar::i16: return 2;
    case Scalar::u64: case Scalar::i64: return 8;
    // Covers u32, i32 and f32. Strings take the other branch of load_field and do not ask for a
    // width.
    default: return 4;
  }
}

// Converts into a temporary first: the conversion may run Python code.
bool load_field(const Member& row, nb::handle value, void* p) {
  FieldType type = field_type(row.scalar);
  bool ok = false;
  if (type == FieldType::string) {
    std::string text;
    ok = load_field_value(value.ptr(), type, IntRule::index, &text);
    if (ok) *static_cast<std::string*>(p) = std::move(text);
  } else {
    // Large and aligned enough for the widest number, 8 bytes. Only the row's own width is copied
    // out, so a u16 row writes 2 bytes and leaves the neighbouring members alone.
    alignas(8) unsigned char number[8];
    ok = load_field_value(value.ptr(), type, IntRule::index, number);
    if (ok) std::memcpy(p, number, width_of(row.scalar));
  }
  // A KeyboardInterrupt raised by the value's own conversion is not a refusal.
  if (!ok && PyErr_Occurred()) throw nb::python_error();
  return ok;
}

// Widths 1, 2 and 4 are read as unsigned and zero-extended, so a stored byte 0xFF comes out as
// 255.
std::int64_t read_enum(const void* p, std::uint8_t width) {
  switch (width) {
    case 1: return *static_cast<const std::uint8_t*>(p);
    case 2: return *static_cast<const std::uint16_t*>(p);
    case 4: return *static_cast<const std::uint32_t*>(p);
    default: return *static_cast<const std::int64_t*>(p);
  }
}

nb::object get_value(const Member& row, const void* p) {
  PyObject* o = nullptr;
  if (is_field_scalar(row.scalar)) {
    o = field_value_object(p, field_type(row.scalar));
  } else if (row.scalar == Scalar::boolean) {
    o = PyBool_FromLong(*static_cast<const bool*>(p));
  } else if (row.scalar == Scalar::enumeration) {
    std::int64_t v = read_enum(p, row.width);
    o = NB_CALL(enum_from_cpp)(NB_CTX, row.type, v);
    // A stored value that names no member still reads, as its number.
    if (!o && PyErr_ExceptionMatches(PyExc_ValueError)) {
      PyErr_Clear();
      o = PyLong_FromLongLong(v);
    }
  }
  // Also reached with no error pending, for instance when the row's scalar is none and no branch
  // above made an object.
  if (!o) {
    if (PyErr_Occurred()) throw nb::python_error();
    throw nb::cast_error();
  }
  return nb::steal(o);
}

// False means the value was refused and the member was not written; the callers turn that into
// next_overload.
bool store_value(const Member& row, void* p, nb::handle value) {
  if (is_field_scalar(row.scalar)) return load_field(row, value, p);
  if (row.scalar == Scalar::boolean) {
    nbd::make_caster<bool> caster;
    if (!converted(caster.from_python(value, convert_flags, nullptr))) return false;
    *static_cast<bool*>(p) = caster.value;
    return true;
  }
  if (row.scalar != Scalar::enumeration) return false;
  // The enum converts into a local first, so a refusal leaves the member as it was; the switch
  // then writes exactly the row's storage width.
  std::int64_t v = 0;
  if (!converted(NB_CALL(enum_from_python)(NB_CTX, row.type, value.ptr(), &v, convert_flags))) return false;
  switch (row.width) {
    case 1: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(v); break;
    case 2: *static_cast<std::uint16_t*>(p) = static_cast<std::uint16_t>(v); break;
    case 4: *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(v); break;
    default: *static_cast<std::int64_t*>(p) = v; break;
  }
  return true;
}

// Stores one argument or assigned value into the member of row.
bool store(const Member& row, void* member, nb::handle value) {
  if (row.access == Access::value) return store_value(row, member, value);
  // A row without an assign function refuses any value.
  return row.assign && row.assign(member, value);
}

void* member_of(const Member& row, const MemberGroup& g, void* instance) {
  // The upcast must come first: a base may sit at a different address inside the bound object, and
  // both the accessor and the byte offset count from the row's owner.
  void* owner = g.upcast(instance);
  return row.address ? row.address(owner) : static_cast<char*>(owner) + row.offset;
}

nb::object get(const Member& row, const MemberGroup& g, nb::handle self) {
  void* instance = checked_instance(self, *g.bound->type);
  // Computed rows leave before member_of, since they have neither an address function nor a
  // meaningful offset.
  if (row.access == Access::computed) return row.compute(g.upcast(instance));
  void* p = member_of(row, g, instance);
  if (row.access == Access::value) return get_value(row, p);
  // The reference policy wraps the member in place without copying, so changes made through the
  // view reach the record.
  PyObject* o = NB_CALL(nb_type_put)(NB_CTX, row.type, nullptr, p, nb::rv_policy::reference, nullptr, nullptr);
  if (!o) {
    if (PyErr_Occurred()) throw nb::python_error();
    throw nb::cast_error();
  }
  nb::object view = nb::steal(o);
  // The view points into memory that self owns; without this tie the record could be freed while
  // the view is still in use.
  nb::keep_alive_obj(view, self);
  return view;
}

std::string demangled_tail(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. A name such as
  // my::ns::Rec is cut to Rec.
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && text ? text.get() : type.name();
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// The Python name a signature shows for a row's argument.
std::string argument_type(const Member& row) {
  switch (row.scalar) {
    case Scalar::boolean: return "bool";
    case Scalar::f32: return "float";
    case Scalar::string: return "str";
    case Scalar::none: break;
    case Scalar::enumeration: break;
    default: return "int";
  }
  // Classes of formats registered later are named after their C++ type;
  // a nested class by its path from the module (SMOFog.Fog).
  if (PyObject* cls = NB_CALL(nb_type_lookup)(NB_CTX, row.type))
    return nb::cast<std::string>(nb::handle(cls).attr("__qualname__"));
  // Reached when no class is registered yet for the C++ type.
  return demangled_tail(*row.type);
}

std::string default_text(const Member& row, const MemberGroup& g, nb::handle instance) {
  // Views show "..." and do not touch the instance; a value row needs a constructed one to read.
  if (row.access != Access::value) return "...";
  nb::object v = get(row, g, instance);
  // An enum member is a subclass of int and prints as Class.member. A stored number that names no
  // member was read as an exact int, so it falls through to repr and prints as digits.
  if (row.scalar == Scalar::enumeration && !PyLong_CheckExact(v.ptr()))
    return nb::cast<std::string>(v.type().attr("__name__")) + "." + nb::cast<std::string>(v.attr("name"));
  return nb::cast<std::string>(nb::repr(v));
}

// The row alone is not enough to find its member: the group supplies the upcast to the row's
// owner.
struct Parameter {
  const Member* row;
  const MemberGroup* group;
};

// Built once by def_keyword_init and then only read by initialise. Parameters stand in signature
// order, which is also the order of positional arguments.
struct KeywordInit {
  std::vector<Parameter> parameters;
  const BoundType* bound;
  std::size_t first_optional;  // arguments before it are required
};

// Matches arguments to parameters by hand, since the bound function takes bare args and kwargs. A
// mismatch or refused value throws next_overload, leaving the call to the class's other
// constructors.
void initialise(const KeywordInit& init, nb::handle self, const nb::args& args, const nb::kwargs& kwargs) {
  const auto& params = init.parameters;
  if (!constructs_as(self, *init.bound->type)) throw nb::next_overload();
  if (args.size() > params.size()) throw nb::next_overload();
  // Borrowed pointers, kept alive by args and kwargs for the whole call; null marks an omitted
  // argument.
  std::vector<PyObject*> given(params.size(), nullptr);
  for (std::size_t i = 0; i < args.size(); ++i) given[i] = args[i].ptr();
  for (auto [key, value] : kwargs) {
    std::string name = nb::cast<std::string>(key);
    std::size_t i = 0;
    while (i < params.size() && name != params[i].row->name) ++i;
    // Refuses an unknown keyword and one that repeats a positional argument. The bounds test comes
    // first so that given is not indexed past its end.
    if (i == params.size() || given[i]) throw nb::next_overload();
    given[i] = value.ptr();
  }
  // A required argument has no default for None to keep.
  for (std::size_t i = 0; i < init.first_optional; ++i)
    if (!given[i] || given[i] == Py_None) throw nb::next_overload();

  // The arguments convert into a value of its own, moved in once they all
  // have: their conversions run Python code, which may meet the object or
  // build it through another call (whose value then stays), and a failed
  // one leaves nothing in it.
  LocalValue value(init.bound->size, init.bound->construct, init.bound->destroy);
  bool ok = true;
  for (std::size_t i = 0; ok && i < params.size(); ++i) {
    if (!given[i]) continue;
    const Member& row = *params[i].row;
    // Skipping leaves the default that construct put in place. None for a value row goes on to its
    // conversion instead.
    if (given[i] == Py_None && row.access != Access::value) continue;
    ok = store(row, member_of(row, *params[i].group, value.get()), given[i]);
  }
  // This second test has to stay after the last conversion and directly before the move, with no
  // Python code in between.
  if (!ok || !constructs_as(self, *init.bound->type)) throw nb::next_overload();
  // The move constructs into raw storage, so it must not run over an object already built. Marking
  // it ready comes after, because from then on the runtime treats the storage as a live value; the
  // moved-from local is destroyed on return.
  init.bound->move(nb::inst_ptr<void>(self), value.get());
  nb::inst_mark_ready(self);
}

}  // namespace

Member offset_row(const char* name, const char* doc, std::uint32_t offset, const RowType& type) {
  Member m{name, doc};
  m.offset = offset;
  m.growable = type.growable;
  if (type.scalar != Scalar::none) {
    // Access stays at its default, value, and address stays null; def_members recognises number
    // and string rows of this kind and hands them to def_record_field.
    m.scalar = type.scalar;
  } else {
    m.access = type.assign ? Access::view_set : Access::view;
    m.type = type.type;
    m.assign = type.assign;
  }
  return m;
}

std::span<const Member> keep_rows(std::vector<Member> rows) {
  // The returned span points into the stored vector's buffer, which stays put as the deque grows.
  static std::deque<std::vector<Member>> store;
  return store.emplace_back(std::move(rows));
}

namespace detail {

bool assign_converted(void* target, nb::handle value, const std::type_info& type, std::size_t size,
                      void (*copy)(void* target, const void* source)) {
  // Refused up front, since the runtime can convert None to a null pointer.
  if (value.is_none()) return false;
  // Holds temporaries made by implicit conversion, which source may point into. Release drops them
  // on each way out, after the copy or when ensure_unpinned throws.
  nbd::cleanup_list cleanup(nullptr, NB_CTX);
  struct Release {
    nbd::cleanup_list& list;
    ~Release() { list.release(); }
  } release{cleanup};
  void* source = nullptr;
  if (!converted(NB_CALL(nb_type_get)(NB_CTX, &type, value.ptr(), convert_flags, &cleanup, &source)) || !source)
    return false;
  // Assigning a member to itself needs no copy and returns before the pin check, so it works even
  // while references into the member exist.
  if (source == target) return true;
  // Checked after the conversion, which may run Python code that takes new references into the
  // member.
  ensure_unpinned(target, size);
  copy(target, source);
  return true;
}

bool assign_constructed(void* target, nb::handle value, const std::type_info& type, std::size_t size,
                        void (*copy)(void* target, const void* source)) {
  if (value.is_none()) return false;
  void* source = nullptr;
  // Tries an exact instance first, with conversions off; anything else is passed to the class's
  // constructor below.
  if (!NB_CALL(nb_type_get)(NB_CTX, &type, value.ptr(), 0, nullptr, &source) || !source) {
    converted(false);
    nb::handle cls = NB_CALL(nb_type_lookup)(NB_CTX, &type);
    if (!cls.is_valid()) return false;
    nb::object made;
    try {
      made = cls(value);
    } catch (nb::python_error& e) {
      // ValueError reaches the caller, as do exceptions outside Exception such as
      // KeyboardInterrupt. Others, a TypeError for example, count as a value that does not
      // convert.
      if (e.matches(PyExc_ValueError) || !e.matches(PyExc_Exception)) throw;
      return false;
    }
    ensure_unpinned(target, size);
    copy(target, nb::inst_ptr<void>(made));
    return true;
  }
  if (source == target) return true;
  ensure_unpinned(target, size);
  copy(target, source);
  return true;
}

}  // namespace detail

void def_members(nb::handle cls, std::span<const MemberGroup> groups) {
  for (const MemberGroup& g : groups) {
    const MemberGroup* kept = keep_group(g);
    for (const Member& row : g.rows) {
      // Points into the caller's table, not into the kept group, which is why rows need static
      // storage.
      const Member* r = &row;
      // Only rows addressed by offset take this path. The offset is passed on without an upcast,
      // so it must count from the bound type itself.
      if (row.access == Access::value && !row.address && is_field_scalar(row.scalar)) {
        def_record_field(cls, row.name, row.offset, row.doc, field_type(row.scalar));
        continue;
      }
      // Signatures as the typed property helpers show them; the accessors
      // carry the property's name, which a refused call quotes.
      std::string type = row.access == Access::computed ? std::string("object") : argument_type(row);
      std::string head = std::string("def ") + row.name + "(self";
      const char* get_sig = intern_string(head + ") -> " + type);
      auto get_one = [r, kept](nb::handle self) { return get(*r, *kept, self); };
      nb::object getter =
          row.doc ? nb::cpp_function(get_one, nb::name(row.name), nb::is_method(), nb::is_getter(), nb::sig(get_sig),
                                     row.doc)
                  : nb::cpp_function(get_one, nb::name(row.name), nb::is_method(), nb::is_getter(), nb::sig(get_sig));
      // Stays null for view and computed rows. A view_arg row also gets no setter, although the
      // constructor accepts it.
      nb::object setter;
      if (row.access == Access::value || row.access == Access::view_set) {
        const char* set_sig = intern_string(head + ", arg: " + type + ", /) -> None");
        auto set_one = [r, kept](nb::handle self, nb::handle value) {
          void* p = member_of(*r, *kept, checked_instance(self, *kept->bound->type));
          if (!store(*r, p, value)) throw nb::next_overload();
        };
        setter = row.doc ? nb::cpp_function(set_one, nb::name(row.name), nb::is_method(), nb::sig(set_sig), row.doc)
                         : nb::cpp_function(set_one, nb::name(row.name), nb::is_method(), nb::sig(set_sig));
      }
      install_property(cls, row.name, getter, setter, row.doc);
    }
  }
}

void def_keyword_init(nb::handle cls, std::span<const MemberGroup> groups, Defaults defaults) {
  auto* init = new KeywordInit{{}, nullptr, 0};  // lives as long as the class
  for (const MemberGroup& g : groups) {
    // Taken from the first group, as the groups of one class describe the same bound type; even an
    // empty group carries it.
    if (!init->bound) init->bound = g.bound;
    const MemberGroup* kept = keep_group(g);
    for (const Member& row : g.rows)
      if (row.access == Access::value || row.assign) init->parameters.push_back({&row, kept});
  }
  const auto& params = init->parameters;
  switch (defaults) {
    case Defaults::all: init->first_optional = 0; break;
    case Defaults::none: init->first_optional = params.size(); break;
    case Defaults::trailing:
      // The last growable row decides. For rows id, name (string), scale, items (vector), n, the
      // last one is items at index 3, so first_optional becomes 4 and only n has a default. With
      // no growable row it stays 0.
      for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].row->growable) init->first_optional = i + 1;
      break;
  }
  nb::object instance;
  // Created only when some default must be shown, so a class whose arguments are all required
  // needs no default constructor here. It is dropped on return; just the texts remain.
  if (init->first_optional < params.size()) instance = nb::borrow(cls)();
  std::string signature = "def __init__(self";
  // The single split at first_optional puts required parameters before optional ones, as Python
  // syntax demands. A result might read: def __init__(self, flags: int = 0, position: Vec = ...)
  // -> None.
  for (std::size_t i = 0; i < params.size(); ++i) {
    signature += ", ";
    signature += params[i].row->name;
    signature += ": ";
    signature += argument_type(*params[i].row);
    if (i >= init->first_optional) signature += " = " + default_text(*params[i].row, *params[i].group, instance);
  }
  signature += ") -> None";
  // The signature is for display; initialise enforces the names, the count and the required
  // arguments.
  nb::cpp_function_def(
      [init](nb::handle self, nb::args args, nb::kwargs kwargs) { initialise(*init, self, args, kwargs); },
      nb::scope(cls), nb::name("__init__"), nb::is_method(), nb::sig(intern_string(std::move(signature))));
}

void def_equality(nb::handle cls, const std::type_info& type, bool (*equal)(const void*, const void*)) {
  // Captures type by reference, which holds because type_info objects live until the program ends.
  nb::cpp_function_def(
      [&type, equal](nb::handle self, nb::handle other) {
        void* a = checked_instance(self, type);
        // With is_operator, next_overload here becomes NotImplemented, so Python can try the other
        // operand. An unconstructed instance of the right class gets past this test and raises the
        // cast error below.
        if (!NB_CALL(nb_type_isinstance)(NB_CTX, other.ptr(), &type)) throw nb::next_overload();
        return equal(a, checked_instance(other, type));
      },
      nb::scope(cls), nb::name("__eq__"), nb::is_method(), nb::is_operator(),
      nb::sig("def __eq__(self, other: object, /) -> bool"));
}

}  // namespace quorlin
