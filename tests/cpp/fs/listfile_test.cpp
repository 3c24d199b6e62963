/*
 * Exercises CsvListfile, a two-way map between FileDataIDs and paths kept in a CSV of "id;path"
 * lines. A typical test writes a CSV into a temporary tree, loads it, registers paths or saves,
 * and then checks the maps, the error fields and the exact text on disk. The expectations fix how
 * a registration proceeds: take the lock, read what other writers added, choose an id, append and
 * flush the line, and only then change the maps. I/O failures are injected through the shared
 * table behind detail::file_ops(), so each test that changes it must put the old calls back before
 * later code runs.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/format.h"
#include "fs/file_io.h"
#include "fs/listfile.h"
#include "fs_fixtures.h"

namespace ostrel::fs {
namespace {

using testing::read_text;
using testing::TempTree;
using testing::write_file;
namespace fsys = std::filesystem;

// With these options custom ids start at 1000000000, the number the expectations below build on.
constexpr CsvListfileOptions defaults{};

// Lookups ignore case and slash direction because both the stored path and the queried one are
// normalized to lower case with backslashes. The CR of a CRLF ending must not end up in the path,
// or neither lookup by path would match.
TEST(CsvListfile, LoadsCrLfLinesUnderNormalizedPaths) {
  TempTree t;
  write_file(t / "l.csv", "1;World/Maps/Azeroth/Azeroth.wdt\r\n2;world\\maps\\azeroth\\azeroth.wdl\r\n");
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf) << lf.error().message;
  EXPECT_EQ(lf->size(), 2u);
  EXPECT_EQ(lf->fdid_to_path(FileDataID{1}), "world\\maps\\azeroth\\azeroth.wdt");
  EXPECT_EQ(lf->fdid_to_path(FileDataID{2}), "world\\maps\\azeroth\\azeroth.wdl");
  EXPECT_EQ(lf->path_to_fdid("WORLD/MAPS/AZEROTH/AZEROTH.WDT"), FileDataID{1});
  EXPECT_TRUE(lf->contains("world/maps/azeroth/azeroth.wdl"));
  EXPECT_FALSE(lf->contains("world/maps/azeroth/azeroth.adt"));
}

TEST(CsvListfile, LineRules) {
  // An empty `code` means the text must load and yield exactly one entry; `message` is then not
  // looked at.
  struct Case {
    const char* text;
    std::optional<ErrorCode> code;
    const char* message;
  };
  const Case cases[] = {
      {"fileDataId;filepath\n1;a.blp\n", ErrorCode::ListfileParseError, "listfile line 1: bad fileDataId 'fileDataId'"},
      {"1;a.blp\n\nnosemicolon\n", ErrorCode::ListfileParseError, "listfile line 3: expected 'fileDataId;filepath'"},
      {";a.blp\n", ErrorCode::ListfileParseError, "listfile line 1: expected 'fileDataId;filepath'"},
      {"12;\n", ErrorCode::ListfileParseError, "listfile line 1: expected 'fileDataId;filepath'"},
      {"12;\r\n", ErrorCode::ListfileParseError, "listfile line 1: expected 'fileDataId;filepath'"},
      {"12x;a.blp\n", ErrorCode::ListfileParseError, "listfile line 1: bad fileDataId '12x'"},
      {"+12;a.blp\n", ErrorCode::ListfileParseError, "listfile line 1: bad fileDataId '+12'"},
      {"4294967296;a.blp\n", ErrorCode::ListfileParseError, "listfile line 1: bad fileDataId '4294967296'"},
      // Paths that would not load back as they save.
      {"1;/\n", ErrorCode::ListfileParseError, "listfile line 1: expected 'fileDataId;filepath'"},
      {"1;a.blp\n2;\\//\\\r\n", ErrorCode::ListfileParseError, "listfile line 2: expected 'fileDataId;filepath'"},
      {"1;abc\r\r\n", ErrorCode::ListfileParseError,
       "listfile line 1: path 'abc\\x0d' contains a NUL, CR or LF character"},
      {"1;a\rb.blp\n", ErrorCode::ListfileParseError,
       "listfile line 1: path 'a\\x0db.blp' contains a NUL, CR or LF character"},
      {"4294967295;a.blp\n", std::nullopt, ""},
      {"007;a.blp", std::nullopt, ""},
      {"\r\n\n1;a.blp\r\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    TempTree t;
    write_file(t / "l.csv", c.text);
    auto lf = CsvListfile::load(t / "l.csv", defaults);
    SCOPED_TRACE(c.text);
    if (c.code) {
      ASSERT_FALSE(lf);
      EXPECT_EQ(lf.error().code, *c.code);
      EXPECT_EQ(lf.error().message, c.message);
    } else {
      ASSERT_TRUE(lf) << lf.error().message;
      EXPECT_EQ(lf->size(), 1u);
    }
  }
}

// Only the first semicolon splits a line, so id 7 gets the path "a;b.blp". For id 10 the later
// line decides what fdid_to_path returns, while the earlier path still resolves to the id.
TEST(CsvListfile, LaterSemicolonsBelongToThePathAndLaterLinesWin) {
  TempTree t;
  write_file(t / "l.csv", "7;a;b.blp\n10;a.blp\n10;b.blp\n");
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf);
  EXPECT_EQ(lf->fdid_to_path(FileDataID{7}), "a;b.blp");
  EXPECT_EQ(lf->fdid_to_path(FileDataID{10}), "b.blp");
  EXPECT_EQ(lf->path_to_fdid("a.blp"), FileDataID{10});
  EXPECT_EQ(lf->path_to_fdid("b.blp"), FileDataID{10});
  // The size counts paths, not ids: "a;b.blp", "a.blp" and "b.blp" make three although there are
  // only two ids.
  EXPECT_EQ(lf->size(), 3u);
}

TEST(CsvListfile, UnopenableFileIsAnIoError) {
  TempTree t;
  std::filesystem::create_directory(t / "dir.csv");
  // A directory has to be refused at load as well, with EISDIR, instead of being taken for an
  // empty listfile.
  const std::pair<const char*, int> cases[] = {{"absent.csv", ENOENT}, {"dir.csv", EISDIR}};
  for (const auto& [name, error] : cases) {
    auto lf = CsvListfile::load(t / name, defaults);
    ASSERT_FALSE(lf) << name;
    EXPECT_EQ(lf.error().code, ErrorCode::ListfileIoError);
    EXPECT_EQ(lf.error().message, "cannot open listfile '" + (t / name).string() + "': " + std::strerror(error));
    // The errno value is kept as a number besides its text in the message, so callers can tell
    // causes apart without parsing.
    EXPECT_EQ(lf.error().native_error, static_cast<u32>(error));
  }
}

TEST(CsvListfile, NextCustomIdFollowsTheCustomRange) {
  struct Case {
    const char* text;
    u32 start;
    u32 first_registered;
  };
  // The next id is one past the highest loaded id inside the custom range: 1000000007 gives
  // 1000000008. Ids below the start do not count, so 1500000000 has no effect when the range
  // starts at 2000000000. Nor does 4294967295, whose successor would wrap to 0.
  const Case cases[] = {
      {"5;a.blp\n1000000007;b.blp\n", 1000000000, 1000000008},
      {"5;a.blp\n6;b.blp\n", 1000000000, 1000000000},
      {"5;a.blp\n4294967295;top.blp\n", 1000000000, 1000000000},
      {"1500000000;a.blp\n", 2000000000, 2000000000},
  };
  for (const auto& c : cases) {
    TempTree t;
    write_file(t / "l.csv", c.text);
    auto lf = CsvListfile::load(t / "l.csv", CsvListfileOptions{c.start});
    ASSERT_TRUE(lf);
    auto id = lf->register_path("new/file.blp");
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(id->value, c.first_registered) << c.text;
  }
}

TEST(CsvListfile, RegisterAppendsOneLowerCaseLine) {
  struct Case {
    const char* before;
    const char* after;
  };
  // A last line without a line break gets one before the new line is added, otherwise the two
  // would merge into "1;a.blp1000000000;...". An empty file gets no leading break.
  const Case cases[] = {
      {"1;a.blp", "1;a.blp\n1000000000;interface/icons/new.blp\n"},
      {"1;a.blp\n", "1;a.blp\n1000000000;interface/icons/new.blp\n"},
      {"", "1000000000;interface/icons/new.blp\n"},
  };
  for (const auto& c : cases) {
    TempTree t;
    write_file(t / "l.csv", c.before);
    auto lf = CsvListfile::load(t / "l.csv", defaults);
    ASSERT_TRUE(lf);
    auto id = lf->register_path("Interface\\Icons\\New.BLP");
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, FileDataID{1000000000});
    // On disk the path is lower case with forward slashes, whereas lookups and error messages use
    // the backslash form.
    EXPECT_EQ(read_text(t / "l.csv"), c.after);
    EXPECT_EQ(lf->path_to_fdid("interface/icons/new.blp"), FileDataID{1000000000});

    // The second spelling normalizes to the same path, so it is a duplicate within this object and
    // yields an error rather than the existing id.
    auto again = lf->register_path("interface/icons/new.blp");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::DuplicatePath);
    EXPECT_EQ(again.error().message, "path 'interface\\icons\\new.blp' already has a FileDataID");
  }
}

// Refused are paths that would break the line format (empty, NUL, CR, LF) and paths that could
// lead outside a root directory (absolute, with a drive letter, or with a ".." component).
TEST(CsvListfile, RegisterRefusesPathsThatCannotBeListfileLines) {
  struct Case {
    std::string path;
    // A null message means only the error code is checked.
    const char* message;
  };
  const Case cases[] = {
      {"", "cannot register an empty path"},
      {"//\\", "cannot register an empty path"},
      {std::string("a\0b.blp", 7), nullptr},
      {"a\nb.blp", nullptr},
      {"a\rb.blp", nullptr},
      {"/etc/passwd", nullptr},
      {"\\abs.blp", nullptr},
      {"C:\\x.blp", nullptr},
      {"a/../b.blp", nullptr},
      {"..", nullptr},
  };
  // One object serves all cases, so the size check after the loop proves that no refused path left
  // an entry behind.
  CsvListfile lf;
  for (const auto& c : cases) {
    auto id = lf.register_path(c.path);
    ASSERT_FALSE(id) << c.path;
    EXPECT_EQ(id.error().code, ErrorCode::InvalidPath) << c.path;
    if (c.message) {
      EXPECT_EQ(id.error().message, c.message);
    }
  }
  EXPECT_EQ(lf.size(), 0u);
  // A dotted name is not a parent reference.
  EXPECT_TRUE(lf.register_path("a/..b/c..blp"));
}

// A default-constructed listfile has no CSV behind it: registering works purely in memory, and
// save() reports an error instead of silently doing nothing.
TEST(CsvListfile, InMemoryHandsOutIdsWithoutAFile) {
  CsvListfile lf;
  EXPECT_EQ(lf.register_path("a.blp"), FileDataID{1000000000});
  EXPECT_EQ(lf.register_path("b.blp"), FileDataID{1000000001});
  EXPECT_TRUE(lf.file_path().empty());
  auto saved = lf.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, ErrorCode::ListfileIoError);
  EXPECT_EQ(saved.error().message, "this listfile is in-memory only; nothing to save to");

  CsvListfile custom(CsvListfileOptions{2000000000});
  EXPECT_EQ(custom.register_path("a.blp"), FileDataID{2000000000});
}

TEST(CsvListfile, AllocationSkipsZeroAndTakenIds) {
  // Id 0 is not a valid FileDataID, so a range starting at 0 hands out 1 first.
  CsvListfile from_zero(CsvListfileOptions{0});
  EXPECT_EQ(from_zero.register_path("a.blp"), FileDataID{1});

  CsvListfile lf(CsvListfileOptions{10});
  // The predicate lets a caller veto ids that are in use elsewhere. Starting at 10, the search
  // passes 10 and 11 and returns 12; the next search begins at 13, which is vetoed, and returns
  // 14.
  auto taken = [](FileDataID id) { return id.value == 10 || id.value == 11 || id.value == 13; };
  EXPECT_EQ(lf.register_path("a.blp", taken), FileDataID{12});
  EXPECT_EQ(lf.register_path("b.blp", taken), FileDataID{14});

  // Every id from the start up taken: the range is exhausted.
  CsvListfile near_end(CsvListfileOptions{4294967293u});
  // Only 4294967293 and 4294967294 are left to try, and both are vetoed. The search has to stop
  // there with an error rather than wrap round to low ids.
  auto id = near_end.register_path("c.blp", [](FileDataID) { return true; });
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().code, ErrorCode::FdidSpaceExhausted);
  EXPECT_EQ(id.error().message, "custom FileDataID space exhausted at 4294967294");
}

TEST(CsvListfile, RegisterPathAsGivesAPathAKnownId) {
  TempTree t;
  write_file(t / "l.csv", "5;named.blp\n");
  auto lf = CsvListfile::load(t / "l.csv", CsvListfileOptions{100});
  ASSERT_TRUE(lf);
  // The cases run in order on one listfile whose custom range starts at 100, so later rows depend
  // on earlier ones. Id 7 lies below the range and is accepted without affecting allocation. A
  // known path with a different id and a known id with a different path are both duplicates.
  struct Case {
    const char* path;
    u32 id;
    std::optional<ErrorCode> code;
  } cases[] = {
      {"Client/Unnamed.blp", 7, std::nullopt},
      {"client/unnamed.blp", 7, std::nullopt},  // the same pair again: nothing to do
      {"named.blp", 8, ErrorCode::DuplicatePath},
      {"other.blp", 5, ErrorCode::DuplicatePath},
      {"zero.blp", 0, ErrorCode::InvalidPath},
      {"in/range.blp", 150, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = lf->register_path_as(c.path, FileDataID{c.id});
    if (c.code) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, *c.code);
    } else {
      EXPECT_TRUE(r) << r.error().message;
    }
  }
  EXPECT_EQ(lf->path_to_fdid("client/unnamed.blp"), FileDataID{7});
  // The repeated pair for id 7 added no second line, and the refused rows wrote nothing.
  EXPECT_EQ(read_text(t / "l.csv"), "5;named.blp\n7;client/unnamed.blp\n150;in/range.blp\n");
  // An id inside the custom range moves the next allocation past it.
  EXPECT_EQ(lf->register_path("next.blp"), FileDataID{151});
}

TEST(CsvListfile, ExhaustedRangeReportsItsEnd) {
  TempTree t;
  write_file(t / "l.csv", "4294967294;last.blp\n");
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf);
  // 4294967294 is the highest id that can be handed out. A next id of 4294967295 therefore marks a
  // used-up range, and registering fails without a search.
  EXPECT_EQ(lf->next_custom_fdid(), 4294967295u);
  auto id = lf->register_path("one/more.blp");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().code, ErrorCode::FdidSpaceExhausted);
  EXPECT_EQ(id.error().message, "custom FileDataID space exhausted at 4294967294");
}

TEST(CsvListfile, FailedAppendUsesUpTheIdAndChangesNoMap) {
  TempTree t;
  write_file(t / "l.csv", "1;a.blp\n");
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf);
  // A directory in the CSV's place cannot be appended to.
  std::filesystem::rename(t / "l.csv", t / "kept.csv");
  // Opening a directory for writing fails with EISDIR, so the append fails before any byte is
  // written.
  std::filesystem::create_directory(t / "l.csv");
  auto failed = lf->register_path("b.blp");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ErrorCode::ListfileIoError);
  EXPECT_EQ(failed.error().message,
            "cannot append to listfile '" + (t / "l.csv").string() + "': " + std::strerror(EISDIR));
  EXPECT_EQ(failed.error().native_error, static_cast<u32>(EISDIR));
  EXPECT_FALSE(lf->contains("b.blp"));
  // The directory has to go first, since a regular file cannot be renamed over a directory.
  std::filesystem::remove(t / "l.csv");
  std::filesystem::rename(t / "kept.csv", t / "l.csv");
  // The failed attempt had already claimed 1000000000, and a claimed id is not given out again, so
  // the retry receives 1000000001. Its line is the only one added.
  EXPECT_EQ(lf->register_path("b.blp"), FileDataID{1000000001});
  EXPECT_EQ(read_text(t / "l.csv"), "1;a.blp\n1000000001;b.blp\n");
}

// Writes of an append stop after `write_budget` bytes with `write_errno`; a
// cut-back fails with `truncate_errno` when it is not 0, and the append's
// flush with `sync_errno`.
std::size_t write_budget = 0;
int write_errno = 0;
int truncate_errno = 0;
int sync_errno = 0;
// Counts flush calls, including those made to fail, since the last AppendCallsSwap was
// constructed.
int syncs = 0;

// Stands in for write(): it first makes a short write of whatever the budget allows and fails on
// the call after that. The appending code thus sees a partial write as a success and meets the
// error only when it tries to write the rest.
ssize_t budgeted_write(int fd, const void* data, std::size_t size) {
  if (write_budget == 0) {
    errno = write_errno;
    return -1;
  }
  const std::size_t step = std::min(size, write_budget);
  write_budget -= step;
  return ::write(fd, data, step);
}

int failing_ftruncate(int fd, off_t length) {
  if (truncate_errno == 0) return ::ftruncate(fd, length);
  errno = truncate_errno;
  return -1;
}

int counted_sync(int fd) {
  ++syncs;
  if (sync_errno == 0) return ::fdatasync(fd);
  errno = sync_errno;
  return -1;
}

// Puts the three replacement calls into the shared table for one scope. Construction resets only
// the flush error and the counter; `write_budget`, `write_errno` and `truncate_errno` keep their
// last values, so a test sets the ones it relies on after constructing the object.
class AppendCallsSwap {
 public:
  // The whole table is copied before any entry is replaced, so the destructor can restore all of
  // it, also when an assertion leaves the test early.
  AppendCallsSwap() : old_(detail::file_ops()) {
    detail::file_ops().write = budgeted_write;
    detail::file_ops().ftruncate = failing_ftruncate;
    detail::file_ops().sync_file = counted_sync;
    sync_errno = 0;
    syncs = 0;
  }
  ~AppendCallsSwap() { detail::file_ops() = old_; }
  // A copy would restore the table a second time, possibly in the middle of another swap.
  AppendCallsSwap(const AppendCallsSwap&) = delete;
  AppendCallsSwap& operator=(const AppendCallsSwap&) = delete;

 private:
  detail::FileOps old_;
};

// A failed append must leave the CSV byte for byte as it was, or a later load would stumble over
// half a line. If even the cut-back fails, the error has to say that a partial line remains.
TEST(CsvListfile, AFailedAppendIsCutBackToTheOldLength) {
  struct Case {
    const char* name;
    const char* csv;
    bool size_limit;  // a real file size limit instead of the swapped calls
    std::size_t budget;
    int error;
    int truncate_error;
    bool flush_fails = false;  // the whole line is written, its flush fails with `error`
  };
  // The new line "1000000000;b.blp\n" has 17 bytes. A budget of 14 stops after "1000000000;b.b", a
  // budget of 1 covers just the line break added to a CSV that lacks one, and 1000 lets the whole
  // line through so that only the flush can fail. The real limit of 12 leaves room for 4 bytes
  // after the 8 already there.
  const Case cases[] = {
      {"file size limit part way through the line", "1;a.blp\n", true, 0, EFBIG, 0},
      {"disk full part way through the line", "1;a.blp\n", false, 14, ENOSPC, 0},
      {"disk full after the missing line break", "1;a.blp", false, 1, ENOSPC, 0},
      {"nothing written", "1;a.blp\n", false, 0, EIO, 0},
      {"the cut-back fails too", "1;a.blp\n", false, 14, ENOSPC, EIO},
      {"the flush fails", "1;a.blp\n", false, 1000, EIO, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const auto csv = t / "l.csv";
    write_file(csv, c.csv);
    auto lf = CsvListfile::load(csv, defaults);
    ASSERT_TRUE(lf);
    // Declared outside the branches so that the size limit or the swapped calls end before the
    // result is checked and the CSV is used again.
    Expected<FileDataID> failed;
    if (c.size_limit) {
      testing::FileSizeLimit limit(12);
      failed = lf->register_path("b.blp");
    } else {
      AppendCallsSwap swap;
      write_budget = c.budget;
      write_errno = c.error;
      truncate_errno = c.truncate_error;
      if (c.flush_fails) sync_errno = c.error;
      failed = lf->register_path("b.blp");
    }
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode::ListfileIoError);
    EXPECT_EQ(failed.error().native_error, static_cast<u32>(c.error));
    EXPECT_FALSE(lf->contains("b.blp"));
    // Neither direction of the map may know the entry; an id whose line is not on disk could be
    // lost on the next load.
    EXPECT_FALSE(lf->fdid_to_path(FileDataID{1000000000}));
    if (c.truncate_error != 0) {
      EXPECT_EQ(failed.error().message,
                ostrel::format("cannot append to listfile '{}'; cutting it back to its old 8 bytes failed ({}), so "
                               "it ends in a partial line: {}",
                               csv.string(), std::strerror(c.truncate_error), std::strerror(c.error)));
      // The 8 old bytes are followed by the 14 that were written.
      EXPECT_EQ(read_text(csv), "1;a.blp\n1000000000;b.b");
      // The steps below assume a CSV that was restored, which does not hold in this case.
      continue;
    }
    EXPECT_EQ(failed.error().message,
              ostrel::format("cannot append to listfile '{}': {}", csv.string(), std::strerror(c.error)));
    EXPECT_EQ(read_text(csv), c.csv);
    {
      // Flushed before the id is handed out.
      AppendCallsSwap swap;
      // Ample for one line. `truncate_errno` needs no reset because the case that sets it has
      // already left the loop body.
      write_budget = 1000;
      ASSERT_EQ(lf->register_path("b.blp"), FileDataID{1000000001});
      EXPECT_EQ(syncs, 1);
    }
    // The same text results whether or not the CSV ended in a line break at first, and it holds no
    // trace of the failed attempt.
    EXPECT_EQ(read_text(csv), "1;a.blp\n1000000001;b.blp\n");
    auto again = CsvListfile::load(csv, defaults);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->size(), 2u);
    EXPECT_EQ(again->path_to_fdid("b.blp"), FileDataID{1000000001});
  }
}

TEST(CsvListfile, SaveRewritesSortedThroughARename) {
  TempTree t;
  write_file(t / "l.csv", "30;C/Third.BLP\n10;a\\first.blp\r\n20;B/second.blp\n");
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf);
  // The inode number identifies the file itself rather than its name. A temporary file that exists
  // beside the old one must have a different inode, so a changed number after the save shows a
  // replacement by rename.
  struct stat before {};
  ::stat((t / "l.csv").c_str(), &before);
  ASSERT_TRUE(lf->save());
  EXPECT_EQ(read_text(t / "l.csv"), "10;a/first.blp\n20;b/second.blp\n30;c/third.blp\n");
  struct stat after {};
  ::stat((t / "l.csv").c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino) << "the old file must be replaced, not truncated";
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.root())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

  // A CSV reached through a symbolic link is rewritten where the link points;
  // the link stays.
  write_file(t / "shared/real.csv", "2;b.blp\n1;a.blp\n");
  std::filesystem::create_symlink(t / "shared/real.csv", t / "link.csv");
  auto linked = CsvListfile::load(t / "link.csv", defaults);
  ASSERT_TRUE(linked);
  ASSERT_TRUE(linked->save());
  EXPECT_TRUE(std::filesystem::is_symlink(t / "link.csv"));
  EXPECT_EQ(read_text(t / "shared/real.csv"), "1;a.blp\n2;b.blp\n");
}

// An interrupted save must not harm the existing CSV, because the new text goes to a separate file
// that takes over the name only once it is complete.
TEST(CsvListfile, SaveFailureLeavesTheOldFileWhole) {
  TempTree t;
  const std::string old_text = "2;b.blp\n1;a.blp\n";
  write_file(t / "l.csv", old_text);
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf);
  // The long path is needed for the failure: the two short lines come to exactly 16 bytes and
  // would fit under the limit set below.
  ASSERT_TRUE(lf->register_path(std::string(200, 'x') + ".blp"));
  const std::string grown = read_text(t / "l.csv");
  {
    // A file size limit makes the rewrite fail part way, as a full disk would.
    testing::FileSizeLimit limit(16);
    auto saved = lf->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, ErrorCode::ListfileIoError);
    EXPECT_EQ(saved.error().message,
              "I/O error writing listfile '" + (t / "l.csv").string() + "': " + std::strerror(EFBIG));
    EXPECT_EQ(saved.error().native_error, static_cast<u32>(EFBIG));
  }
  EXPECT_EQ(read_text(t / "l.csv"), grown);

  std::filesystem::remove(t / "l.csv");
  // This call removes only an empty directory and throws otherwise, so it also shows that the
  // failed save left no temporary file. With the directory gone, the next save cannot even create
  // its file.
  std::filesystem::remove(t.root());
  auto unopenable = lf->save();
  ASSERT_FALSE(unopenable);
  EXPECT_EQ(unopenable.error().message,
            "cannot write listfile '" + (t / "l.csv").string() + "': " + std::strerror(ENOENT));
  std::filesystem::create_directory(t.root());
}

// The directory flush comes after the rename. A failure there is reported although the new content
// is already in place, because the rename itself might not survive a power loss.
TEST(CsvListfile, ASaveWhoseDirectoryCannotBeFlushedSaysTheFileMayNotLast) {
  TempTree t;
  write_file(t / "l.csv", "2;b.blp\n1;a.blp\n");
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf);
  const detail::FileOps old = detail::file_ops();
  detail::file_ops().sync_directory = [](const char*) {
    errno = EIO;
    return -1;
  };
  auto saved = lf->save();
  // Restored before the assertions, since a failing ASSERT returns from the test and would leave
  // the failing call in the table.
  detail::file_ops() = old;
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, ErrorCode::ListfileIoError);
  EXPECT_EQ(saved.error().native_error, static_cast<u32>(EIO));
  EXPECT_EQ(saved.error().message, "cannot flush directory '" + std::filesystem::canonical(t.root()).string() +
                                       "' to disk; the files saved into it may not survive a power loss: " +
                                       std::strerror(EIO));
  EXPECT_EQ(read_text(t / "l.csv"), "1;a.blp\n2;b.blp\n");
}

TEST(CsvListfile, RelativeCsvStaysTheSameFileAfterAChangeOfDirectory) {
  TempTree t;
  write_file(t / "l.csv", "1;a.blp\n");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(t.root());
  // The relative name is resolved against the directory current at load time. Later appends must
  // go to that file and not create a new one under the directory the process has moved to.
  auto lf = CsvListfile::load("l.csv", defaults);
  // Put back before the first ASSERT so that an early return cannot leave later tests in the wrong
  // directory.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(lf);
  EXPECT_TRUE(lf->file_path().is_absolute());
  ASSERT_TRUE(lf->register_path("b.blp"));
  EXPECT_EQ(read_text(t / "l.csv"), "1;a.blp\n1000000000;b.blp\n");
  EXPECT_FALSE(std::filesystem::exists(cwd / "l.csv"));
}

// Separate objects on one CSV stand for separate writers: each keeps its own maps and next id, and
// they agree only through the file and its lock.
TEST(CsvListfile, TwoWritersOfOneCsvNeverShareAnId) {
  TempTree t;
  const auto csv = t / "l.csv";
  write_file(csv, "1;a.blp");
  auto one = CsvListfile::load(csv, defaults);
  auto two = CsvListfile::load(csv, defaults);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->register_path("x.blp"), FileDataID{1000000000});
  // Each reads what the other appended before it chooses.
  EXPECT_EQ(two->register_path("y.blp"), FileDataID{1000000001});
  // Reading the other's lines also updates the maps, so an entry becomes visible without a new
  // load.
  EXPECT_EQ(two->path_to_fdid("x.blp"), FileDataID{1000000000});
  // A path the other registered meanwhile gets the other's id, and no line.
  EXPECT_EQ(one->register_path("y.blp"), FileDataID{1000000001});
  EXPECT_EQ(read_text(csv), "1;a.blp\n1000000000;x.blp\n1000000001;y.blp\n");
  // A save puts a new file in the CSV's place: the other reads it whole.
  ASSERT_TRUE(one->register_path_as("z.blp", FileDataID{7}));
  ASSERT_TRUE(one->save());
  // Had this writer merely continued from its old read offset, it would have missed "7;z.blp",
  // which the sorted save put between lines it had already read.
  EXPECT_EQ(two->register_path("w.blp"), FileDataID{1000000002});
  EXPECT_EQ(two->path_to_fdid("z.blp"), FileDataID{7});
  EXPECT_EQ(read_text(csv), "1;a.blp\n7;z.blp\n1000000000;x.blp\n1000000001;y.blp\n1000000002;w.blp\n");

  // Two processes, each adding its own paths at once.
  write_file(csv, "1;a.blp\n");
  constexpr int each = 100;
  std::vector<pid_t> children;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Assertions recorded in a child never reach the parent, so the child reports through its exit
    // status. _exit keeps it from running the test program's exit handlers and from flushing
    // copies of buffered output.
    if (pid == 0) {
      auto mine = CsvListfile::load(csv, defaults);
      bool ok = mine.has_value();
      for (int i = 0; ok && i < each; ++i) ok = mine->register_path(ostrel::format("p{}/f{}.blp", w, i)).has_value();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto after = CsvListfile::load(csv, defaults);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->size(), 1u + 2 * each);
  std::set<u32> ids;
  // The two writers make 200 registrations in all, which must fill 1000000000 to 1000000199
  // without a gap.
  for (u32 id = 1000000000; id < 1000000000 + 2 * each; ++id)
    if (after->fdid_to_path(FileDataID{id})) ids.insert(id);
  EXPECT_EQ(ids.size(), 2u * each) << "every path has an id of its own";
}

TEST(CsvListfile, AnotherWritersLockIsWaitedForOnlySoLong) {
  TempTree t;
  const auto csv = t / "l.csv";
  write_file(csv, "1;a.blp\n");
  auto lf = CsvListfile::load(csv, defaults);
  ASSERT_TRUE(lf);
  // An flock lock belongs to the open file description, so this separate open conflicts with the
  // listfile's own lock even within one process.
  const int held = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto wait = detail::listfile_lock_wait();
  // Shortened so that the two blocked calls give up quickly. The old wait is restored before the
  // assertions, as a failing one would return.
  detail::listfile_lock_wait() = std::chrono::milliseconds(50);
  auto blocked = lf->register_path("b.blp");
  // Loading takes the lock too, so it cannot read a line that another writer has only half
  // written.
  auto loading = CsvListfile::load(csv, defaults);
  detail::listfile_lock_wait() = wait;
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, ErrorCode::ListfileIoError);
  EXPECT_EQ(blocked.error().native_error, static_cast<u32>(EWOULDBLOCK));
  EXPECT_EQ(blocked.error().message, "cannot append to listfile '" + csv.string() +
                                         "': another writer has held its lock for over 50 ms: " +
                                         std::strerror(EWOULDBLOCK));
  ASSERT_FALSE(loading);
  EXPECT_EQ(loading.error().message, "cannot open listfile '" + csv.string() +
                                         "': another writer has held its lock for over 50 ms: " +
                                         std::strerror(EWOULDBLOCK));
  EXPECT_EQ(read_text(csv), "1;a.blp\n");
  ::close(held);
  // The attempt that timed out had used up 1000000000, as other failed registrations do.
  EXPECT_EQ(lf->register_path("b.blp"), FileDataID{1000000001});
}

// Where the file system has no advisory locks registrations go on, and a
// failed append is never cut back: another writer may have appended after
// it meanwhile. Its error says what the CSV holds.
TEST(CsvListfile, WithoutAdvisoryLocksAFailedAppendNeverCutsAnotherWritersLine) {
  TempTree t;
  // The replacement write is a lambda without captures, so it can name the path only because the
  // variable is static.
  static fsys::path csv;
  csv = t / "l.csv";
  write_file(csv, "1;a.blp\n");
  auto lf = CsvListfile::load(csv, defaults);
  ASSERT_TRUE(lf);
  const detail::FileOps old = detail::file_ops();
  detail::file_ops().lock = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  EXPECT_EQ(lf->register_path("b.blp"), FileDataID{1000000000});
  // Half the line goes in, another writer appends, the disk fills up.
  detail::file_ops().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
    // This hook handles one call. The temporary stream closes at the end of its statement, so the
    // other writer's line is in the file before the hook returns, and the hook then replaces
    // itself with one that reports a full disk.
    const ssize_t n = ::write(fd, data, size / 2);
    std::ofstream(csv, std::ios::app) << "9;other.blp\n";
    detail::file_ops().write = [](int, const void*, std::size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    return n;
  };
  auto failed = lf->register_path("c.blp");
  detail::file_ops() = old;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().native_error, static_cast<u32>(ENOSPC));
  EXPECT_EQ(failed.error().message, "cannot append to listfile '" + csv.string() +
                                        "'; without advisory locks it was not cut back, and holds part of the "
                                        "line: " +
                                        std::strerror(ENOSPC));
  // Cutting back to the old length would have removed this line as well. The search is for a
  // substring because the other writer's text follows directly after the partial line.
  EXPECT_NE(read_text(csv).find("9;other.blp\n"), std::string::npos);
}

// Choosing the id and appending the line must be one step under a lock. Otherwise a thread could
// take a lower id yet write its line after a higher one. The lookups in between run alongside the
// changes to the maps.
TEST(CsvListfile, ConcurrentRegistrationsAppendInIdOrder) {
  TempTree t;
  write_file(t / "l.csv", "");
  auto lf = CsvListfile::load(t / "l.csv", defaults);
  ASSERT_TRUE(lf);
  constexpr int threads = 4, each = 50;
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < each; ++i) {
        (void)lf->register_path(ostrel::format("t{}/f{}.blp", w, i));
        (void)lf->path_to_fdid("t0/f0.blp");
      }
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(lf->size(), static_cast<std::size_t>(threads * each));
  std::istringstream lines(read_text(t / "l.csv"));
  std::string line;
  u64 expected = 1000000000;
  std::set<std::string> paths;
  while (std::getline(lines, line)) {
    const auto semi = line.find(';');
    // Ids must rise by exactly one from line to line, starting at 1000000000.
    EXPECT_EQ(line.substr(0, semi), std::to_string(expected++));
    paths.insert(line.substr(semi + 1));
  }
  // 4 threads with 50 paths each give 200 distinct paths, so no line was lost, merged or written
  // twice.
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(threads * each));
}

TEST(CsvListfile, MoveCarriesEntriesAndLeavesTheSourceEmpty) {
  CsvListfile a;
  ASSERT_TRUE(a.register_path("a.blp"));
  CsvListfile b(std::move(a));
  EXPECT_EQ(b.path_to_fdid("a.blp"), FileDataID{1000000000});
  EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move)
  CsvListfile c;
  c = std::move(b);
  // The next id moves along with the entries; had it been reset, this call would collide with the
  // id of "a.blp".
  EXPECT_EQ(c.register_path("b.blp"), FileDataID{1000000001});
  // Assigning an object to itself must not empty it, as clearing the source after a move would do.
  c = std::move(c);
  EXPECT_EQ(c.size(), 2u);
}

}  // namespace
}  // namespace ostrel::fs
