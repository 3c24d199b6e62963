// The working listfile CSV only grows. A registration appends its line and
// flushes it (a save's lines together, before its files go in place) before
// its id is used; no writer writes over, cuts or blanks a line, and the CSV
// changes otherwise only by save()'s whole rewrite, a new file renamed over
// it. Ids are never taken back, as a database sequence keeps what it handed
// out: a failed or killed save keeps its lines, its paths keep their ids and
// the counter never goes back. So every id any writer has read stays its
// path's, and a writer reads on from where it stopped, from the start only
// where the CSV is another file now or shorter than what it read.
//
// The CSV is locked (flock) only for one read-and-append or a rewrite.
// Where the file system refuses locks, writers go on without them, and never
// write after another writer's line that has no line break yet.
#include "fs/listfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/format.h"
#include "fs/file_io.h"
#include "fs/lock_pair.h"

namespace ostrel::fs {

namespace fsys = std::filesystem;

namespace detail {
std::chrono::milliseconds& listfile_lock_wait() {
  static std::chrono::milliseconds wait{5000};
  return wait;
}
}  // namespace detail

namespace {

using Entry = std::pair<FileDataID, std::string>;

// One line of the CSV, without its line break: nothing for an empty line.
Expected<std::optional<Entry>> parse_line(std::string_view text, u64 number) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return std::optional<Entry>{};
  const std::size_t semi = text.find(';');
  if (semi == std::string_view::npos || semi == 0 || semi + 1 == text.size())
    return fail(ErrorCode::ListfileParseError, format("listfile line {}: expected 'fileDataId;filepath'", number));
  const std::string_view digits = text.substr(0, semi);
  u32 value = 0;
  const bool digits_only = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (!digits_only || err != std::errc() || end != digits.data() + digits.size())
    return fail(ErrorCode::ListfileParseError,
                format("listfile line {}: bad fileDataId '{}'", number, escape_bytes(digits)));
  // What loads must save and load the same: a path that normalises to
  // nothing, or that still holds a CR (one ending was stripped), LF or NUL,
  // would not.
  std::string path = normalize_path(text.substr(semi + 1));
  if (path.empty())
    return fail(ErrorCode::ListfileParseError, format("listfile line {}: expected 'fileDataId;filepath'", number));
  if (path.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
    return fail(ErrorCode::ListfileParseError,
                format("listfile line {}: path '{}' contains a NUL, CR or LF character", number,
                       escape_bytes(text.substr(semi + 1))));
  return std::optional<Entry>{Entry{FileDataID{value}, std::move(path)}};
}

// What read_lines went through.
struct LinesRead {
  u64 end = 0;    // the offset after the last byte read
  u64 lines = 0;  // lines seen, the last one also without a line break
  bool open_line = false;
  u64 open_from = 0;      // where that last line began
  std::string open_text;  // and what it holds, when it was held back
};

// Reads fd from its current position to its end and calls on_line(text,
// number) for every line, numbering from first_number; on_line's failure
// stops the read. A read error is `io_error(errno)`. A last line without its
// line break goes to on_line too, unless `hold_open_line`, when it comes back
// in open_text instead (uncounted).
template <class OnLine, class IoError>
Expected<LinesRead> read_lines(int fd, u64 start, u64 first_number, OnLine&& on_line, IoError&& io_error,
                               bool hold_open_line = false) {
  LinesRead out{start, 0, false, start, {}};
  std::vector<char> block(std::size_t{1} << 20);
  std::string carried;  // a line that runs over a block's end
  u64 line_from = start;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    if (n == 0) break;
    const u64 block_from = out.end;
    out.end += static_cast<u64>(n);
    const char* at = block.data();
    const char* const stop = at + n;
    while (at < stop) {
      const char* brk = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(stop - at)));
      if (!brk) {
        carried.append(at, stop);
        break;
      }
      std::string_view line(at, static_cast<std::size_t>(brk - at));
      if (!carried.empty()) {
        carried.append(line);
        line = carried;
      }
      if (auto r = on_line(line, first_number + out.lines); !r) return std::unexpected(std::move(r.error()));
      ++out.lines;
      carried.clear();
      at = brk + 1;
      line_from = block_from + static_cast<u64>(at - block.data());
    }
  }
  if (!carried.empty()) {
    out.open_line = true;
    out.open_from = line_from;
    if (hold_open_line) {
      out.open_text = std::move(carried);
      return out;
    }
    if (auto r = on_line(std::string_view(carried), first_number + out.lines); !r)
      return std::unexpected(std::move(r.error()));
    ++out.lines;
  }
  return out;
}

// Waits out another writer for as long as a lock is waited for.
detail::Backoff lock_backoff() { return detail::Backoff(detail::listfile_lock_wait()); }

// What open_locked answers for a path that names something other than a
// regular file or a directory.
constexpr int not_a_regular_file = -1;

// The file a listfile has read: one that is another now, or shorter, is read
// again from its start.
struct SeenFile {
  u64 device = 0;
  u64 inode = 0;
  u64 size = 0;
  bool rewritten(const struct stat& st) const {
    return static_cast<u64>(st.st_dev) != device || static_cast<u64>(st.st_ino) != inode ||
           static_cast<u64>(st.st_size) < size;
  }
};

// The CSV open with `flags` and locked with `operation` (LOCK_EX or LOCK_SH)
// against its other writers, waiting at most listfile_lock_wait() for them;
// where the file system has no advisory locks it is only open. -1 with
// `error` on failure: EWOULDBLOCK when the wait ran out, EISDIR for a
// directory, not_a_regular_file for anything else but a regular file, which
// is refused before it is opened (a pipe would hang the open or the read).
// `locked`, when given, tells whether the lock was taken.
//
// Where `seen` is given, a file that plainly is not the one seen (another,
// or shorter), which must be read from its start, is locked shared instead;
// `taken` tells which lock it got.
int open_locked(const fsys::path& file, int flags, int operation, int& error, bool* locked_out = nullptr,
                const SeenFile* seen = nullptr, int* taken = nullptr) {
  const auto& ops = detail::file_ops();
  auto wait = lock_backoff();
  auto kind_error = [](const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : not_a_regular_file; };
  for (;;) {
    struct stat named {};
    if (::stat(file.c_str(), &named) == 0) {
      if (!S_ISREG(named.st_mode)) {
        error = kind_error(named);
        return -1;
      }
    } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
      error = errno;
      return -1;
    }
    const int fd = ops.open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
      error = errno;
      return -1;
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      // Or put in the file's place since it was looked at.
      error = held.st_mode == 0 ? errno : kind_error(held);
      ::close(fd);
      return -1;
    }
    bool locked = true;
    const int chosen = seen && seen->rewritten(held) ? LOCK_SH : operation;
    if (taken) *taken = chosen;
    for (;;) {
      if (ops.lock(fd, chosen | LOCK_NB) == 0) break;
      const int e = errno;
      if (e == EINTR) continue;
      if (detail::no_advisory_locks(e)) {
        locked = false;
        break;
      }
      if (e == EWOULDBLOCK && wait.pause()) continue;
      ::close(fd);
      error = e;
      return -1;
    }
    if (locked_out) *locked_out = locked;
    if (!locked) return fd;
    // Another writer's save may have put a new file in its place meanwhile:
    // the lock must be on the file the path names.
    if (::stat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
    ops.lock(fd, LOCK_UN);
    ::close(fd);
    if (!wait.pause()) {
      error = EWOULDBLOCK;
      return -1;
    }
  }
}

// Changes the lock on fd, one taken by open_locked, to `operation`: the old
// lock goes first (flock's own change is not atomic either), then the new one
// is waited for as open_locked waits. 0, or the errno that stopped it
// (EWOULDBLOCK when the wait ran out).
int relock(int fd, int operation) {
  const auto& ops = detail::file_ops();
  (void)ops.lock(fd, LOCK_UN);
  for (auto wait = lock_backoff();;) {
    if (ops.lock(fd, operation | LOCK_NB) == 0) return 0;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK || !wait.pause()) return e;
  }
}

// The CSV, open for one registration, load or save. Its lock is released
// before it is closed, so that a process forked meanwhile, which shares the
// open file, does not keep holding it.
struct Held {
  int fd;
  ~Held() {
    if (fd < 0) return;
    (void)detail::file_ops().lock(fd, LOCK_UN);
    ::close(fd);
  }
};

// The error of a failed open_locked: "{head} '{file}': ..." with the reason.
Error open_error(std::string_view head, const fsys::path& file, int error) {
  const std::string what = format("{} '{}'", head, file.string());
  if (error == not_a_regular_file)
    return make_error(ErrorCode::ListfileIoError, format("{}: not a regular file", what));
  if (error == EWOULDBLOCK)
    return detail::os_error(
        ErrorCode::ListfileIoError,
        format("{}: another writer has held its lock for over {} ms", what, detail::listfile_lock_wait().count()),
        error);
  return detail::os_error(ErrorCode::ListfileIoError, what, error);
}

// Without locks a last line without its line break may be another writer's,
// half written: nothing goes after it until it ends.
Error open_tail_error(const fsys::path& file) {
  return make_error(ErrorCode::ListfileIoError,
                    format("cannot append to listfile '{}': its last line has had no line break for over {} ms; "
                           "without advisory locks it may be another writer's, still being written, and nothing is "
                           "added after it",
                           file.string(), detail::listfile_lock_wait().count()));
}

// The last byte of fd's file, '\n' for an empty one; -1 with errno set when
// it cannot be read.
int last_byte(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  if (st.st_size == 0) return '\n';
  char last = 0;
  const ssize_t n = ::pread(fd, &last, 1, st.st_size - 1);
  if (n == 1) return static_cast<unsigned char>(last);
  if (n == 0) errno = EIO;
  return -1;
}

u64 line_breaks(std::string_view text) { return static_cast<u64>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

CsvListfile::CsvListfile(CsvListfileOptions options) : next_custom(options.custom_fdid_start) {}

CsvListfile::~CsvListfile() {
  if (pinned >= 0) ::close(pinned);
}

void CsvListfile::_take_from(CsvListfile& other) {
  if (pinned >= 0) ::close(pinned);
  file = std::exchange(other.file, {});
  by_path = std::exchange(other.by_path, {});
  by_id = std::exchange(other.by_id, {});
  next_custom = other.next_custom;
  custom_end = other.custom_end;
  seen = std::exchange(other.seen, {});
  pinned = std::exchange(other.pinned, -1);
  unlocked = other.unlocked;
}

CsvListfile::CsvListfile(CsvListfile&& other) {
  std::unique_lock guard(other.lock);
  _take_from(other);
}

CsvListfile& CsvListfile::operator=(CsvListfile&& other) {
  if (this != &other) detail::with_both_locked(lock, other.lock, [&] { _take_from(other); });
  return *this;
}

void CsvListfile::_pin_locked(int fd) {
  if (pinned >= 0) ::close(pinned);
  pinned = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

Expected<CsvListfile> CsvListfile::load(const fsys::path& file, CsvListfileOptions options) {
  // Shared with other readers, so that no registration is read half written.
  int error = 0;
  const int fd = open_locked(file, O_RDONLY | O_CLOEXEC, LOCK_SH, error);
  if (fd < 0) return std::unexpected(open_error("cannot open listfile", file, error));
  Held held{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(open_error("cannot open listfile", file, errno));

  CsvListfile out(options);
  // Kept absolute so that a later change of the working directory changes nothing.
  std::error_code ec;
  out.file = fsys::absolute(file, ec);
  if (ec) out.file = file;
  out.by_path.max_load_factor(1.0f);
  out.by_id.max_load_factor(1.0f);
  // Room for the lines the file can hold ("1;a" and a line break at the
  // least), up to a full client listfile: a small file must not cost the
  // tables of a large one.
  const u64 bytes = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<u64>(st.st_size) : 0;
  const std::size_t lines = static_cast<std::size_t>(std::min<u64>(bytes / 4 + 1, 4000000));
  out.by_path.reserve(lines);
  out.by_id.reserve(lines);

  auto read = read_lines(
      fd, 0, 1, [&](std::string_view text, u64 number) { return out._enter_line_locked(text, number); },
      [&](int e) {
        return detail::os_error(ErrorCode::ListfileIoError, format("I/O error reading listfile '{}'", file.string()),
                                e);
      });
  if (!read) return std::unexpected(std::move(read.error()));
  out.seen = {read->end, read->lines, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), read->open_line,
              read->open_from};
  out._pin_locked(fd);
  return out;
}

Expected<void> CsvListfile::_enter_line_locked(std::string_view text, u64 number) {
  auto entry = parse_line(text, number);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (*entry) _enter_locked((*entry)->first, std::move((*entry)->second));
  return {};
}

void CsvListfile::_enter_locked(FileDataID id, std::string key) {
  by_id.insert_or_assign(id, key);
  by_path.insert_or_assign(std::move(key), id);
  // The custom range continues after every id in it.
  if (next_custom <= id.value && id.value <= custom_end) next_custom = u64{id.value} + 1;
}

std::optional<FileDataID> CsvListfile::path_to_fdid(std::string_view path) const {
  const std::string key = normalize_path(path);
  std::shared_lock guard(lock);
  auto it = by_path.find(key);
  if (it == by_path.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> CsvListfile::fdid_to_path(FileDataID id) const {
  std::shared_lock guard(lock);
  auto it = by_id.find(id);
  if (it == by_id.end()) return std::nullopt;
  return it->second;
}

bool CsvListfile::contains(std::string_view path) const {
  const std::string key = normalize_path(path);
  std::shared_lock guard(lock);
  return by_path.contains(key);
}

std::size_t CsvListfile::size() const {
  std::shared_lock guard(lock);
  return by_path.size();
}

u64 CsvListfile::next_custom_fdid() const {
  std::shared_lock guard(lock);
  return next_custom;
}

Expected<int> CsvListfile::_open_current_locked(std::string_view head, Retired& retired, bool whole_lines) {
  // A CSV that another writer rewrote is read from its start by every
  // listfile of it, each for as long as a load takes: under a shared lock,
  // so that they read at once rather than one after another, each holding
  // the rest off. The lock then becomes exclusive, and the lines appended
  // meanwhile are read as any others. A file put in the CSV's place while
  // it was unlocked is read whole under the exclusive lock.
  const SeenFile known{seen.device, seen.inode, seen.size};
  for (int attempt = 0;; ++attempt) {
    int error = 0;
    bool locked = false;
    int taken = LOCK_EX;
    const int fd = open_locked(file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, LOCK_EX, error, &locked,
                               attempt == 0 ? &known : nullptr, &taken);
    if (fd < 0) return std::unexpected(open_error(head, file, error));
    Held held{fd};
    unlocked = !locked;
    if (taken == LOCK_SH && locked) {
      if (auto caught = _catch_up_locked(fd, retired); !caught) return std::unexpected(std::move(caught.error()));
      if (const int e = relock(fd, LOCK_EX); e != 0) return std::unexpected(open_error(head, file, e));
      struct stat named {};
      struct stat held_st {};
      if (::stat(file.c_str(), &named) != 0 || ::fstat(fd, &held_st) != 0 || named.st_dev != held_st.st_dev ||
          named.st_ino != held_st.st_ino)
        continue;
    }
    if (auto caught = _catch_up_locked(fd, retired); !caught) return std::unexpected(std::move(caught.error()));
    // Without locks, a line that has no line break yet is waited for, and
    // read once it has one.
    auto open_tail = [&] {
      const int last = last_byte(fd);
      return last >= 0 && last != '\n';
    };
    for (auto wait = lock_backoff(); whole_lines && unlocked && open_tail();) {
      if (!wait.pause()) return std::unexpected(open_tail_error(file));
      if (auto caught = _catch_up_locked(fd, retired); !caught) return std::unexpected(std::move(caught.error()));
    }
    held.fd = -1;
    return fd;
  }
}

Expected<void> CsvListfile::_catch_up_locked(int fd, Retired& retired) {
  struct stat st {};
  auto io_error = [&](int e) {
    return detail::os_error(ErrorCode::ListfileIoError, format("I/O error reading listfile '{}'", file.string()), e);
  };
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error(errno));
  const u64 size = static_cast<u64>(st.st_size);
  // A file that is not the one read, or that is shorter now, was rewritten:
  // it is read again from its start.
  const bool same = pinned >= 0 && static_cast<u64>(st.st_dev) == seen.device &&
                    static_cast<u64>(st.st_ino) == seen.inode && size >= seen.size;
  u64 from = same ? seen.size : 0;
  u64 lines = same ? seen.lines : 0;
  if (same && from == size) return {};
  if (same && seen.open_line) {
    // The line break another writer put after the last line read ends that
    // line; it starts none. Anything else continues it: it was read half
    // written, and is read again whole, without what its half made known.
    char next = 0;
    if (::pread(fd, &next, 1, static_cast<off_t>(from)) == 1) {
      if (next == '\n') {
        ++from;
      } else {
        _forget_line_locked(fd, seen.open_from, seen.size);
        from = seen.open_from;
        lines -= 1;
      }
    }
  }
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) return std::unexpected(io_error(errno));
  // A file read again from its start is what the listfile knows afterwards:
  // what it no longer holds is forgotten, unless the read fails.
  std::unordered_map<std::string, FileDataID> old_by_path;
  std::unordered_map<FileDataID, std::string, FileDataIDHash> old_by_id;
  if (!same) {
    old_by_path = std::exchange(by_path, {});
    old_by_id = std::exchange(by_id, {});
    // Room for the lines the file can hold, as the load makes: growing maps
    // of millions of entries step by step costs as much again.
    const std::size_t room = static_cast<std::size_t>(std::min<u64>(size / 4 + 1, 4000000));
    by_path.reserve(room);
    by_id.reserve(room);
  }
  auto failed = [&](Error error) -> Expected<void> {
    if (!same) {
      by_path = std::move(old_by_path);
      by_id = std::move(old_by_id);
    }
    return std::unexpected(std::move(error));
  };
  auto read = read_lines(
      fd, from, lines + 1, [&](std::string_view text, u64 number) { return _enter_line_locked(text, number); },
      io_error, true);
  if (!read) return failed(std::move(read.error()));
  lines += read->lines;
  u64 end = read->end;
  bool open_line = false;
  if (read->open_line) {
    // Under the lock a last line without its line break is whole, as a load
    // reads it; without locks it may be another writer's, half written, and
    // is left for a later read.
    if (unlocked) {
      end = read->open_from;
    } else {
      if (auto entered = _enter_line_locked(read->open_text, lines + 1); !entered)
        return failed(std::move(entered.error()));
      lines += 1;
      open_line = true;
    }
  } else if (read->lines == 0) {
    open_line = same && seen.open_line && from == seen.size;
  }
  seen = {end, lines, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), open_line, read->open_from};
  if (!same) {
    _pin_locked(fd);
    if (retired.by_path.empty() && retired.by_id.empty()) {
      retired.by_path = std::move(old_by_path);
      retired.by_id = std::move(old_by_id);
    }
  }
  return {};
}

void CsvListfile::_forget_line_locked(int fd, u64 from, u64 end) {
  std::string text(static_cast<std::size_t>(end - from), '\0');
  if (::pread(fd, text.data(), text.size(), static_cast<off_t>(from)) != static_cast<ssize_t>(text.size())) return;
  auto entry = parse_line(text, 0);
  if (!entry || !*entry) return;
  const auto& [id, key] = **entry;
  if (auto it = by_id.find(id); it != by_id.end() && it->second == key) by_id.erase(it);
  if (auto it = by_path.find(key); it != by_path.end() && it->second == id) by_path.erase(it);
}

Expected<void> CsvListfile::_append_locked(int fd, const std::string& line, bool flush) {
  auto cannot_append = [&](int error_number, std::string_view why = {}) {
    return std::unexpected(detail::os_error(
        ErrorCode::ListfileIoError, format("cannot append to listfile '{}'{}", file.string(), why), error_number));
  };
  const auto& ops = detail::file_ops();
  // Without locks another writer's line may be under way at the end: this
  // one goes after it once it ends.
  int last = last_byte(fd);
  for (auto wait = lock_backoff(); unlocked && last >= 0 && last != '\n'; last = last_byte(fd))
    if (!wait.pause()) return std::unexpected(open_tail_error(file));
  if (last < 0) return cannot_append(errno);
  // Under the lock a last line without its line break gets one first.
  const std::string text = last == '\n' ? line : "\n" + line;
  u64 from = 0, end = 0;
  bool any = false, one_piece = true;
  // A part of a line would be read as a line of its own (a shorter id, a cut
  // path) or break the next load: what was written goes again, while this
  // writer holds the lock and nothing followed it.
  auto cut_back = [&](int error) -> Expected<void> {
    if (!any) return cannot_append(error);
    if (unlocked)
      return cannot_append(error, "; without advisory locks it was not cut back, and holds part of the line");
    struct stat now {};
    int cut_error = 0;
    if (::fstat(fd, &now) != 0)
      cut_error = errno;
    else if (!one_piece || static_cast<u64>(now.st_size) != end)
      return cannot_append(error, "; another writer appended to it meanwhile, so it was not cut back and holds a "
                                  "partial line");
    else if (ops.ftruncate(fd, static_cast<off_t>(from)) != 0)
      cut_error = errno;
    if (cut_error != 0)
      return cannot_append(error, format("; cutting it back to its old {} bytes failed ({}), so it ends in a partial "
                                         "line",
                                         from, detail::os_reason(cut_error)));
    return cannot_append(error);
  };
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ops.write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      // Each write lands at the end of the file as it is then, which another
      // writer without locks may have moved: the offset after it says where.
      const off_t after = ::lseek(fd, 0, SEEK_CUR);
      const u64 start = after >= n ? static_cast<u64>(after - n) : end;
      if (after < n || (any && start != end)) one_piece = false;
      if (!any) from = start;
      end = start + static_cast<u64>(n);
      any = true;
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return cut_back(n < 0 ? errno : EIO);
  }
  // Without locks another writer's bytes may have come between the look at
  // the end and the line, or between its parts: it is not a line of its own.
  if (unlocked && text.front() != '\n' && from > 0) {
    char before = '\n';
    if (::pread(fd, &before, 1, static_cast<off_t>(from - 1)) != 1 || before != '\n') one_piece = false;
  }
  if (!one_piece)
    return std::unexpected(make_error(
        ErrorCode::ListfileIoError,
        format("cannot append to listfile '{}'; another writer appended to it meanwhile, so its line was not "
               "written whole and it holds a partial line",
               file.string())));
  // The files saved with the id are flushed; so must its line be.
  if (flush && ops.sync_file(fd) != 0) {
    const int error = errno;
    if (unlocked) return cannot_append(error, "; without advisory locks its line stays in it, not flushed to disk");
    return cut_back(error);
  }
  // What this listfile has seen grows by the line only where it follows it:
  // otherwise the next catch-up reads from where it stopped, another
  // writer's lines and this one again.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && seen.size == from && seen.device == static_cast<u64>(st.st_dev) &&
      seen.inode == static_cast<u64>(st.st_ino)) {
    seen.size = end;
    seen.lines += line_breaks(text) - (seen.open_line && text.front() == '\n' ? 1 : 0);
    seen.open_line = false;
  }
  return {};
}

Expected<FileDataID> CsvListfile::_allocate_locked(const std::function<bool(FileDataID)>& taken) {
  // 0 means "no file"; an id known here or to the storage would make two
  // files answer to one id. Skipped ids stay used up.
  auto in_use = [&](u64 id) {
    const FileDataID candidate{static_cast<u32>(id)};
    return id == 0 || by_id.contains(candidate) || (taken && taken(candidate));
  };
  while (next_custom <= custom_end && in_use(next_custom)) ++next_custom;
  if (next_custom > custom_end)
    return fail(ErrorCode::FdidSpaceExhausted, format("custom FileDataID space exhausted at {}", custom_end));
  // Used up from here on, also when the append fails.
  const FileDataID id{static_cast<u32>(next_custom)};
  next_custom += 1;
  return id;
}

namespace {

Expected<std::string> registrable_key(std::string_view path) {
  std::string key = normalize_path(path);
  if (key.empty()) return fail(ErrorCode::InvalidPath, "cannot register an empty path");
  if (auto valid = detail::check_client_path(path, key); !valid) return std::unexpected(std::move(valid.error()));
  return key;
}

Expected<std::string> registrable_key_as(std::string_view path, FileDataID id) {
  auto key = registrable_key(path);
  if (key && id.value == 0) return fail(ErrorCode::InvalidPath, format("cannot register '{}' as FileDataID 0", *key));
  return key;
}

std::string line_of(FileDataID id, std::string_view key) {
  return format("{};{}\n", id.value, to_native_relative(key));
}

Error duplicate_path(std::string_view key) {
  return make_error(ErrorCode::DuplicatePath, format("path '{}' already has a FileDataID", key));
}

}  // namespace

Expected<FileDataID> CsvListfile::register_path(std::string_view path,
                                                const std::function<bool(FileDataID)>& taken) {
  return _register_path(path, taken, nullptr);
}

Expected<FileDataID> CsvListfile::register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                                ListfileSession& session) {
  return _register_path(path, taken, &session);
}

Expected<void> CsvListfile::register_path_as(std::string_view path, FileDataID id) {
  return _register_path_as(path, id, nullptr);
}

Expected<void> CsvListfile::register_path_as(std::string_view path, FileDataID id, ListfileSession& session) {
  return _register_path_as(path, id, &session);
}

Expected<FileDataID> CsvListfile::_register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                                 ListfileSession* session) {
  auto key = registrable_key(path);
  if (!key) return std::unexpected(std::move(key.error()));
  Retired retired;
  std::unique_lock guard(lock);
  if (by_path.contains(*key)) return std::unexpected(duplicate_path(*key));
  if (file.empty()) {
    auto id = _allocate_locked(taken);
    if (id) _enter_locked(*id, *key);
    return id;
  }
  // The CSV is locked only for this line: read what others appended, append
  // it, release.
  auto fd = _open_current_locked("cannot append to listfile", retired, true);
  if (!fd) {
    // As when the append itself fails, the id it would have had is used up.
    (void)_allocate_locked(taken);
    return std::unexpected(std::move(fd.error()));
  }
  Held held{*fd};
  // Registered by another writer meanwhile: its id holds.
  if (auto known = by_path.find(*key); known != by_path.end()) {
    _use_locked(session, known->second, *key);
    return known->second;
  }
  auto id = _allocate_locked(taken);
  if (!id) return id;
  // A save's lines are flushed together, before its files go in place.
  if (auto appended = _append_locked(*fd, line_of(*id, *key), session == nullptr); !appended)
    return std::unexpected(std::move(appended.error()));
  _enter_locked(*id, *key);
  _use_locked(session, *id, *key);
  return id;
}

Expected<bool> CsvListfile::_known_as_locked(const std::string& key, FileDataID id) const {
  if (auto known = by_path.find(key); known != by_path.end()) {
    if (known->second == id) return true;
    return std::unexpected(duplicate_path(key));
  }
  if (auto named = by_id.find(id); named != by_id.end())
    return fail(ErrorCode::DuplicatePath, format("FileDataID {} already has the path '{}'", id.value, named->second));
  return false;
}

Expected<void> CsvListfile::_register_path_as(std::string_view path, FileDataID id, ListfileSession* session) {
  auto key = registrable_key_as(path, id);
  if (!key) return std::unexpected(std::move(key.error()));
  Retired retired;
  std::unique_lock guard(lock);
  auto known = _known_as_locked(*key, id);
  if (!known) return std::unexpected(std::move(known.error()));
  if (*known) {
    _use_locked(session, id, *key);
    return {};
  }
  if (file.empty()) {
    _enter_locked(id, *key);
    return {};
  }
  auto fd = _open_current_locked("cannot append to listfile", retired, true);
  if (!fd) return std::unexpected(std::move(fd.error()));
  Held held{*fd};
  // Again, with what other writers appended.
  known = _known_as_locked(*key, id);
  if (!known) return std::unexpected(std::move(known.error()));
  if (!*known) {
    if (auto appended = _append_locked(*fd, line_of(id, *key), session == nullptr); !appended)
      return std::unexpected(std::move(appended.error()));
    _enter_locked(id, *key);
  }
  _use_locked(session, id, *key);
  return {};
}

std::optional<FileDataID> CsvListfile::known_id(std::string_view path, ListfileSession& session) const {
  const std::string key = normalize_path(path);
  std::shared_lock guard(lock);
  auto known = by_path.find(key);
  if (known == by_path.end()) return std::nullopt;
  _use_locked(&session, known->second, key);
  return known->second;
}

void CsvListfile::_use_locked(ListfileSession* session, FileDataID id, const std::string& key) const {
  // Without a CSV there is nothing to check or flush.
  if (session && !file.empty()) session->used.emplace_back(id, key);
}

Expected<void> CsvListfile::commit_session(ListfileSession& session) {
  const auto used = std::exchange(session.used, {});
  if (used.empty()) return {};
  // The CSV as it is now must still give each path the id its file will
  // store: another program may have put a file of its own in its place, or
  // a writer without locks given the path another id.
  Retired retired;
  std::unique_lock guard(lock);
  auto fd = _open_current_locked("cannot append to listfile", retired, false);
  if (!fd) return std::unexpected(std::move(fd.error()));
  Held held{*fd};
  for (const auto& [id, key] : used)
    if (auto numbered = by_path.find(key); numbered == by_path.end() || numbered->second != id)
      return fail(ErrorCode::ListfileIoError,
                  format("the listfile '{}' no longer gives '{}' the FileDataID {} that the files would store: "
                         "another program replaced it, or another writer gave the path another id; nothing was saved",
                         file.string(), key, id.value));
  // The file just checked, with other writers' lines too.
  if (detail::file_ops().sync_file(*fd) != 0) {
    const int error = errno;
    return std::unexpected(
        detail::os_error(ErrorCode::ListfileIoError, format("cannot append to listfile '{}'", file.string()), error));
  }
  return {};
}

Expected<void> CsvListfile::save() {
  Retired retired;
  std::unique_lock guard(lock);
  if (file.empty()) return fail(ErrorCode::ListfileIoError, "this listfile is in-memory only; nothing to save to");
  auto fd = _open_current_locked("cannot write listfile", retired, false);
  if (!fd) return std::unexpected(std::move(fd.error()));
  Held held{*fd};
  // Others may append to the file while it is read and replaced: only their
  // lock keeps them off it.
  if (unlocked)
    return fail(ErrorCode::ListfileIoError,
                format("cannot write listfile '{}': its file system has no advisory locks, and a rewrite could lose "
                       "the lines other writers append meanwhile",
                       file.string()));
  std::vector<std::pair<u32, const std::string*>> rows;
  rows.reserve(by_id.size());
  for (const auto& [id, path] : by_id) rows.emplace_back(id.value, &path);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [id, path] : rows) {
    text += format("{};", id);
    text += to_native_relative(*path);
    text += '\n';
  }
  // The rename replaces whatever the path names; through a link that is the
  // file it points to, as an in-place rewrite would have changed.
  std::error_code ec;
  fsys::path target = fsys::canonical(file, ec);
  if (ec) target = file;
  auto written = detail::write_file_replacing(target, std::as_bytes(std::span(text.data(), text.size())));
  if (!written) {
    const auto& failure = written.error();
    const bool opening = !failure.replace && failure.stage == detail::AtomicWriteStage::Open;
    const std::string head = format("{} listfile '{}'", opening ? "cannot write" : "I/O error writing", file.string());
    Error error = failure.replace ? detail::replace_error(ErrorCode::ListfileIoError, head, *failure.replace)
                                  : detail::os_error(ErrorCode::ListfileIoError, head, failure.error);
    if (!failure.leftover.empty()) error.message += "; " + failure.leftover;
    // In place, if not all done: the next registration reads the new file whole.
    if (failure.replace && failure.replace->in_place()) seen = {};
    return std::unexpected(std::move(error));
  }
  // The new file is what was seen, where it is this one (another writer
  // may have put its own in place since): lines appended to it are read next.
  seen = {};
  const int now = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  std::string there(text.size(), '\0');
  if (now >= 0 && ::fstat(now, &st) == 0 && S_ISREG(st.st_mode) &&
      ::pread(now, there.data(), there.size(), 0) == static_cast<ssize_t>(there.size()) && there == text) {
    seen = {text.size(), line_breaks(text), static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), false, 0};
    _pin_locked(now);
  }
  if (now >= 0) ::close(now);
  return {};
}

}  // namespace ostrel::fs
