// The top-level module: core value types, container classes, versions,
// the conversion functions and the submodules.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/documented.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/properties.h"
#include "bindings/quorlin/string.h"
#include "bindings/registrars.h"
#include "core/types.h"

namespace ostrel_py {
namespace {

using namespace ostrel;

using quorlin::def_documented;

// Adds the members to a class that register_top_module has already created. Creating the core
// classes first and filling them later means that a signature may name any of them, whatever order
// the attach functions run in.
void attach_client_version(nb::class_<ClientVersion>& cls) {
  // nanobind tries overloads in the order they were defined, so a call without arguments lands
  // here and the overload with defaults handles calls that pass at least one.
  cls.def(nb::init<>());
  quorlin::def_copy_methods<ClientVersion>(cls);
  cls.def(
      "__init__",
      [](quorlin::Unbuilt<ClientVersion> self, u16 major, u16 minor, u16 patch, u32 build) {
        // Constructs the value in the storage Python has already allocated, so self must not be
        // read before this call. ClientVersion(3, 3, 5, 12340) fills all four parts, while
        // ClientVersion(3) leaves minor, patch and build at 0. An integer outside the range of its
        // parameter, such as -1, is rejected by nanobind before the lambda runs.
        self.build(major, minor, patch, build);
      },
      nb::arg("major") = 0, nb::arg("minor") = 0, nb::arg("patch") = 0, nb::arg("build") = 0);
  quorlin::def_member_property(cls, "major", &ClientVersion::major,
                               "Expansion number, e.g. 3 for Wrath of the Lich King.");
  quorlin::def_member_property(cls, "minor", &ClientVersion::minor, "Minor version within the expansion.");
  quorlin::def_member_property(cls, "patch", &ClientVersion::patch, "Patch version within the minor release.");
  quorlin::def_member_property(cls, "build", &ClientVersion::build,
                               "Exact client build number, e.g. 12340 for 3.3.5a.");
  // Computed from the version on each read and has no setter, so it follows the version and cannot
  // be set apart from it: 5.4 gives Mpq and 6.0 gives Casc.
  cls.def_prop_ro(
      "storage_kind", quorlin::on_self([](const ClientVersion& v) { return v.storage_kind(); }),
      nb::name("storage_kind"),
      "Which storage technology this client generation uses: Mpq for pre-WoD (< 6.0) clients, Casc otherwise.");
  // With nb::is_operator, an operand of another type yields NotImplemented in place of an
  // immediate TypeError, which lets Python try the other operand. The other comparisons rely on
  // this too.
  cls.def(
      "__lt__", quorlin::on_self([](const ClientVersion& a, const ClientVersion& b) { return a < b; }),
      nb::is_operator());
  cls.def(
      "__le__", quorlin::on_self([](const ClientVersion& a, const ClientVersion& b) { return a <= b; }),
      nb::is_operator());
  cls.def(
      "__gt__", quorlin::on_self([](const ClientVersion& a, const ClientVersion& b) { return a > b; }),
      nb::is_operator());
  cls.def(
      "__ge__", quorlin::on_self([](const ClientVersion& a, const ClientVersion& b) { return a >= b; }),
      nb::is_operator());
  // Comparing with None or an unrelated type gives False and does not raise, because
  // NotImplemented makes Python fall back to identity. Python derives != from this method, so no
  // separate __ne__ is needed.
  cls.def(
      "__eq__", quorlin::on_self([](const ClientVersion& a, const ClientVersion& b) { return a == b; }),
      nb::is_operator());
}

void attach_file_data_id(nb::class_<FileDataID>& cls) {
  cls.def(nb::init<>());
  quorlin::def_copy_methods<FileDataID>(cls);
  // A lone integer is enough here, and the default of 0 matches the file_id-style calls that leave
  // the value out.
  cls.def(quorlin::init<u32>(), nb::arg("value") = 0);
  quorlin::def_member_property(cls, "value", &FileDataID::value, "The raw numeric identifier.");
  cls.def("__lt__", quorlin::on_self([](FileDataID a, FileDataID b) { return a < b; }), nb::is_operator());
  cls.def("__le__", quorlin::on_self([](FileDataID a, FileDataID b) { return a <= b; }), nb::is_operator());
  cls.def("__gt__", quorlin::on_self([](FileDataID a, FileDataID b) { return a > b; }), nb::is_operator());
  cls.def("__ge__", quorlin::on_self([](FileDataID a, FileDataID b) { return a >= b; }), nb::is_operator());
  cls.def("__eq__", quorlin::on_self([](FileDataID a, FileDataID b) { return a == b; }), nb::is_operator());
}

void attach_file_key(nb::class_<FileKey>& cls) {
  cls.def(nb::init<>());
  quorlin::def_copy_methods<FileKey>(cls);
  // The overloads are told apart by argument type and keyword: a string selects this one, a
  // FileDataID the next, and both together the last.
  cls.def(
      "__init__", [](quorlin::Unbuilt<FileKey> self, const std::string& path) { self.build(std::string_view(path)); },
      nb::arg("file_path"));
  cls.def("__init__", [](quorlin::Unbuilt<FileKey> self, FileDataID id) { self.build(id); }, nb::arg("file_id"));
  cls.def(
      "__init__",
      [](quorlin::Unbuilt<FileKey> self, const std::string& path, FileDataID id) {
        self.build(std::string_view(path), id);
      },
      nb::arg("file_path"), nb::arg("file_id"));
  // The .none() annotation lets None through to the setter, where it becomes an empty optional and
  // clears this half while the other stays as it was. The getter returns a copy, so changing the
  // identifier of a key means assigning a new FileDataID to the property.
  cls.def_prop_rw(
      "fdid", quorlin::on_self([](const FileKey& k) { return k.fdid; }),
      quorlin::on_self([](FileKey& k, std::optional<FileDataID> v) { k.fdid = v; }), nb::arg("value").none(),
      nb::name("fdid"),
      "The numeric identifier, if known.");
  cls.def_prop_rw(
      "path", quorlin::on_self([](const FileKey& k) { return k.path; }),
      quorlin::on_self([](FileKey& k, std::optional<std::string> v) { k.path = std::move(v); }),
      nb::arg("value").none(),
      nb::name("path"),
      "The canonical client-internal path, if known.");
}

}  // namespace

void register_versions(nb::module_ versions) {
  quorlin::set_doc(versions,
                   "The last-minor-of-major release of every finished expansion (Midnight 12.x is\n"
                   "ongoing and has no final build yet). Each build is the final client build of\n"
                   "its major release as listed in the public build history.");
  // The names are matched to targeted_versions by index, so both must have the same order and
  // there must be a name for each of the expansion_count entries. For example, names[2] labels
  // targeted_versions[2] as wotlk. A new expansion needs an entry here as well.
  static constexpr const char* names[] = {"vanilla", "tbc",         "wotlk",        "cata", "mop", "wod",
                                          "legion",  "bfa",         "shadowlands", "dragonflight", "tww"};
  // nb::cast needs ClientVersion to be a registered class already, which is why
  // register_top_module creates that class before it calls this function.
  for (std::size_t i = 0; i < expansion_count; ++i)
    versions.attr(names[i]) = nb::cast(ClientVersion(targeted_versions[i]));
}

// The order matters: enums and core classes come first, then the containers, then the members and
// version constants, and finally the conversion functions and submodules that build on them.
void register_top_module(nb::module_ m) {
  quorlin::set_doc(m,
                   "Reading and writing World of Warcraft client files: client filesystem access\n"
                   "(MPQ and CASC), listfile databases, and a project-directory overlay for\n"
                   "modding.");

  quorlin::make_enum<StorageKind>(m, "StorageKind",
                         "Which storage technology a client generation uses: Mpq for pre-WoD clients\n"
                         "(StormLib), Casc for WoD+ (CascLib).", {})
      .value("Mpq", StorageKind::Mpq)
      .value("Casc", StorageKind::Casc);

  nb::class_<ClientVersion> client_version(
      m, "ClientVersion",
      "A full client version tuple (major.minor.patch, build). Determines which\n"
      "storage backend and archive chain a client uses. The versions namespace\n"
      "provides constants for the releases ostrel targets.");

  auto locale = quorlin::make_enum<Locale>(m, "Locale", "Game client locale; enumerators use the client's own four-letter codes.", {});
  // Each code has to be one that locale_from_code knows, because its result is dereferenced on the
  // spot. Using one string for both the Python name and the lookup keeps the two in step.
  for (const char* code : {"enUS", "enGB", "deDE", "frFR", "ruRU", "esES", "esMX", "koKR", "zhCN", "zhTW", "ptBR", "itIT"})
    locale.value(code, *locale_from_code(code));

  nb::class_<FileDataID> file_data_id(
      m, "FileDataID",
      "A strongly-typed FileDataID \u2014 the numeric file identifier used by CASC-era\n"
      "clients (u32, matching the client's root manifest and DB2 references).");
  nb::class_<FileKey> file_key(
      m, "FileKey",
      "A file request: by client-internal path, by FileDataID, or both. The\n"
      "generic file identity for version-independent tools \u2014 code that handles\n"
      "any client generation operates on FileKeys without caring which half is\n"
      "available (on pre-CASC clients the FileDataID is simply absent); the\n"
      "storage backend uses the half it needs and FileSystem.resolve fills gaps\n"
      "through the listfile. The stored path is always in canonical form.");

  // The enumerator names are not the attribute names of the versions module: TheWarWithin
  // corresponds to versions.tww.
  quorlin::make_enum<Expansion>(m, "Expansion",
                       "The expansion a client belongs to, in release order. The enumerable\n"
                       "counterpart of a full ClientVersion: versioned format classes and\n"
                       "factories are keyed on it (each enumerator maps to the\n"
                       "last-minor-of-major release in the versions namespace).", {})
      .value("Vanilla", Expansion::Vanilla)
      .value("Tbc", Expansion::Tbc)
      .value("Wotlk", Expansion::Wotlk)
      .value("Cata", Expansion::Cata)
      .value("Mop", Expansion::Mop)
      .value("Wod", Expansion::Wod)
      .value("Legion", Expansion::Legion)
      .value("Bfa", Expansion::Bfa)
      .value("Shadowlands", Expansion::Shadowlands)
      .value("Dragonflight", Expansion::Dragonflight)
      .value("TheWarWithin", Expansion::TheWarWithin);

  register_array_classes(m);
  register_vector_classes(m);

  attach_client_version(client_version);
  // Runs after the ClientVersion members are attached, so the constants are instances of a
  // finished class.
  register_versions(quorlin::create_submodule(m, "versions"));
  attach_file_data_id(file_data_id);
  attach_file_key(file_key);

  {
    // The array is passed as a bare pointer with an explicit count, so the 1 below has to change
    // with the number of entries. Static storage keeps the pointer valid after this function
    // returns.
    static const quorlin::ArgDoc args[] = {{"expansion", "the expansion"}};
    def_documented(
        m, "to_client_version", [](Expansion e) { return to_client_version(e); },
        {"The last-minor-of-major client version ostrel targets for this expansion (the versions constant).", args, 1,
         "the matching versions constant"},
        nb::arg("expansion"));
  }
  {
    // Shared by both functions in this block, which take the same argument but answer different
    // questions. A 3.1 build is not a targeted release, so to_expansion gives None for it, while
    // expansion_of goes by major version 3 and gives Wotlk.
    static const quorlin::ArgDoc args[] = {{"version", "a full client version"}};
    def_documented(
        m, "to_expansion", [](const ClientVersion& v) { return to_expansion(v); },
        {"The expansion whose targeted release is exactly this version.", args, 1,
         "the expansion, or None if the version is not one of the versions constants"},
        nb::arg("version"));
    def_documented(
        m, "expansion_of", [](const ClientVersion& v) { return expansion_of(v); },
        {"The expansion a client version belongs to, by major version \u2014 works for any build, not just the "
         "targeted releases.",
         args, 1, "the expansion, or None for unknown majors"},
        nb::arg("version"));
  }

  // The submodules come after the core types, so a signature or default value in them that uses
  // ClientVersion or FileKey finds the class registered.
  register_formats_namespace(quorlin::create_submodule(m, "formats"));
  register_fs_module(quorlin::create_submodule(m, "fs"));
  register_audit_module(quorlin::create_submodule(m, "audit"));
  register_db_types(quorlin::create_submodule(m, "db"));
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py
