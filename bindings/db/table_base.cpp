// TableBase, the surface every table class inherits, with EncryptedPolicy
// and EncryptedSection.
#include <cstddef>
#include <span>
#include <vector>

#include "bindings/db/db_bindings.h"
#include "bindings/db/references.h"
#include "bindings/ostrel_py/errors.h"
#include "bindings/quorlin/bytes.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/documented.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/pins.h"
#include "core/string_block.h"
#include "db/table_core.h"
#include "db/tables/table_types.h"
#include "fs/file_system.h"

namespace ostrel_py::db {
namespace {

using ostrel::FileKey;
using ostrel::db::EncryptedPolicy;
using ostrel::db::EncryptedSection;
using ostrel::db::TableBase;
using ostrel::db::TableCore;
using ostrel::fs::FileSystem;

// Three Python classes get their content here in two stages: create_table_base_classes registers
// them empty, and the two add_ functions later look them up by native type and fill them. Members
// take self as an untyped handle and resolve it through table_of or section_of, which refuse a
// wrong or uninitialised object. Both read overloads go through read_replacing, which parses into
// a scratch table before touching self, while write and validate call the core directly. Sections
// are handed out with their list, index and generation, and a successful read bumps that
// generation.
constexpr const char* table_base_doc =
    "The common surface of every client-database table: decode (read), encode (write), validation, and the "
    "preserved decode state. Concrete tables add their typed records.";
constexpr const char* section_doc =
    "An encrypted WDC section: its records are behind a TACT key ostrel does not hold, so they are absent from "
    "records.";
constexpr const char* policy_doc =
    "How a client-database write handles keyless encrypted sections: Preserve\n"
    "re-emits the file's original bytes verbatim (encrypted content intact,\n"
    "edits to decoded rows NOT applied); Drop writes only the decoded rows as\n"
    "a plain unencrypted table, discarding the rows behind missing keys.";

// Shared by the two write overloads that take a policy, so that their argument texts stay the
// same.
constexpr const char* policy_text = "keyless-section handling (WDC only)";

// Self arrives as a bare handle, so nanobind has checked nothing yet. The type test comes first
// because inst_ready may only be asked of a nanobind instance. It accepts derived table classes as
// well, and the ready test refuses an object whose __init__ has not completed. next_overload lets
// nanobind try the remaining overloads and raise TypeError if none fits.
TableBase& table_of(nb::handle self) {
  if (!NB_CALL(nb_type_isinstance)(NB_CTX, self.ptr(), &typeid(TableBase)) || !nb::inst_ready(self))
    throw nb::next_overload();
  return *nb::inst_ptr<TableBase>(self);  // the core starts every table object
}

// Resolves self for both kinds of section object: one that owns its value and one that stands for
// an element of a table's list. The type and ready tests are those of table_of.
EncryptedSection& section_of(nb::handle self) {
  if (!NB_CALL(nb_type_isinstance)(NB_CTX, self.ptr(), &typeid(EncryptedSection)) || !nb::inst_ready(self))
    throw nb::next_overload();
  // The second part of inst_state is false for a handed-out section, which owns nothing. Its
  // address is then asked of element_of on each access instead of being taken from the instance. A
  // section constructed in Python owns its value and falls through to inst_ptr.
  if (!nb::inst_state(self).second) return *static_cast<EncryptedSection*>(element_of(self.ptr()));
  return *nb::inst_ptr<EncryptedSection>(self);
}

// A read parses into a fresh table of self's layout and replaces self only
// when it succeeds, so a failed read leaves the table as it was. Views of
// the table's records stay views of the same vector.
template <class Read>
void read_replacing(nb::handle self, Read&& read) {
  // The type check and the pin check both come before any parsing, so a refused call costs no read
  // and changes nothing.
  TableBase& table = table_of(self);
  // Live ids views of encrypted sections pin the section list.
  quorlin::ensure_unpinned(table.core.state);
  // The hooks are found through the bound class of self and are null for a class without a records
  // hook, which has no layout to parse into.
  const TypeHooks* hooks = layout_table_hooks(self);
  if (!hooks) {
    // Unwired: the core refuses before touching anything.
    raise_if_error(read(table.core));
    return;
  }
  // The scratch table is allocated and constructed from the same hooks as self, so it has the same
  // layout. Its destructor runs on each way out: after a failed read it frees the partly filled
  // table, and after a successful one it destroys the moved-from value.
  ScratchTable fresh(hooks);
  // This has to raise before self is destroyed, since from the next step on the old content is
  // gone.
  raise_if_error(read(static_cast<TableBase*>(fresh.table())->core));
  // The new value is built in the storage of the old one, so the reference held here, the Python
  // instance and the address of the records vector all stay valid. Nothing that can throw may come
  // between destroy and move, or a ready instance would be left holding a destroyed table.
  hooks->destroy(&table);
  hooks->move(&table, fresh.table());  // noexcept
  // The bookkeeping for handed-out objects is told only after the swap, when the vector and the
  // section list already hold the new content.
  records_moved(table.core.records, 0);
  // A section handed out before the read recorded the older generation in its Place, which sets it
  // apart from one handed out afterwards, even if both have index 0.
  bump_generation(&table.core.state.encrypted_sections);
}

// The accessors below take a handle and go through section_of, because a typed self would bypass
// element_of for sections that live in a table.
void add_section_members(nb::class_<EncryptedSection>& cls) {
  cls.def(nb::init<>());
  // checked_source resolves a handed-out section to its element, so copying one copies the values
  // in the table's list.
  quorlin::def_copy_methods<EncryptedSection, &checked_source>(cls);
  cls.def(
      "__init__",
      [](quorlin::Unbuilt<EncryptedSection> self, std::uint64_t key_hash, std::uint32_t record_count,
         const std::vector<std::uint32_t>& ids) {
        self.build(key_hash, record_count, ids);
      },
      nb::arg("key_hash"), nb::arg("record_count"), nb::arg("ids"));
  cls.def_prop_rw(
      "key_hash", [](nb::handle self) { return section_of(self).key_hash; },
      [](nb::handle self, std::uint64_t value) { section_of(self).key_hash = value; },
      nb::name("key_hash"),
      "The section's TACT key lookup hash (names the missing key).");
  // The setter does not touch ids: assigning 5 while ids holds three entries leaves those three in
  // place. A negative number, or one of 2**32 or more, does not convert to the argument type and
  // is refused.
  cls.def_prop_rw(
      "record_count", [](nb::handle self) { return section_of(self).record_count; },
      [](nb::handle self, std::uint32_t value) { section_of(self).record_count = value; },
      nb::name("record_count"),
      "How many records the encrypted section holds.");
  cls.def_prop_rw(
      "ids",
      [](nb::handle self) -> nb::typed<nb::object, std::vector<std::uint32_t>> {
        EncryptedSection& s = section_of(self);
        // reference_internal wraps the vector in place and keeps self alive as long as the view,
        // so edits through the view reach the section. A section that has no place belongs to no
        // list, and nothing is pinned for it.
        nb::object view = nb::cast(&s.ids, nb::rv_policy::reference_internal, self);
        // Through an element of encrypted_sections the view pins the table's
        // section list: reading the table again would free it.
        if (auto place = place_of(self.ptr())) quorlin::pin_while_alive(view, place->container);
        return nb::typed<nb::object, std::vector<std::uint32_t>>(std::move(view));
      },
      [](nb::handle self, const std::vector<std::uint32_t>& ids) {
        EncryptedSection& s = section_of(self);
        // Assigning a section's own view back, as in s.ids = s.ids, must end here: that view is
        // alive and could otherwise run into the pin check below.
        if (&s.ids == &ids) return;
        // Assigning can reallocate the vector, so the check has to come before the old elements
        // are given up.
        quorlin::ensure_unpinned(s.ids);
        s.ids = ids;
      },
      nb::name("ids"),
      "The ids of the encrypted records, when the file lists them.");
}

void add_table_members(nb::class_<TableBase>& cls) {
  // With TableBase's own hooks, the __init__ made here constructs a plain TableBase and refuses an
  // instance of a derived bound class, whose storage needs its own construct hook.
  def_protocol(cls, &table_base_hooks);

  {
    static const quorlin::ArgDoc args[] = {{"data", "the whole file content"}};
    quorlin::def_documented(
        cls, "read",
        [](nb::handle self, std::span<const std::byte> data) {
          // The core is a parameter and not captured from self, because read_replacing usually
          // runs this on the scratch table.
          read_replacing(self, [&](TableCore& core) { return core.read(data); });
        },
        {"Decode a table file image.", args, 1, "nothing; raises on malformed input or a schema mismatch"},
        nb::arg("data"));
  }
  {
    static const quorlin::ArgDoc args[] = {{"fs", "the filesystem gateway"}, {"key", "the file to read"}};
    quorlin::def_documented(
        cls, "read",
        [](nb::handle self, FileSystem& fs, const FileKey& key) {
          read_replacing(self, [&](TableCore& core) { return core.read(fs, key); });
        },
        {"Load the table from a client filesystem.", args, 2, "nothing; raises when loading fails"}, nb::arg("fs"),
        nb::arg("key"));
  }
  {
    static const quorlin::ArgDoc args[] = {{"policy", policy_text}};
    quorlin::def_documented(
        cls, "write",
        [](nb::handle self, EncryptedPolicy policy) { return bytes_or_raise(table_of(self).core.write(policy)); },
        {"Serialize the table to a file image; a loaded table re-emits the format it was read from. `policy` decides "
         "how keyless encrypted sections are handled.",
         args, 1, "the file bytes"},
        nb::arg("policy"));
  }
  // The four write overloads take zero, one, two or three arguments, so the count alone selects
  // one. The two without a policy pass Preserve.
  cls.def("write",
          [](nb::handle self) { return bytes_or_raise(table_of(self).core.write(EncryptedPolicy::Preserve)); });
  {
    static const quorlin::ArgDoc args[] = {
        {"fs", "the filesystem gateway"}, {"key", "the file to write"}, {"policy", policy_text}};
    quorlin::def_documented(
        cls, "write",
        [](nb::handle self, FileSystem& fs, const FileKey& key, EncryptedPolicy policy) {
          raise_if_error(table_of(self).core.write(fs, key, policy));
        },
        {"Serialize the table into a client filesystem (project overlay); the target path's extension picks "
         ".dbc/.db2 in the mixed eras.",
         args, 3, "nothing; raises when saving fails"},
        nb::arg("fs"), nb::arg("key"), nb::arg("policy"));
  }
  cls.def(
      "write",
      [](nb::handle self, FileSystem& fs, const FileKey& key) {
        raise_if_error(table_of(self).core.write(fs, key, EncryptedPolicy::Preserve));
      },
      nb::arg("fs"), nb::arg("key"));
  quorlin::def_documented(
      cls, "validate", [](nb::handle self) { return table_of(self).core.validate(); },
      {"Check the logical integrity contracts the records must satisfy to\n"
       "survive a write and load in the client: the primary key stays unique,\n"
       "and no string holds an embedded NUL the string block would truncate.\n"
       "write() never runs this.",
       nullptr, 0, "every violated contract, in record order"});
  // Runs a new validation on each call, so edits made since an earlier validate() are taken into
  // account.
  quorlin::def_documented(
      cls, "ensure_valid", [](nb::handle self) { raise_if_error(table_of(self).core.validate().to_result()); },
      {"Validate and raise on the first error instead of returning a report \u2014 the assert-style face of "
       "validate().",
       nullptr, 0, "nothing; raises when validate() finds any error"});

  // The returned object refers to the block inside the table and keeps the table alive. As a read
  // rebuilds the table in the same storage, an object fetched before it shows the new table's
  // strings afterwards.
  cls.def_prop_ro(
      "strings",
      [](nb::handle self) -> nb::typed<nb::object, ostrel::formats::StringBlock> {
        return nb::typed<nb::object, ostrel::formats::StringBlock>(
            nb::cast(&table_of(self).core.state.strings, nb::rv_policy::reference_internal, self));
      },
      nb::name("strings"),
      "The preserved string block the record string fields were decoded from; offsets never move, write() appends "
      "new strings past its end.");
  // Builds a new list on each access, so appending to it or removing from it leaves the table
  // alone, while changing a section in it goes through to the table.
  cls.def_prop_ro(
      "encrypted_sections",
      [](nb::handle self) {
        auto& sections = table_of(self).core.state.encrypted_sections;
        nb::handle cls = nb::type<EncryptedSection>();
        std::uint64_t generation = generation_of(&sections);
        nb::typed<nb::list, EncryptedSection> out;
        for (std::size_t i = 0; i < sections.size(); ++i) {
          // For a table with three sections, i runs from 0 to 2, and the three places share the
          // list address and generation and differ only in the index.
          Place place{Place::Kind::section, 0, &sections, nullptr, i, generation};
          out.append(hand_out(cls, &sections[i], place, self));
        }
        return out;
      },
      nb::name("encrypted_sections"),
      "The encrypted sections skipped on read: their records are not in records, but the file re-writes them "
      "verbatim.");
  // Computed from the section list on each access, with no flag of its own, so an empty list gives
  // true whether or not a file has been read.
  cls.def_prop_ro(
      "fully_decoded", [](nb::handle self) { return table_of(self).core.state.encrypted_sections.empty(); },
      nb::name("fully_decoded"),
      "Whether the whole table decoded \u2014 false when encrypted sections were skipped.");
}

}  // namespace

// Must run before the two functions below, whose nb::type lookup finds nothing for an unregistered
// type. It must also precede the registration of the table units, whose supertypes name TableBase
// as their base through its typeid.
void create_table_base_classes(nb::module_ db) {
  quorlin::make_enum<EncryptedPolicy>(db, "EncryptedPolicy", policy_doc, {})
      .value("Preserve", EncryptedPolicy::Preserve)
      .value("Drop", EncryptedPolicy::Drop);
  nb::class_<EncryptedSection>(db, "EncryptedSection", section_doc);
  nb::class_<TableBase>(db, "TableBase", table_base_doc);
}

// borrow wraps the class that is already registered, so the members are added to it and no second
// class is made.
void add_encrypted_section_members() {
  auto cls = nb::borrow<nb::class_<EncryptedSection>>(nb::type<EncryptedSection>());
  add_section_members(cls);
}

// Defined once here, these members reach the table classes through ordinary Python inheritance.
void add_table_base_members() {
  auto cls = nb::borrow<nb::class_<TableBase>>(nb::type<TableBase>());
  add_table_members(cls);
}

}  // namespace ostrel_py::db
