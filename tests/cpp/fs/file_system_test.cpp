/*
 * Exercises the file system from opening to closing, then the routing of a CASC client by itself.
 * The first tests open MPQ clients built in a temporary tree and check that project files win over
 * archives, that opening reports its errors in a fixed order, and how a closed or moved-from
 * object answers. The later ones put RecordingStorage in place of a real storage inside
 * ClientFileSystem, with a real listfile and project directory around it. The keys that reach this
 * storage show how a path or an id was completed on its way.
 */
#include "fs/file_system.h"

#include <map>

#include "fs/client_file_system_impl.h"
#include "fs_fixtures.h"

namespace ostrel::fs {
namespace {

namespace fsys = std::filesystem;
using testing::bytes_of;
using testing::make_archive;
using testing::read_text;
using testing::TempTree;
using testing::text_of;
using testing::write_file;

// Reaches the protected lifetime calls, as the Python layer does.
struct OpenedFileSystem : FileSystem {
  // Takes over an already open FileSystem by move, so the protected calls act on the client that
  // was opened and not on a second one.
  explicit OpenedFileSystem(FileSystem fs) : FileSystem(std::move(fs)) {}
  using FileSystem::close;
  using FileSystem::is_open;
};

// Turns a failure into its message in angle brackets, so that a failed read shows its reason in
// the output of a comparison. A template, because it reads from both OpenedFileSystem and
// RecordingCasc.
std::string read_text_of(auto& fs, const FileKey& key) {
  auto bytes = fs.read_file(key);
  if (!bytes) return "<" + bytes.error().message + ">";
  return text_of(*bytes);
}

// A minimal 3.3.5 installation with one file in common.MPQ.
void make_wotlk_client(const fsys::path& root, std::string_view data_name = "Data") {
  const auto data = root / std::string(data_name);
  // The names are stored in mixed case with backslashes, while the tests ask in other spellings,
  // so lookups depend on normalised paths.
  make_archive(data / "common.MPQ",
               {{"Interface\\FrameXML\\UIParent.lua", "from the archive"}, {"World\\A.wdt", "a"}});
  // The locale directory stays empty: opening does not require an archive in it.
  fsys::create_directories(data / "enUS");
}

Expected<OpenedFileSystem> open_fs(FileSystemSettings settings) {
  auto fs = FileSystem::open(std::move(settings));
  // The error is passed on unchanged, so tests can check the code and message that
  // FileSystem::open gave.
  if (!fs) return std::unexpected(fs.error());
  return OpenedFileSystem(std::move(*fs));
}

TEST(FileSystem, MpqClientReadsOverlayFirst) {
  TempTree t;
  make_wotlk_client(t / "client");
  // The same path as a file in common.MPQ but with other text, so the content alone tells which
  // source answered.
  write_file(t / "project/interface/framexml/uiparent.lua", "from the project");
  auto fs = open_fs({.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(fs) << fs.error().message;
  EXPECT_EQ(fs->kind(), StorageKind::Mpq);
  EXPECT_TRUE(fs->is_open());
  EXPECT_EQ(read_text_of(*fs, "Interface/FrameXML/UIParent.lua"), "from the project");
  EXPECT_EQ(read_text_of(*fs, "world/a.wdt"), "a");
  EXPECT_TRUE(fs->exists("world\\a.wdt"));
  // The overlay is not part of the listing.
  auto names = fs->enumerate_paths();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"interface\\framexml\\uiparent.lua", "world\\a.wdt"}));

  // An MPQ client cannot turn an id into a name. Reading says so with an error code of its own
  // instead of FileNotFound, exists is simply false, and resolve hands the key back as it came.
  const FileKey by_id(FileDataID{42});
  auto r = fs->read_file(by_id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::FdidNotResolvable);
  EXPECT_FALSE(fs->exists(by_id));
  EXPECT_EQ(fs->resolve(by_id), by_id);
}

TEST(FileSystem, MpqAddFileWritesTheOverlayAndIgnoresTheListfile) {
  TempTree t;
  make_wotlk_client(t / "client");
  // The listfile named here does not exist. Opening must not fail over it, and adding a file must
  // not create it.
  auto fs = open_fs({.client_path = t / "client",
                     .version = versions::wotlk,
                     .project_directory = t / "project",
                     .listfile_csv = t / "never-read.csv"});
  ASSERT_TRUE(fs) << fs.error().message;
  auto id = fs->add_file("World/A.wdt", bytes_of("edited"));
  ASSERT_TRUE(id) << id.error().message;
  // Zero stands for "no id", since files of an MPQ client have none.
  EXPECT_EQ(*id, FileDataID{0});
  // The new file is visible at once and hides the archive's version. On disk its path is in lower
  // case, whatever spelling the caller used.
  EXPECT_EQ(read_text_of(*fs, "world/a.wdt"), "edited");
  EXPECT_EQ(read_text(t / "project/world/a.wdt"), "edited");
  EXPECT_FALSE(fsys::exists(t / "never-read.csv"));
}

TEST(FileSystem, MopClientIgnoresTheListfileSetting) {
  TempTree t;
  make_archive(t / "client/Data/base-Win.MPQ", {{"a.txt", "a"}});
  fsys::create_directories(t / "client/Data/enUS");
  // A file that is present but malformed tests more than a missing one: for a CASC client a
  // listfile that does not parse stops the opening, as OpenFailuresKeepTheirOrder shows.
  write_file(t / "bad.csv", "this is no listfile\n");
  auto fs = open_fs({.client_path = t / "client",
                     .version = versions::mop,
                     .project_directory = t / "project",
                     .listfile_csv = t / "bad.csv"});
  ASSERT_TRUE(fs) << fs.error().message;
  EXPECT_EQ(fs->add_file("b.txt", bytes_of("b")), FileDataID{0});
}

TEST(FileSystem, AddFileNeedsAProjectDirectory) {
  TempTree t;
  make_wotlk_client(t / "client");
  auto fs = open_fs({.client_path = t / "client", .version = versions::wotlk});
  ASSERT_TRUE(fs);
  auto id = fs->add_file("x.txt", bytes_of("x"));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().code, ErrorCode::NotSupported);
  EXPECT_EQ(id.error().message, "no project directory is set; there is nowhere to add files");
}

TEST(FileSystem, ClosedFileSystem) {
  TempTree t;
  make_wotlk_client(t / "client");
  auto fs = open_fs({.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "p"});
  ASSERT_TRUE(fs);
  // Closing twice is allowed, and the second call changes nothing.
  fs->close();
  fs->close();
  EXPECT_FALSE(fs->is_open());
  // The kind outlives the client, so it can still be asked after closing.
  EXPECT_EQ(fs->kind(), StorageKind::Mpq);
  // Compared as a whole below, so code, message and native error must all agree for each call that
  // returns an error.
  const Error closed{ErrorCode::StorageNotOpen, "the filesystem is closed", 0};
  EXPECT_EQ(fs->read_file("world/a.wdt").error(), closed);
  EXPECT_EQ(fs->enumerate_paths().error(), closed);
  EXPECT_EQ(fs->add_file("x.txt", bytes_of("x")).error(), closed);
  // exists has no way to return an error, so a closed file system answers false, even for a file
  // that was there before.
  EXPECT_FALSE(fs->exists("world/a.wdt"));
  const FileKey key("world/a.wdt");
  EXPECT_EQ(fs->resolve(key), key);
  EXPECT_EQ(filesystem_closed_error(), closed);
}

TEST(FileSystem, MoveCarriesTheClient) {
  TempTree t;
  make_wotlk_client(t / "client");
  auto fs = open_fs({.client_path = t / "client", .version = versions::wotlk});
  ASSERT_TRUE(fs);
  OpenedFileSystem moved(std::move(*fs));
  EXPECT_TRUE(moved.is_open());
  // The source must report itself closed after the move, so that two objects never claim the same
  // client.
  EXPECT_FALSE(fs->is_open());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(read_text_of(moved, "world/a.wdt"), "a");
}

TEST(FileSystem, OpenFailuresKeepTheirOrder) {
  TempTree t;
  make_wotlk_client(t / "client");
  write_file(t / "file", "not a directory");
  // The project directory comes first: its error wins over a missing client.
  auto fs = open_fs({.client_path = t / "absent", .version = versions::wotlk, .project_directory = t / "file"});
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error().code, ErrorCode::IoError);
  EXPECT_TRUE(fs.error().message.starts_with("cannot create project directory")) << fs.error().message;

  // A CASC storage that fails leaves the project directory it created.
  auto casc = open_fs({.client_path = t / "empty-client", .version = versions::shadowlands,
                       .project_directory = t / "made/project"});
  ASSERT_FALSE(casc);
  EXPECT_EQ(casc.error().code, ErrorCode::StorageOpenFailed);
  // The missing parent directory was created along with it, and neither is removed when a later
  // step fails.
  EXPECT_TRUE(fsys::is_directory(t / "made/project"));

  // A listfile that does not parse fails before the CASC storage is tried.
  write_file(t / "bad.csv", "header;line\n");
  // The client path is unusable here too, so a ListfileParseError, and not StorageOpenFailed,
  // proves the order of the two steps.
  auto bad = open_fs({.client_path = t / "empty-client", .version = versions::shadowlands,
                      .listfile_csv = t / "bad.csv"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::ListfileParseError);
}

TEST(FileSystem, FindsTheDataDirectoryInAnyCase) {
  TempTree t;
  make_wotlk_client(t / "client", "DATA");
  // Two near misses: a longer name with the same beginning, and the right letters followed by an
  // extension. The whole name has to match.
  write_file(t / "client/datum/x", "");
  write_file(t / "client/dATa.txt", "");
  // The path comes back in the spelling found on disk, which a case-sensitive file system needs.
  EXPECT_EQ(detail::find_data_directory(t / "client"), t / "client/DATA");
  auto fs = open_fs({.client_path = t / "client", .version = versions::wotlk});
  ASSERT_TRUE(fs) << fs.error().message;
  EXPECT_EQ(read_text_of(*fs, "world/a.wdt"), "a");

  TempTree none;
  // With nothing to search, the usual spelling is returned and no error is raised.
  EXPECT_EQ(detail::find_data_directory(none / "missing"), none / "missing/Data");
}

TEST(FileSystem, RelativeClientRootSurvivesAChangeOfDirectory) {
  TempTree t;
  make_wotlk_client(t / "client");
  // A loose file is a stronger check than an archive here, as its path has to work after the
  // directory has changed.
  write_file(t / "client/Data/lichking.MPQ/Loose.txt", "loose");
  const auto cwd = fsys::current_path();
  fsys::current_path(t.root());
  auto fs = open_fs({.client_path = "client", .version = versions::wotlk, .project_directory = "project"});
  // Restored before the first ASSERT, which would return from the test and leave the process in a
  // temporary directory for the tests after it.
  fsys::current_path(cwd);
  ASSERT_TRUE(fs) << fs.error().message;
  EXPECT_EQ(read_text_of(*fs, "loose.txt"), "loose");
  ASSERT_TRUE(fs->add_file("added.txt", bytes_of("added")));
  EXPECT_EQ(read_text(t / "project/added.txt"), "added");
}

// A CASC-like storage that records the keys it is asked for, so the routing
// of the CASC client can be checked without a real storage.
struct RecordingStorage {
  // File contents by id and by name, kept apart so that a read shows which half of the key was
  // used. The names are normalised: lower case with backslashes.
  std::map<u32, std::string> by_id;
  std::map<std::string, std::string> by_name;
  // The keys given to read_file and exists, in order of arrival. The other calls leave no trace
  // here.
  std::vector<FileKey> asked;
  // Set separately from by_id, so that a test can list ids that have no content.
  std::vector<FileDataID> held;

  Expected<std::vector<std::byte>> read_file(const FileKey& key) {
    asked.push_back(key);
    // An id takes precedence, and an unknown id fails at once even if the key also has a path. The
    // two failures carry different codes and texts.
    if (key.fdid) {
      if (auto it = by_id.find(key.fdid->value); it != by_id.end()) return bytes_of(it->second);
      return fail(ErrorCode::FileNotFound, "by id");
    }
    if (key.path)
      if (auto it = by_name.find(*key.path); it != by_name.end()) return bytes_of(it->second);
    return fail(ErrorCode::PathNotResolvable, "by name");
  }
  bool exists(const FileKey& key) {
    asked.push_back(key);
    // Follows the same rule as read_file: the path counts only when the key has no id.
    return (key.fdid && by_id.contains(key.fdid->value)) || (!key.fdid && key.path && by_name.contains(*key.path));
  }
  Expected<std::vector<FileDataID>> enumerate_fdids() { return held; }
  bool knows(FileDataID id) { return by_id.contains(id.value); }
  // The ids the root gives names by their hashes.
  std::map<std::string, u32> name_ids;
  std::optional<FileDataID> fdid_of_name(std::string_view path) {
    // The path is normalised before the lookup, so the keys of name_ids must be in normalised form
    // to be found.
    if (auto it = name_ids.find(normalize_path(path)); it != name_ids.end()) return FileDataID{it->second};
    return std::nullopt;
  }
  void close() {}
};

using RecordingCasc = ClientFileSystem<RecordingStorage, CsvListfile>;

struct CascRouting : ::testing::Test {
  TempTree t;
  // Empty until open() is called, because each test brings its own listfile.
  std::optional<RecordingCasc> fs;

  // Writes the listfile and builds a new client around it; start is the first id to give to new
  // files. It may be called again in the same test: the listfile and the client are replaced, but
  // files already in the project directory stay.
  void open(std::string_view csv, u32 start = 1000000000, bool with_overlay = true) {
    write_file(t / "l.csv", csv);
    auto lf = CsvListfile::load(t / "l.csv", {start});
    ASSERT_TRUE(lf);
    std::optional<ProjectDirectory> overlay;
    if (with_overlay) {
      auto pd = ProjectDirectory::open(t / "project");
      ASSERT_TRUE(pd);
      overlay.emplace(std::move(*pd));
    }
    RecordingStorage storage;
    // Ids 1, 2 and 7 have contents in each test, whether the listfile names them or not.
    storage.by_id = {{1, "one"}, {2, "two"}, {7, "seven"}};
    storage.by_name = {{"named\\only.txt", "by name"}};
    fs.emplace(std::move(storage), std::move(*lf), std::move(overlay));
  }
  // Refers into the current client, so the reference must not be kept across another open().
  std::vector<FileKey>& asked() { return fs->backend().asked; }
};

TEST_F(CascRouting, KeysAreCompletedThroughTheListfile) {
  open("1;a/one.txt\n2;b/two.txt\n");
  // The kind is known at compile time for this type, without an instance.
  static_assert(RecordingCasc::kind() == StorageKind::Casc);
  EXPECT_EQ(read_text_of(*fs, FileKey("A/One.txt")), "one");
  // What reached the storage is the normalised path together with the id found in the listfile.
  EXPECT_EQ(asked().back(), FileKey("a/one.txt", FileDataID{1}));

  // Both halves given: the listfile is not asked; the storage reads by the given id.
  EXPECT_EQ(read_text_of(*fs, FileKey("a/one.txt", FileDataID{7})), "seven");
  EXPECT_EQ(asked().back(), FileKey("a/one.txt", FileDataID{7}));

  // A path the listfile does not know goes to the storage by name.
  EXPECT_EQ(read_text_of(*fs, FileKey("named/only.txt")), "by name");
  EXPECT_EQ(asked().back(), FileKey("named/only.txt"));

  EXPECT_EQ(fs->resolve(FileKey(FileDataID{2})), FileKey("b/two.txt", FileDataID{2}));
  // An id unknown to the listfile is no error; the key comes back without a path.
  EXPECT_EQ(fs->resolve(FileKey(FileDataID{99})), FileKey(FileDataID{99}));
  const auto calls = asked().size();
  fs->resolve(FileKey("a/one.txt"));
  EXPECT_EQ(asked().size(), calls) << "resolve asks neither overlay nor storage";

  EXPECT_TRUE(fs->exists(FileKey(FileDataID{2})));
  EXPECT_FALSE(fs->exists(FileKey(FileDataID{3})));
}

TEST_F(CascRouting, OverlayIsAskedByPathOnly) {
  open("1;a/one.txt\n");
  write_file(t / "project/a/one.txt", "overlay one");
  write_file(t / "project/x/unlisted.txt", "overlay unlisted");
  // The files were written directly to disk, past the project directory, so it has to read its
  // tree again before it can find them.
  fs->project()->rescan();
  // An id the listfile names reads the overlay's file of that path.
  EXPECT_EQ(read_text_of(*fs, FileKey(FileDataID{1})), "overlay one");
  EXPECT_TRUE(fs->exists(FileKey(FileDataID{1})));
  // Both halves: the overlay is asked by the given path.
  EXPECT_EQ(read_text_of(*fs, FileKey("x/unlisted.txt", FileDataID{2})), "overlay unlisted");
  // An id the listfile cannot name goes to the storage.
  EXPECT_EQ(read_text_of(*fs, FileKey(FileDataID{7})), "seven");
  EXPECT_EQ(asked().back(), FileKey(FileDataID{7}));
}

TEST_F(CascRouting, AddFileKeepsKnownIdsAndRegistersNewOnes) {
  open("1;a/one.txt\n", 2000000000);
  EXPECT_EQ(fs->add_file("A/ONE.txt", bytes_of("edited")), FileDataID{1});
  // The path is already listed under id 1, so editing the file adds no line to the listfile.
  EXPECT_EQ(read_text(t / "l.csv"), "1;a/one.txt\n");
  EXPECT_EQ(fs->add_file("New/File.txt", bytes_of("new")), FileDataID{2000000000});
  EXPECT_EQ(fs->add_file("New/Second.txt", bytes_of("second")), FileDataID{2000000001});
  // Each new id is on disk as soon as its file is added. The paths are written in lower case with
  // forward slashes, although lookups use backslashes.
  EXPECT_EQ(read_text(t / "l.csv"), "1;a/one.txt\n2000000000;new/file.txt\n2000000001;new/second.txt\n");
  EXPECT_EQ(fs->resolve(FileKey("new/file.txt")), FileKey("new/file.txt", FileDataID{2000000000}));
  // The id leads through the new listfile line to the path, and from there to the project file;
  // the storage has no such id.
  EXPECT_EQ(read_text_of(*fs, FileKey(FileDataID{2000000000})), "new");
  EXPECT_EQ(read_text_of(*fs, FileKey(FileDataID{1})), "edited");

  auto bad = fs->add_file("../outside.txt", bytes_of("x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::InvalidPath);
}

// A new file over a client file that the listfile does not name keeps the
// id the storage gives its name, so that it overrides what the game reads by
// that id; unless the listfile names the id otherwise.
TEST_F(CascRouting, AnOverrideOfAClientFileKeepsItsFileDataID) {
  struct Case {
    const char* what;
    const char* csv;
    u32 id;
    const char* lines_after;
  };
  // In the first case the storage's id 7 is free in the listfile and is taken over. In the second
  // it already belongs to z/seven.txt, so the file gets the first new id, 1000000000, and the
  // existing line is left alone.
  const Case cases[] = {
      {"the listfile does not name it", "", 7, "7;interface/framexml/uiparent.lua\n"},
      {"the listfile names the id otherwise", "7;z/seven.txt\n", 1000000000,
       "7;z/seven.txt\n1000000000;interface/framexml/uiparent.lua\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.csv);
    // Set after open(), which builds a fresh storage and would drop names set earlier.
    fs->backend().name_ids = {{"interface\\framexml\\uiparent.lua", 7}};
    EXPECT_EQ(fs->add_file("Interface\\FrameXML\\UIParent.lua", bytes_of("override")), FileDataID{c.id});
    EXPECT_EQ(read_text(t / "l.csv"), c.lines_after);
    EXPECT_EQ(read_text_of(*fs, FileKey(FileDataID{c.id})), "override");
    // Saved again, it keeps it, with no second line.
    EXPECT_EQ(fs->add_file("interface/framexml/uiparent.lua", bytes_of("again")), FileDataID{c.id});
    EXPECT_EQ(read_text(t / "l.csv"), c.lines_after);
  }
}

TEST_F(CascRouting, AnExhaustedRangeAddsNoFile) {
  // New ids go above the highest one listed, even when the start is lower. 4294967294 leaves only
  // 4294967295, the largest 32-bit value, and that one is not given out.
  open("4294967294;last.txt\n");
  auto id = fs->add_file("late.txt", bytes_of("late"));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().code, ErrorCode::FdidSpaceExhausted);
  // The id must be settled before the file is put in place, or a file without an id would be left
  // in the project directory.
  EXPECT_FALSE(fs->project()->exists("late.txt"));
}

TEST_F(CascRouting, EnumerationNamesHeldIdsOnce) {
  // Ids 1 and 2 share a path, which must be listed once. Id 5 has a name, but the storage does not
  // hold it.
  open("7;z/seven.txt\n1;a/one.txt\n2;a/one.txt\n5;not/held.txt\n");
  // Id 3 is held but has no name in the listfile, so it cannot appear in a list of paths. The ids
  // are out of path order, whereas the result is sorted by path.
  fs->backend().held = {FileDataID{7}, FileDataID{1}, FileDataID{2}, FileDataID{3}};
  auto names = fs->enumerate_paths();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"a\\one.txt", "z\\seven.txt"}));
}

}  // namespace
}  // namespace ostrel::fs
