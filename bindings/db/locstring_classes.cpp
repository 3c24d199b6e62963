// LocString8 and LocString16, and the record properties of localized string
// columns. A LocString read from a record is a view of the record's member;
// through a record reference it shares that reference's stale check.
#include <array>
#include <string>

#include "bindings/db/db_bindings.h"
#include "bindings/db/references.h"
#include "bindings/ostrel_py/errors.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/documented.h"
#include "core/error.h"
#include "db/tables/loc_string.h"
#include "db/tables/locale_slot.h"

namespace ostrel_py::db {
namespace {

// Binds two C++ instantiations of one template, with 8 and 16 string slots, and installs the
// property through which a record exposes such a column. Methods take the raw Python handle and
// resolve it through self_of on each call, so a value that owns its strings and a view into a
// table's storage share one code path. The classes have to be created before their members are
// added or a column property is used, because class_of looks the Python type up by its C++ type.
template <std::size_t N>
using Loc = ostrel::db::LocString<N>;

constexpr const char* locstring_doc =
    "A localized string column of a pre-Cataclysm client database: one string\n"
    "per language slot in the client's fixed column order, plus the locale\n"
    "flags field. Use at()/set() to address slots by Locale.";
constexpr const char* values_doc =
    "The language slot values in client column order (0 enUS, 1 koKR, 2 frFR, 3 deDE, 4 zhCN, 5 zhTW, 6 esES, 7 "
    "esMX, then ruRU/ptBR/itIT for 16-slot eras); empty for languages the file does not carry.";
constexpr const char* flags_doc = "The trailing locale flags field; a bitmask the client never reads, preserved verbatim.";

template <std::size_t N>
nb::handle class_of() {
  // Looked up once per N and kept, so the first call must come after create_locstring_classes has
  // registered the type; a null handle cached earlier would stay.
  static nb::handle cls = nb::type<Loc<N>>();
  return cls;
}

template <std::size_t N>
bool is_locstring(nb::handle object) {
  return ready_instance(object, class_of<N>());
}

// An initialised LocString of this size; the runtime's TypeError otherwise.
template <std::size_t N>
Loc<N>& self_of(nb::handle self) {
  // next_overload makes the runtime go on to the next signature and, with none left, raise its
  // TypeError.
  if (!is_locstring<N>(self)) throw nb::next_overload();
  // The second state flag says whether the instance destroys its value. It is false for a view,
  // whose runtime pointer is only a token address, so the real element has to come from
  // element_of, which raises ReferenceError once the record has moved.
  if (!nb::inst_state(self).second) return *static_cast<Loc<N>*>(element_of(self.ptr()));
  return *nb::inst_ptr<Loc<N>>(self);
}

nb::str text_of(const std::string& s) {
  PyObject* o = quorlin::field_value_object(&s, quorlin::FieldType::string);
  if (!o) throw nb::python_error();  // not UTF-8
  return nb::steal<nb::str>(o);
}

// Signature names of the raw arguments and results below.
struct TextSequence {
  static constexpr auto name = nb::detail::const_name("collections.abc.Sequence[str]");
};
template <std::size_t N>
struct LocStringName {
  static constexpr auto name = nb::detail::const_name<N == 8>("ostrel.db.LocString8", "ostrel.db.LocString16");
};

template <std::size_t N>
void add_members(nb::class_<Loc<N>>& cls) {
  cls.def(nb::init<>());
  quorlin::def_copy_methods<Loc<N>, &checked_source>(cls);

  // The default has exactly N empty strings, so a call giving only flags passes the same length
  // check as an explicit list.
  nb::list empty;
  for (std::size_t i = 0; i < N; ++i) empty.append("");
  cls.def(
      "__init__",
      [](quorlin::Unbuilt<Loc<N>> self, quorlin::RawArg<TextSequence> values, std::uint32_t flags) {
        PyObject* v = values.value;
        if (!PySequence_Check(v) || PySequence_Size(v) != static_cast<Py_ssize_t>(N)) {
          if (PyErr_Occurred()) PyErr_Clear();
          throw nb::next_overload();
        }
        // Converted into a local array first: if item 5 of 8 is not a string, the overload is
        // given up before build() has made anything in the instance.
        std::array<std::string, N> slots;
        for (std::size_t i = 0; i < N; ++i) {
          nb::object item = nb::steal(PySequence_GetItem(v, static_cast<Py_ssize_t>(i)));
          if (!item.is_valid() ||
              !quorlin::load_field_value(item.ptr(), quorlin::FieldType::string, quorlin::IntRule::index, &slots[i])) {
            // KeyboardInterrupt and SystemExit do not derive from Exception and must reach the
            // caller; ordinary conversion errors are cleared and count as an argument mismatch.
            if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) throw nb::python_error();
            PyErr_Clear();
            throw nb::next_overload();
          }
        }
        Loc<N>& made = self.build();
        made.values = std::move(slots);
        made.flags = flags;
      },
      nb::arg("values") = empty, nb::arg("flags") = 0);

  // Builds a new list at each read, so changing that list does not alter the column; writes go
  // through set().
  cls.def_prop_ro(
      "values",
      [](nb::handle self) {
        const Loc<N>& s = self_of<N>(self);
        nb::typed<nb::list, nb::str> out;
        for (const std::string& v : s.values) out.append(text_of(v));
        return out;
      },
      nb::name("values"),
      values_doc);
  cls.def_prop_rw(
      "flags", [](nb::handle self) { return self_of<N>(self).flags; },
      [](nb::handle self, std::uint32_t flags) { self_of<N>(self).flags = flags; }, nb::name("flags"), flags_doc);

  {
    static const quorlin::ArgDoc args[] = {{"locale", "the locale to look up"}};
    quorlin::def_documented(
        cls, "at",
        [](nb::handle self, ostrel::Locale locale) {
          const Loc<N>& s = self_of<N>(self);
          auto slot = ostrel::db::locale_slot(locale);
          // The slot order is shared by both sizes, so a slot of 8 is valid for N = 16 but past
          // the end for N = 8. Reading such a locale gives an empty string, whereas set() raises
          // NotSupported rather than lose the text.
          if (!slot || *slot >= N) return nb::str("");
          return text_of(s.values[*slot]);
        },
        {"The string stored for a locale; empty when the locale has no slot in this client era.", args, 1,
         "the slot value, empty when absent"},
        nb::arg("locale").noconvert());
  }
  {
    static const quorlin::ArgDoc args[] = {{"locale", "the locale to write"}, {"value", "the string to store"}};
    quorlin::def_documented(
        cls, "set",
        [](nb::handle self, ostrel::Locale locale, quorlin::StrictText value) {
          Loc<N>& s = self_of<N>(self);
          auto slot = ostrel::db::locale_slot(locale);
          if (!slot || *slot >= N) {
            std::string text = "locale ";
            text += ostrel::locale_code(locale);
            text += " has no langstringref slot in this client era";
            raise_error(ostrel::make_error(ostrel::ErrorCode::NotSupported, std::move(text)));
          }
          s.values[*slot] = std::move(value.value);
        },
        {"Store a string in a locale's slot.", args, 2, "nothing; raises when the locale has no slot in this client era"},
        nb::arg("locale").noconvert(), nb::arg("value"));
  }

  cls.def(
      "__eq__",
      [](nb::handle a, nb::typed<nb::handle, Loc<N>> b) -> nb::typed<nb::object, bool> {
        using Result = nb::typed<nb::object, bool>;
        // NotImplemented lets Python try the other operand and then fall back to identity, so a
        // LocString8 compared with a LocString16 is unequal instead of an error.
        if (!is_locstring<N>(a) || !is_locstring<N>(b)) return Result(nb::borrow(Py_NotImplemented));
        return Result(nb::bool_(self_of<N>(a) == self_of<N>(b)));
      },
      nb::is_operator());
}

template <std::size_t N>
void def_locstring(nb::handle cls, const char* name, std::uint32_t offset, const char* doc) {
  // Holds a strong reference to the record class, which both accessors need to resolve self;
  // offset is the column's byte position within the record.
  struct Capture {
    nb::object cls;
    std::uint32_t offset;
  } c{nb::borrow(cls), offset};
  auto get = [c](nb::handle self) {
    char* member = static_cast<char*>(record_address(self.ptr(), c.cls.ptr())) + c.offset;
    // Through a record reference the view checks the same position.
    Place place;
    // A record that owns its value has no place, so the default owned kind stays and the view is
    // matched by its owner. Otherwise the copy keeps the container and index, and only the member
    // offset changes. While a view lives, view_of returns it again for the same origin.
    if (auto p = place_of(self.ptr())) {
      place = *p;
      place.member = c.offset;
    }
    return quorlin::NewObject<LocStringName<N>>{view_of(class_of<N>(), member, place, self).release().ptr()};
  };
  auto set = [c](nb::handle self, quorlin::RawArg<LocStringName<N>> value) {
    nb::handle v(value.value);
    if (!is_locstring<N>(v)) throw nb::next_overload();
    const Loc<N>& source = self_of<N>(v);
    auto* target = reinterpret_cast<Loc<N>*>(static_cast<char*>(record_address(self.ptr(), c.cls.ptr())) + c.offset);
    // Assigning a column to itself, as in r.x = r.x, gives a view of the very same member, so
    // there is nothing to copy. Any other source is copied whole, all slots and the flags, and
    // stays independent of the record.
    if (target != &source) *target = source;
  };
  quorlin::def_accessors(cls, name, get, set, doc, true, true);
}

}  // namespace

void create_locstring_classes(nb::module_ db) {
  nb::class_<Loc<8>>(db, "LocString8", locstring_doc);
  nb::class_<Loc<16>>(db, "LocString16", locstring_doc);
}

// Runs after create_locstring_classes; class_of would otherwise find no type to borrow.
void add_locstring_members() {
  auto eight = nb::borrow<nb::class_<Loc<8>>>(class_of<8>());
  add_members<8>(eight);
  auto sixteen = nb::borrow<nb::class_<Loc<16>>>(class_of<16>());
  add_members<16>(sixteen);
}

void def_locstring_field(nb::handle cls, const char* name, std::uint32_t offset, std::uint16_t slots,
                         const char* doc) {
  if (slots == 8) return def_locstring<8>(cls, name, offset, doc);
  if (slots == 16) return def_locstring<16>(cls, name, offset, doc);
  // Reached while a class is being registered, so an unsupported slot count stops registration
  // instead of installing a property with the wrong layout.
  throw std::invalid_argument("a localized string column has 8 or 16 slots");
}

}  // namespace ostrel_py::db
