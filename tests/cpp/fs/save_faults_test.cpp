// Saves of several files when a step on disk fails: the undo says where the
// old data is, a failed save leaves no temporary, and a committed one flushes
// the directories it renamed into. The failures are made through the file
// operations table, since chmod does not stop a test that runs as root.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/format.h"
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
using testing::write_file;

enum class Op { open, link, rename, exchange, unlink, sync_directory };

struct Call {
  Op op;
  std::string a;
  std::string b;
};

// Every call the table sees, and the rule that decides which of them fail:
// it returns the errno to fail with, or 0 to let the call through.
struct Faults {
  std::vector<Call> calls;
  std::function<int(const Call&)> rule;
};
Faults* active = nullptr;
detail::FileOps real;

int decide(Op op, const char* a, const char* b = "") {
  active->calls.push_back({op, a, b});
  const int error = active->rule ? active->rule(active->calls.back()) : 0;
  if (error != 0) errno = error;
  return error;
}

// Installs the failing table for the life of the object.
struct FaultScope {
  Faults faults;
  FaultScope() {
    real = detail::file_ops();
    active = &faults;
    detail::file_ops() = {
        .open = [](const char* p, int f, unsigned m) { return decide(Op::open, p) ? -1 : real.open(p, f, m); },
        .link = [](const char* a, const char* b, int f) { return decide(Op::link, a, b) ? -1 : real.link(a, b, f); },
        .rename = [](const char* a, const char* b) { return decide(Op::rename, a, b) ? -1 : real.rename(a, b); },
        .exchange = [](const char* a, const char* b) { return decide(Op::exchange, a, b) ? -1 : real.exchange(a, b); },
        .unlink = [](const char* p) { return decide(Op::unlink, p) ? -1 : real.unlink(p); },
        .sync_directory = [](const char* p) { return decide(Op::sync_directory, p) ? -1 : real.sync_directory(p); },
        .write = real.write,
        .ftruncate = real.ftruncate,
    };
  }
  ~FaultScope() {
    detail::file_ops() = real;
    active = nullptr;
  }
  std::vector<std::string> paths_of(Op op) const {
    std::vector<std::string> out;
    for (const auto& c : faults.calls)
      if (c.op == op) out.push_back(c.a);
    return out;
  }
};

std::string file_name(const std::string& path) { return fsys::path(path).filename().string(); }
std::string parent_of(const std::string& path) { return fsys::path(path).parent_path().string(); }

std::vector<fsys::path> temporaries_below(const fsys::path& root) {
  std::vector<fsys::path> found;
  for (const auto& e : fsys::recursive_directory_iterator(root))
    if (detail::is_temporary_name(e.path().filename().native())) found.push_back(e.path());
  return found;
}

std::string reason(int e) { return std::strerror(e); }

// a.bin and b.bin exist, c.bin does not; each is staged with "new" content.
struct Set {
  TempTree t;
  Expected<ProjectDirectory> pd = open();
  std::vector<StagedFile> batch;
  Expected<ProjectDirectory> open() {
    write_file(t / "p/a.bin", "old a");
    write_file(t / "p/b.bin", "old b");
    return ProjectDirectory::open(t / "p");
  }
  void stage(const std::vector<const char*>& names) {
    for (const char* name : names) {
      auto staged = pd->stage(name, bytes_of(std::string("new ") + name));
      ASSERT_TRUE(staged) << staged.error().message;
      batch.push_back(std::move(*staged));
    }
  }
  std::string target(const char* name) { return (pd->root_path() / name).string(); }
  std::string text(const char* name) { return read_text(t / "p" / name); }
};

TEST(SaveFaults, TheUndoOfAFailedCommitSaysWhereTheOldDataIs) {
  struct Case {
    const char* what;
    std::vector<const char*> names;  // staged in this order
    std::function<int(const Call&)> rule;
    // The message after the common head; "{T}" stands for the one
    // temporary the case leaves, which must hold `kept`.
    std::string tail;
    const char* kept;
    std::vector<std::pair<const char*, const char*>> after;  // file, content ("" for absent)
    const char* failed = nullptr;  // the file the message names; the last staged when null
    bool untouched = false;        // no target was renamed or swapped at all
  };
  auto on = [](Op op, const char* name, int error, int nth = 1) {
    auto seen = std::make_shared<int>(0);
    return [=](const Call& c) {
      const bool hit = c.op == op && (file_name(c.b.empty() ? c.a : c.b) == name || file_name(c.a) == name);
      return hit && ++*seen == nth ? error : 0;
    };
  };
  auto both = [](std::function<int(const Call&)> x, std::function<int(const Call&)> y) {
    return [=](const Call& c) {
      const int e = x(c);
      return e ? e : y(c);
    };
  };
  // Where names cannot be swapped, a second name holds each old file.
  auto no_swap = [](const Call& c) { return c.op == Op::exchange ? EINVAL : 0; };
  // A staged file that gets no name: neither linked nor copied to one.
  auto unnameable = [](const char* name) {
    const std::string prefix = format(".{}.", name);
    return [=](const Call& c) {
      const bool link = c.op == Op::link && c.a.starts_with("/proc/") && file_name(c.b).starts_with(prefix);
      const bool copy = c.op == Op::open && file_name(c.a).starts_with(prefix);
      return link || copy ? EIO : 0;
    };
  };
  const Case cases[] = {
      {"clean rollback",
       {"a.bin", "b.bin"},
       on(Op::exchange, "b.bin", EIO),
       "",
       nullptr,
       {{"a.bin", "old a"}, {"b.bin", "old b"}}},
      {"swap back fails",
       {"a.bin", "b.bin", "c.bin"},
       both(on(Op::rename, "c.bin", EIO), on(Op::exchange, "b.bin", EACCES, 2)),
       "; the old set could not be fully restored: '{b}' is left new and its old file is kept as '{T}': " +
           reason(EACCES),
       "old b",
       {{"a.bin", "old a"}, {"b.bin", "new b.bin"}, {"c.bin", ""}}},
      {"a created file cannot be removed",
       {"c.bin", "a.bin"},
       both(on(Op::exchange, "a.bin", EIO), on(Op::unlink, "c.bin", EACCES)),
       "; the old set could not be fully restored: '{c}' is left new: " + reason(EACCES),
       nullptr,
       {{"a.bin", "old a"}, {"c.bin", "new c.bin"}}},
      {"a second name cannot be put back",
       {"a.bin", "b.bin", "c.bin"},
       both(no_swap, both(on(Op::rename, "c.bin", EIO), on(Op::rename, "a.bin", EACCES, 2))),
       "; the old set could not be fully restored: '{a}' is left new and its old file is kept as '{T}': " +
           reason(EACCES),
       "old a",
       {{"a.bin", "new a.bin"}, {"b.bin", "old b"}, {"c.bin", ""}}},
      {"no second name could be made",
       {"a.bin", "c.bin"},
       both(no_swap, both(on(Op::link, "a.bin", EPERM), on(Op::rename, "c.bin", EIO))),
       "; the old set could not be fully restored: '{a}' is left new and its old file is lost: " + reason(EPERM),
       nullptr,
       {{"a.bin", "new a.bin"}, {"c.bin", ""}}},
      {"a staged file cannot be named",
       {"a.bin", "b.bin", "c.bin"},
       unnameable("b.bin"),
       "",
       nullptr,
       {{"a.bin", "old a"}, {"b.bin", "old b"}, {"c.bin", ""}},
       "b.bin",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Set s;
    ASSERT_TRUE(s.pd);
    s.stage(c.names);
    FaultScope scope;
    scope.faults.rule = c.rule;
    auto committed = s.pd->commit(s.batch);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().code, ErrorCode::IoError);
    EXPECT_EQ(committed.error().native_error, static_cast<u32>(EIO));
    const auto left = temporaries_below(s.t / "p");
    std::string tail = c.tail;
    if (c.kept) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(read_text(left[0]), c.kept) << "the only copy of the old file";
      tail.replace(tail.find("{T}"), 3, left[0].string());
    } else {
      EXPECT_TRUE(left.empty());
    }
    for (const char* name : {"a", "b", "c"})
      if (auto at = tail.find(format("{{{}}}", name)); at != std::string::npos)
        tail.replace(at, 3, s.target(format("{}.bin", name).c_str()));
    const std::string failed = c.failed ? c.failed : c.names.back();
    if (c.untouched) {
      EXPECT_TRUE(scope.paths_of(Op::rename).empty());
      EXPECT_TRUE(scope.paths_of(Op::exchange).empty());
    }
    EXPECT_EQ(committed.error().message, "cannot write '" + s.target(failed.c_str()) + "': " + reason(EIO) + tail);
    for (const auto& [name, content] : c.after) {
      if (*content)
        EXPECT_EQ(s.text(name), content) << name;
      else
        EXPECT_FALSE(fsys::exists(s.t / "p" / name)) << name;
    }
  }
}

TEST(SaveFaults, AStagingThatFailsPartWayLeavesNoTemporary) {
  TempTree t;
  make_archive(t / "client/Data/common.MPQ", {{"World\\A.wdt", "archived"}});
  fsys::create_directories(t / "client/Data/enUS");
  write_file(t / "project/m/a.bin", "old a");
  auto fs = FileSystem::open(
      {.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(fs) << fs.error().message;
  const std::string dir = (fs->mpq()->project()->root_path() / "m").string();

  FaultScope scope;
  bool unwritable = false;
  // From the moment it becomes unwritable, nothing can be made or removed
  // in the directory, as for a user without write permission on it.
  scope.faults.rule = [&](const Call& c) {
    const bool inside = parent_of(c.a) == dir || (c.op == Op::open && c.a == dir) || parent_of(c.b) == dir;
    return unwritable && inside && c.op != Op::sync_directory ? EACCES : 0;
  };
  auto saved = save_as_one(*fs, [&](auto& batch) -> Expected<void> {
    for (const char* name : {"m/a.bin", "m/b.bin"})
      if (auto id = batch.add_file(name, bytes_of("new")); !id) return std::unexpected(id.error());
    unwritable = true;
    if (auto id = batch.add_file("m/c.bin", bytes_of("new")); !id) return std::unexpected(id.error());
    return {};
  });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "cannot write '" + dir + "/c.bin': " + reason(EACCES));
  unwritable = false;
  EXPECT_TRUE(temporaries_below(t / "project").empty());
  EXPECT_EQ(read_text(t / "project/m/a.bin"), "old a");
  EXPECT_FALSE(fsys::exists(t / "project/m/b.bin"));
}

TEST(SaveFaults, StagedContentThatCannotBeLinkedIsCopiedToItsName) {
  // As where /proc is missing: the unnamed file cannot get a name.
  Set s;
  ASSERT_TRUE(s.pd);
  write_file(s.t / "p/a.bin", "old a");
  fsys::permissions(s.t / "p/a.bin", fsys::perms(0640));
  s.stage({"a.bin", "c.bin"});
  FaultScope scope;
  scope.faults.rule = [](const Call& c) { return c.op == Op::link && c.a.starts_with("/proc/") ? ENOENT : 0; };
  auto committed = s.pd->commit(s.batch);
  ASSERT_TRUE(committed) << committed.error().message;
  EXPECT_EQ(s.text("a.bin"), "new a.bin");
  EXPECT_EQ(s.text("c.bin"), "new c.bin");
  EXPECT_EQ(fsys::status(s.t / "p/a.bin").permissions(), fsys::perms(0640));
  EXPECT_TRUE(temporaries_below(s.t / "p").empty());
}

TEST(SaveFaults, ACommittedSaveFlushesEachDirectoryItRenamedInto) {
  Set s;
  ASSERT_TRUE(s.pd);
  s.stage({"x/a.bin", "y/b.bin", "x/c.bin"});
  const std::string x = (s.pd->root_path() / "x").string();
  const std::string y = (s.pd->root_path() / "y").string();
  {
    FaultScope scope;
    auto committed = s.pd->commit(s.batch);
    ASSERT_TRUE(committed) << committed.error().message;
    EXPECT_EQ(scope.paths_of(Op::sync_directory), (std::vector<std::string>{x, y}));
    // Flushed once every name is final.
    const auto& calls = scope.faults.calls;
    auto is_sync = [](const Call& c) { return c.op == Op::sync_directory; };
    EXPECT_TRUE(std::all_of(std::find_if(calls.begin(), calls.end(), is_sync), calls.end(), is_sync));
  }

  // A directory that cannot be flushed: the files are in place, the save
  // says they may not last.
  s.stage({"x/a.bin", "y/b.bin", "y/d.bin"});
  {
    FaultScope scope;
    scope.faults.rule = [&](const Call& c) { return c.op == Op::sync_directory && c.a == y ? EIO : 0; };
    auto committed = s.pd->commit(s.batch);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().code, ErrorCode::IoError);
    EXPECT_EQ(committed.error().native_error, static_cast<u32>(EIO));
    EXPECT_EQ(committed.error().message, "cannot flush directory '" + y +
                                             "' to disk; the files saved into it may not survive a power loss: " +
                                             reason(EIO));
    EXPECT_EQ(s.text("y/d.bin"), "new y/d.bin");
    EXPECT_TRUE(s.pd->exists("y/d.bin"));
  }

  // A single replacing write flushes its directory too.
  {
    FaultScope scope;
    const fsys::path file = s.t / "p/x/single.txt";
    ASSERT_TRUE(detail::write_file_replacing(file, bytes_of("one")));
    EXPECT_EQ(scope.paths_of(Op::sync_directory), (std::vector<std::string>{file.parent_path().string()}));
    scope.faults.rule = [](const Call& c) { return c.op == Op::sync_directory ? EIO : 0; };
    auto failed = detail::write_file_replacing(file, bytes_of("two"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error, std::error_code(EIO, std::generic_category()));
  }
  EXPECT_TRUE(temporaries_below(s.t / "p").empty());
}

}  // namespace
}  // namespace ostrel::fs
