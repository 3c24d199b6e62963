// Several writers of one listfile CSV: threads of one process on one
// listfile or on several of one CSV, other processes, file systems without
// advisory locks. The lock is held for one line at a time, so no writer waits
// for another's save; no writer removes a line it did not write; and a CSV
// that is not a regular file is refused before it is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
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
using testing::NoFiles;
using testing::no_locks;
using testing::Op;
using testing::read_text;
using testing::TempTree;
using testing::write_file;

using Client = ClientFileSystem<NoFiles, CsvListfile>;

std::unique_ptr<Client> open_client(const fsys::path& csv, const fsys::path& project) {
  auto lf = CsvListfile::load(csv, {});
  auto pd = ProjectDirectory::open(project);
  if (!lf || !pd) return nullptr;
  return std::make_unique<Client>(NoFiles{}, std::move(*lf), std::move(*pd));
}

// The CSV loads, and no id names two paths nor any path two ids.
std::map<std::string, u32> lines_of(const fsys::path& csv) {
  std::map<std::string, u32> by_path;
  std::set<u32> ids;
  std::istringstream in(read_text(csv));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto semi = line.find(';');
    EXPECT_NE(semi, std::string::npos) << line;
    const u32 id = static_cast<u32>(std::stoul(line.substr(0, semi)));
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice";
    EXPECT_TRUE(by_path.emplace(line.substr(semi + 1), id).second) << line.substr(semi + 1) << " twice";
  }
  EXPECT_TRUE(CsvListfile::load(csv, {})) << "the CSV must load";
  return by_path;
}

// Shortens the wait for another writer's lock, so that a writer that waits
// for another's whole save fails at once rather than after seconds.
struct ShortLockWait {
  std::chrono::milliseconds old = detail::listfile_lock_wait();
  ShortLockWait() { detail::listfile_lock_wait() = std::chrono::milliseconds(200); }
  ~ShortLockWait() { detail::listfile_lock_wait() = old; }
};

// While one save is between its first registration and its commit, another
// writer registers: through the same listfile from another thread, or
// through a second listfile of the CSV. Neither waits for the other's save.
TEST(ListfileWriters, NoWriterWaitsForAnothersSave) {
  struct Case {
    const char* what;
    bool second_listfile;
    bool second_saves;  // the other writer saves two files rather than adding one
  };
  const Case cases[] = {
      {"another thread, the same listfile, add_file", false, false},
      {"another thread, the same listfile, a save", false, true},
      {"another listfile of the CSV, add_file", true, false},
      {"another listfile of the CSV, a save", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, "1;old.bin\n");
    ShortLockWait wait;
    auto one = open_client(csv, t / "p");
    auto two = c.second_listfile ? open_client(csv, t / "p") : nullptr;
    ASSERT_TRUE(one && (two || !c.second_listfile));
    Client& other = two ? *two : *one;

    std::promise<void> staged;
    std::promise<Expected<void>> registered;
    std::thread saver([&] {
      auto saved = save_as_one(*one, [&](auto& batch) -> Expected<void> {
        for (const char* name : {"s/a.bin", "s/b.bin"})
          if (auto id = batch.add_file(name, bytes_of(name)); !id) return std::unexpected(id.error());
        staged.set_value();
        // The other writer's registration ends while this save is open.
        auto theirs = registered.get_future().get();
        if (!theirs) return std::unexpected(theirs.error());
        if (auto id = batch.add_file("s/c.bin", bytes_of("c")); !id) return std::unexpected(id.error());
        return {};
      });
      EXPECT_TRUE(saved) << saved.error().message;
    });
    staged.get_future().wait();
    Expected<void> theirs;
    if (c.second_saves) {
      theirs = save_as_one(other, [&](auto& batch) -> Expected<void> {
        for (const char* name : {"o/x.bin", "o/y.bin"})
          if (auto id = batch.add_file(name, bytes_of(name)); !id) return std::unexpected(id.error());
        return {};
      });
    } else if (auto id = other.add_file("o/x.bin", bytes_of("x")); !id) {
      theirs = std::unexpected(id.error());
    }
    EXPECT_TRUE(theirs) << theirs.error().message;
    registered.set_value(theirs);
    saver.join();

    const auto lines = lines_of(csv);
    // Each saved path and what its file holds.
    std::map<std::string, std::string> expected{
        {"s/a.bin", "s/a.bin"}, {"s/b.bin", "s/b.bin"}, {"s/c.bin", "c"}, {"o/x.bin", c.second_saves ? "o/x.bin" : "x"}};
    if (c.second_saves) expected.emplace("o/y.bin", "o/y.bin");
    EXPECT_EQ(lines.size(), expected.size() + 1);
    for (const auto& [path, content] : expected) {
      ASSERT_TRUE(lines.contains(path)) << path;
      EXPECT_EQ(one->listfile().path_to_fdid(path), FileDataID{lines.at(path)}) << path;
      EXPECT_EQ(read_text(t / "p" / path), content) << path;
    }
  }
}

// Two threads adding one new path at the same moment through one listfile:
// the one that registers it second takes the first one's id, and neither
// fails because the other registered the path between its look and its
// registration.
TEST(ListfileWriters, ThreadsAddingOnePathAtOnceShareItsId) {
  TempTree t;
  const fsys::path csv = t / "l.csv";
  write_file(csv, "1;old.bin\n");
  auto fs = open_client(csv, t / "p");
  ASSERT_TRUE(fs);
  constexpr int paths = 300;
  std::barrier together(2);
  std::vector<Expected<FileDataID>> ids[2];
  auto add = [&](int side) {
    for (int i = 0; i < paths; ++i) {
      together.arrive_and_wait();
      ids[side].push_back(fs->add_file(format("same/{}.bin", i), bytes_of("x")));
    }
  };
  std::thread other(add, 1);
  add(0);
  other.join();
  for (int i = 0; i < paths; ++i) {
    ASSERT_TRUE(ids[0][i] && ids[1][i]) << i << ": " << (ids[0][i] ? ids[1][i] : ids[0][i]).error().message;
    EXPECT_EQ(*ids[0][i], *ids[1][i]) << i;
  }
  // Each path has its one id in the CSV (its line twice where the second
  // save took it while the first was under way).
  auto after = CsvListfile::load(csv, {});
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->size(), paths + 1u);
  for (int i = 0; i < paths; ++i) EXPECT_EQ(after->path_to_fdid(format("same/{}.bin", i)), *ids[0][i]) << i;
}

// A save that fails takes its lines out of the CSV only while they are its
// last lines; after another writer's line they stay, with their ids, in the
// CSV and in the listfile alike, and the error says so. Without advisory
// locks the same holds, but lines that are taken out become empty lines:
// another writer could append between the look and a cut, and lose its line.
TEST(ListfileWriters, AFailedSaveNeverRemovesAnotherWritersLine) {
  struct Case {
    const char* what;
    bool locks;
    int other;  // 0 nobody; 1 the same listfile; 2 another listfile of the CSV; 3 another process's raw line
  };
  const Case cases[] = {
      {"nobody else wrote", true, 0},
      {"the same listfile added a file", true, 1},
      {"another listfile of the CSV added a file", true, 2},
      {"another process appended", true, 3},
      {"no locks, nobody else wrote", false, 0},
      {"no locks, another listfile of the CSV added a file", false, 2},
      {"no locks, another process appended", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    const std::string before = "1;old.bin";  // no line break: the save puts one first
    write_file(csv, before);
    auto one = open_client(csv, t / "p");
    auto two = open_client(csv, t / "q");
    ASSERT_TRUE(one && two);
    FaultScope scope;
    if (!c.locks) scope.faults.rule = no_locks;
    auto saved = save_as_one(*one, [&](auto& batch) -> Expected<void> {
      for (const char* name : {"n1.bin", "n2.bin"})
        if (auto id = batch.add_file(name, bytes_of("new")); !id) return std::unexpected(id.error());
      if (c.other == 1) EXPECT_EQ(one->add_file("other.bin", bytes_of("o")), FileDataID{1000000002});
      if (c.other == 2) EXPECT_EQ(two->add_file("other.bin", bytes_of("o")), FileDataID{1000000002});
      if (c.other == 3) {
        const int fd = ::open(csv.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(::write(fd, "1000000002;other.bin\n", 21), 21);
        ::close(fd);
      }
      return fail(ErrorCode::InvalidEntityState, "the writer gives up");
    });
    ASSERT_FALSE(saved);
    if (c.other == 0) {
      EXPECT_EQ(saved.error().message, "the writer gives up");
      const std::string lines = "\n1000000000;n1.bin\n1000000001;n2.bin\n";
      EXPECT_EQ(read_text(csv), c.locks ? before : before + std::string(lines.size(), '\n'));
      EXPECT_FALSE(one->listfile().contains("n1.bin"));
      EXPECT_EQ(one->listfile().next_custom_fdid(), 1000000000u);
      continue;
    }
    EXPECT_EQ(saved.error().message,
              "the writer gives up; the listfile '" + csv.string() +
                  "' still names the files that were not saved: another writer appended to it after their lines, "
                  "which keep their FileDataIDs");
    EXPECT_EQ(read_text(csv), before + "\n1000000000;n1.bin\n1000000001;n2.bin\n1000000002;other.bin\n");
    // The listfile agrees with the CSV: the lines' paths keep their ids,
    // and the next path gets a new one.
    EXPECT_EQ(one->listfile().path_to_fdid("n2.bin"), FileDataID{1000000001});
    EXPECT_EQ(one->add_file("later.bin", bytes_of("l")), FileDataID{1000000003});
    EXPECT_EQ(one->listfile().path_to_fdid("other.bin"), FileDataID{1000000002});
    EXPECT_FALSE(fsys::exists(t / "p/n1.bin"));
    lines_of(csv);
  }
}

// A save's line reads as another save's under way until its files are in
// place. A writer that takes up its id, a listfile that read it on the way
// or one that loaded it, confirms it: the save, failing, then leaves the
// line, and the id stays the path's, whether the other writer's save goes
// through or fails too.
TEST(ListfileWriters, AFailedSaveKeepsTheLineOfAnIdAnotherWriterTookUp) {
  struct Case {
    const char* what;
    int other;  // 0 the same listfile; 1 another, open before the line; 2 another, opened after it
    bool other_fails;  // the save that took the id fails too, before the first
  };
  const Case cases[] = {
      {"the same listfile", 0, false},
      {"another listfile of the CSV", 1, false},
      {"another listfile that loaded the line", 2, false},
      {"the same listfile, both fail", 0, true},
      {"another listfile of the CSV, both fail", 1, true},
      {"another listfile that loaded the line, both fail", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    const std::string before = "1;old.bin\n";
    write_file(csv, before);
    auto one = open_client(csv, t / "p");
    std::unique_ptr<Client> two = c.other == 1 ? open_client(csv, t / "p") : nullptr;
    Error failed = make_error(ErrorCode::InvalidEntityState, "");
    {
      FileBatch<Client> failing(*one);
      ASSERT_EQ(failing.add_file("x.bin", bytes_of("not saved")), FileDataID{1000000000});
      // Spelt as a save's under way, which reads the same.
      EXPECT_EQ(read_text(csv), before + "1000000000;X.BIN\n");
      if (c.other == 2) two = open_client(csv, t / "p");
      Client& other = two ? *two : *one;
      if (c.other_fails) {
        auto theirs = save_as_one(other, [&](auto& batch) -> Expected<void> {
          EXPECT_EQ(batch.add_file("x.bin", bytes_of("not saved either")), FileDataID{1000000000});
          return fail(ErrorCode::InvalidEntityState, "the other writer gives up");
        });
        ASSERT_FALSE(theirs);
        EXPECT_EQ(theirs.error().message, "the other writer gives up");
      } else {
        EXPECT_EQ(other.add_file("x.bin", bytes_of("saved")), FileDataID{1000000000});
      }
      failed = failing.discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up"));
    }
    EXPECT_EQ(failed.message, "the writer gives up; the listfile '" + csv.string() +
                                  "' still names the files that were not saved: another writer took up their "
                                  "FileDataIDs meanwhile, and their lines keep them");
    EXPECT_EQ(read_text(csv), before + "1000000000;x.bin\n");
    if (c.other_fails)
      EXPECT_FALSE(fsys::exists(t / "p/x.bin"));
    else
      EXPECT_EQ(read_text(t / "p/x.bin"), "saved");
    Client& other = two ? *two : *one;
    EXPECT_EQ(one->listfile().path_to_fdid("x.bin"), FileDataID{1000000000});
    EXPECT_EQ(other.listfile().path_to_fdid("x.bin"), FileDataID{1000000000});
    // The id stays its path's: the next path gets another.
    EXPECT_EQ(one->add_file("z.bin", bytes_of("z")), FileDataID{1000000001});
    EXPECT_TRUE(CsvListfile::load(csv, {}));
  }
}

// A listfile without a CSV (ids kept in memory only) lets another call take
// up the id of a save under way too: that save, failing, leaves the entry,
// and the next new path gets another id.
TEST(ListfileWriters, AFailedSaveOfAListfileInMemoryKeepsTheIdAnotherCallTookUp) {
  TempTree t;
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  Client client(NoFiles{}, CsvListfile{}, std::move(*pd));
  {
    FileBatch<Client> failing(client);
    ASSERT_EQ(failing.add_file("x.bin", bytes_of("not saved")), FileDataID{1000000000});
    ASSERT_EQ(failing.add_file("w.bin", bytes_of("not saved")), FileDataID{1000000001});
    ASSERT_EQ(failing.add_file("v.bin", bytes_of("not saved")), FileDataID{1000000002});
    EXPECT_EQ(client.add_file("x.bin", bytes_of("saved")), FileDataID{1000000000});
    // A registration of no save takes an entry up too.
    EXPECT_TRUE(client.listfile().register_path_as("v.bin", FileDataID{1000000002}));
    EXPECT_EQ(failing.discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up")).message,
              "the writer gives up");
  }
  EXPECT_EQ(read_text(t / "p/x.bin"), "saved");
  EXPECT_EQ(client.listfile().path_to_fdid("x.bin"), FileDataID{1000000000});
  EXPECT_EQ(client.listfile().path_to_fdid("w.bin"), std::nullopt);
  EXPECT_EQ(client.listfile().path_to_fdid("v.bin"), FileDataID{1000000002});
  EXPECT_EQ(client.add_file("y.bin", bytes_of("y")), FileDataID{1000000003});
}

// A line whose path has neither letters nor separators, or whose id lies
// outside the custom range (a file's id the listfile had no name for), reads
// the same to other writers whether its save is done or not: they take up its
// id without spelling it anew. A failed save cannot tell, so it leaves it.
TEST(ListfileWriters, AFailedSaveKeepsTheLinesOtherWritersCannotTellFromConfirmedOnes) {
  struct Case {
    const char* what;
    const char* path;
    u32 as_id;  // registered as this id; 0: given a new one
    bool taken_up;
  };
  const Case cases[] = {
      {"a path without letters or separators, taken up", "1234", 0, true},
      {"a path without letters or separators", "1234", 0, false},
      {"an id outside the custom range, taken up", "n/e.bin", 2004, true},
      {"an id outside the custom range", "n/e.bin", 2004, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, "1;old.bin\n");
    auto one = open_client(csv, t / "p");
    auto two = open_client(csv, t / "q");
    const FileDataID id{c.as_id ? c.as_id : 1000000000};
    Error failed = make_error(ErrorCode::InvalidEntityState, "");
    {
      FileBatch<Client> failing(*one);
      if (c.as_id)
        ASSERT_TRUE(failing.register_path_as(c.path, id));
      else
        ASSERT_EQ(failing.add_file(c.path, bytes_of("not saved")), id);
      if (c.taken_up) EXPECT_EQ(two->add_file(c.path, bytes_of("saved")), id);
      failed = failing.discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up"));
    }
    EXPECT_EQ(failed.message, "the writer gives up; the listfile '" + csv.string() +
                                  "' still names the files that were not saved: other writers cannot tell their "
                                  "lines from lines of saves that are done, and may have taken up their "
                                  "FileDataIDs, which their lines keep");
    EXPECT_EQ(lines_of(csv), (std::map<std::string, u32>{{"old.bin", 1}, {c.path, id.value}}));
    EXPECT_EQ(one->listfile().path_to_fdid(c.path), id);
    const std::optional<FileDataID> taker_knows = c.taken_up ? std::optional(id) : std::nullopt;
    EXPECT_EQ(two->listfile().path_to_fdid(c.path), taker_knows);
    EXPECT_EQ(fsys::exists(t / "q" / c.path), c.taken_up);
  }
}

// Writers of one CSV given other custom ranges: a save's line that one of
// them takes up is spelt anew by it, or, below the default start of the
// range that every writer tracks, left by the failing save.
TEST(ListfileWriters, WritersOfOtherCustomRangesTakeUpOrLeaveEachOthersLines) {
  struct Case {
    const char* what;
    u32 saver_start, taker_start;
    bool told;  // the taker spells the line anew, else the save cannot tell
  };
  const Case cases[] = {
      {"the taker's range starts higher", 1000000000, 2000000000, true},
      {"the saver's range starts lower", 500000000, 1000000000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    const std::string before = "1;old.bin\n";
    write_file(csv, before);
    auto client = [&](u32 start, const char* project) {
      auto lf = CsvListfile::load(csv, {start});
      auto pd = ProjectDirectory::open(t / project);
      EXPECT_TRUE(lf && pd);
      return std::make_unique<Client>(NoFiles{}, std::move(*lf), std::move(*pd));
    };
    auto one = client(c.saver_start, "p");
    const FileDataID id{c.saver_start};
    Error failed = make_error(ErrorCode::InvalidEntityState, "");
    {
      FileBatch<Client> failing(*one);
      ASSERT_EQ(failing.add_file("x.bin", bytes_of("not saved")), id);
      auto two = client(c.taker_start, "q");
      EXPECT_EQ(two->add_file("x.bin", bytes_of("saved")), id);
      failed = failing.discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up"));
    }
    const std::string why = c.told ? "another writer took up their FileDataIDs meanwhile, and their lines keep them"
                                   : "other writers cannot tell their lines from lines of saves that are done, and "
                                     "may have taken up their FileDataIDs, which their lines keep";
    EXPECT_EQ(failed.message, "the writer gives up; the listfile '" + csv.string() +
                                  "' still names the files that were not saved: " + why);
    EXPECT_EQ(lines_of(csv), (std::map<std::string, u32>{{"old.bin", 1}, {"x.bin", id.value}}));
    EXPECT_EQ(read_text(t / "q/x.bin"), "saved");
  }
}

// A failed save cuts its lines out of the CSV while they are its last ones,
// but another listfile may have read them already, without a line of its own
// after them. When lines of the same length take their place, that listfile
// must still tell that what it read is gone: it reads the CSV again, and
// forgets what the cut lines said.
TEST(ListfileWriters, AListfileThatReadLinesCutSinceReadsTheCsvAgain) {
  TempTree t;
  const fsys::path csv = t / "l.csv";
  write_file(csv, "1;old.bin\n");
  auto one = open_client(csv, t / "p");
  auto two = open_client(csv, t / "q");
  ASSERT_TRUE(one && two);
  {
    FileBatch<Client> failing(*one);
    ASSERT_EQ(failing.add_file("x.bin", bytes_of("not saved")), FileDataID{1000000000});
    // Read by the other listfile, which appends nothing and takes up no id:
    // the path has another.
    auto refused = two->listfile().register_path_as("x.bin", FileDataID{2004});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::DuplicatePath);
    EXPECT_EQ(failing.discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up")).message,
              "the writer gives up");
  }
  EXPECT_EQ(read_text(csv), "1;old.bin\n");
  // The id is free again, and its new line is as long as the cut one.
  EXPECT_EQ(one->add_file("y.bin", bytes_of("y")), FileDataID{1000000000});
  EXPECT_EQ(two->add_file("z.bin", bytes_of("z")), FileDataID{1000000001});
  EXPECT_EQ(two->listfile().path_to_fdid("y.bin"), FileDataID{1000000000});
  EXPECT_FALSE(two->listfile().contains("x.bin"));
  // x.bin is new to it, and gets an id no other path has.
  EXPECT_EQ(two->add_file("x.bin", bytes_of("x")), FileDataID{1000000002});
  EXPECT_EQ(lines_of(csv).size(), 4u);
}

// After a CSV is rewritten (by another listfile's save, or replaced by a new
// copy) every listfile of it must read it from its start, which takes as long
// as a load. They read it under a shared lock, side by side with each other
// and with loads, and take the exclusive lock only to read what came since
// and append their line; one at a time they would hold each other off for
// seconds each on a large CSV. Here another reader holds a shared lock until
// the registration has read the file and asks for the exclusive one.
TEST(ListfileWriters, AListfileThatReadsARewrittenCsvWholeReadsItBesideOtherReaders) {
  struct Case {
    const char* what;
    bool rewritten_by_save;  // else replaced by a copy holding 7;seven.bin
    const char* between;     // then, before the exclusive lock: "append" a line, "replace" the file again, or ""
    u32 id;                  // the id the new path gets
    std::vector<std::pair<const char*, u32>> known;
  };
  const Case cases[] = {
      {"another listfile saved it", true, "", 1000000001, {{"b.bin", 1000000000}}},
      {"a copy replaced it", false, "", 1000000000, {{"seven.bin", 7}}},
      {"a line came before the exclusive lock", false, "append", 1000000006, {{"seven.bin", 7}, {"late.bin", 1000000005}}},
      {"replaced again before the exclusive lock", false, "replace", 1000000000, {{"nine.bin", 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, "1;old.bin\n");
    ShortLockWait wait;
    auto one = open_client(csv, t / "p");
    ASSERT_TRUE(one);
    auto replace = [&](std::string_view text) {
      write_file(t / "new.csv", text);
      fsys::rename(t / "new.csv", csv);
    };
    if (c.rewritten_by_save) {
      auto two = open_client(csv, t / "q");
      ASSERT_TRUE(two);
      ASSERT_EQ(two->add_file("b.bin", bytes_of("b")), FileDataID{1000000000});
      ASSERT_TRUE(two->listfile().save());
    } else {
      replace("1;old.bin\n7;seven.bin\n");
    }
    // Another process reading it (a load, or a listfile reading it whole).
    const int reader = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    FaultScope scope;
    bool read_shared = false;
    bool released = false;
    scope.faults.rule = [&](const Call& call) {
      if (call.op != Op::lock) return 0;
      if ((call.flags & LOCK_SH) != 0) read_shared = true;
      if ((call.flags & LOCK_EX) != 0 && read_shared && !released) {
        released = true;
        ::flock(reader, LOCK_UN);
        if (std::string_view(c.between) == "append") {
          const int fd = ::open(csv.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
          EXPECT_EQ(::write(fd, "1000000005;late.bin\n", 20), 20);
          ::close(fd);
        }
        if (std::string_view(c.between) == "replace") replace("1;old.bin\n9;nine.bin\n");
      }
      return 0;
    };
    auto id = one->add_file("a.bin", bytes_of("a"));
    ::close(reader);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_TRUE(released) << "the registration read the file under an exclusive lock";
    EXPECT_EQ(*id, FileDataID{c.id});
    for (const auto& [path, known] : c.known) EXPECT_EQ(one->listfile().path_to_fdid(path), FileDataID{known}) << path;
    if (std::string_view(c.between) == "replace") EXPECT_FALSE(one->listfile().contains("seven.bin"));
    EXPECT_EQ(lines_of(csv).at("a.bin"), c.id);
  }
}

// Without advisory locks another writer's line can land between this
// writer's look at the file's end and its own line, or be read while it is
// only half written (a read sees a write that crosses a page as far as it has
// got): the catch-up must go on from where a line really ends, and a line
// read half must not stay known by its half, so that the CSV stays readable.
TEST(ListfileWriters, WithoutLocksAnOverlappedAppendLeavesTheCsvReadable) {
  struct Case {
    const char* what;
    const char* loaded;  // the CSV as it is loaded
    const char* early;   // another writer's bytes that land before the first registration looks at the file
    const char* late;    // and those that land just before its line
  };
  const Case cases[] = {
      {"a line lands before this writer's", "1;old.bin\n", "", "77;other/path.bin\n"},
      {"a line is read half written", "1;old.bin\n", "77;other/pa", "th.bin\n"},
      {"the load reads a line half written", "1;old.bin\n77;other/pa", "", "th.bin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, c.loaded);
    auto lf = CsvListfile::load(csv, {});
    ASSERT_TRUE(lf);
    FaultScope scope;
    auto other_writes = [&](std::string_view text) {
      if (text.empty()) return;
      const int fd = ::open(csv.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    };
    bool early = false;
    bool late = false;
    scope.faults.rule = [&](const Call& call) {
      if (call.op == Op::lock && !early) {
        early = true;
        other_writes(c.early);
      }
      if (call.op == Op::lock) return ENOLCK;
      if (call.op == Op::write && !late) {
        late = true;
        other_writes(c.late);
      }
      return 0;
    };
    EXPECT_EQ(lf->register_path("a.bin"), FileDataID{1000000000});
    auto next = lf->register_path("b.bin");
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(*next, FileDataID{1000000001});
    EXPECT_EQ(lf->path_to_fdid("other/path.bin"), FileDataID{77});
    EXPECT_FALSE(lf->contains("other/pa"));
    EXPECT_EQ(lf->path_to_fdid("a.bin"), FileDataID{1000000000});
    ASSERT_TRUE(lf->register_path_as("c.bin", FileDataID{5}));
    lines_of(csv);
    ASSERT_TRUE(lf->save());
    EXPECT_EQ(read_text(csv), "1;old.bin\n5;c.bin\n77;other/path.bin\n1000000000;a.bin\n1000000001;b.bin\n");
  }
}

// Without advisory locks a rewrite of the CSV (the listfile's save) reads it,
// writes the new file and renames it into place, while other writers go on
// appending to the file it read: a line that lands there after the read,
// before or after the rename, must not be lost with the old file. The save
// takes in what came before its rename; a writer whose line went into a file
// replaced meanwhile appends it to the new one.
TEST(ListfileWriters, WithoutLocksARewriteLosesNoLineAppendedMeanwhile) {
  struct Case {
    const char* what;
    bool after_rename;  // else a raw line lands between the read and the rename
  };
  const Case cases[] = {
      {"another process appends between the rewrite's read and its rename", false},
      {"another listfile's line lands in the old file after the rename", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, "1;old.bin\n");
    auto a = CsvListfile::load(csv, {});
    auto b = CsvListfile::load(csv, {});
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->register_path("a.bin"), FileDataID{1000000000});
    FaultScope scope;
    bool busy = false;
    bool done = false;
    scope.faults.rule = [&](const Call& call) {
      if (call.op == Op::lock) return ENOLCK;
      if (busy || done) return 0;
      const bool renames_csv = (call.op == Op::exchange || call.op == Op::rename) && fsys::path(call.b) == csv;
      if (!c.after_rename && renames_csv) {
        done = true;
        const int fd = ::open(csv.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(::write(fd, "77;late.bin\n", 12), 12);
        ::close(fd);
      }
      if (c.after_rename && call.op == Op::write) {
        // b's line is about to go into the file it opened; a rewrites the
        // CSV first, without it.
        done = busy = true;
        EXPECT_TRUE(a->save());
        busy = false;
      }
      return 0;
    };
    if (c.after_rename) {
      ASSERT_EQ(b->register_path("b.bin"), FileDataID{1000000000 + 1}) << "b reads a's line first";
    } else {
      ASSERT_TRUE(a->save());
    }
    ASSERT_TRUE(done);
    const auto lines = lines_of(csv);
    auto id_of = [&](const char* path) { return lines.contains(path) ? lines.at(path) : 0u; };
    EXPECT_EQ(id_of("old.bin"), 1u);
    EXPECT_EQ(id_of("a.bin"), 1000000000u);
    if (c.after_rename)
      EXPECT_EQ(id_of("b.bin"), 1000000001u);
    else
      EXPECT_EQ(id_of("late.bin"), 77u);
    // a takes the line in, and gives the next path an id of its own.
    auto next = a->register_path("c.bin");
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(*next, FileDataID{c.after_rename ? 1000000002u : 1000000001u});
    EXPECT_EQ(a->path_to_fdid(c.after_rename ? "b.bin" : "late.bin"), FileDataID{c.after_rename ? 1000000001u : 77u});
  }
}

// Without locks a save may fail between another writer's read of its line
// and that writer's taking it up: the line is gone, so the path is
// registered anew, not given an id that no line names.
TEST(ListfileWriters, WithoutLocksALineTakenOutWhileAnotherWriterTakesItUpIsRegisteredAnew) {
  struct Case {
    const char* what;
    bool as_id;  // registered as the id it had, else added as a file
    u32 id;
  };
  const Case cases[] = {{"add_file", false, 1000000001}, {"registered as its id", true, 1000000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    const std::string before = "1;old.bin\n";
    write_file(csv, before);
    FaultScope scope;
    scope.faults.rule = no_locks;
    auto one = open_client(csv, t / "p");
    ASSERT_TRUE(one);
    std::optional<FileBatch<Client>> failing(std::in_place, *one);
    ASSERT_EQ(failing->add_file("x.bin", bytes_of("not saved")), FileDataID{1000000000});
    // Another process loads the line of the save under way.
    auto two = open_client(csv, t / "q");
    ASSERT_TRUE(two);
    // The save fails just before the other writer looks at the line again.
    static std::function<void()> just_before;
    bool gave_up = false;
    just_before = [&] {
      if (gave_up) return;
      gave_up = true;
      EXPECT_EQ(failing->discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up")).message,
                "the writer gives up");
      failing.reset();
    };
    detail::file_ops().read_at = [](int fd, void* data, std::size_t size, off_t at) {
      just_before();
      return ::pread(fd, data, size, at);
    };
    FileDataID id{0};
    if (c.as_id) {
      auto registered = two->listfile().register_path_as("x.bin", FileDataID{c.id});
      ASSERT_TRUE(registered) << registered.error().message;
      id = FileDataID{c.id};
    } else {
      auto added = two->add_file("x.bin", bytes_of("saved"));
      ASSERT_TRUE(added) << added.error().message;
      id = *added;
      EXPECT_EQ(read_text(t / "q/x.bin"), "saved");
    }
    EXPECT_TRUE(gave_up);
    EXPECT_EQ(id, FileDataID{c.id});
    EXPECT_EQ(read_text(csv), before + std::string(17, '\n') + std::to_string(c.id) + ";x.bin\n");
    EXPECT_EQ(lines_of(csv).at("x.bin"), c.id);
    EXPECT_EQ(two->listfile().path_to_fdid("x.bin"), FileDataID{c.id});
    EXPECT_FALSE(fsys::exists(t / "p/x.bin"));
    just_before = nullptr;
  }
}

// Without locks another writer may take up a failing save's line between
// that save's look for lines taken up and its look at them as it wrote them:
// the error still says why they stay.
TEST(ListfileWriters, WithoutLocksALineTakenUpWhileItsSaveFailsIsSaidToBe) {
  TempTree t;
  const fsys::path csv = t / "l.csv";
  write_file(csv, "1;old.bin\n");
  FaultScope scope;
  scope.faults.rule = no_locks;
  auto one = open_client(csv, t / "p");
  ASSERT_TRUE(one);
  FileBatch<Client> failing(*one);
  ASSERT_EQ(failing.add_file("x.bin", bytes_of("not saved")), FileDataID{1000000000});
  auto two = open_client(csv, t / "q");
  ASSERT_TRUE(two);
  // The failing save's second read of the CSV: its lines as it wrote them.
  static std::function<void()> before_read;
  int reads = 0;
  before_read = [&] {
    if (++reads != 2) return;
    EXPECT_EQ(two->add_file("x.bin", bytes_of("saved")), FileDataID{1000000000});
  };
  detail::file_ops().read_at = [](int fd, void* data, std::size_t size, off_t at) {
    before_read();
    return ::pread(fd, data, size, at);
  };
  EXPECT_EQ(failing.discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up")).message,
            "the writer gives up; the listfile '" + csv.string() +
                "' still names the files that were not saved: another writer took up their FileDataIDs meanwhile, "
                "and their lines keep them");
  before_read = nullptr;
  EXPECT_GE(reads, 2);
  EXPECT_EQ(lines_of(csv), (std::map<std::string, u32>{{"old.bin", 1}, {"x.bin", 1000000000}}));
  EXPECT_EQ(read_text(t / "q/x.bin"), "saved");
}

// A listfile CSV that names a pipe, a device or anything else but a regular
// file (after following links) is refused by the load, a registration and a
// save alike, without being read: a pipe with a writer would hang them, one
// without would load as an empty listfile.
TEST(ListfileWriters, ACsvThatIsNotARegularFileIsRefusedUnread) {
  TempTree t;
  const fsys::path fifo = t / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Another program holds the pipe open for writing.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  fsys::create_symlink(fifo, t / "link.csv");
  for (const fsys::path& path : {fifo, t / "link.csv", fsys::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    auto loaded = CsvListfile::load(path, {});
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, ErrorCode::ListfileIoError);
    EXPECT_EQ(loaded.error().native_error, 0u);
    EXPECT_EQ(loaded.error().message, "cannot open listfile '" + path.string() + "': not a regular file");
  }
  // A listfile whose CSV has been replaced by a pipe since it was loaded.
  const fsys::path csv = t / "l.csv";
  write_file(csv, "1;a.bin\n");
  auto lf = CsvListfile::load(csv, {});
  ASSERT_TRUE(lf);
  fsys::remove(csv);
  ASSERT_EQ(::mkfifo(csv.c_str(), 0600), 0);
  const int held = ::open(csv.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  auto registered = lf->register_path("b.bin");
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().message, "cannot append to listfile '" + csv.string() + "': not a regular file");
  auto saved = lf->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "cannot write listfile '" + csv.string() + "': not a regular file");
  struct stat st {};
  ASSERT_EQ(::stat(csv.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe stays where it was";
  ::close(held);
  ::close(writer);
}

}  // namespace
}  // namespace ostrel::fs
