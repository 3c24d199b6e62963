// Saves of several files: staged under temporary names, put in place all
// together or not at all, and temporary names that are never client files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "fs/file_batch.h"
#include "fs/file_io.h"
#include "fs/file_system.h"
#include "fs/project_directory.h"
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

// Every entry below root whose name has the temporary form.
std::vector<std::string> temporaries_below(const fsys::path& root) {
  std::vector<std::string> found;
  // The walk is recursive because staged files lie beside their targets at any depth. The root
  // must exist, as this form of the iterator throws otherwise.
  for (const auto& e : fsys::recursive_directory_iterator(root))
    if (detail::is_temporary_name(e.path().filename().native())) found.push_back(e.path().string());
  return found;
}

TEST(TemporaryNames, OnlyTheFormWritesUseMatches) {
  // The form needs a leading dot, a name that is not empty, two runs of digits joined by a dash,
  // and a lower-case ".tmp". Each false entry breaks one or more of these, for example
  // "..123-0.tmp" with its empty name.
  const std::pair<const char*, bool> cases[] = {
      {".a.blp.123-0.tmp", true},     {".a.b.c.9-77.tmp", true},   {".a.blp.123-0.TMP", false},
      {"a.blp.123-0.tmp", false},     {"..123-0.tmp", false},      {".a.blp.12a-0.tmp", false},
      {".a.blp.123-.tmp", false},     {".a.blp.-4.tmp", false},    {".a.blp.1234.tmp", false},
      {".tmp", false},                {".a.blp", false},           {"x.tmp", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(detail::is_temporary_name(name), expected) << name;
}

TEST(TemporaryNames, LeftoversAreNeverClientFiles) {
  // What an interrupted write leaves: a temporary beside its target, in the
  // project directory and in a loose-file member of the chain.
  TempTree t;
  make_archive(t / "client/Data/common.MPQ", {{"World\\A.wdt", "archived"}});
  fsys::create_directories(t / "client/Data/enUS");
  // lichking.MPQ is made as a directory here, which makes it a loose-file member of the chain.
  write_file(t / "client/Data/lichking.MPQ/world/.b.wdt.77-0.tmp", "half a loose file");
  write_file(t / "project/world/.a.wdt.4242-3.tmp", "half a write");
  auto fs = FileSystem::open(
      {.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(fs) << fs.error().message;
  for (const char* path : {"world/.a.wdt.4242-3.tmp", "world/.b.wdt.77-0.tmp"}) {
    EXPECT_FALSE(fs->exists(FileKey(path))) << path;
    auto r = fs->read_file(FileKey(path));
    ASSERT_FALSE(r) << path;
    // The file exists on disk, yet the answer is the same as for a file that was never there.
    EXPECT_EQ(r.error().code, ErrorCode::FileNotFound) << path;
  }
  EXPECT_EQ(fs->enumerate_paths(), (std::vector<std::string>{"world\\a.wdt"}));
  EXPECT_EQ(fs->mpq()->project()->size(), 0u);

  // Nor can a file be written under such a name: it would not read back.
  auto w = fs->add_file("world/.c.wdt.1-2.tmp", bytes_of("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, ErrorCode::InvalidPath);
  EXPECT_EQ(w.error().message,
            "'world\\.c.wdt.1-2.tmp' has the name form of the temporary files of writes and cannot be written");
}

// A small wotlk client whose project directory already holds two files with known old contents, so
// that a test can tell an untouched file from a replaced one.
struct Client {
  TempTree t;
  // Must stay declared after t: members are initialised in this order, and open() builds its files
  // below t.
  Expected<FileSystem> fs;
  Client() : fs(open()) {}
  Expected<FileSystem> open() {
    make_archive(t / "client/Data/common.MPQ", {{"World\\A.wdt", "archived"}});
    fsys::create_directories(t / "client/Data/enUS");
    write_file(t / "project/m/a.bin", "old a");
    write_file(t / "project/m/b.bin", "old b");
    return FileSystem::open(
        {.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  }
  // Reads from disk and not through the FileSystem, so it shows what is really in place while a
  // batch is still open.
  std::string text(const char* rel) { return read_text(t / "project" / rel); }
};

TEST(FileBatch, SavesEveryFileOrNone) {
  Client c;
  ASSERT_TRUE(c.fs) << c.fs.error().message;
  FileSystem& fs = *c.fs;

  // The third file cannot be written: the first two stay as they were.
  fsys::create_directories(c.t / "project/m/c.bin");
  // The callback only fills the batch; save_as_one commits it when the callback succeeds. The
  // directory named c.bin makes the save fail, whichever of the two steps notices it.
  auto failed = save_as_one(fs, [&](auto& batch) -> Expected<void> {
    for (const char* name : {"m/a.bin", "m/b.bin", "m/c.bin"})
      if (auto id = batch.add_file(name, bytes_of("new")); !id) return std::unexpected(id.error());
    return {};
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::IoError);
  EXPECT_EQ(failed.error().message,
            "cannot write '" + (c.t / "project/m/c.bin").string() + "': " + std::strerror(EISDIR));
  // The errno is kept as a number beside the message, so callers need not parse the text.
  EXPECT_EQ(failed.error().native_error, static_cast<u32>(EISDIR));
  EXPECT_EQ(c.text("m/a.bin"), "old a");
  EXPECT_EQ(c.text("m/b.bin"), "old b");
  EXPECT_TRUE(temporaries_below(c.t / "project").empty());

  // A batch dropped without its commit stores nothing either.
  {
    // The inner scope ends the batch's life before the checks below, since it is the destructor
    // that has to remove the staged files.
    FileBatch batch(fs);
    ASSERT_TRUE(batch.add_file("m/a.bin", bytes_of("dropped")));
    ASSERT_TRUE(batch.add_file("m/new.bin", bytes_of("dropped")));
  }
  EXPECT_EQ(c.text("m/a.bin"), "old a");
  // The lookup must not know the new name either, not just the disk.
  EXPECT_FALSE(fs.exists(FileKey("m/new.bin")));
  EXPECT_TRUE(temporaries_below(c.t / "project").empty());

  // Committed: every file in place and readable at once.
  fsys::remove(c.t / "project/m/c.bin");
  // The obstacle is gone, so the same three names now succeed. Each file gets its own name as
  // content, which would expose two files swapped on their way into place.
  auto saved = save_as_one(fs, [&](auto& batch) -> Expected<void> {
    for (const char* name : {"m/a.bin", "m/b.bin", "m/c.bin"})
      if (auto id = batch.add_file(name, bytes_of(name)); !id) return std::unexpected(id.error());
    return {};
  });
  ASSERT_TRUE(saved) << saved.error().message;
  for (const char* name : {"m/a.bin", "m/b.bin", "m/c.bin"}) {
    auto r = fs.read_file(FileKey(name));
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(text_of(*r), name);
  }
  EXPECT_TRUE(temporaries_below(c.t / "project").empty());
}

TEST(FileBatch, AFailedRenameRestoresWhatWasReplacedBeforeIt) {
  TempTree t;
  write_file(t / "p/a.bin", "old a");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  std::vector<StagedFile> batch;
  // The order matters: a.bin replaces an old file, fresh.bin is new, and late.bin will fail last.
  // The commit therefore has one replacement to restore and one new file to remove.
  for (const char* name : {"a.bin", "fresh.bin", "late.bin"}) {
    auto staged = pd->stage(name, bytes_of(std::string("new ") + name));
    ASSERT_TRUE(staged) << staged.error().message;
    batch.push_back(std::move(*staged));
  }
  EXPECT_EQ(read_text(t / "p/a.bin"), "old a") << "staging puts nothing in place";
  // Something takes the last target's place between staging and commit.
  fsys::create_directories(t / "p/late.bin");
  auto committed = pd->commit(batch);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().message,
            "cannot write '" + (pd->root_path() / "late.bin").string() + "': " + std::strerror(EISDIR));
  // A failed commit empties the vector as a successful one would, so no entry is left that points
  // to a removed temporary, and the vector can be filled again below.
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(read_text(t / "p/a.bin"), "old a");
  EXPECT_FALSE(fsys::exists(t / "p/fresh.bin"));
  EXPECT_TRUE(temporaries_below(t / "p").empty());
  // The project directory's own lookup has to agree with the disk after the rollback.
  EXPECT_FALSE(pd->exists("fresh.bin"));

  // Discarded instead, nothing is left either.
  auto staged = pd->stage("a.bin", bytes_of("discarded"));
  ASSERT_TRUE(staged);
  batch.push_back(std::move(*staged));
  // Discarding is static and needs no ProjectDirectory: a staged file carries what is needed to
  // remove its temporary.
  ProjectDirectory::discard(batch);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(read_text(t / "p/a.bin"), "old a");
  EXPECT_TRUE(temporaries_below(t / "p").empty());
}

TEST(FileBatch, ANestedSaveJoinsTheOuterBatch) {
  Client c;
  ASSERT_TRUE(c.fs) << c.fs.error().message;
  FileSystem& fs = *c.fs;
  // Generic over the batch type, like the callbacks given to save_as_one directly, so the same
  // save can run alone or inside another.
  auto inner = [](auto& batch) -> Expected<void> {
    if (auto id = batch.add_file("m/a.bin", bytes_of("inner")); !id) return std::unexpected(id.error());
    return {};
  };
  auto r = save_as_one(fs, [&](auto& batch) -> Expected<void> {
    // The inner save succeeds but commits nothing of its own.
    if (auto saved = save_as_one(batch, inner); !saved) return saved;
    // The inner save has reported success, but the old content must still be on disk, because only
    // the outermost save commits.
    EXPECT_EQ(c.text("m/a.bin"), "old a");
    // Below a file: no directory can be made there.
    if (auto id = batch.add_file("m/b.bin/c.bin", bytes_of("outer")); !id) return std::unexpected(id.error());
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::IoError);
  // The later failure in the outer save also takes back the inner file, although that one was
  // staged without error.
  EXPECT_EQ(c.text("m/a.bin"), "old a");
  EXPECT_TRUE(temporaries_below(c.t / "project").empty());
}

TEST(FileBatch, ASaveWithoutAProjectDirectoryStoresNothing) {
  TempTree t;
  make_archive(t / "client/Data/common.MPQ", {{"World\\A.wdt", "archived"}});
  fsys::create_directories(t / "client/Data/enUS");
  auto fs = FileSystem::open({.client_path = t / "client", .version = versions::wotlk});
  ASSERT_TRUE(fs);
  // The batch can be made without a project directory; the refusal comes with the first file and
  // does not wait for a commit.
  FileBatch batch(*fs);
  auto id = batch.add_file("m/a.bin", bytes_of("x"));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().code, ErrorCode::NotSupported);
  EXPECT_EQ(id.error().message, "no project directory is set; there is nowhere to add files");
}

}  // namespace
}  // namespace ostrel::fs
