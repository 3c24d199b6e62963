// Saves that are killed part way, or fail, or meet another process's save:
// every file keeps its old content or its new one; the next save removes
// what they left only where nothing is lost by it, and never what a live
// process may still use; commits into one project directory never mix. The
// kills are real: a child process makes the save and ends at once at the
// chosen step.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/format.h"
#include "fs/client_file_system_impl.h"
#include "fs/file_batch.h"
#include "fs/listfile.h"
#include "fs/project_directory.h"
#include "file_faults.h"
#include "fs_fixtures.h"

namespace ostrel::fs {
namespace {

namespace fsys = std::filesystem;
using testing::bytes_of;
using testing::Call;
using testing::FaultScope;
using testing::leftover_name;
using testing::NoFiles;
using testing::Op;
using testing::pid_namespace;
using testing::plain_renames_only;
using testing::read_text;
using testing::TempTree;
using testing::temporaries_below;
using testing::write_file;

using Client = ClientFileSystem<NoFiles, CsvListfile>;

// name, old content (none when null): a set with old and new files.
using Files = std::vector<std::pair<const char*, const char*>>;

Expected<void> save_all(Client& fs, const Files& files, std::string_view prefix) {
  return save_as_one(fs, [&](auto& batch) -> Expected<void> {
    for (const auto& [name, old] : files)
      if (auto id = batch.add_file(name, bytes_of(format("{}{}", prefix, name))); !id)
        return std::unexpected(id.error());
    return {};
  });
}

Client open_client(const TempTree& t) {
  auto lf = CsvListfile::load(t / "l.csv", {});
  auto pd = ProjectDirectory::open(t / "p");
  if (!lf || !pd) throw std::runtime_error("cannot open the client");
  return Client(NoFiles{}, std::move(*lf), std::move(*pd));
}

// A pid that no process has any more.
pid_t gone_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

int wait_for(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A swap or a rename that puts a file in a target's place, not one that
// names a temporary once it is written.
bool replaces_a_target(const Call& c) {
  return (c.op == Op::exchange || c.op == Op::rename) &&
         !detail::is_temporary_name(fsys::path(c.b).filename().native());
}

// The file systems a save meets: one that swaps names (the host's, where
// it can), one with links but no swaps, one with plain renames only.
int links_but_no_swaps(const Call& c) {
  if (c.op == Op::exchange) return EINVAL;
  return c.op == Op::open && (c.flags & O_TMPFILE) == O_TMPFILE ? EOPNOTSUPP : 0;
}
const std::pair<const char*, int (*)(const Call&)> roads[] = {
    {"names swap", nullptr}, {"links, no swaps", links_but_no_swaps}, {"plain renames only", plain_renames_only}};

// The files staged into pd on a road (the rule of its file system).
std::vector<StagedFile> stage_on(ProjectDirectory& pd, int (*rule)(const Call&), const Files& files) {
  FaultScope scope;
  scope.faults.rule = [rule](const Call& c) { return rule ? rule(c) : 0; };
  std::vector<StagedFile> out;
  for (const auto& [name, content] : files) {
    auto staged = pd.stage(name, bytes_of(content));
    if (!staged) throw std::runtime_error(staged.error().message);
    out.push_back(std::move(*staged));
  }
  return out;
}

// Killed at every step, a save leaves each file old or new. The next save of
// the files removes every temporary but the old files of targets that the
// killed save replaced: their bytes exist nowhere else.
TEST(InterruptedSaves, AKillAtAnyStepLeavesEveryFileOldOrNewAndTheNextSaveKeepsOnlyOldFiles) {
  const Files sets[] = {
      {{"a.bin", "old a"}},
      {{"a.bin", "old a"}, {"b.bin", "old b"}},
      {{"a.bin", "old a"}, {"n1.bin", nullptr}, {"b.bin", "old b"}, {"c.bin", "old c"}, {"n2.bin", nullptr}},
  };
  for (const auto& [road, rule] : roads) {
    for (const auto& files : sets) {
      // The kill comes at the k-th call of the file operations table.
      for (std::size_t k = 1;; ++k) {
        SCOPED_TRACE(format("{}: {} files, killed at call {}", road, files.size(), k));
        TempTree t;
        write_file(t / "l.csv", "1;a.bin\n");
        for (const auto& [name, old] : files)
          if (old) write_file(t / "p" / name, old);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          Client fs = open_client(t);
          FaultScope scope;
          std::size_t calls = 0;
          scope.faults.rule = [&, rule = rule](const Call& c) {
            if (++calls == k) ::_exit(3);
            return rule ? rule(c) : 0;
          };
          ::_exit(save_all(fs, files, "new ") ? 0 : 1);
        }
        const int status = wait_for(child);
        ASSERT_TRUE(status == 0 || status == 3) << "the save failed by itself";
        const bool finished = status == 0;

        // Every file holds its old content or its new one.
        std::map<std::string, std::string> old_of_replaced;
        for (const auto& [name, old] : files) {
          const fsys::path file = t / "p" / name;
          if (!fsys::exists(file)) {
            EXPECT_EQ(old, nullptr) << name << " is missing";
            continue;
          }
          const std::string text = read_text(file);
          EXPECT_TRUE((old && text == old) || text == format("new {}", name)) << name << " holds '" << text << "'";
          if (old && text != old) old_of_replaced[name] = old;
        }
        if (finished) EXPECT_TRUE(temporaries_below(t / "p").empty());
        // The next save of the same files leaves nothing of the killed one
        // but the old files it replaced.
        {
          Client fs = open_client(t);
          FaultScope scope;
          scope.faults.rule = rule;
          auto saved = save_all(fs, files, "newer ");
          ASSERT_TRUE(saved) << saved.error().message;
        }
        for (const auto& temp : temporaries_below(t / "p")) {
          const std::string target(detail::target_of_temporary(temp.filename().native()));
          auto old = old_of_replaced.find(target);
          EXPECT_TRUE(old != old_of_replaced.end() && read_text(temp) == old->second)
              << temp << " stays, holding '" << read_text(temp) << "'";
        }
        for (const auto& [name, old] : files) EXPECT_EQ(read_text(t / "p" / name), format("newer {}", name));
        EXPECT_TRUE(CsvListfile::load(t / "l.csv", {}));
        if (finished) break;
      }
    }
  }
}

// What a save removes beside its target before it puts its file in place,
// or before it stages it again where the disk is full: what a process that
// is gone left there where nothing is lost by it, and nothing else.
TEST(InterruptedSaves, ASaveRemovesOnlyLeftoversThatNothingNeeds) {
  TempTree t;
  const pid_t gone = gone_pid();
  const pid_t running = ::getppid();
  const u64 ns = pid_namespace();
  ASSERT_NE(ns, 0u) << "the PID namespace cannot be read";
  struct Leftover {
    const char* what;
    std::string name;
    std::string content;  // empty: a hard link to the target
    bool removed;
  };
  const std::string current = "current";
  const std::vector<Leftover> leftovers = {
      {"new content that never went in place", leftover_name("a.bin", ns, gone, 5, "never placed"), "never placed",
       true},
      {"an old file a swap put under new content's name", leftover_name("a.bin", ns, gone, 6, "placed"), "old",
       false},
      {"new content the target holds too", leftover_name("a.bin", ns, gone, 7, "other"), current, true},
      {"a second name of what the target holds", leftover_name("a.bin", ns, gone, 8), current, true},
      {"a second name of an old file", leftover_name("a.bin", ns, gone, 9), "older", false},
      {"a link to the target", leftover_name("a.bin", ns, gone, 10), "", true},
      {"one still being written", format(".a.bin.{}-{}-12-part.tmp", ns, gone), "half of it", true},
      {"a number this process never gave", leftover_name("a.bin", ns, ::getpid(), 99999999999999999ull, "x"), "x",
       true},
      {"a process that runs", leftover_name("a.bin", ns, running, 5, "running"), "running", false},
      {"another PID namespace", leftover_name("a.bin", ns + 1, gone, 5, "elsewhere"), "elsewhere", false},
      {"the form of earlier versions", format(".a.bin.{}-5.tmp", gone), current, false},
      {"another file's", leftover_name("b.bin", ns, gone, 5, "b"), "b", false},
      {"not of the form", format(".a.bin.{}-{}-5.TMP", ns, gone), current, false},
  };
  write_file(t / "p/a.bin", current);
  write_file(t / "p/b.bin", "old");
  // The directory is opened, and saved into, before they are made: a
  // process that lives long meets the leftovers of saves killed since.
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  ASSERT_TRUE(pd->write("c.bin", bytes_of("c")));
  for (const auto& l : leftovers) {
    if (l.content.empty())
      fsys::create_hard_link(t / "p/a.bin", t / "p" / l.name);
    else
      write_file(t / "p" / l.name, l.content);
  }
  // A directory of the form stays too.
  const std::string directory = leftover_name("a.bin", ns, gone, 11, "dir");
  fsys::create_directories(t / "p" / directory);
  // One this process leaves itself, which a save under way elsewhere in it
  // could still need: its removal fails.
  fsys::path mine;
  {
    auto other = ProjectDirectory::open(t / "p");
    ASSERT_TRUE(other);
    FaultScope scope;
    scope.faults.rule = [](const Call& c) { return c.op == Op::unlink ? EACCES : testing::plain_renames_only(c); };
    auto staged = other->stage("a.bin", bytes_of("lost"));
    ASSERT_TRUE(staged);
    mine = staged->temporary.path;
    std::vector<StagedFile> batch;
    batch.push_back(std::move(*staged));
    EXPECT_EQ(ProjectDirectory::discard(batch).size(), 1u);
  }
  ASSERT_TRUE(fsys::exists(mine));
  {
    FaultScope scope;
    scope.faults.rule = plain_renames_only;
    ASSERT_TRUE(pd->write("a.bin", bytes_of("new")));
    // They go before the file is put in place.
    const auto& calls = scope.faults.calls;
    const auto placed = std::find_if(calls.begin(), calls.end(), [&](const Call& c) {
      return c.op == Op::rename && c.b == (t / "p/a.bin").string();
    });
    ASSERT_NE(placed, calls.end());
    EXPECT_TRUE(std::none_of(placed, calls.end(), [](const Call& c) { return c.op == Op::unlink; }));
  }
  EXPECT_EQ(read_text(t / "p/a.bin"), "new");
  for (const auto& l : leftovers) EXPECT_EQ(!fsys::exists(t / "p" / l.name), l.removed) << l.what;
  EXPECT_TRUE(fsys::is_directory(t / "p" / directory));
  EXPECT_TRUE(fsys::exists(mine));

  // Where the disk is full, what nothing needs goes, in whatever folder and
  // for whatever file it was made, and the step is taken once more: the
  // staging of a file, the making of its folder, the copy of an old file
  // aside where names cannot be swapped nor linked.
  struct Full {
    const char* step;
    Files files;
    bool (*when)(const Call&);
  };
  const std::vector<Full> fulls = {
      {"staging", {{"y/b.bin", "new b"}},
       [](const Call& c) { return c.op == Op::open && (c.flags & O_CREAT) != 0; }},
      {"a new folder", {{"z/new/c.bin", "new c"}}, [](const Call& c) { return c.op == Op::make_directory; }},
      {"a copy aside", {{"y/d.bin", "new d"}, {"y/e.bin", "new e"}},
       [](const Call& c) { return c.op == Op::open && (c.flags & O_CREAT) != 0; }},
  };
  write_file(t / "p/x/a.bin", "an a");
  write_file(t / "p/y/d.bin", "old d");
  write_file(t / "p/y/e.bin", "old e");
  u64 n = 20;
  for (const auto& full : fulls) {
    SCOPED_TRACE(full.step);
    const std::string spare = leftover_name("a.bin", ns, gone, n++, "spare");
    const std::string needed = leftover_name("a.bin", ns, gone, n++);
    write_file(t / "p/x" / spare, "spare");
    write_file(t / "p/x" / needed, "an old a");
    const bool copies = full.files.size() > 1;
    std::vector<StagedFile> staged = copies ? stage_on(*pd, plain_renames_only, full.files) : std::vector<StagedFile>{};
    {
      FaultScope scope;
      bool room = false;
      scope.faults.rule = [&](const Call& c) {
        if (const int e = plain_renames_only(c); e != 0) return e;
        return !room && full.when(c) && (room = true) ? ENOSPC : 0;
      };
      if (copies)
        ASSERT_TRUE(pd->commit(staged));
      else
        ASSERT_TRUE(pd->write(full.files[0].first, bytes_of(full.files[0].second)));
      EXPECT_TRUE(room);
    }
    for (const auto& [name, content] : full.files) EXPECT_EQ(read_text(t / "p" / name), content);
    EXPECT_FALSE(fsys::exists(t / "p/x" / spare));
    EXPECT_TRUE(fsys::exists(t / "p/x" / needed));
  }

  // The listfile's save removes what killed saves of the CSV left beside it
  // alike.
  write_file(t / "l.csv", "1;a.bin\n");
  const std::string spare = leftover_name("l.csv", ns, gone, 1, "half");
  const std::string live = leftover_name("l.csv", ns, running, 1, "half");
  write_file(t / spare, "half");
  write_file(t / live, "half");
  auto lf = CsvListfile::load(t / "l.csv", {});
  ASSERT_TRUE(lf);
  ASSERT_TRUE(lf->save());
  EXPECT_FALSE(fsys::exists(t / spare));
  EXPECT_TRUE(fsys::exists(t / live));
}

// A save that staged its files while another process's commit of them ran
// commits once that one is killed: it removes what the killed one left that
// nothing needs (the second names of files it had not yet replaced, its new
// content) before it replaces anything; once a target changes, a second name
// of its old content would look like the only copy of an old file.
TEST(InterruptedSaves, ASaveRightAfterAKilledCommitRemovesWhatThatOneLeftSpare) {
  for (const auto& [road, rule] : roads) {
    SCOPED_TRACE(road);
    TempTree t;
    write_file(t / "l.csv", "1;a.bin\n");
    const Files files = {{"a.bin", "old a"}, {"b.bin", "old b"}, {"c.bin", "old c"}};
    for (const auto& [name, old] : files) write_file(t / "p" / name, old);
    Client fs = open_client(t);
    FileBatch<Client> batch(fs);
    {
      FaultScope scope;
      scope.faults.rule = rule;
      for (const auto& [name, old] : files) ASSERT_TRUE(batch.add_file(name, bytes_of(format("mine {}", name))));
    }
    // Killed at the first rename over a target: its second names are made.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Client other = open_client(t);
      FaultScope scope;
      scope.faults.rule = [&, rule = rule](const Call& c) {
        if (replaces_a_target(c) && c.op == Op::rename) ::_exit(3);
        return rule ? rule(c) : 0;
      };
      ::_exit(save_all(other, files, "killed ") ? 0 : 1);
    }
    const int status = wait_for(child);
    ASSERT_TRUE(status == 3 || status == 0);
    {
      FaultScope scope;
      scope.faults.rule = rule;
      auto committed = batch.commit();
      ASSERT_TRUE(committed) << committed.error().message;
    }
    for (const auto& [name, old] : files) EXPECT_EQ(read_text(t / "p" / name), format("mine {}", name));
    for (const auto& temp : temporaries_below(t / "p"))
      ADD_FAILURE() << temp << " stays, holding '" << read_text(temp) << "'";
  }
}

// A failed save whose undo could not put an old file back says where it
// kept it: no later save removes that file, from this process or another.
TEST(InterruptedSaves, AnOldFileThatAFailedSaveKeptIsNeverRemoved) {
  for (const auto& [road, rule] : roads) {
    SCOPED_TRACE(road);
    TempTree t;
    write_file(t / "l.csv", "1;t.wmo\n");
    const Files files = {{"t.wmo", "v1 t"}, {"t_000.wmo", "v1 t_000"}, {"t_001.wmo", "v1 t_001"}};
    for (const auto& [name, old] : files) write_file(t / "p" / name, old);
    // The second replacement and every later one fail, the undo's too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Client fs = open_client(t);
      FaultScope scope;
      int replacements = 0;
      scope.faults.rule = [&, rule = rule](const Call& c) {
        if (const int e = rule ? rule(c) : 0; e != 0) return e;
        return replaces_a_target(c) && ++replacements >= 2 ? EIO : 0;
      };
      auto saved = save_all(fs, files, "v2 ");
      write_file(t / "message", saved ? "" : saved.error().message);
      ::_exit(0);
    }
    ASSERT_EQ(wait_for(child), 0);
    const std::string message = read_text(t / "message");
    const std::string head = "'" + (t / "p/t.wmo").string() + "' is left new and its old file is kept as '";
    const auto at = message.find(head);
    ASSERT_NE(at, std::string::npos) << message;
    const fsys::path kept = message.substr(at + head.size(), message.find('\'', at + head.size()) - at - head.size());
    EXPECT_EQ(read_text(kept), "v1 t");
    for (int round = 0; round < 2; ++round) {
      Client fs = open_client(t);
      FaultScope scope;
      scope.faults.rule = rule;
      ASSERT_TRUE(save_all(fs, files, format("v{} ", 3 + round)));
    }
    EXPECT_EQ(read_text(t / "p/t.wmo"), "v4 t.wmo");
    EXPECT_EQ(read_text(kept), "v1 t");
  }
}

// Runs fn as the first process (pid 1) of a new PID namespace, in a child:
// its exit status, or -2 where the machine does not let the test make one.
int in_new_pid_namespace(const std::function<int()>& fn) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const char made = ::unshare(CLONE_NEWPID) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &made, 1);
    if (made == 'n') ::_exit(0);
    const pid_t inner = ::fork();
    if (inner == 0) ::_exit(fn());
    ::_exit(wait_for(inner));
  }
  ::close(ready[1]);
  char made = 'n';
  (void)!::read(ready[0], &made, 1);
  ::close(ready[0]);
  const int status = wait_for(child);
  return made == 'n' ? -2 : status;
}

// Two containers on one machine may share a project directory: a process is
// told by its pid together with its PID namespace, so that a save in the
// other namespace never takes the temporaries of a process that runs here;
// also where both namespaces' first processes have pid 1.
TEST(InterruptedSaves, ASaveInAnotherPidNamespaceLeavesALiveProcesssTemporaries) {
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "from pid 2 of one namespace, saved over by pid 1 of another made by its pid 1"
                        : "from this process, saved over by pid 1 of a new namespace");
    TempTree t;
    write_file(t / "p/a.bin", "old");
    // A process stages a.bin and holds its temporary while `other_save`
    // saves a.bin as pid 1 of another namespace; then it commits.
    auto hold_while = [&](const std::function<int()>& other_save) {
      auto pd = ProjectDirectory::open(t / "p");
      if (!pd) return 10;
      auto staged = [&] {
        FaultScope scope;
        scope.faults.rule = plain_renames_only;
        return pd->stage("a.bin", bytes_of("staged here"));
      }();
      if (!staged) return 11;
      const fsys::path temp = staged->temporary.path;
      if (const int r = other_save(); r != 0) return r;
      if (read_text(t / "p/a.bin") != "saved there") return 12;
      if (read_text(temp) != "staged here") return 13;
      std::vector<StagedFile> batch;
      batch.push_back(std::move(*staged));
      return pd->commit(batch) ? 0 : 14;
    };
    auto save_there = [&] {
      return in_new_pid_namespace([&] {
        auto other = ProjectDirectory::open(t / "p");
        FaultScope scope;
        scope.faults.rule = plain_renames_only;
        return other && other->write("a.bin", bytes_of("saved there")) ? 0 : 20;
      });
    };
    int result = 0;
    if (!nested) {
      result = hold_while(save_there);
    } else {
      result = in_new_pid_namespace([&] {
        // As pid 1, this one saves a file of its own first; its child, pid 2,
        // holds a.bin's temporary while this one's grandchild, pid 1 of a
        // namespace of its own, saves a.bin.
        auto pd = ProjectDirectory::open(t / "p");
        if (!pd || !pd->write("first.bin", bytes_of("x"))) return 30;
        int staged[2], go[2];
        if (::pipe(staged) != 0 || ::pipe(go) != 0) return 31;
        const pid_t holder = ::fork();
        if (holder == 0)
          ::_exit(hold_while([&] {
            const char now = 's';
            char back = 0;
            return ::write(staged[1], &now, 1) == 1 && ::read(go[0], &back, 1) == 1 ? back - '0' : 32;
          }));
        char now = 0;
        if (::read(staged[0], &now, 1) != 1) return 33;
        const char back = static_cast<char>('0' + save_there());
        if (::write(go[1], &back, 1) != 1) return 34;
        return wait_for(holder);
      });
    }
    if (result == -2) GTEST_SKIP() << "this machine does not let the test make a PID namespace";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_text(t / "p/a.bin"), "staged here");
  }
}

// Two processes saving the same files into one project directory: one's
// whole set wins. The second waits for the first's commit, held up part way,
// or, where the wait runs out, fails and leaves the first's set whole.
TEST(InterruptedSaves, CommitsOfTwoProcessesNeverInterleave) {
  struct Case {
    const char* what;
    int (*rule)(const Call&);
    std::chrono::milliseconds wait;
    bool second_saves;
  };
  const Case cases[] = {
      {"the second waits", nullptr, std::chrono::milliseconds(5000), true},
      {"the second waits, plain renames only", plain_renames_only, std::chrono::milliseconds(5000), true},
      {"the second's wait runs out", nullptr, std::chrono::milliseconds(50), false},
  };
  const Files files = {{"w.wmo", "v1 w"}, {"w_000.wmo", "v1 w_000"}, {"w_001.wmo", "v1 w_001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    write_file(t / "l.csv", "1;w.wmo\n");
    for (const auto& [name, old] : files) write_file(t / "p" / name, old);
    int paused[2];
    ASSERT_EQ(::pipe(paused), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
      ::close(paused[0]);
      Client fs = open_client(t);
      FaultScope scope;
      int replacements = 0;
      scope.faults.rule = [&](const Call& call) {
        if (const int e = c.rule ? c.rule(call) : 0; e != 0) return e;
        if (replaces_a_target(call) && ++replacements == 2) {
          // Held up between its first and its second file.
          const char now = 'p';
          (void)!::write(paused[1], &now, 1);
          ::usleep(300000);
        }
        return 0;
      };
      ::_exit(save_all(fs, files, "first ") ? 0 : 1);
    }
    ::close(paused[1]);
    char now = 0;
    ASSERT_EQ(::read(paused[0], &now, 1), 1);
    ::close(paused[0]);
    Client fs = open_client(t);
    const auto wait = detail::commit_lock_wait();
    detail::commit_lock_wait() = c.wait;
    Expected<void> second;
    {
      FaultScope scope;
      scope.faults.rule = c.rule;
      second = save_all(fs, files, "second ");
    }
    detail::commit_lock_wait() = wait;
    ASSERT_EQ(wait_for(first), 0);
    EXPECT_EQ(second.has_value(), c.second_saves);
    if (!c.second_saves)
      EXPECT_EQ(second.error().message, format("cannot save into the project directory '{}': another save into it has "
                                               "held its lock for over 50 ms: {}",
                                               (t / "p").string(), std::strerror(EWOULDBLOCK)));
    for (const auto& [name, old] : files)
      EXPECT_EQ(read_text(t / "p" / name), format("{}{}", c.second_saves ? "second " : "first ", name)) << name;
    EXPECT_TRUE(temporaries_below(t / "p").empty());
  }
}


// Where the file system gives no locks (ENOLCK; EBADF, as NFS answers for a
// directory), the threads of one process still take turns: a commit that
// comes while another is part way waits for it, so a failing one's undo
// touches only its own files.
TEST(InterruptedSaves, CommitsOfTwoThreadsNeverInterleaveWithoutLocks) {
  for (const int lock_error : {ENOLCK, EBADF})
    for (const auto& [road, rule] : roads) {
      SCOPED_TRACE(format("{}, flock gives {}", road, std::strerror(lock_error)));
      TempTree t;
      write_file(t / "p/t1.bin", "old t1");
      write_file(t / "p/t2.bin", "old t2");
      auto pd = ProjectDirectory::open(t / "p");
      ASSERT_TRUE(pd);
      std::vector<StagedFile> a = stage_on(*pd, rule, {{"t1.bin", "A t1"}, {"t2.bin", "A t2"}});
      std::vector<StagedFile> b = stage_on(*pd, rule, {{"t1.bin", "B t1"}, {"t2.bin", "B t2"}});
      const auto b_thread = std::this_thread::get_id();
      const std::string t2 = (t / "p/t2.bin").string();
      std::thread other;
      std::atomic<bool> a_done = false;
      bool a_done_during_b = false;
      Expected<void> a_result;
      {
        FaultScope scope;
        scope.faults.rule = [&](const Call& c) {
          if (c.op == Op::lock) return lock_error;
          if (const int e = rule ? rule(c) : 0; e != 0) return e;
          // At B's step for its second file A commits, then the step fails.
          if (std::this_thread::get_id() == b_thread && replaces_a_target(c) && c.b == t2 && !other.joinable()) {
            other = std::thread([&] {
              a_result = pd->commit(a);
              a_done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            a_done_during_b = a_done;
            return EIO;
          }
          return 0;
        };
        EXPECT_FALSE(pd->commit(b));
        ASSERT_TRUE(other.joinable());
        other.join();
      }
      EXPECT_FALSE(a_done_during_b);
      EXPECT_TRUE(a_result);
      EXPECT_EQ(read_text(t / "p/t1.bin"), "A t1");
      EXPECT_EQ(read_text(t / "p/t2.bin"), "A t2");
      EXPECT_TRUE(temporaries_below(t / "p").empty());
    }
}

// A save that finds the disk full looks for what nothing needs only between
// commits: while another commit is part way, a target can hold the bytes of
// the only copy of its old content, which that commit's undo then needs.
TEST(InterruptedSaves, ASaveThatFindsTheDiskFullWaitsForACommitPartWay) {
  for (const auto& [road, rule] : roads) {
    SCOPED_TRACE(road);
    TempTree t;
    const u64 ns = pid_namespace();
    write_file(t / "p/a.bin", "killed new a");
    write_file(t / "p/b.bin", "old b");
    // What a killed save's swap put under its new content's name.
    const fsys::path only_copy = t / "p" / leftover_name("a.bin", ns, gone_pid(), 5, "killed new a");
    write_file(only_copy, "old a");
    auto pd = ProjectDirectory::open(t / "p");
    ASSERT_TRUE(pd);
    std::vector<StagedFile> set = stage_on(*pd, rule, {{"a.bin", "old a"}, {"b.bin", "new b"}});
    const auto committer = std::this_thread::get_id();
    std::thread other;
    Expected<StagedFile> staged = fail(ErrorCode::IoError, "not staged");
    {
      FaultScope scope;
      std::atomic<bool> full = true;
      int replaced = 0;
      scope.faults.rule = [&](const Call& c) {
        if (const int e = rule ? rule(c) : 0; e != 0) return e;
        if (std::this_thread::get_id() != committer)
          return c.op == Op::open && ((c.flags & O_CREAT) || (c.flags & O_TMPFILE) == O_TMPFILE) &&
                         full.exchange(false)
                     ? ENOSPC
                     : 0;
        // With a.bin holding "old a", another thread's staging finds no room;
        // then this commit fails and is undone.
        if (replaces_a_target(c) && ++replaced == 2) {
          other = std::thread([&] { staged = pd->stage("sub/c.bin", bytes_of("c")); });
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return EIO;
        }
        return 0;
      };
      EXPECT_FALSE(pd->commit(set));
      ASSERT_TRUE(other.joinable());
      other.join();
      EXPECT_FALSE(full);
    }
    EXPECT_TRUE(staged);
    EXPECT_EQ(read_text(t / "p/a.bin"), "killed new a");
    EXPECT_EQ(read_text(only_copy), "old a");
  }
}

// A child forked while threads take turns in a project directory has none
// of those threads: it commits without waiting for them.
TEST(InterruptedSaves, AChildForkedWhileAThreadHasATurnCommits) {
  TempTree t;
  fsys::create_directories(t / "p");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  const auto wait = detail::commit_lock_wait();
  detail::commit_lock_wait() = std::chrono::milliseconds(2000);
  std::atomic<bool> stop = false;
  // One turn held across the fork, then turns taken and given back at once.
  std::atomic<bool> held = false;
  std::thread turns([&] {
    {
      auto lock = detail::DirectoryLock::take(t / "p");
      held = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    while (!stop) {
      (void)detail::DirectoryLock::take(t / "p");
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  while (!held) std::this_thread::yield();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(10);
      // The parent's first turn is over by now.
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ::_exit(pd->write(format("x{}.bin", i), bytes_of("x")) ? 0 : 1);
    }
    EXPECT_EQ(wait_for(child), 0);
  }
  stop = true;
  turns.join();
  detail::commit_lock_wait() = wait;
}

// A commit waits once for its thread's turn and the lock together: a thread
// that waits for the lock holds its turn meanwhile, and the wait does not
// start again after it.
TEST(InterruptedSaves, ACommitWaitsForItsTurnAndTheLockOnce) {
  TempTree t;
  fsys::create_directories(t / "p");
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  // Another process's lock, as flock sees one of another open directory.
  const int other = ::open((t / "p").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const auto wait = detail::commit_lock_wait();
  detail::commit_lock_wait() = std::chrono::milliseconds(1000);
  std::thread waiter([&] { EXPECT_FALSE(detail::DirectoryLock::take(t / "p")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  auto written = pd->write("x.bin", bytes_of("x"));
  const auto took = std::chrono::steady_clock::now() - start;
  waiter.join();
  detail::commit_lock_wait() = wait;
  ::close(other);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, format("cannot save into the project directory '{}': another save into it has "
                                            "held its lock for over 1000 ms: {}",
                                            (t / "p").string(), std::strerror(EWOULDBLOCK)));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// A process forked while a lock is held shares it with its maker: giving up
// its copy leaves the maker's lock held.
TEST(InterruptedSaves, AChildThatDropsALockTakenBeforeTheForkLeavesItHeld) {
  TempTree t;
  fsys::create_directories(t / "p");
  std::optional<detail::DirectoryLock> held;
  {
    auto taken = detail::DirectoryLock::take(t / "p");
    ASSERT_TRUE(taken);
    held.emplace(std::move(*taken));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    held.reset();
    const int fd = ::open((t / "p").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool still_held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::_exit(still_held ? 0 : 1);
  }
  EXPECT_EQ(wait_for(child), 0);
}

}  // namespace
}  // namespace ostrel::fs
