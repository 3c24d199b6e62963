/*
 * Runs ProjectDirectory against real directory trees: opening and indexing, reading, writing
 * single files or a staged set, and moving the object. Keys are matched without regard to case or
 * separator against an index built at open, and a write goes to the spelling that the index serves
 * for its key. That index is a snapshot, so changes made on disk by other means show up after
 * rescan, while write updates it directly. Tests that need indexed files therefore place them
 * before open, then compare the index's answers with what is on disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fs/project_directory.h"
#include "fs_fixtures.h"

namespace ostrel::fs {
namespace {

namespace fsys = std::filesystem;
using testing::bytes_of;
using testing::read_text;
using testing::TempTree;
using testing::text_of;
using testing::write_file;

// Missing parents are created along with the last directory, so a new project can be opened
// straight away with an empty index.
TEST(ProjectDirectory, OpenCreatesMissingDirectoriesAndIndexesNothing) {
  TempTree t;
  auto pd = ProjectDirectory::open(t / "a/b/project");
  ASSERT_TRUE(pd) << pd.error().message;
  EXPECT_TRUE(fsys::is_directory(t / "a/b/project"));
  EXPECT_EQ(pd->size(), 0u);
}

TEST(ProjectDirectory, OpenOfARegularFileFails) {
  TempTree t;
  write_file(t / "file", "x");
  auto pd = ProjectDirectory::open(t / "file");
  ASSERT_FALSE(pd);
  EXPECT_EQ(pd.error().code, ErrorCode::IoError);
  // Just the prefix is compared, because the text after it comes from the system.
  EXPECT_TRUE(pd.error().message.starts_with("cannot create project directory '" + (t / "file").string() + "': "))
      << pd.error().message;
}

TEST(ProjectDirectory, FindsTreeFilesUnderAnySpelling) {
  TempTree t;
  write_file(t / "p/World/Maps/Azeroth/Azeroth_32_48.adt", "tile");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  // The file keeps its mixed case on disk; a lower-case key with backslashes and an upper-case key
  // with slashes both lead to it.
  EXPECT_TRUE(pd->exists("world\\maps\\azeroth\\azeroth_32_48.adt"));
  EXPECT_TRUE(pd->exists("WORLD/MAPS/AZEROTH/AZEROTH_32_48.ADT"));
  auto bytes = pd->read("World/Maps/Azeroth/Azeroth_32_48.adt");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text_of(*bytes), "tile");
}

TEST(ProjectDirectory, RelativeRootBecomesAbsolute) {
  TempTree t;
  write_file(t / "p/x.blp", "x");
  // The working directory belongs to the whole process. It is restored right after the open and
  // before the first ASSERT, which would leave the test early and strand later tests in a deleted
  // directory. Restoring it here also means that a root kept as the relative "p" would no longer
  // resolve in the read and write below.
  const auto cwd = fsys::current_path();
  fsys::current_path(t.root());
  auto pd = ProjectDirectory::open("p");
  fsys::current_path(cwd);
  ASSERT_TRUE(pd);
  EXPECT_TRUE(pd->root_path().is_absolute());
  auto bytes = pd->read("x.blp");
  ASSERT_TRUE(bytes) << bytes.error().message;
  ASSERT_TRUE(pd->write("y.blp", bytes_of("y")));
  EXPECT_EQ(read_text(t / "p/y.blp"), "y");
}

TEST(ProjectDirectory, WriteCreatesLowerCaseFileAndReplacesContent) {
  TempTree t;
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  // No directory on disk offers a spelling to follow, so the directories and the file are created
  // in lower case.
  ASSERT_TRUE(pd->write("Interface/Icons/X.blp", bytes_of("a longer first content")));
  EXPECT_EQ(read_text(t / "p/interface/icons/x.blp"), "a longer first content");
  auto bytes = pd->read("interface\\icons\\x.blp");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text_of(*bytes), "a longer first content");

  // The new content is shorter than the old, so any leftover tail would show in the comparison.
  ASSERT_TRUE(pd->write("INTERFACE/ICONS/X.BLP", bytes_of("short")));
  EXPECT_EQ(read_text(t / "p/interface/icons/x.blp"), "short");

  // An empty write leaves an indexed file of zero bytes; it does not remove the file.
  ASSERT_TRUE(pd->write("interface/icons/x.blp", {}));
  bytes = pd->read("interface/icons/x.blp");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->empty());
  // Three spellings were written, and they all share one key.
  EXPECT_EQ(pd->size(), 1u);
}

TEST(ProjectDirectory, WriteReplacesTheFileThroughARename) {
  TempTree t;
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  ASSERT_TRUE(pd->write("a.blp", bytes_of("first")));
  // A hard link to the old file keeps the old content: the write made a new file.
  fsys::create_hard_link(t / "p/a.blp", t / "old-a.blp");
  ASSERT_TRUE(pd->write("a.blp", bytes_of("second")));
  EXPECT_EQ(read_text(t / "old-a.blp"), "first");
  EXPECT_EQ(read_text(t / "p/a.blp"), "second");

  {
    // Writing more than 4 bytes to a file fails while this object lives, which breaks the write
    // partway. The enclosing block lifts the limit before the checks that follow.
    testing::FileSizeLimit limit(4);
    auto failed = pd->write("a.blp", bytes_of("much too long for the limit"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::IoError);
    // The message names the file the caller asked for and not the temporary file that received the
    // bytes.
    EXPECT_EQ(failed.error().message,
              "I/O error writing '" + (pd->root_path() / "a.blp").string() + "': " + std::strerror(EFBIG));
    EXPECT_EQ(failed.error().native_error, static_cast<u32>(EFBIG));
  }
  // The new content replaces the old by a rename once it is complete, so a write that fails
  // earlier leaves the previous content whole.
  EXPECT_EQ(read_text(t / "p/a.blp"), "second");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fsys::directory_iterator(t / "p")) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST(ProjectDirectory, WriteRefusesPathsOutsideTheTree) {
  struct Case {
    std::string path;
    // Null where the test checks the error code alone.
    const char* message;
  };
  // The key made only of separators is empty once normalized. "a/../../escape.blp" begins inside
  // the tree but climbs to the directory above p. The string with a NUL needs its explicit length
  // of 6; built from the bare literal it would end at the NUL and become the valid name "a".
  const Case cases[] = {
      {"", "cannot write an empty path"},
      {"\\\\//", "cannot write an empty path"},
      {"../escape.blp", nullptr},
      {"a/../../escape.blp", nullptr},
      {"/tmp/escape.blp", nullptr},
      {"C:/escape.blp", nullptr},
      {std::string("a\0.blp", 6), nullptr},
      {"a\n.blp", nullptr},
      {"a\r.blp", nullptr},
  };
  TempTree t;
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  for (const auto& c : cases) {
    auto w = pd->write(c.path, bytes_of("x"));
    ASSERT_FALSE(w) << c.path;
    EXPECT_EQ(w.error().code, ErrorCode::InvalidPath) << c.path;
    if (c.message) {
      EXPECT_EQ(w.error().message, c.message);
    }
  }
  // A refused write leaves no trace, not even a parent directory such as "a" from the fourth path.
  EXPECT_TRUE(fsys::is_empty(t / "p"));
  EXPECT_FALSE(fsys::exists(t / "escape.blp"));
  EXPECT_EQ(pd->size(), 0u);
}

TEST(ProjectDirectory, WriteNeverFollowsALinkOutOfTheTree) {
  TempTree t;
  fsys::create_directories(t / "outside");
  fsys::create_directories(t / "p");
  fsys::create_directory_symlink(t / "outside", t / "p/out");
  write_file(t / "outside/target.blp", "outside");
  fsys::create_symlink(t / "outside/target.blp", t / "p/link.blp");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);

  // The first path has its parent ready behind the link, while the second would need a directory
  // created there. The refusal has to come before any directory is made, which the check for
  // outside/deeper confirms.
  for (const char* path : {"out/new.blp", "out/deeper/new.blp"}) {
    auto w = pd->write(path, bytes_of("x"));
    ASSERT_FALSE(w) << path;
    EXPECT_EQ(w.error().code, ErrorCode::InvalidPath);
  }
  EXPECT_FALSE(fsys::exists(t / "outside/new.blp"));
  EXPECT_FALSE(fsys::exists(t / "outside/deeper"));

  // Writing over a link to an outside file replaces the link, not the target.
  ASSERT_TRUE(pd->write("link.blp", bytes_of("inside")));
  EXPECT_EQ(read_text(t / "outside/target.blp"), "outside");
  EXPECT_FALSE(fsys::is_symlink(t / "p/link.blp"));
  EXPECT_EQ(read_text(t / "p/link.blp"), "inside");
}

TEST(ProjectDirectory, WriteOverOrBelowSomethingElseFailsAndKeepsTheIndex) {
  TempTree t;
  // A regular file where the write below needs a directory, so creating the parents fails.
  write_file(t / "p/block", "a file");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  auto w = pd->write("block/x.blp", bytes_of("x"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, ErrorCode::IoError);
  EXPECT_TRUE(w.error().message.starts_with("cannot create directories for '" +
                                            (pd->root_path() / "block/x.blp").string() + "': "))
      << w.error().message;
  // The one entry is "block". A key must enter the index only after its file has been written, or
  // exists would report a file that was never made.
  EXPECT_EQ(pd->size(), 1u);
  EXPECT_FALSE(pd->exists("block/x.blp"));

  // Made after the open and not indexed, so the write has to notice on disk that its target is a
  // directory.
  std::filesystem::create_directories(t / "p/dir");
  auto over_dir = pd->write("dir", bytes_of("x"));
  ASSERT_FALSE(over_dir);
  EXPECT_EQ(over_dir.error().message,
            "cannot write '" + (pd->root_path() / "dir").string() + "': " + std::strerror(EISDIR));
  EXPECT_EQ(over_dir.error().native_error, static_cast<u32>(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(t / "p/dir"));
}

TEST(ProjectDirectory, IndexChangesOnlyOnRescanOrWrite) {
  TempTree t;
  write_file(t / "p/gone.blp", "g");
  write_file(t / "p/now-a-dir.blp", "d");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  write_file(t / "p/late.blp", "l");
  fsys::remove(t / "p/gone.blp");
  // An indexed file replaced by a directory is no file to read either.
  fsys::remove(t / "p/now-a-dir.blp");
  fsys::create_directory(t / "p/now-a-dir.blp");
  EXPECT_FALSE(pd->exists("late.blp"));
  // exists answers from the index without looking at the disk, so a true result does not promise
  // that a read will succeed.
  EXPECT_TRUE(pd->exists("gone.blp"));
  // Both names are still indexed, so the reads get as far as the disk and fail there with the
  // system's reason.
  const std::pair<const char*, int> unreadable[] = {{"gone.blp", ENOENT}, {"now-a-dir.blp", EISDIR}};
  for (const auto& [name, error] : unreadable) {
    auto r = pd->read(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().code, ErrorCode::IoError);
    EXPECT_EQ(r.error().message, "cannot open '" + (pd->root_path() / name).string() + "': " + std::strerror(error));
    EXPECT_EQ(r.error().native_error, static_cast<u32>(error));
  }

  auto never = pd->read("Never/Here.BLP");
  ASSERT_FALSE(never);
  // A key the index does not hold gives FileNotFound, while an indexed file that cannot be opened
  // gives IoError, as in the loop above.
  EXPECT_EQ(never.error().code, ErrorCode::FileNotFound);
  EXPECT_EQ(never.error().message, "'never\\here.blp' is not in the project directory");

  pd->rescan();
  EXPECT_TRUE(pd->exists("late.blp"));
  EXPECT_FALSE(pd->exists("gone.blp"));
}

TEST(ProjectDirectory, LinksAreKeyedByTheirOwnPath) {
  TempTree t;
  write_file(t / "p/real/target.blp", "target");
  fsys::create_directories(t / "p/links");
  // A link to a file is indexed under links/alias.blp, and reading that key returns the target's
  // content.
  fsys::create_symlink(t / "p/real/target.blp", t / "p/links/alias.blp");
  fsys::create_directory_symlink(t / "p/real", t / "p/dirlink");
  // The target does not exist, so the link leads to no regular file and gets no key.
  fsys::create_symlink(t / "p/missing.blp", t / "p/broken.blp");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  EXPECT_TRUE(pd->exists("links/alias.blp"));
  EXPECT_TRUE(pd->exists("real/target.blp"));
  auto bytes = pd->read("links/alias.blp");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text_of(*bytes), "target");
  EXPECT_FALSE(pd->exists("dirlink/target.blp"));  // directory links are not descended into
  EXPECT_FALSE(pd->exists("dirlink"));
  EXPECT_FALSE(pd->exists("broken.blp"));
  // These are real/target.blp and links/alias.blp; the directory link and the broken link add
  // nothing.
  EXPECT_EQ(pd->size(), 2u);
}

// Both names fold to "a.blp" and count once. Which of the two is served is settled by the cases of
// ASaveWritesTheSpellingTheIndexServes.
TEST(ProjectDirectory, NamesDifferingOnlyInCaseShareOneKey) {
  TempTree t;
  write_file(t / "p/A.blp", "upper");
  write_file(t / "p/a.blp", "lower");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  EXPECT_EQ(pd->size(), 1u);
}

// The files below root, relative, with their contents.
std::map<std::string, std::string> files_below(const fsys::path& root) {
  // The map sorts by path, so two trees compare equal whatever order the walk finds their files
  // in. Directories are left out, so a stray empty directory would not show up.
  std::map<std::string, std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = read_text(e.path());
  return out;
}

TEST(ProjectDirectory, ASaveWritesTheSpellingTheIndexServes) {
  struct Case {
    const char* name;
    std::vector<const char*> placed;  // in order of creation; each holds its own name
    const char* key;
    const char* served;  // the file read and written under key
  };
  // The all-lower-case spelling wins if it is on disk, even when the key is spelled exactly like
  // another file. Otherwise these cases serve the spelling first in byte order: "WORLD" before
  // "World", since 'O' sorts before 'o', and "Foo.wmo" before "foo.WMO". Pairs are created in both
  // orders, so creation order cannot decide. A new file follows the directories already there and
  // takes lower case for the rest: world/wmo/bar/foo.wmo with World on disk goes to
  // World/wmo/bar/foo.wmo.
  const Case cases[] = {
      {"placed by a user", {"World/WMO/Foo.wmo"}, "world\\wmo\\foo.wmo", "World/WMO/Foo.wmo"},
      {"own spelling beside, made later", {"World/WMO/Foo.wmo", "world/wmo/foo.wmo"}, "World/WMO/Foo.wmo",
       "world/wmo/foo.wmo"},
      {"own spelling beside, made first", {"world/wmo/foo.wmo", "World/WMO/Foo.wmo"}, "World/WMO/Foo.wmo",
       "world/wmo/foo.wmo"},
      {"two other spellings", {"World/wmo/Foo.wmo", "WORLD/wmo/foo.wmo"}, "world/wmo/foo.wmo", "WORLD/wmo/foo.wmo"},
      {"two other spellings, made the other way", {"WORLD/wmo/foo.wmo", "World/wmo/Foo.wmo"}, "world/wmo/foo.wmo",
       "WORLD/wmo/foo.wmo"},
      {"two in one directory", {"w/Foo.wmo", "w/foo.WMO"}, "w/foo.wmo", "w/Foo.wmo"},
      {"two in one directory, made the other way", {"w/foo.WMO", "w/Foo.wmo"}, "w/foo.wmo", "w/Foo.wmo"},
      {"new file in a directory placed by a user", {"World/WMO/Foo.wmo"}, "world/wmo/foo_000.wmo",
       "World/WMO/foo_000.wmo"},
      {"new file below a placed directory", {"World/Foo.wmo"}, "world/wmo/bar/foo.wmo", "World/wmo/bar/foo.wmo"},
      {"new file, own directory spelling beside", {"World/WMO/Foo.wmo", "world/wmo/bar.wmo"}, "WORLD/WMO/NEW.WMO",
       "world/wmo/new.wmo"},
      {"new file, two other directory spellings", {"World/WMO/Foo.wmo", "WORLD/WMO/bar.wmo"}, "world/wmo/new.wmo",
       "WORLD/WMO/new.wmo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const auto root = t / "p";
    // The content is the file's own name, so reading a key reveals which spelling was served.
    for (const char* name : c.placed) write_file(root / name, name);
    auto expected = files_below(root);
    auto pd = ProjectDirectory::open(root);
    ASSERT_TRUE(pd);
    // In the cases for new files the served file does not exist yet, so there is nothing to read
    // before the write.
    if (expected.contains(c.served)) {
      auto old = pd->read(c.key);
      ASSERT_TRUE(old);
      EXPECT_EQ(text_of(*old), c.served) << "the index serves another spelling";
    }
    ASSERT_TRUE(pd->write(c.key, bytes_of("saved")));
    EXPECT_EQ(pd->resolve(c.key), root / c.served);
    // Exactly one entry changes or is added. Comparing the full tree catches both a save into the
    // wrong spelling and a second file created beside the served one.
    expected[c.served] = "saved";
    EXPECT_EQ(files_below(root), expected) << "the save wrote another file than the one it serves";
    // Every later open reads what was saved.
    auto reopened = ProjectDirectory::open(root);
    ASSERT_TRUE(reopened);
    auto read = reopened->read(c.key);
    ASSERT_TRUE(read);
    EXPECT_EQ(text_of(*read), "saved");
  }
}

TEST(ProjectDirectory, AStagedSetGoesWhereItsFilesAreServed) {
  TempTree t;
  const auto root = t / "p";
  // Two of the three keys staged below have files on disk in mixed case. The third, foo_001, is
  // new and must join them in World/WMO under its lower-case name.
  for (const char* name : {"World/WMO/Foo.wmo", "World/WMO/Foo_000.wmo"}) write_file(root / name, "old");
  auto pd = ProjectDirectory::open(root);
  ASSERT_TRUE(pd);
  std::vector<StagedFile> set;
  for (const char* key : {"world\\wmo\\foo.wmo", "world\\wmo\\foo_000.wmo", "world\\wmo\\foo_001.wmo"}) {
    // The content is the key itself, so files that ended up under each other's names would be
    // noticed.
    auto staged = pd->stage(key, bytes_of(key));
    ASSERT_TRUE(staged) << staged.error().message;
    set.push_back(std::move(*staged));
  }
  // The staged files are handed over together, after every stage call has succeeded.
  ASSERT_TRUE(pd->commit(set));
  const std::map<std::string, std::string> saved = {
      {"World/WMO/Foo.wmo", "world\\wmo\\foo.wmo"},
      {"World/WMO/Foo_000.wmo", "world\\wmo\\foo_000.wmo"},
      {"World/WMO/foo_001.wmo", "world\\wmo\\foo_001.wmo"},
  };
  EXPECT_EQ(files_below(root), saved);
  // A fresh open builds its index from disk alone, so these reads do not depend on what the first
  // object remembers.
  auto reopened = ProjectDirectory::open(root);
  ASSERT_TRUE(reopened);
  for (const auto& [file, key] : saved) {
    auto read = reopened->read(key);
    ASSERT_TRUE(read);
    EXPECT_EQ(text_of(*read), key);
  }
}

TEST(ProjectDirectory, UnreadableSubdirectoryDoesNotEndTheWalk) {
  TempTree t;
  for (const char* name : {"p/a/one.blp", "p/b/two.blp", "p/c/three.blp", "p/d/four.blp"}) write_file(t / name, "x");
  // The child process may run as another user, who needs to pass through each directory down to
  // the files. The empty name stands for the temporary root itself. p/b is left out because it is
  // closed on purpose just below.
  for (const char* dir : {"", "p", "p/a", "p/c", "p/d"}) ::chmod((t / dir).c_str(), 0755);
  for (const char* file : {"p/a/one.blp", "p/c/three.blp", "p/d/four.blp"}) ::chmod((t / file).c_str(), 0644);
  ::chmod((t / "p/b").c_str(), 0);
  // Of the four files, two.blp is hidden by the closed p/b, so the child expects 3 entries,
  // including those of directories that sort after it. The group is changed before the user,
  // because once root is given up setgid would be refused. Exit code 2 means that privileges could
  // not be dropped, and 1 that the index was wrong. The final chmod reopens p/b so that the tree
  // can be removed.
  const auto root = t / "p";
  // Permissions bind only an unprivileged user, so the walk runs in a child
  // that gives up root first.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
        auto pd = ProjectDirectory::open(root);
        bool ok = pd && pd->size() == 3;
        for (const char* key : {"a/one.blp", "c/three.blp", "d/four.blp"}) ok = ok && pd->exists(key);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::chmod((t / "p/b").c_str(), 0700);
}

TEST(ProjectDirectory, MoveKeepsTheIndex) {
  TempTree t;
  write_file(t / "p/x.blp", "x");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  ProjectDirectory moved(std::move(*pd));
  EXPECT_TRUE(moved.exists("x.blp"));
  // The source is left empty, with no entries and no root path, so it no longer refers to the
  // directory it gave away.
  EXPECT_EQ(pd->size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(pd->root_path().empty());
  // Opened on another root, so x.blp can be found afterwards only if the assignment replaced this
  // object's own index.
  auto other = ProjectDirectory::open(t / "q");
  ASSERT_TRUE(other);
  *other = std::move(moved);
  EXPECT_TRUE(other->exists("x.blp"));
}

}  // namespace
}  // namespace ostrel::fs
