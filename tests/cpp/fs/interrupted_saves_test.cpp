// Saves that are killed part way, where names can only be renamed (exFAT,
// FAT, many network mounts): every file keeps its old content or its new
// one, and the temporaries a killed save leaves are removed by the next save
// of the same files, once their process is gone. The kill is real: a child
// process makes the save and ends at once at the chosen step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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
using testing::NoFiles;
using testing::Op;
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

TEST(InterruptedSaves, AKillAtAnyStepLeavesEveryFileOldOrNewAndTheNextSaveClearsWhatItLeft) {
  const Files sets[] = {
      {{"a.bin", "old a"}},
      {{"a.bin", "old a"}, {"b.bin", "old b"}},
      {{"a.bin", "old a"}, {"n1.bin", nullptr}, {"b.bin", "old b"}, {"c.bin", "old c"}, {"n2.bin", nullptr}},
  };
  for (const auto& files : sets) {
    // The kill comes at the k-th call of the file operations table.
    for (std::size_t k = 1;; ++k) {
      SCOPED_TRACE(format("{} files, killed at call {}", files.size(), k));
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
        scope.faults.rule = [&](const Call& c) {
          if (++calls == k) ::_exit(3);
          return plain_renames_only(c);
        };
        ::_exit(save_all(fs, files, "new ") ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      const bool finished = WEXITSTATUS(status) == 0;
      ASSERT_TRUE(finished || WEXITSTATUS(status) == 3) << "the save failed by itself";

      // Every file holds its old content or its new one.
      Client fs = open_client(t);
      for (const auto& [name, old] : files) {
        const fsys::path file = t / "p" / name;
        if (!fsys::exists(file)) {
          EXPECT_EQ(old, nullptr) << name << " is missing";
          continue;
        }
        const std::string text = read_text(file);
        EXPECT_TRUE((old && text == old) || text == format("new {}", name)) << name << " holds '" << text << "'";
      }
      if (finished) EXPECT_TRUE(temporaries_below(t / "p").empty());
      // The next save of the same files leaves nothing of the killed one.
      {
        FaultScope scope;
        scope.faults.rule = plain_renames_only;
        auto saved = save_all(fs, files, "newer ");
        ASSERT_TRUE(saved) << saved.error().message;
      }
      EXPECT_TRUE(temporaries_below(t / "p").empty()) << temporaries_below(t / "p").front();
      for (const auto& [name, old] : files) EXPECT_EQ(read_text(t / "p" / name), format("newer {}", name));
      EXPECT_TRUE(CsvListfile::load(t / "l.csv", {}));
      if (finished) break;
    }
  }
}

// What a save removes beside its targets: the temporaries of its own files
// whose process is gone, and nothing else.
TEST(InterruptedSaves, ASaveRemovesOnlyLeftoversOfItsFilesWhoseProcessIsGone) {
  TempTree t;
  const pid_t gone = gone_pid();
  const pid_t running = ::getppid();
  struct Leftover {
    std::string name;
    bool removed;
  };
  const std::vector<Leftover> leftovers = {
      {format(".a.bin.{}-5.tmp", gone), true},
      {format(".a.bin.{}-6.tmp", gone), true},
      // This process's pid, but a number it never gave: an earlier process
      // that had the same pid.
      {format(".a.bin.{}-99999999999999999.tmp", ::getpid()), true},
      {format(".a.bin.{}-5.tmp", running), false},  // its process still runs
      {format(".b.bin.{}-5.tmp", gone), false},     // another file's
      {format(".a.bin.{}-5.TMP", gone), false},     // not of the form
  };
  write_file(t / "p/a.bin", "old");
  write_file(t / "p/b.bin", "old");
  for (const auto& l : leftovers) write_file(t / "p" / l.name, "left");
  // A directory of the form stays too.
  fsys::create_directories(t / "p" / format(".a.bin.{}-7.tmp", gone));
  // One this process leaves itself, which a save under way elsewhere in it
  // could still need: its removal fails.
  fsys::path mine;
  {
    auto pd = ProjectDirectory::open(t / "p");
    ASSERT_TRUE(pd);
    FaultScope scope;
    scope.faults.rule = [](const Call& c) {
      return c.op == Op::unlink ? EACCES : testing::plain_renames_only(c);
    };
    auto staged = pd->stage("a.bin", bytes_of("lost"));
    ASSERT_TRUE(staged);
    mine = staged->temporary.path;
    std::vector<StagedFile> batch;
    batch.push_back(std::move(*staged));
    EXPECT_EQ(ProjectDirectory::discard(batch).size(), 1u);
  }
  ASSERT_TRUE(fsys::exists(mine));
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  ASSERT_TRUE(pd->write("a.bin", bytes_of("new")));
  EXPECT_EQ(read_text(t / "p/a.bin"), "new");
  for (const auto& l : leftovers) EXPECT_EQ(!fsys::exists(t / "p" / l.name), l.removed) << l.name;
  EXPECT_TRUE(fsys::is_directory(t / "p" / format(".a.bin.{}-7.tmp", gone)));
  EXPECT_TRUE(fsys::exists(mine));

  // The listfile's save clears what killed saves of the CSV left beside it.
  write_file(t / "l.csv", "1;a.bin\n");
  write_file(t / format(".l.csv.{}-1.tmp", gone), "half");
  write_file(t / format(".l.csv.{}-1.tmp", running), "half");
  auto lf = CsvListfile::load(t / "l.csv", {});
  ASSERT_TRUE(lf);
  ASSERT_TRUE(lf->save());
  EXPECT_FALSE(fsys::exists(t / format(".l.csv.{}-1.tmp", gone)));
  EXPECT_TRUE(fsys::exists(t / format(".l.csv.{}-1.tmp", running)));
}

}  // namespace
}  // namespace ostrel::fs
