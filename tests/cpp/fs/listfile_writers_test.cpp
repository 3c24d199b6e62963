// Several writers of one listfile CSV: threads of one process on one
// listfile or on several of one CSV, other processes, file systems without
// advisory locks. The lock is held for one line at a time, so no writer waits
// for another's save; the CSV only grows, and no writer writes over a line or
// joins its own to one that has not ended; a CSV that is not a regular file
// is refused before it is read.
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
  // Each path has its one id in the CSV.
  auto after = CsvListfile::load(csv, {});
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->size(), paths + 1u);
  for (int i = 0; i < paths; ++i) EXPECT_EQ(after->path_to_fdid(format("same/{}.bin", i)), *ids[0][i]) << i;
}

// A save that fails leaves its lines in the CSV and its entries in the
// listfile: the CSV grew by exactly its lines, whatever other writers did
// meanwhile, its paths keep their ids for the next save of them, and the
// counter never goes back. With advisory locks or without.
TEST(ListfileWriters, AFailedSaveKeepsItsLinesAndTheirIds) {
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
    write_file(csv, c.locks ? before : before + "\n");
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
    EXPECT_EQ(saved.error().message, "the writer gives up");
    EXPECT_EQ(read_text(csv), "1;old.bin\n1000000000;n1.bin\n1000000001;n2.bin\n" +
                                  std::string(c.other ? "1000000002;other.bin\n" : ""));
    EXPECT_FALSE(fsys::exists(t / "p/n1.bin"));
    // The listfile agrees with the CSV, and the next save of the paths
    // stores their ids; a new path gets a new one.
    EXPECT_EQ(one->listfile().path_to_fdid("n2.bin"), FileDataID{1000000001});
    EXPECT_EQ(one->add_file("n1.bin", bytes_of("saved")), FileDataID{1000000000});
    EXPECT_EQ(one->add_file("later.bin", bytes_of("l")), FileDataID{c.other ? 1000000003u : 1000000002u});
    EXPECT_EQ(two->add_file("n2.bin", bytes_of("saved")), FileDataID{1000000001});
    EXPECT_EQ(lines_of(csv).size(), c.other ? 5u : 4u);
  }
}

// A listfile that read a failed save's lines keeps their ids, and so does
// the failed writer: its next save gives a new path the next id, never one
// that the other listfile knows for another path.
TEST(ListfileWriters, AListfileThatReadAFailedSavesLinesKeepsTheirIds) {
  TempTree t;
  const fsys::path csv = t / "l.csv";
  write_file(csv, "1;old.bin\n");
  auto a = open_client(csv, t / "p");
  ASSERT_TRUE(a);
  std::unique_ptr<Client> b;
  auto saved = save_as_one(*a, [&](auto& batch) -> Expected<void> {
    if (auto id = batch.add_file("models/a.m2", bytes_of("a")); !id) return std::unexpected(id.error());
    for (int i = 0; i < 12; ++i)
      if (auto id = batch.add_file(format("models/t{}.blp", i), bytes_of("t")); !id)
        return std::unexpected(id.error());
    b = open_client(csv, t / "q");
    return fail(ErrorCode::InvalidEntityState, "the writer gives up");
  });
  ASSERT_FALSE(saved);
  ASSERT_TRUE(b);
  auto again = save_as_one(*a, [&](auto& batch) -> Expected<void> {
    if (auto id = batch.add_file("models/b.m2", bytes_of("b")); !id || *id != FileDataID{1000000013})
      return fail(ErrorCode::InvalidEntityState, "models/b.m2 got another id");
    if (auto id = batch.add_file("models/a.m2", bytes_of("a")); !id || *id != FileDataID{1000000000})
      return fail(ErrorCode::InvalidEntityState, "models/a.m2 got another id");
    return {};
  });
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(b->listfile().path_to_fdid("models/a.m2"), FileDataID{1000000000});
  EXPECT_EQ(b->add_file("models/b.m2", bytes_of("b")), FileDataID{1000000013});
  const auto lines = lines_of(csv);
  EXPECT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines.at("models/a.m2"), 1000000000u);
  EXPECT_EQ(lines.at("models/b.m2"), 1000000013u);
}

// A listfile without a CSV keeps the ids of a failed save in memory alike,
// also where another call took them up meanwhile.
TEST(ListfileWriters, AFailedSaveOfAListfileInMemoryKeepsItsIds) {
  TempTree t;
  auto pd = ProjectDirectory::open(t / "p");
  ASSERT_TRUE(pd);
  Client client(NoFiles{}, CsvListfile{}, std::move(*pd));
  {
    FileBatch<Client> failing(client);
    ASSERT_EQ(failing.add_file("x.bin", bytes_of("not saved")), FileDataID{1000000000});
    ASSERT_EQ(failing.add_file("w.bin", bytes_of("not saved")), FileDataID{1000000001});
    EXPECT_EQ(client.add_file("x.bin", bytes_of("saved")), FileDataID{1000000000});
    EXPECT_EQ(failing.discard(make_error(ErrorCode::InvalidEntityState, "the writer gives up")).message,
              "the writer gives up");
  }
  EXPECT_EQ(read_text(t / "p/x.bin"), "saved");
  EXPECT_FALSE(fsys::exists(t / "p/w.bin"));
  EXPECT_EQ(client.listfile().path_to_fdid("w.bin"), FileDataID{1000000001});
  EXPECT_EQ(client.add_file("y.bin", bytes_of("y")), FileDataID{1000000002});
}

// The lines of a CSV are only ever appended to: its user's own lines, in
// whatever spelling, stay byte for byte as they are when a save stores their
// paths' files. A CSV that another program renames over it while a save is
// under way is never written into by that save, which fails where the new
// CSV does not give its files' paths the ids they would store.
TEST(ListfileWriters, NoWriterWritesOverALine) {
  struct Case {
    const char* what;
    bool locks;
    bool replaced;  // another program renames a new CSV over it during the save
  };
  const Case cases[] = {
      {"the user's own spellings", true, false},
      {"the user's own spellings, no locks", false, false},
      {"a CSV renamed over it meanwhile", true, true},
      {"a CSV renamed over it meanwhile, no locks", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    const std::string users = "1000000005;world\\maps\\x.wdt\n1000000006;README\n";
    write_file(csv, users);
    FaultScope scope;
    if (!c.locks) scope.faults.rule = no_locks;
    auto one = open_client(csv, t / "p");
    ASSERT_TRUE(one);
    const std::string other = "7;Other\\Program.BIN\n8;its/own.bin\n1000000009;LINES\n";
    auto saved = save_as_one(*one, [&](auto& batch) -> Expected<void> {
      for (const char* name : {"World/Maps/X.wdt", "readme", "new.bin"})
        if (auto id = batch.add_file(name, bytes_of(name)); !id) return std::unexpected(id.error());
      if (c.replaced) {
        write_file(t / "other.csv", other);
        fsys::rename(t / "other.csv", csv);
      }
      return {};
    });
    lines_of(csv);
    if (c.replaced) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message,
                "the listfile '" + csv.string() +
                    "' no longer gives 'world\\maps\\x.wdt' the FileDataID 1000000005 that the files would store: "
                    "another program replaced it, or another writer gave the path another id; nothing was saved");
      EXPECT_EQ(read_text(csv), other);
      EXPECT_FALSE(fsys::exists(t / "p/new.bin"));
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(one->listfile().path_to_fdid("world/maps/x.wdt"), FileDataID{1000000005});
    EXPECT_EQ(one->listfile().path_to_fdid("README"), FileDataID{1000000006});
    EXPECT_EQ(read_text(csv), users + "1000000007;new.bin\n");
    EXPECT_EQ(read_text(t / "p/new.bin"), "new.bin");
  }
}

// A listfile that rewrote its CSV reads on from the end of what it wrote
// only where the file its path names then is that file: another writer's
// save, or another program, may have put its own in place just after it,
// which is then read from its start.
TEST(ListfileWriters, ARewriteThatFindsAnotherFileInItsPlaceReadsThatFileWhole) {
  struct Case {
    const char* what;
    const char* theirs;  // what is renamed over the CSV just after the rewrite's own rename
  };
  const Case cases[] = {
      {"a longer file with a line in between", "1;a.bin\n50;c.bin\n1000000031;w.wmo\n"},
      {"a file whose line would be cut", "1;a.bin\n5000;c.bin\n1000000031;w.wmo\n"},
      {"the same bytes", "1;a.bin\n1000000031;w.wmo\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, "1;a.bin\n1000000031;w.wmo\n");
    auto lf = CsvListfile::load(csv, {});
    ASSERT_TRUE(lf);
    FaultScope scope;
    bool replaced = false;
    scope.faults.rule = [&](const Call& call) {
      // Once the rewrite's new file is in place, before it looks at it.
      if (call.op == Op::sync_directory && !replaced) {
        replaced = true;
        write_file(t / "theirs.csv", c.theirs);
        fsys::rename(t / "theirs.csv", csv);
      }
      return 0;
    };
    ASSERT_TRUE(lf->save());
    ASSERT_TRUE(replaced);
    auto id = lf->register_path("d.bin");
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(lf->path_to_fdid("w.wmo"), FileDataID{1000000031});
    EXPECT_EQ(lf->path_to_fdid("c.bin").has_value(), std::string_view(c.theirs).find("c.bin") != std::string::npos);
    EXPECT_EQ(*id, FileDataID{1000000032});
    EXPECT_EQ(lines_of(csv).at("d.bin"), 1000000032u);
  }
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
// got): a writer goes on only once the last line has its line break, and a
// line read half does not stay known by its half. A line that never ends
// stops the writer with an error rather than be joined to its line.
TEST(ListfileWriters, WithoutLocksNoWriterWritesAfterALineThatHasNotEnded) {
  struct Case {
    const char* what;
    const char* loaded;  // the CSV as it is loaded
    const char* early;   // another writer's bytes that land before the first registration looks at the file
    const char* late;    // and those that land later
    bool while_waiting;  // the late bytes come while the writer waits, else just before its line
  };
  const Case cases[] = {
      {"a line lands before this writer's", "1;old.bin\n", "", "77;other/path.bin\n", false},
      {"a line is read half written", "1;old.bin\n", "77;other/pa", "th.bin\n", true},
      {"the load reads a line half written", "1;old.bin\n77;other/pa", "", "th.bin\n", true},
      {"a half line never ends", "1;old.bin\n", "77;other/pa", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, c.loaded);
    auto lf = CsvListfile::load(csv, {});
    ASSERT_TRUE(lf);
    ShortLockWait wait;
    FaultScope scope;
    auto other_writes = [&](std::string_view text) {
      if (text.empty()) return;
      const int fd = ::open(csv.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    };
    std::thread later;
    bool early = false;
    bool late = false;
    scope.faults.rule = [&](const Call& call) {
      if (call.op == Op::lock && !early) {
        early = true;
        other_writes(c.early);
        if (c.while_waiting)
          later = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            other_writes(c.late);
          });
      }
      if (call.op == Op::lock) return ENOLCK;
      if (call.op == Op::write && !late && !c.while_waiting) {
        late = true;
        other_writes(c.late);
      }
      return 0;
    };
    auto first = lf->register_path("a.bin");
    if (later.joinable()) later.join();
    if (std::string_view(c.late).empty()) {
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error().code, ErrorCode::ListfileIoError);
      EXPECT_EQ(first.error().message,
                "cannot append to listfile '" + csv.string() +
                    "': its last line has had no line break for over 200 ms; without advisory locks it may be "
                    "another writer's, still being written, and nothing is added after it");
      EXPECT_EQ(read_text(csv), std::string(c.loaded) + c.early);
      continue;
    }
    EXPECT_EQ(first, FileDataID{1000000000});
    auto next = lf->register_path("b.bin");
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(*next, FileDataID{1000000001});
    EXPECT_EQ(lf->path_to_fdid("other/path.bin"), FileDataID{77});
    EXPECT_FALSE(lf->contains("other/pa"));
    EXPECT_EQ(lf->path_to_fdid("a.bin"), FileDataID{1000000000});
    ASSERT_TRUE(lf->register_path_as("c.bin", FileDataID{5}));
    EXPECT_EQ(lines_of(csv), (std::map<std::string, u32>{
                                 {"old.bin", 1}, {"other/path.bin", 77}, {"a.bin", 1000000000}, {"b.bin", 1000000001},
                                 {"c.bin", 5}}));
  }
}

// Without advisory locks one writer's line can come back short, its rest
// still to be written, while another writer adds a file: the other waits for
// the line to end and goes after it, or, where it does not end in time,
// fails; it never puts a line break and a line of its own inside the first
// one. Neither reports success for a line that is not whole in the CSV.
TEST(ListfileWriters, WithoutLocksATornAppendIsNeverJoined) {
  struct Case {
    const char* what;
    bool rest_in_time;  // the first writer writes the rest while the other still waits
  };
  const Case cases[] = {{"the rest comes in time", true}, {"the rest comes too late", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    const fsys::path csv = t / "l.csv";
    write_file(csv, "1;from/storage.bin\n");
    auto a = open_client(csv, t / "p");
    auto b = open_client(csv, t / "q");
    ASSERT_TRUE(a && b);
    ShortLockWait wait;
    // The table is swapped by hand: two threads use it at once.
    const detail::FileOps real = detail::file_ops();
    detail::file_ops().lock = [](int, int) {
      errno = ENOLCK;
      return -1;
    };
    // a's first write lands 11 bytes; b adds its file in the gap.
    static std::function<ssize_t(int, const void*, std::size_t)> hook;
    static std::thread::id writer;
    writer = std::this_thread::get_id();
    std::optional<Expected<FileDataID>> theirs;
    std::thread other;
    int writes = 0;
    hook = [&](int fd, const void* data, std::size_t size) -> ssize_t {
      if (std::this_thread::get_id() != writer || ++writes != 1) return ::write(fd, data, size);
      const ssize_t n = ::write(fd, data, 11);
      other = std::thread([&] { theirs = b->add_file("b/second.bin", bytes_of("b")); });
      if (c.rest_in_time)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      else
        other.join();
      return n;
    };
    detail::file_ops().write = [](int fd, const void* data, std::size_t size) { return hook(fd, data, size); };
    auto mine = a->add_file("a\\first.bin", bytes_of("a"));
    if (other.joinable()) other.join();
    detail::file_ops() = real;
    hook = nullptr;
    ASSERT_TRUE(mine) << mine.error().message;
    EXPECT_EQ(*mine, FileDataID{1000000000});
    ASSERT_TRUE(theirs);
    if (c.rest_in_time) {
      ASSERT_TRUE(*theirs) << theirs->error().message;
      EXPECT_EQ(**theirs, FileDataID{1000000001});
      EXPECT_EQ(read_text(csv), "1;from/storage.bin\n1000000000;a/first.bin\n1000000001;b/second.bin\n");
      EXPECT_EQ(read_text(t / "q/b/second.bin"), "b");
    } else {
      ASSERT_FALSE(*theirs);
      EXPECT_EQ(theirs->error().code, ErrorCode::ListfileIoError);
      EXPECT_EQ(read_text(csv), "1;from/storage.bin\n1000000000;a/first.bin\n");
      EXPECT_FALSE(fsys::exists(t / "q/b/second.bin"));
    }
    lines_of(csv);
  }
}

// Without advisory locks nothing keeps other writers from appending to the
// file that a rewrite of the CSV (the listfile's save) reads and replaces:
// their lines would be lost with it. The rewrite is refused, and the CSV
// stays as it is.
TEST(ListfileWriters, WithoutLocksARewriteIsRefused) {
  TempTree t;
  const fsys::path csv = t / "l.csv";
  write_file(csv, "1;old.bin\n");
  auto lf = CsvListfile::load(csv, {});
  ASSERT_TRUE(lf);
  ASSERT_EQ(lf->register_path("a.bin"), FileDataID{1000000000});
  FaultScope scope;
  scope.faults.rule = no_locks;
  auto saved = lf->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, ErrorCode::ListfileIoError);
  EXPECT_EQ(saved.error().message, "cannot write listfile '" + csv.string() +
                                       "': its file system has no advisory locks, and a rewrite could lose the lines "
                                       "other writers append meanwhile");
  EXPECT_EQ(read_text(csv), "1;old.bin\n1000000000;a.bin\n");
  EXPECT_EQ(lf->register_path("b.bin"), FileDataID{1000000001});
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
