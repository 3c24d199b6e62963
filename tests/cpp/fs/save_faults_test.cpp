// Saves of several files when a step on disk fails: the undo says where the
// old data is, a failed save leaves no temporary, and a committed one flushes
// the directories it renamed into. The failures are made through the file
// operations table, since chmod does not stop a test that runs as root.
#include <fcntl.h>
#include <sys/file.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/format.h"
#include "fs/client_file_system_impl.h"
#include "fs/file_batch.h"
#include "fs/file_io.h"
#include "fs/file_system.h"
#include "fs/project_directory.h"
#include "file_faults.h"
#include "fs_fixtures.h"

namespace ostrel::fs {
namespace {

namespace fsys = std::filesystem;
using testing::bytes_of;
using testing::make_archive;
using testing::read_text;
using testing::TempTree;
using testing::write_file;

using testing::Call;
using testing::NoFiles;
using testing::FaultScope;
using testing::Op;
using testing::plain_renames_only;
using testing::temporaries_below;

std::string file_name(const std::string& path) { return fsys::path(path).filename().string(); }
std::string parent_of(const std::string& path) { return fsys::path(path).parent_path().string(); }

std::string reason(int e) { return std::strerror(e); }

// A rename that replaces or restores a target, not one that names a
// temporary once it is written.
bool renames_onto_a_target(const Call& c) {
  return c.op == Op::rename && !detail::is_temporary_name(file_name(c.b));
}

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
    int error = EIO;               // the failure the message reports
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
      {"no link: a copy of the old file is put back",
       {"a.bin", "c.bin"},
       both(no_swap, both(on(Op::link, "a.bin", EPERM), on(Op::rename, "c.bin", EIO))),
       "",
       nullptr,
       {{"a.bin", "old a"}, {"c.bin", ""}}},
      {"a copy of an old file cannot be put back",
       {"a.bin", "b.bin", "c.bin"},
       both(no_swap, both(both(on(Op::link, "a.bin", EPERM), on(Op::rename, "c.bin", EIO)),
                          on(Op::rename, "a.bin", EACCES, 2))),
       "; the old set could not be fully restored: '{a}' is left new and its old file is kept as '{T}': " +
           reason(EACCES),
       "old a",
       {{"a.bin", "new a.bin"}, {"b.bin", "old b"}, {"c.bin", ""}}},
      {"no link: an old file cannot be copied",
       {"a.bin", "b.bin", "c.bin"},
       both(no_swap, [](const Call& c) {
         if (c.op == Op::link && !c.a.starts_with("/proc/")) return EPERM;
         return c.op == Op::open && file_name(c.a).starts_with(".b.bin.") && (c.flags & O_CREAT) ? ENOSPC : 0;
       }),
       "",
       nullptr,
       {{"a.bin", "old a"}, {"b.bin", "old b"}, {"c.bin", ""}},
       "b.bin",
       false,
       ENOSPC},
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
    EXPECT_EQ(committed.error().native_error, static_cast<u32>(c.error));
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
    EXPECT_EQ(committed.error().message,
              "cannot write '" + s.target(failed.c_str()) + "': " + reason(c.error) + tail);
    for (const auto& [name, content] : c.after) {
      if (*content)
        EXPECT_EQ(s.text(name), content) << name;
      else
        EXPECT_FALSE(fsys::exists(s.t / "p" / name)) << name;
    }
  }
}

TEST(SaveFaults, AStagingThatFailsPartWayLeavesNoTemporaryOrNamesIt) {
  struct Case {
    const char* what;
    bool unnamed;       // the file system has unnamed files
    bool unremovable;   // the unwritable directory keeps its names too
  };
  const Case cases[] = {
      {"unnamed files", true, false},
      {"named temporaries", false, false},
      {"named temporaries that cannot be removed", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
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
    // From the moment it becomes unwritable, nothing can be made (or, for
    // the last case, removed) in the directory, as for a user without write
    // permission on it.
    scope.faults.rule = [&](const Call& call) {
      if (!c.unnamed)
        if (const int e = plain_renames_only(call)) return e;
      const bool inside =
          parent_of(call.a) == dir || (call.op == Op::open && call.a == dir) || parent_of(call.b) == dir;
      if (!unwritable || !inside || call.op == Op::sync_directory) return 0;
      return call.op != Op::unlink || c.unremovable ? EACCES : 0;
    };
    auto saved = save_as_one(*fs, [&](auto& batch) -> Expected<void> {
      for (const char* name : {"m/a.bin", "m/b.bin", "m/c.bin"})
        if (auto id = batch.add_file(name, bytes_of("new")); !id) return std::unexpected(id.error());
      unwritable = true;
      for (const char* name : {"m/d.bin", "m/e.bin"})
        if (auto id = batch.add_file(name, bytes_of("new")); !id) return std::unexpected(id.error());
      return {};
    });
    ASSERT_FALSE(saved);
    unwritable = false;
    std::string expected = "cannot write '" + dir + "/d.bin': " + reason(EACCES);
    const auto left = temporaries_below(t / "project");
    if (c.unremovable) {
      ASSERT_EQ(left.size(), 3u);
      std::vector<std::string> named;
      for (const char* name : {"a.bin", "b.bin", "c.bin"})
        for (const auto& temp : left)
          if (temp.filename().string().starts_with(format(".{}.", name)))
            expected += "; temporary '" + temp.string() + "' could not be removed: " + reason(EACCES);
    } else {
      EXPECT_TRUE(left.empty());
    }
    EXPECT_EQ(saved.error().message, expected);
    EXPECT_EQ(read_text(t / "project/m/a.bin"), "old a");
    EXPECT_FALSE(fsys::exists(t / "project/m/b.bin"));
  }
}

// A staging, or a copy of an old file aside, that finds no room is made once
// more only where it left nothing: else it fails and names what it left.
TEST(SaveFaults, AStepThatFindsNoRoomAndLeavesATemporaryNamesIt) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "a copy aside" : "a staging");
    TempTree t;
    write_file(t / "p/x.bin", "old x");
    write_file(t / "p/y.bin", "old y");
    auto pd = ProjectDirectory::open(t / "p");
    ASSERT_TRUE(pd);
    FaultScope scope;
    bool full = false;
    scope.faults.rule = [&](const Call& c) {
      if (const int e = plain_renames_only(c)) return e;
      if (full && c.op == Op::rename && c.a.ends_with("-part.tmp")) return ENOSPC;
      return c.op == Op::unlink && c.a.ends_with("-part.tmp") ? EIO : 0;
    };
    std::vector<StagedFile> set;
    full = !copy;
    for (const char* name : {"x.bin", "y.bin"}) {
      auto staged = pd->stage(name, bytes_of("new"));
      if (!copy) {
        ASSERT_FALSE(staged);
        const auto left = temporaries_below(t / "p");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(staged.error().message,
                  format("I/O error writing '{}': {}; temporary '{}' could not be removed: {}",
                         (t / "p/x.bin").string(), reason(ENOSPC), left[0].string(), reason(EIO)));
        break;
      }
      ASSERT_TRUE(staged);
      set.push_back(std::move(*staged));
    }
    if (copy) {
      full = true;
      auto committed = pd->commit(set);
      ASSERT_FALSE(committed);
      const auto left = temporaries_below(t / "p");
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(committed.error().message,
                format("cannot write '{}': {}; temporary '{}' could not be removed: {}", (t / "p/x.bin").string(),
                       reason(ENOSPC), left[0].string(), reason(EIO)));
    }
    EXPECT_EQ(read_text(t / "p/x.bin"), "old x");
    EXPECT_EQ(read_text(t / "p/y.bin"), "old y");
  }
}

TEST(SaveFaults, WithPlainRenamesOnlyEveryFailingStepLeavesTheOldSet) {
  const std::vector<const char*> names{"a.bin", "c.bin", "b.bin"};
  // The target of each rename of a clean save there: each new file renamed
  // over its old one, which a copy made beforehand keeps.
  const std::vector<const char*> step_target{"a.bin", "c.bin", "b.bin"};
  {
    Set s;
    ASSERT_TRUE(s.pd);
    FaultScope scope;
    scope.faults.rule = plain_renames_only;
    s.stage(names);
    EXPECT_EQ(temporaries_below(s.t / "p").size(), 3u);  // named at once
    auto committed = s.pd->commit(s.batch);
    ASSERT_TRUE(committed) << committed.error().message;
    ASSERT_EQ(std::count_if(scope.faults.calls.begin(), scope.faults.calls.end(), renames_onto_a_target),
              static_cast<std::ptrdiff_t>(step_target.size()));
    for (const char* name : names) EXPECT_EQ(s.text(name), std::string("new ") + name);
    EXPECT_TRUE(temporaries_below(s.t / "p").empty());
  }
  for (std::size_t k = 1; k <= step_target.size(); ++k) {
    // Then each rename of the undo failing in turn as well (0: none).
    for (std::size_t undo = 0;; ++undo) {
      SCOPED_TRACE(format("rename {} fails, then undo rename {}", k, undo));
      Set s;
      ASSERT_TRUE(s.pd);
      FaultScope scope;
      std::size_t renames = 0;
      scope.faults.rule = [&](const Call& c) {
        if (const int e = plain_renames_only(c)) return e;
        if (!renames_onto_a_target(c)) return 0;
        ++renames;
        if (renames == k) return EIO;
        return undo != 0 && renames == k + undo ? EACCES : 0;
      };
      s.stage(names);
      auto committed = s.pd->commit(s.batch);
      ASSERT_FALSE(committed);
      if (undo != 0 && renames < k + undo) break;  // the undo has no such step
      const std::string& message = committed.error().message;
      const std::string head = "cannot write '" + s.target(step_target[k - 1]) + "': " + reason(EIO);
      EXPECT_TRUE(message.starts_with(head)) << message;
      // Each old file is in its place, or where the message says it is kept.
      std::set<std::string> kept;
      for (const char* name : {"a.bin", "b.bin"}) {
        const std::string old = std::string("old ") + name[0];
        const std::string left = "'" + s.target(name) + "' is left ";
        const std::size_t at = message.find(left);
        if (at == std::string::npos) {
          EXPECT_EQ(s.text(name), old) << name;
          continue;
        }
        const std::string marker = " and its old file is kept as '";
        const std::size_t from = message.find(marker, at) + marker.size();
        const std::string backup = message.substr(from, message.find('\'', from) - from);
        EXPECT_EQ(read_text(backup), old) << name;
        kept.insert(backup);
      }
      if (message.find("'" + s.target("c.bin") + "' is left new") == std::string::npos)
        EXPECT_FALSE(fsys::exists(s.t / "p/c.bin"));
      // Nothing else: no temporary the message does not name.
      for (const auto& temp : temporaries_below(s.t / "p")) EXPECT_TRUE(kept.count(temp.string())) << temp;
      if (undo == 0) {
        EXPECT_EQ(message, head);
        EXPECT_EQ(s.text("a.bin"), "old a");
        EXPECT_EQ(s.text("b.bin"), "old b");
      }
    }
  }
}

// Where names can only be renamed, each target still names its old file or
// its new one at every instant of a commit: looked at before every rename
// that the commit and its undo make (where a kill would leave things), for
// sets of 1, 2 and 5 files, with each rename failing in turn or none.
TEST(SaveFaults, WithPlainRenamesOnlyEveryTargetHoldsItsOldOrNewFileAtEveryStep) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;  // name, old content (none when null)
  };
  const Case cases[] = {
      {"one file", {{"a.bin", "old a"}}},
      {"two files", {{"a.bin", "old a"}, {"b.bin", "old b"}}},
      {"five files, two of them new",
       {{"a.bin", "old a"}, {"n1.bin", nullptr}, {"b.bin", "old b"}, {"c.bin", "old c"}, {"n2.bin", nullptr}}},
  };
  for (const auto& c : cases) {
    for (std::size_t fail_at = 0;; ++fail_at) {
      SCOPED_TRACE(format("{}, rename {} fails", c.what, fail_at));
      TempTree t;
      for (const auto& [name, old] : c.files)
        if (old) write_file(t / "p" / name, old);
      auto pd = ProjectDirectory::open(t / "p");
      ASSERT_TRUE(pd);
      std::vector<StagedFile> batch;
      FaultScope scope;
      std::size_t renames = 0;
      std::vector<std::string> broken;
      auto holds = [&](const char* name, const char* old) {
        const fsys::path file = t / "p" / name;
        if (!fsys::exists(file)) return old == nullptr;
        const std::string text = read_text(file);
        return (old && text == old) || text == std::string("new ") + name;
      };
      scope.faults.rule = [&](const Call& call) {
        if (const int e = plain_renames_only(call)) return e;
        if (call.op != Op::rename) return 0;
        for (const auto& [name, old] : c.files)
          if (!holds(name, old)) broken.push_back(format("before rename {}: {}", renames + 1, name));
        if (!renames_onto_a_target(call)) return 0;
        return ++renames == fail_at ? EIO : 0;
      };
      for (const auto& [name, old] : c.files) {
        auto staged = pd->stage(name, bytes_of(std::string("new ") + name));
        ASSERT_TRUE(staged) << staged.error().message;
        batch.push_back(std::move(*staged));
      }
      auto committed = pd->commit(batch);
      EXPECT_TRUE(broken.empty()) << broken.front();
      if (fail_at == 0) {
        ASSERT_TRUE(committed) << committed.error().message;
        // A lone file takes one rename over its old one, and nothing else.
        if (c.files.size() == 1) {
          EXPECT_EQ(std::count_if(scope.faults.calls.begin(), scope.faults.calls.end(), renames_onto_a_target), 1);
          EXPECT_TRUE(scope.paths_of(Op::link).empty());
        }
      } else if (committed) {
        break;  // the commit has no such rename
      }
      for (const auto& [name, old] : c.files) {
        if (committed)
          EXPECT_EQ(read_text(t / "p" / name), std::string("new ") + name);
        else if (old)
          EXPECT_EQ(read_text(t / "p" / name), old);
        else
          EXPECT_FALSE(fsys::exists(t / "p" / name));
      }
      EXPECT_TRUE(temporaries_below(t / "p").empty());
    }
  }
}

// Where names cannot be swapped, every old file of a set but the last gets a
// second name, made and flushed with its folder, before the first rename over
// a target: a power loss after that rename cannot take the old file's only
// other name with it.
TEST(SaveFaults, WhereNamesCannotBeSwappedEverySecondNameIsOnDiskBeforeTheFirstRenameOverATarget) {
  auto links_no_swaps = [](const Call& c) { return c.op == Op::exchange ? EINVAL : 0; };
  struct Road {
    const char* what;
    std::function<int(const Call&)> rule;
    bool links;
  };
  const Road roads[] = {{"links, no swaps", links_no_swaps, true}, {"plain renames only", plain_renames_only, false}};
  // A second name has no mark of new content: two dashes in its tag.
  auto second_name = [](const std::string& path) {
    const std::string name = file_name(path);
    if (!detail::is_temporary_name(name)) return false;
    const std::string tag = name.substr(name.rfind('.', name.size() - 5) + 1);
    return std::count(tag.begin(), tag.end(), '-') == 2;
  };
  for (const auto& [road, rule, links] : roads) {
    SCOPED_TRACE(road);
    Set s;
    ASSERT_TRUE(s.pd);
    write_file(s.t / "p/c.bin", "old c");
    s.stage({"a.bin", "n.bin", "b.bin", "c.bin"});
    const fsys::path root = s.pd->root_path();
    const std::set<std::string> old_files = {(root / "a.bin").string(), (root / "b.bin").string(),
                                             (root / "c.bin").string()};
    FaultScope scope;
    scope.faults.rule = rule;
    auto committed = s.pd->commit(s.batch);
    ASSERT_TRUE(committed) << committed.error().message;
    const auto& calls = scope.faults.calls;
    const auto first_over = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
      return c.op == Op::rename && old_files.contains(c.b);
    });
    ASSERT_NE(first_over, calls.end());
    // Made: a link from the old file, or a whole copy renamed to a second
    // name.
    std::vector<std::size_t> made;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Call& c = calls[i];
      if ((links && c.op == Op::link && old_files.contains(c.a) && second_name(c.b)) ||
          (c.op == Op::rename && second_name(c.b)))
        made.push_back(i);
    }
    ASSERT_EQ(made.size(), 2u) << "a.bin and b.bin, not c.bin, the last";
    const std::size_t over = static_cast<std::size_t>(first_over - calls.begin());
    EXPECT_LT(made.back(), over);
    EXPECT_TRUE(std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(made.back()), first_over, [&](const Call& c) {
      return c.op == Op::sync_directory && c.a == root.string();
    })) << "the folder of the second names is flushed before the first rename over a target";
    EXPECT_EQ(s.text("a.bin"), "new a.bin");
    EXPECT_EQ(s.text("c.bin"), "new c.bin");
    EXPECT_TRUE(temporaries_below(s.t / "p").empty());
  }
}

// Once every file of a commit is in place its old files go; one that
// cannot be removed holds the only copy of an old file, which no later save
// removes: the save says where it is, as it says where an undo kept one.
TEST(SaveFaults, ACommitWhoseOldFilesCannotBeRemovedSaysWhereTheyAre) {
  const std::pair<const char*, std::function<int(const Call&)>> roads[] = {
      {"names swap", nullptr},
      {"links, no swaps", [](const Call& c) { return c.op == Op::exchange ? EINVAL : 0; }},
      {"plain renames only", plain_renames_only}};
  for (const auto& [road, rule] : roads) {
    SCOPED_TRACE(road);
    Set s;
    ASSERT_TRUE(s.pd);
    s.stage({"a.bin", "b.bin", "c.bin"});
    FaultScope scope;
    scope.faults.rule = [&, rule = rule](const Call& c) {
      if (const int e = rule ? rule(c) : 0; e != 0) return e;
      return c.op == Op::unlink && detail::is_temporary_name(file_name(c.a)) ? EIO : 0;
    };
    auto committed = s.pd->commit(s.batch);
    ASSERT_FALSE(committed);
    const std::string& message = committed.error().message;
    EXPECT_TRUE(message.starts_with("the files were saved, but '")) << message;
    EXPECT_TRUE(message.ends_with("could not be removed: " + reason(EIO))) << message;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      EXPECT_EQ(s.text(name), std::string("new ") + name);
      EXPECT_TRUE(s.pd->exists(name));
    }
    // Each old file where the message says, and nothing else beside them.
    std::set<std::string> named;
    const std::string of = "' (the old file of '";
    for (std::size_t at = message.find(of); at != std::string::npos; at = message.find(of, at + 1)) {
      const std::size_t from = message.rfind('\'', at - 1) + 1;
      const std::string kept = message.substr(from, at - from);
      const std::string target = message.substr(at + of.size(), message.find('\'', at + of.size()) - at - of.size());
      EXPECT_EQ(read_text(kept), "old " + file_name(target).substr(0, 1)) << kept;
      named.insert(kept);
    }
    EXPECT_EQ(named.size(), 2u) << message;
    for (const auto& temp : temporaries_below(s.t / "p")) EXPECT_TRUE(named.count(temp.string())) << temp;
  }
}

// A file whose name leaves no room for the rest of a temporary's name (most
// file systems allow 255 bytes) is saved all the same, alone or in a set, on
// every road; the temporaries a killed save of it left go with the next save.
TEST(SaveFaults, AFileWhoseNameIsNearTheLongestIsSaved) {
  std::string multibyte;
  while (multibyte.size() < 240) multibyte += "\xc3\xa9";  // a cut must not split a character
  const std::string names[] = {std::string(232, 'a') + ".bin", std::string(251, 'b') + ".bin", multibyte + ".bin"};
  for (bool plain : {false, true}) {
    for (const auto& name : names) {
      SCOPED_TRACE(format("{} bytes{}", name.size(), plain ? ", plain renames only" : ""));
      TempTree t;
      write_file(t / "p/other.bin", "old other");
      auto pd = ProjectDirectory::open(t / "p");
      ASSERT_TRUE(pd);
      FaultScope scope;
      if (plain) scope.faults.rule = plain_renames_only;
      for (const char* content : {"first", "second"}) {
        auto written = pd->write(name, bytes_of(content));
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(read_text(t / "p" / name), content);
      }
      std::vector<StagedFile> batch;
      for (const std::string& file : {name, std::string("other.bin")}) {
        auto staged = pd->stage(file, bytes_of("third"));
        ASSERT_TRUE(staged) << staged.error().message;
        batch.push_back(std::move(*staged));
      }
      // What a killed save of it would have left, from a process now gone.
      const fsys::path left = batch[0].temporary.path.empty() ? fsys::path() : batch[0].temporary.path;
      auto committed = pd->commit(batch);
      ASSERT_TRUE(committed) << committed.error().message;
      EXPECT_EQ(read_text(t / "p" / name), "third");
      EXPECT_EQ(read_text(t / "p/other.bin"), "third");
      EXPECT_TRUE(temporaries_below(t / "p").empty());
      if (!left.empty()) {
        const std::string form = left.filename().string();
        const std::string stem = form.substr(1, form.rfind('.', form.size() - 5) - 1);
        const std::string gone = testing::leftover_name(stem, testing::pid_namespace(), 999999999, 1, "left");
        write_file(t / "p" / gone, "left");
        auto reopened = ProjectDirectory::open(t / "p");
        ASSERT_TRUE(reopened);
        ASSERT_TRUE(reopened->write(name, bytes_of("fourth")));
        EXPECT_TRUE(temporaries_below(t / "p").empty());
      }
    }
  }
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
    // x and y are new: the project directory's entries for them too.
    EXPECT_EQ(scope.paths_of(Op::sync_directory), (std::vector<std::string>{x, y, s.pd->root_path().string()}));
    // Flushed once every name is final; then the commit's lock goes.
    const auto& calls = scope.faults.calls;
    auto is_sync = [](const Call& c) { return c.op == Op::sync_directory; };
    auto is_sync_or_release = [](const Call& c) {
      return c.op == Op::sync_directory || (c.op == Op::lock && (c.flags & LOCK_UN));
    };
    EXPECT_TRUE(std::all_of(std::find_if(calls.begin(), calls.end(), is_sync), calls.end(), is_sync_or_release));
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

  // New directories: each gets its entry flushed in its parent, up to the
  // project directory.
  s.stage({"world/wmo/test/a.wmo", "world/wmo/test/a_000.wmo"});
  {
    FaultScope scope;
    auto committed = s.pd->commit(s.batch);
    ASSERT_TRUE(committed) << committed.error().message;
    auto flushed = scope.paths_of(Op::sync_directory);
    std::sort(flushed.begin(), flushed.end());
    const fsys::path root = s.pd->root_path();
    EXPECT_EQ(flushed, (std::vector<std::string>{root.string(), (root / "world").string(),
                                                 (root / "world/wmo").string(), (root / "world/wmo/test").string()}));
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

// A save registers its new paths as it stages them, so that its files can
// name their ids, and their lines go into the CSV at once. A save that fails,
// at any step, leaves the old files whole and keeps those lines and ids: the
// CSV grew by exactly its lines, and the next save of the paths stores the
// same ids.
TEST(SaveFaults, AFailedSaveKeepsItsRegistrations) {
  auto on = [](Op op, const char* name, int error, int nth = 1) {
    auto seen = std::make_shared<int>(0);
    return [=](const Call& c) {
      const bool hit = c.op == op && (file_name(c.b.empty() ? c.a : c.b) == name || file_name(c.a) == name);
      return hit && ++*seen == nth ? error : 0;
    };
  };
  struct Case {
    const char* what;
    std::function<int(const Call&)> rule;
    bool writer_fails = false;
    bool saved = false;       // the save succeeds
    bool left_new = false;    // a target is left new
  };
  const Case cases[] = {
      {"a clean save", nullptr, false, true},
      {"the writer fails after staging", nullptr, true},
      {"the 2nd rename fails", on(Op::rename, "n2.bin", EIO)},
      {"the lines cannot be flushed", [](const Call& c) { return c.op == Op::sync_file ? EIO : 0; }},
      {"no locks, the lines cannot be flushed",
       [](const Call& c) { return c.op == Op::lock ? ENOLCK : c.op == Op::sync_file ? EIO : 0; }},
      {"an old file cannot be put back",
       [n2 = on(Op::rename, "n2.bin", EIO), back = on(Op::exchange, "old.bin", EACCES, 2)](const Call& c) {
         const int e = n2(c);
         return e ? e : back(c);
       },
       false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    const std::string before = "1;old.bin\n";
    write_file(csv, before);
    write_file(t / "p/old.bin", "old");
    auto lf = CsvListfile::load(csv, {});
    auto pd = ProjectDirectory::open(t / "p");
    ASSERT_TRUE(lf && pd);
    ClientFileSystem<NoFiles, CsvListfile> fs(NoFiles{}, std::move(*lf), std::move(*pd));
    const char* const added[] = {"n1.bin", "n2.bin", "n3.bin"};
    const std::string lines = "1000000000;n1.bin\n1000000001;n2.bin\n1000000002;n3.bin\n";
    Expected<void> saved;
    {
      FaultScope scope;
      scope.faults.rule = c.rule;
      saved = save_as_one(fs, [&](auto& batch) -> Expected<void> {
        if (auto id = batch.add_file("old.bin", bytes_of("new")); !id || id->value != 1) return fail(ErrorCode::IoError, "old");
        for (const char* name : added)
          if (auto id = batch.add_file(name, bytes_of("new")); !id) return std::unexpected(id.error());
        // Known at once, and in the CSV at once.
        EXPECT_EQ(batch.resolve(FileKey("n3.bin")).fdid, FileDataID{1000000002});
        EXPECT_EQ(read_text(csv), before + lines);
        if (c.writer_fails) return fail(ErrorCode::InvalidEntityState, "the writer gives up");
        return {};
      });
    }
    EXPECT_EQ(saved.has_value(), c.saved) << (saved ? "" : saved.error().message);
    EXPECT_EQ(read_text(csv), before + lines);
    EXPECT_EQ(fs.listfile().path_to_fdid("n3.bin"), FileDataID{1000000002});
    if (!c.saved && !c.left_new) {
      EXPECT_EQ(read_text(t / "p/old.bin"), "old");
      for (const char* name : added) EXPECT_FALSE(fsys::exists(t / "p" / name)) << name;
    }
    // The ids stay their paths': the next save stores them, and a new path
    // gets the next.
    EXPECT_EQ(fs.add_file("n1.bin", bytes_of("x")), FileDataID{1000000000});
    EXPECT_EQ(fs.add_file("later.bin", bytes_of("x")), FileDataID{1000000003});
    EXPECT_EQ(read_text(csv), before + lines + "1000000003;later.bin\n");
  }
}

// A file that another file of the save names by FileDataID needs a CSV to
// keep that id; without one the save stores nothing.
TEST(SaveFaults, ALinkedFileNeedsAListfileCsv) {
  TempTree t;
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  ClientFileSystem<NoFiles, CsvListfile> fs(NoFiles{}, CsvListfile{}, std::move(*pd));
  auto saved = save_as_one(fs, [&](auto& batch) -> Expected<void> {
    if (auto id = batch.add_file("m/unlinked.bin", bytes_of("x")); !id) return std::unexpected(id.error());
    if (auto id = batch.add_linked_file("M/Linked.bin", bytes_of("x")); !id) return std::unexpected(id.error());
    return {};
  });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, ErrorCode::NotSupported);
  EXPECT_EQ(saved.error().message,
            "saving 'm\\linked.bin' needs a listfile CSV to keep the FileDataIDs of the new files: another file of "
            "the save names it by its FileDataID, and without a CSV that id names another file once the client is "
            "reopened");
  EXPECT_FALSE(fsys::exists(t / "p/m/unlinked.bin"));
  EXPECT_TRUE(temporaries_below(t / "p").empty());
  // A plain add_file goes on as before, with the id the path got.
  EXPECT_EQ(fs.add_file("m/unlinked.bin", bytes_of("x")), FileDataID{1000000000});
}

// add_file of a new path stages its file, registers the path and only then
// puts the file in place: a registration or a rename that fails leaves the
// project directory as it was, also over a file that the path named already.
// A registration that went in stays: the path keeps its id.
TEST(SaveFaults, AFailedAddFileLeavesTheProjectDirectoryAsItWas) {
  struct Case {
    const char* what;
    const char* csv;
    std::function<int(const Call&)> rule;
    ErrorCode code;
    bool registered = false;  // the line went in
    bool hold_lock = false;   // another writer holds the CSV's lock throughout
  };
  const Case cases[] = {
      {"the custom range is exhausted", "4294967294;last.bin\n", nullptr, ErrorCode::FdidSpaceExhausted},
      {"the line cannot be written", "1;old.bin\n", [](const Call& c) { return c.op == Op::write ? ENOSPC : 0; },
       ErrorCode::ListfileIoError},
      {"another writer keeps the lock", "1;old.bin\n", nullptr, ErrorCode::ListfileIoError, false, true},
      {"the line cannot be flushed", "1;old.bin\n", [](const Call& c) { return c.op == Op::sync_file ? EIO : 0; },
       ErrorCode::ListfileIoError, true},
      {"the file cannot be put in place", "1;old.bin\n",
       [](const Call& c) {
         return (c.op == Op::exchange || c.op == Op::rename) && file_name(c.b) == "late.bin" ? EIO : 0;
       },
       ErrorCode::IoError, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, c.csv);
    write_file(t / "p/late.bin", "old");
    auto lf = CsvListfile::load(csv, {});
    auto pd = ProjectDirectory::open(t / "p");
    ASSERT_TRUE(lf && pd);
    ClientFileSystem<NoFiles, CsvListfile> fs(NoFiles{}, std::move(*lf), std::move(*pd));
    const int held = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
    if (c.hold_lock) ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto wait = detail::listfile_lock_wait();
    detail::listfile_lock_wait() = std::chrono::milliseconds(20);
    Expected<FileDataID> id;
    {
      FaultScope scope;
      scope.faults.rule = c.rule;
      id = fs.add_file("late.bin", bytes_of("new"));
    }
    detail::listfile_lock_wait() = wait;
    ::close(held);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().code, c.code) << id.error().message;
    EXPECT_EQ(read_text(t / "p/late.bin"), "old");
    EXPECT_TRUE(temporaries_below(t.root()).empty());
    const std::string line = "1000000000;late.bin\n";
    EXPECT_EQ(read_text(csv), c.registered ? c.csv + line : c.csv);
    EXPECT_EQ(fs.listfile().path_to_fdid("late.bin"),
              c.registered ? std::optional(FileDataID{1000000000}) : std::nullopt);
    if (!c.registered) continue;
    // Added again, the file goes in place under the id it got.
    EXPECT_EQ(fs.add_file("late.bin", bytes_of("new")), FileDataID{1000000000});
    EXPECT_EQ(read_text(t / "p/late.bin"), "new");
    EXPECT_EQ(read_text(csv), c.csv + line);
  }
}

}  // namespace
}  // namespace ostrel::fs

