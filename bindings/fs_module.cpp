// fs: FileSystemSettings and the FileSystem gateway.
#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/optional.h>

#include "bindings/ostrel_py/errors.h"
#include "bindings/quorlin/bytes.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/docstring.h"
#include "bindings/quorlin/documented.h"
#include "bindings/quorlin/instance.h"
#include "bindings/quorlin/module.h"
#include "bindings/quorlin/string.h"
#include "bindings/registrars.h"
#include "fs/file_system.h"

namespace ostrel_py {
namespace {

using ostrel::ClientVersion;
using ostrel::FileDataID;
using ostrel::FileKey;
using ostrel::Locale;
using ostrel::fs::FileSystem;
using ostrel::fs::FileSystemSettings;
namespace fsys = std::filesystem;

// close() and is_open() are protected natively; only Python reaches them.
struct FileSystemAccess : FileSystem {
  // Taking the address through FileSystemAccess is what makes the protected member reachable.
  // Calling fs.close() here would not compile, because fs is a plain FileSystem and protected
  // access needs an object of the derived type.
  static void do_close(FileSystem& fs) {
    // close is declared in FileSystem, so the pointer has the base's member type and can be
    // applied to a FileSystem object without a downcast. No FileSystemAccess object is needed.
    void (FileSystem::*member)() = &FileSystemAccess::close;
    (fs.*member)();
  }
  static bool do_is_open(const FileSystem& fs) {
    // The const belongs to the pointer type. Without it the pointer would not match is_open and
    // could not be called on a const FileSystem.
    bool (FileSystem::*member)() const = &FileSystemAccess::is_open;
    return (fs.*member)();
  }
};

using quorlin::def_documented;

constexpr const char* settings_doc =
    "Everything needed to open a client filesystem: where the client is, which\n"
    "version it is, and the optional listfile / project directory / locale\n"
    "configuration. An immutable value, fully described at construction \u2014 a\n"
    "settings object can never be half-edited into an inconsistent state.\n"
    "Natively the type stays an aggregate (designated initializers; const\n"
    "members); the scripting languages construct it through the synthesized\n"
    "field constructor, where everything after the version is optional.";

constexpr const char* filesystem_doc =
    "The runtime gateway to one client's files. Picks the storage backend from\n"
    "the client version and hides the static composition behind one bindable\n"
    "type; native code that wants zero dispatch overhead can use\n"
    "MpqFileSystem/CascFileSystem directly.\n"
    "\n"
    "Lifetime: open() returns an open filesystem and destruction releases it.\n"
    "Natively that is the whole story (there is no public close, so no wrong\n"
    "state is reachable beyond a moved-from object). In the scripting\n"
    "languages finalization timing belongs to the runtime, so they also get\n"
    "explicit control through close() and is_open (exposed from the protected\n"
    "surface), and Python the with-statement.\n"
    "\n"
    "Examples:\n"
    "    The preferred form scopes the storage with a with-block: open() returns\n"
    "    the filesystem, __enter__ hands it to the block and __exit__ calls\n"
    "    close() on the way out, exception or not:\n"
    "\n"
    "        settings = FileSystemSettings(\"/games/wow335\", versions.wotlk)\n"
    "        with FileSystem.open(settings) as fs:\n"
    "            data = fs.read_file(\"Interface/FrameXML/UIParent.lua\")\n"
    "\n"
    "    The equivalent explicit form, for a lifetime that cannot be a single\n"
    "    block (a viewer holding the storage across UI events):\n"
    "\n"
    "        fs = FileSystem.open(settings)\n"
    "        try:\n"
    "            data = fs.read_file(\"Interface/FrameXML/UIParent.lua\")\n"
    "        finally:\n"
    "            fs.close()  # the storage is released now, not at collection time";

// The view takes the string's full length, so an embedded NUL does not cut the path short. The
// nb::str overload below falls back to this one, and exists() calls it directly.
FileKey path_key(const std::string& path) { return FileKey(std::string_view(path)); }

// The key of a str argument built from the string's own UTF-8 form (kept in
// the object), without a std::string copy first; a name with lone surrogates
// goes through the string caster's surrogateescape.
FileKey path_key(nb::str path) {
  Py_ssize_t size = 0;
  // CPython caches the UTF-8 form in the str object and the view points into that cache, so it is
  // valid only while the str is alive. The size comes from CPython, so no terminator scan is
  // involved.
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(path.ptr(), &size))
    return FileKey(std::string_view(utf8, static_cast<std::size_t>(size)));
  // The failed encoding left a Python exception pending. It has to go before the cast below makes
  // more Python calls, and a leftover would also make read_into_bytes report the wrong error
  // through its PyErr_Occurred check.
  PyErr_Clear();
  // The std::string result selects the other overload, so this is not a recursion.
  return path_key(nb::cast<std::string>(path));
}

// A file's bytes read straight into a new bytes object made at their size
// (uninitialised until the storage fills it): no vector, no second copy.
nb::object read_into_bytes(FileSystem& fs, const FileKey& key) {
  // This function owns the one reference held here, and it stays null until reserve has run. The
  // sink gets the address of this local variable, so the sink must not be used after the function
  // returns.
  PyObject* bytes = nullptr;
  ostrel::fs::ByteSink sink;
  sink.context = &bytes;
  // The lambda captures nothing, so its only state is the PyObject* reached through context. It
  // calls the Python C API, which means the GIL must be held for the whole of read_file_into.
  sink.reserve = [](void* context, std::size_t size) -> std::byte* {
    auto& b = *static_cast<PyObject**>(context);
    // A repeated reserve drops the earlier buffer first, so the last one counts: reserve(100)
    // followed by reserve(40) leaves one 40-byte object, and pointers from the first call are
    // dead.
    Py_XDECREF(b);
    b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    // Null means the allocation failed and Python has an exception pending. A size of 0 is no
    // failure: CPython returns its empty bytes object, whose data pointer is not null.
    return b ? reinterpret_cast<std::byte*>(PyBytes_AsString(b)) : nullptr;
  };
  auto read = fs.read_file_into(key, sink);
  if (!read) {
    // A read can fail after the buffer was made, so the half-filled object is released before
    // either throw. The X form covers a failure that came before reserve or inside it, where the
    // pointer is null.
    Py_XDECREF(bytes);
    // The bytes object could not be made: Python's own MemoryError says so.
    if (PyErr_Occurred()) throw nb::python_error();
    // With no Python exception pending the failure came from the storage, and its own error is
    // moved into the C++ exception.
    throw ostrel::result_error(std::move(read.error()));
  }
  // steal hands the reference owned here to the caller. Borrowing would add a second one and leak
  // the object.
  return nb::steal(bytes);
}

// Sorts three cases: an available CASC storage imports the keys, a CASC filesystem without one
// reports that it is closed, and anything else reports NotSupported.
void import_keys(FileSystem& fs, const std::string& key_list) {
  if (auto* casc = fs.casc()) {
    raise_if_error(casc->backend().import_keys(key_list));
    return;
  }
  // The kind outlives close(), while casc() gives null once there is no CASC storage. Without this
  // test a closed CASC client would be told that keys apply only to CASC clients.
  if (fs.kind() == ostrel::StorageKind::Casc) raise_error(ostrel::fs::filesystem_closed_error());
  raise_error(ostrel::make_error(ostrel::ErrorCode::NotSupported,
                                 "TACT encryption keys apply only to CASC (WoD+) clients"));
}

}  // namespace

void register_fs_module(nb::module_ m) {
  quorlin::set_doc(m,
                   "Client filesystem access: storage backends, listfile databases, the\n"
                   "project-directory overlay and the FileSystem gateway.");

  nb::class_<FileSystemSettings> settings(m, "FileSystemSettings", settings_doc);
  // The second constructor requires client_path and version, so a call with no arguments can only
  // match this form. The object is not constructed yet when the lambda gets it, and build() is
  // what constructs it.
  settings.def("__init__", [](quorlin::Unbuilt<FileSystemSettings> self) { self.build(); });
  quorlin::def_copy_methods<FileSystemSettings>(settings);
  settings.def(
      "__init__",
      [](quorlin::Unbuilt<FileSystemSettings> self, fsys::path client_path, const ClientVersion& version,
         std::optional<Locale> locale, std::optional<fsys::path> project_directory,
         std::optional<fsys::path> listfile_csv, const FileDataID* custom_fdid_start, std::string casc_product) {
        // The values are passed by position and must follow the field order of the aggregate.
        // project_directory and listfile_csv have the same type, so swapping them would still
        // compile. None for locale becomes enUS. None for custom_fdid_start arrives as a null
        // pointer and becomes 1000000000, while FileDataID(0) is a non-null pointer and is passed
        // on as 0.
        self.build(std::move(client_path), version, locale.value_or(Locale::enUS), std::move(project_directory),
                   std::move(listfile_csv), custom_fdid_start ? custom_fdid_start->value : 1000000000u,
                   std::move(casc_product));
      },
      nb::arg("client_path"), nb::arg("version"), nb::arg("locale").none().sig("...") = nb::none(),
      nb::arg("project_directory").none() = nb::none(), nb::arg("listfile_csv").none() = nb::none(),
      nb::arg("custom_fdid_start").none().sig("...") = nb::none(), nb::arg("casc_product") = "wow");
  // The getters return by value, so Python receives a copy of the field, and changing that copy
  // leaves the settings as they were. None of these properties has a setter.
  settings.def_prop_ro("client_path", quorlin::on_self([](const FileSystemSettings& s) { return s.client_path; }),
                       nb::name("client_path"),
                       "The client installation root (the directory containing Data/).");
  settings.def_prop_ro("version", quorlin::on_self([](const FileSystemSettings& s) { return s.version; }),
                       nb::name("version"),
                       "The client version; selects the storage backend and MPQ chain.");
  settings.def_prop_ro("locale", quorlin::on_self([](const FileSystemSettings& s) { return s.locale; }),
                       nb::name("locale"),
                       "Client locale. For MPQ clients its Data/{code}/ directory must exist; for\n"
                       "CASC clients it is the locale mask for content selection.");
  settings.def_prop_ro("project_directory",
                       quorlin::on_self([](const FileSystemSettings& s) { return s.project_directory; }),
                       nb::name("project_directory"),
                       "The project-directory overlay: the ultimate patch, where new files are\n"
                       "added. Optional.");
  settings.def_prop_ro("listfile_csv", quorlin::on_self([](const FileSystemSettings& s) { return s.listfile_csv; }),
                       nb::name("listfile_csv"),
                       "The working listfile CSV ('fileDataId;filepath'): read for path<->FileDataID\n"
                       "resolution and appended to when new files are added. Effectively mandatory\n"
                       "for modern CASC clients \u2014 without it files can only be requested by\n"
                       "FileDataID.");
  // The field is a bare number natively. Wrapping it gives Python the same type the constructor
  // accepts, so the default reads back as FileDataID(1000000000) and can be passed on unchanged.
  settings.def_prop_ro("custom_fdid_start",
                       quorlin::on_self([](const FileSystemSettings& s) { return FileDataID(s.custom_fdid_start); }),
                       nb::name("custom_fdid_start"),
                       "First FileDataID handed to files added to the project; keep far above\n"
                       "Blizzard's ~6-7M so future official content never collides.");
  settings.def_prop_ro("casc_product", quorlin::on_self([](const FileSystemSettings& s) { return s.casc_product; }),
                       nb::name("casc_product"),
                       "TACT product code for CASC storages ('wow', 'wowt', ...).");

  nb::class_<FileSystem> cls(m, "FileSystem", filesystem_doc);
  {
    static const quorlin::ArgDoc args[] = {{"settings", "what to open and how"}};
    std::string doc = quorlin::compose_docstring(
        {"Initialize a client filesystem: open the storage (the full MPQ chain or\n"
         "the CASC storage), load the listfile if given, and attach the\n"
         "project-directory overlay.",
         args, 1, "the opened filesystem"});
    // open() is given its own copy of the settings, so the Python object keeps its values and can
    // open another filesystem later. A failed open becomes an exception through value_or_raise, so
    // no unopened object is returned.
    cls.def_static(
        "open",
        [](const FileSystemSettings& s) { return value_or_raise(FileSystem::open(FileSystemSettings(s))); },
        nb::arg("settings"), doc.c_str());
  }
  {
    static const quorlin::ArgDoc key_arg[] = {{"key", "the file identity (path, id, or both)"}};
    static const quorlin::ArgDoc path_arg[] = {{"path", "the client-internal file path"}};
    static const quorlin::ArgDoc fdid_arg[] = {{"fdid", "the numeric file identifier"}};
    // read_file is a set of three overloads chosen by argument type. Each turns its argument into
    // a FileKey and ends in read_into_bytes, so buffer handling and error reporting are the same
    // whichever form is called.
    def_documented(
        cls, "read_file", quorlin::on_self([](FileSystem& fs, const FileKey& key) { return read_into_bytes(fs, key); }),
        {"Read a file by FileKey \u2014 the generic identity for version-independent\n"
         "code: whichever half the key carries (path, FileDataID or both), the\n"
         "backend uses what it can address and the listfile fills the gap.",
         key_arg, 1, "the file bytes"},
        nb::arg("key"));
    // The argument stays an nb::str so that path_key can use the UTF-8 form cached in the object.
    // Taking std::string here would bring back the copy which that overload avoids.
    def_documented(
        cls, "read_file",
        quorlin::on_self([](FileSystem& fs, nb::str path) { return read_into_bytes(fs, path_key(path)); }),
        {"Read a file by client-internal path.", path_arg, 1, "the file bytes"}, nb::arg("path"));
    // A key made from an id alone has no path half; finding the file from it is left to the
    // storage.
    def_documented(
        cls, "read_file",
        quorlin::on_self([](FileSystem& fs, FileDataID fdid) { return read_into_bytes(fs, FileKey(fdid)); }),
        {"Read a file by FileDataID.", fdid_arg, 1, "the file bytes"}, nb::arg("fdid"));
    def_documented(
        cls, "exists", quorlin::on_self([](FileSystem& fs, const FileKey& key) { return fs.exists(key); }),
        {"Whether a file is reachable in the overlay or the storage.", key_arg, 1, "true if a read would find it"},
        nb::arg("key"));
    // This form takes std::string, so the nanobind caster has already converted the name and the
    // plain path_key overload applies.
    def_documented(
        cls, "exists",
        quorlin::on_self([](FileSystem& fs, const std::string& path) { return fs.exists(path_key(path)); }),
        {"Whether a path is reachable.", path_arg, 1, "true if a read would find it"}, nb::arg("path"));
    def_documented(
        cls, "exists", quorlin::on_self([](FileSystem& fs, FileDataID fdid) { return fs.exists(FileKey(fdid)); }),
        {"Whether a FileDataID is reachable.", fdid_arg, 1, "true if a read would find it"}, nb::arg("fdid"));
  }
  // There are no arguments to document, hence the null table with a count of 0. The listing is
  // made fresh for this call, so the move policy lets the conversion take it over instead of
  // copying it.
  def_documented(
      cls, "enumerate_paths", quorlin::on_self([](FileSystem& fs) { return value_or_raise(fs.enumerate_paths()); }),
      {"Enumerate every client-internal file path reachable in the storage:\n"
       "the union of the MPQ chain's archive listings (loose directories\n"
       "included), or \u2014 on CASC clients \u2014 every FileDataID the storage holds\n"
       "that the loaded listfile can name (unnamed ids are skipped, and\n"
       "without a listfile the listing is empty). Paths come back canonical,\n"
       "deduplicated and sorted; the project-directory overlay is not\n"
       "included.",
       nullptr, 0, "the sorted canonical paths"},
      nb::rv_policy::move);
  {
    static const quorlin::ArgDoc args[] = {{"key", "the file identity to complete"}};
    // The key is taken by const reference and the completed one is returned, so the caller's key
    // is not changed in place.
    def_documented(
        cls, "resolve", quorlin::on_self([](const FileSystem& fs, const FileKey& key) { return fs.resolve(key); }),
        {"Fill the missing half of a key (path or FileDataID) from the listfile,\n"
         "best-effort: present halves are preserved, unknown halves stay empty\n"
         "(on MPQ-era clients there is no FileDataID space at all). Lets generic\n"
         "tools learn a file's full identity without storage-specific code.",
         args, 1, "the completed key"},
        nb::arg("key"));
  }
  {
    // The rows follow the parameter order, and the count of 2 given below has to match the length
    // of this table.
    static const quorlin::ArgDoc args[] = {{"path", "the client-internal path of the file"},
                                           {"content", "the file contents"}};
    // The span does not own the content, so the bytes are borrowed from the Python argument for
    // the length of the call. The path goes to add_file as a plain string, not as a FileKey.
    def_documented(
        cls, "add_file",
        quorlin::on_self([](FileSystem& fs, const std::string& path, std::span<const std::byte> content) {
          return value_or_raise(fs.add_file(path, content));
        }),
        {"Add (or overwrite) a file in the project directory; on CASC-era clients\n"
         "new paths get a custom FileDataID, persisted in the working listfile.",
         args, 2, "the file's FileDataID (0 on MPQ-era clients)"},
        nb::arg("path"), nb::arg("content"));
  }
  {
    static const quorlin::ArgDoc args[] = {{"key_list", "newline-separated 'KeyName KeyHex' lines"}};
    // The lambda calls the free function import_keys above, which picks the error for a closed or
    // non-CASC filesystem. It returns nothing, so Python sees None.
    def_documented(cls, "import_keys",
                   quorlin::on_self([](FileSystem& fs, const std::string& key_list) { import_keys(fs, key_list); }),
                   {"Register TACT encryption keys (CASC only) from the community 'KeyName KeyHex' per-line text, so "
                    "encrypted .db2 sections decrypt and decode.",
                    args, 1, "nothing; raises on an MPQ client or a malformed list"},
                   nb::arg("key_list"));
  }
  // __exit__ finds this method by the name "close" at run time, so renaming it would break the
  // with-statement without a compile error.
  cls.def(
      "close", quorlin::on_self([](FileSystem& fs) { FileSystemAccess::do_close(fs); }),
      "Release the client storage now \u2014 every MPQ archive handle or the CASC\n"
      "storage handle \u2014 instead of waiting for garbage collection. Safe to call\n"
      "repeatedly; afterwards reads and writes raise StorageNotOpen. In Python,\n"
      "prefer the with-statement, which calls this on block exit.");
  // import_keys relies on the kind still being readable after close() to tell a closed CASC
  // filesystem from an MPQ one.
  cls.def_prop_ro("kind", quorlin::on_self([](const FileSystem& fs) { return fs.kind(); }),
                  nb::name("kind"),
                  "Which storage technology backs this filesystem: Mpq or Casc. A static fact of the opened client; "
                  "remains valid after close().");
  cls.def_prop_ro("is_open", quorlin::on_self([](const FileSystem& fs) { return FileSystemAccess::do_is_open(fs); }),
                  nb::name("is_open"),
                  "Whether the filesystem still holds its storage (false after close()).");
  // Runs last, when both classes have received the members defined in this function.
  quorlin::finalize_live_module(m);
}

void register_fs_context_manager(nb::module_ top) {
  // Needs register_fs_module to have run, since the class is looked up by name and a missing
  // attribute raises. The handle owns no reference; the class stays alive because the module holds
  // it.
  nb::handle cls = nb::getattr(lookup_module(top, "fs"), "FileSystem");
  // borrow takes a new reference to the same object, so the name after "as" is the very filesystem
  // that was opened. The signature is spelled out because a handle says nothing about the type.
  nb::cpp_function_def([](nb::handle self) { return nb::borrow(self); }, nb::scope(cls), nb::name("__enter__"),
                       nb::is_method(), nb::sig("def __enter__(self) -> FileSystem"),
                       "Enter a with-block: returns the filesystem itself, unchanged (open() already opened the "
                       "storage).");
  // nb::args swallows the three exception values Python passes. They are not looked at, so the
  // storage is closed in the same way with or without an exception.
  nb::cpp_function_def(
      [](nb::handle self, nb::args) {
        // Going through the attribute means a close() overridden in a Python subclass is honoured.
        // If close() itself raises, that exception leaves the block in place of the one in flight.
        self.attr("close")();
        // A true result would make Python suppress the exception that ended the block.
        return false;
      },
      nb::scope(cls), nb::name("__exit__"), nb::is_method(),
      nb::sig("def __exit__(self, exc_type: object, exc_value: object, traceback: object, /) -> bool"),
      "Leave the with-block: close()s the filesystem; an in-flight exception propagates (always returns False).");
}

}  // namespace ostrel_py
