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
#include <tuple>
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

// Whether a line's path is spelt as a save under way writes its lines (see
// pending_line_of): with backslash separators, or without separators in upper
// case.
bool pending_spelling(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return true;
  if (path.find('/') != std::string_view::npos) return false;
  return std::any_of(path.begin(), path.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// One line of the CSV, without its line break: nothing for an empty line.
// `pending`, when given, tells whether its path has the spelling of a save
// under way.
Expected<std::optional<Entry>> parse_line(std::string_view text, u64 number, bool* pending = nullptr) {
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
  if (pending) *pending = pending_spelling(text.substr(semi + 1));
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
// number, offset) for every line, numbering from first_number; on_line's failure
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
      if (auto r = on_line(line, first_number + out.lines, line_from); !r)
        return std::unexpected(std::move(r.error()));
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
    if (auto r = on_line(std::string_view(carried), first_number + out.lines, line_from); !r)
      return std::unexpected(std::move(r.error()));
    ++out.lines;
  }
  return out;
}

// How many of the last bytes read a listfile keeps a hash of.
constexpr u32 tail_window = 256;

struct Tail {
  u64 hash = 0;
  u32 length = 0;
};

Tail tail_of(std::string_view bytes) {
  const std::string_view last = bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), tail_window));
  // Of the lines as they read: a line a save confirms is spelt anew, and
  // still says what it said.
  u64 hash = 14695981039346656037ull;
  for (unsigned char c : last) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
    hash = (hash ^ c) * 1099511628211ull;
  }
  return {hash, static_cast<u32>(last.size())};
}

// The tail of fd's bytes before `end`; of length 0 where they cannot be read.
Tail tail_of(int fd, u64 end) {
  char buffer[tail_window];
  const std::size_t length = static_cast<std::size_t>(std::min<u64>(end, tail_window));
  if (length == 0) return {};
  if (::pread(fd, buffer, length, static_cast<off_t>(end - length)) != static_cast<ssize_t>(length)) return {};
  return tail_of(std::string_view(buffer, length));
}

// Errors of flock that mean the file system has no advisory locks: there,
// writers go on without them.
bool no_advisory_locks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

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
  const auto deadline = std::chrono::steady_clock::now() + detail::listfile_lock_wait();
  auto pause = std::chrono::milliseconds(1);
  auto wait_or_give_up = [&] {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
    return true;
  };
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
      if (no_advisory_locks(e)) {
        locked = false;
        break;
      }
      if (e == EWOULDBLOCK && wait_or_give_up()) continue;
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
    if (!wait_or_give_up()) {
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
  const auto deadline = std::chrono::steady_clock::now() + detail::listfile_lock_wait();
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (ops.lock(fd, operation | LOCK_NB) == 0) return 0;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return e;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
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

u64 line_breaks(std::string_view text) { return static_cast<u64>(std::count(text.begin(), text.end(), '\n')); }

// Writes all of text at fd's offset (its end where it appends); 0 or
// errno, with how much went in `written` when given.
int write_text(int fd, std::string_view text, std::size_t* written = nullptr) {
  const auto& ops = detail::file_ops();
  std::size_t done = 0;
  struct Report {
    std::size_t& done;
    std::size_t* to;
    ~Report() {
      if (to) *to = done;
    }
  } report{done, written};
  while (done < text.size()) {
    const ssize_t n = ops.write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? errno : EIO;
  }
  return 0;
}

// Appends whole lines to the file at path, with a line break first where
// its last line lacks one, flushed when `flush`; the file written to in
// `written` (device, inode). 0 or errno.
int append_lines_to(const fsys::path& path, std::string_view lines, bool flush, std::pair<u64, u64>& written) {
  int error = 0;
  const int fd = open_locked(path, O_RDWR | O_APPEND | O_CLOEXEC, LOCK_EX, error);
  if (fd < 0) return error == not_a_regular_file ? EINVAL : error;
  Held held{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  written = {static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
  char last = '\n';
  if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) return errno ? errno : EIO;
  if (last != '\n')
    if (const int e = write_text(fd, "\n"); e != 0) return e;
  if (const int e = write_text(fd, lines); e != 0) return e;
  if (flush && detail::file_ops().sync_file(fd) != 0) return errno;
  return 0;
}

}  // namespace

ListfileSession::ListfileSession(ListfileSession&& other) noexcept
    : added(std::move(other.added)),
      started(std::exchange(other.started, false)),
      next_custom_before(other.next_custom_before),
      next_custom_after(other.next_custom_after),
      lines(std::exchange(other.lines, std::nullopt)),
      pieces(std::exchange(other.pieces, {})),
      confirmed(std::exchange(other.confirmed, false)) {}

ListfileSession& ListfileSession::operator=(ListfileSession&& other) noexcept {
  if (this != &other) {
    added = std::move(other.added);
    started = std::exchange(other.started, false);
    next_custom_before = other.next_custom_before;
    next_custom_after = other.next_custom_after;
    lines = std::exchange(other.lines, std::nullopt);
    pieces = std::exchange(other.pieces, {});
    confirmed = std::exchange(other.confirmed, false);
  }
  return *this;
}

void ListfileSession::_release() noexcept {
  started = false;
  added.clear();
  lines.reset();
  pieces.clear();
  confirmed = false;
}

CsvListfile::CsvListfile(CsvListfileOptions options)
    : custom_start(options.custom_fdid_start), next_custom(options.custom_fdid_start) {}

void CsvListfile::_take_from(CsvListfile& other) {
  file = std::exchange(other.file, {});
  by_path = std::exchange(other.by_path, {});
  by_id = std::exchange(other.by_id, {});
  next_custom = other.next_custom;
  custom_end = other.custom_end;
  seen = std::exchange(other.seen, {});
  custom_start = other.custom_start;
  unconfirmed = std::exchange(other.unconfirmed, {});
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
      fd, 0, 1,
      [&](std::string_view text, u64 number, u64 at) { return out._enter_line_locked(text, number, at); },
      [&](int e) {
        return detail::os_error(ErrorCode::ListfileIoError, format("I/O error reading listfile '{}'", file.string()),
                                e);
      });
  if (!read) return std::unexpected(std::move(read.error()));
  out.seen = {read->end,      read->lines, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), read->open_line,
              read->open_from};
  const Tail tail = tail_of(fd, read->end);
  out.seen.tail_hash = tail.hash;
  out.seen.tail_length = tail.length;
  return out;
}

Expected<void> CsvListfile::_enter_line_locked(std::string_view text, u64 number, u64 at) {
  bool pending = false;
  auto entry = parse_line(text, number, &pending);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (*entry) _enter_read_locked((*entry)->first, std::move((*entry)->second), pending, at);
  return {};
}

void CsvListfile::_enter_read_locked(FileDataID id, std::string key, bool pending, u64 at) {
  // A line of a save under way: until someone confirms it, its save may
  // still take it out.
  if (pending && _tracked(id))
    unconfirmed.insert_or_assign(key, at);
  else if (!unconfirmed.empty())
    unconfirmed.erase(key);
  _enter_locked(id, std::move(key));
}

void CsvListfile::_forget_locked(FileDataID id, const std::string& key) {
  if (auto it = by_id.find(id); it != by_id.end() && it->second == key) by_id.erase(it);
  if (auto it = by_path.find(key); it != by_path.end() && it->second == id) by_path.erase(it);
}

void CsvListfile::_take_up_in_memory_locked(const std::string& key, const ListfileSession* session) {
  if (file.empty() && !_own_locked(key, session)) unconfirmed.erase(key);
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

Expected<int> CsvListfile::_open_current_locked(std::string_view head, Retired& retired) {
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
  bool same = static_cast<u64>(st.st_dev) == seen.device && static_cast<u64>(st.st_ino) == seen.inode &&
              size >= seen.size;
  // Nor is a file whose last bytes read are no longer there: a failed save
  // cut its lines since, and other lines took their place.
  if (same && seen.size > 0) {
    const Tail now = tail_of(fd, seen.size);
    same = seen.tail_length != 0 && now.length == seen.tail_length && now.hash == seen.tail_hash;
  }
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
  std::unordered_map<std::string, u64> old_unconfirmed;
  if (!same) {
    old_by_path = std::exchange(by_path, {});
    old_by_id = std::exchange(by_id, {});
    old_unconfirmed = std::exchange(unconfirmed, {});
    // Room for the lines the file can hold, as the load makes: growing maps
    // of millions of entries step by step costs as much again.
    const std::size_t room = static_cast<std::size_t>(std::min<u64>(size / 4 + 1, 4000000));
    by_path.reserve(room);
    by_id.reserve(room);
  }
  // A last line without its line break may be another writer's, half
  // written: one that does not read as a line is left for the next catch-up.
  auto read = read_lines(
      fd, from, lines + 1,
      [&](std::string_view text, u64 number, u64 at) { return _enter_line_locked(text, number, at); },
      io_error, true);
  if (!read) {
    if (!same) {
      by_path = std::move(old_by_path);
      by_id = std::move(old_by_id);
      unconfirmed = std::move(old_unconfirmed);
    }
    return std::unexpected(std::move(read.error()));
  }
  lines += read->lines;
  u64 end = read->end;
  bool open_line = false;
  if (read->open_line) {
    bool pending = false;
    if (auto entry = parse_line(read->open_text, lines + 1, &pending); entry) {
      if (*entry) _enter_read_locked((*entry)->first, std::move((*entry)->second), pending, read->open_from);
      lines += 1;
      open_line = true;
    } else {
      end = read->open_from;
    }
  } else if (read->lines == 0) {
    open_line = same && seen.open_line && from == seen.size;
  }
  seen = {end, lines, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), open_line, read->open_from};
  if (!same && retired.by_path.empty() && retired.by_id.empty()) {
    retired.by_path = std::move(old_by_path);
    retired.by_id = std::move(old_by_id);
  }
  const Tail tail = tail_of(fd, end);
  seen.tail_hash = tail.hash;
  seen.tail_length = tail.length;
  return {};
}

void CsvListfile::_forget_line_locked(int fd, u64 from, u64 end) {
  std::string text(static_cast<std::size_t>(end - from), '\0');
  if (::pread(fd, text.data(), text.size(), static_cast<off_t>(from)) != static_cast<ssize_t>(text.size())) return;
  auto entry = parse_line(text, 0);
  if (!entry || !*entry) return;
  const auto& [id, key] = **entry;
  _forget_locked(id, key);
  if (auto it = unconfirmed.find(key); it != unconfirmed.end() && it->second == from) unconfirmed.erase(it);
}

Expected<CsvListfile::Appended> CsvListfile::_append_locked(int fd, const std::string& lines, bool flush) {
  auto cannot_append = [&](int error_number) {
    return std::unexpected(detail::os_error(ErrorCode::ListfileIoError,
                                            format("cannot append to listfile '{}'", file.string()), error_number));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cannot_append(errno);
  const off_t old_size = st.st_size;
  Appended out{static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), static_cast<u64>(old_size),
               static_cast<u64>(old_size), {}, true};
  // A last line without its line break gets one first.
  if (old_size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, old_size - 1) == 1 && last != '\n') out.text.push_back('\n');
  }
  out.text += lines;
  const std::string& text = out.text;
  const auto& ops = detail::file_ops();
  bool any = false;
  // A part of a line would be read as a line of its own (a shorter id, a cut
  // path) or break the next load: what was written goes again, unless
  // another writer (on a file system without locks) appended after it or
  // between its parts.
  auto cut_back = [&](int error) -> Expected<Appended> {
    if (!any) return cannot_append(error);
    struct stat now {};
    int cut_error = 0;
    if (::fstat(fd, &now) != 0)
      cut_error = errno;
    else if (!out.one_piece || static_cast<u64>(now.st_size) != out.end)
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("cannot append to listfile '{}'; another writer appended to it meanwhile, so it was not cut back "
                 "and holds a partial line",
                 file.string()),
          error));
    else if (ops.ftruncate(fd, static_cast<off_t>(out.from)) != 0)
      cut_error = errno;
    if (cut_error != 0)
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("cannot append to listfile '{}'; cutting it back to its old {} bytes failed ({}), so it ends in a "
                 "partial line",
                 file.string(), out.from, detail::os_reason(cut_error)),
          error));
    return cannot_append(error);
  };
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ops.write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      // Each write lands at the end of the file as it is then, which another
      // writer without locks may have moved: the offset after it says where.
      const off_t after = ::lseek(fd, 0, SEEK_CUR);
      const u64 start = after >= n ? static_cast<u64>(after - n) : out.end;
      if (after < n) out.one_piece = false;
      if (!any)
        out.from = start;
      else if (start != out.end)
        out.one_piece = false;
      out.end = start + static_cast<u64>(n);
      any = true;
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return cut_back(n < 0 ? errno : EIO);
  }
  // The files saved with these ids are flushed; so must their lines be.
  if (flush && ops.sync_file(fd) != 0) return cut_back(errno);
  // What this listfile has seen grows by the lines only where they follow
  // it: otherwise the next catch-up reads from where it stopped, another
  // writer's lines and these again.
  if (out.one_piece && seen.size == out.from && seen.device == out.device && seen.inode == out.inode) {
    seen.size = out.end;
    seen.lines += line_breaks(text) - (seen.open_line && text.front() == '\n' ? 1 : 0);
    seen.open_line = false;
    const Tail tail = tail_of(fd, seen.size);
    seen.tail_hash = tail.hash;
    seen.tail_length = tail.length;
  }
  if (unlocked)
    if (const int e = _append_to_replacement_locked(fd, text, flush); e != 0)
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("cannot append to listfile '{}': another writer put a new file in its place meanwhile, and the "
                 "lines could not be added to it",
                 file.string()),
          e));
  return out;
}

int CsvListfile::_append_to_replacement_locked(int fd, std::string_view lines, bool flush) {
  // Without locks a save of another writer may have read the file before
  // these lines, and renamed its new file over it after them: their bytes
  // then lie only in a file no name reaches any more. That save takes in
  // what it finds in the old file once its new one is in place; what lands
  // after that look, this writer sees here.
  struct stat held {};
  if (::fstat(fd, &held) != 0) return errno;
  std::pair<u64, u64> wrote{static_cast<u64>(held.st_dev), static_cast<u64>(held.st_ino)};
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat named {};
    if (::stat(file.c_str(), &named) != 0) return errno == ENOENT ? 0 : errno;
    if (static_cast<u64>(named.st_dev) == wrote.first && static_cast<u64>(named.st_ino) == wrote.second) return 0;
    if (const int e = append_lines_to(file, lines, flush, wrote); e != 0) return e;
  }
  return 0;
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

// The line of a save under way: the path spelt so that other writers can
// tell it from a confirmed one, with backslash separators, or in upper case
// where it has none (a path with neither letters nor separators cannot be
// told). It reads as the same path, and its save, or a writer that takes up
// its id, spells it as line_of in place, byte for byte as long.
std::string pending_line_of(FileDataID id, std::string_view key) {
  std::string path = to_native_relative(key);
  if (path.find('/') != std::string::npos) {
    std::replace(path.begin(), path.end(), '/', '\\');
  } else {
    for (char& c : path)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return format("{};{}\n", id.value, path);
}

Error duplicate_path(std::string_view key) {
  return make_error(ErrorCode::DuplicatePath, format("path '{}' already has a FileDataID", key));
}

// Writes `text` over the bytes at `at` of the CSV, through a descriptor of
// its own (one open for appending would append); 0 or errno.
int write_over(const fsys::path& csv, u64 at, std::string_view text) {
  const auto& ops = detail::file_ops();
  const int fd = ops.open(csv.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return errno;
  const int error = ::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0 ? errno : write_text(fd, text);
  ::close(fd);
  return error;
}

bool holds(int fd, u64 at, std::string_view text) {
  std::string there(text.size(), '\0');
  return detail::file_ops().read_at(fd, there.data(), there.size(), static_cast<off_t>(at)) ==
             static_cast<ssize_t>(there.size()) &&
         there == text;
}

// Whether the line at `at` was taken out: cut, or written over with empty
// lines, as a failing save does.
bool taken_out(int fd, u64 at) {
  char first = 0;
  const ssize_t n = detail::file_ops().read_at(fd, &first, 1, static_cast<off_t>(at));
  return n == 0 || (n == 1 && first == '\n');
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

void CsvListfile::_start_session_locked(ListfileSession& session) {
  if (session.started) return;
  session.started = true;
  session.next_custom_before = next_custom;
  session.next_custom_after = next_custom;
}

void CsvListfile::_note_session_lines_locked(ListfileSession& session, Appended appended, const Seen& before,
                                             const std::string& key, FileDataID id) {
  // The line proper, after the line break that may come first.
  const u64 line_at = appended.from + (appended.text.front() == '\n' && appended.text.size() > 1 ? 1 : 0);
  unconfirmed.insert_or_assign(key, line_at);
  std::string pending = pending_line_of(id, key);
  std::string confirmed = line_of(id, key);
  const bool tellable = pending != confirmed && _told_by_every_writer(id);
  session.pieces.push_back({line_at, std::move(pending), std::move(confirmed), tellable});
  if (!session.lines) {
    session.lines = detail::SessionLines{file,          appended.device,     appended.inode, appended.from,
                                         appended.end,  std::move(appended.text), appended.one_piece,
                                         before.size,   before.lines,        before.open_line,
                                         before.open_from, before.tail_hash,  before.tail_length};
    return;
  }
  detail::SessionLines& lines = *session.lines;
  lines.one_run = lines.one_run && appended.one_piece && appended.device == lines.device &&
                  appended.inode == lines.inode && appended.from == lines.end;
  lines.end = appended.end;
  lines.text += appended.text;
}

Expected<bool> CsvListfile::_confirm_locked(int fd, const std::string& key, FileDataID id, ListfileSession* session) {
  auto it = unconfirmed.find(key);
  if (it == unconfirmed.end()) return true;
  const u64 at = it->second;
  // Its save cannot take the line out once it is spelt as confirmed; this
  // writer's own save flushes it with its own lines.
  if (holds(fd, at, pending_line_of(id, key))) {
    if (const int e = write_over(file, at, line_of(id, key)); e != 0)
      return std::unexpected(detail::os_error(ErrorCode::ListfileIoError,
                                              format("cannot append to listfile '{}'", file.string()), e));
    if (session) session->confirmed = true;
  } else if (taken_out(fd, at)) {
    // Without locks its save may fail between this writer's read and here.
    unconfirmed.erase(it);
    _forget_locked(id, key);
    return false;
  }
  unconfirmed.erase(it);
  return true;
}

Expected<FileDataID> CsvListfile::_register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                                 ListfileSession* session) {
  auto key = registrable_key(path);
  if (!key) return std::unexpected(std::move(key.error()));
  Retired retired;
  std::unique_lock guard(lock);
  if (by_path.contains(*key)) return std::unexpected(duplicate_path(*key));
  if (session) _start_session_locked(*session);
  auto entered = [&](FileDataID id) {
    _enter_locked(id, *key);
    if (session) {
      session->added.emplace_back(id, *key);
      session->next_custom_after = next_custom;
    }
    return id;
  };
  if (file.empty()) {
    auto id = _allocate_locked(taken);
    if (!id) return id;
    // Under way until its save ends, as a line would be.
    if (session) unconfirmed.insert_or_assign(*key, 0);
    return entered(*id);
  }
  // The CSV is locked only for this line: read what others appended, append
  // it, release.
  auto fd = _open_current_locked("cannot append to listfile", retired);
  if (!fd) {
    // As when the append itself fails, the id it would have had is used up.
    (void)_allocate_locked(taken);
    return std::unexpected(std::move(fd.error()));
  }
  Held held{*fd};
  // Registered by another writer meanwhile: its id holds, and where its save
  // is still under way, it is taken up.
  if (auto known = by_path.find(*key); known != by_path.end()) {
    const FileDataID id = known->second;
    auto stands = _confirm_locked(*fd, *key, id, session);
    if (!stands) return std::unexpected(std::move(stands.error()));
    if (*stands) return id;
  }
  auto id = _allocate_locked(taken);
  if (!id) return id;
  const Seen before = seen;
  // A save's lines are flushed together, before its files go in place.
  auto appended =
      _append_locked(*fd, session ? pending_line_of(*id, *key) : line_of(*id, *key), session == nullptr);
  if (!appended) return std::unexpected(std::move(appended.error()));
  if (session) _note_session_lines_locked(*session, std::move(*appended), before, *key, *id);
  return entered(*id);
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

bool CsvListfile::_own_locked(const std::string& key, const ListfileSession* session) const {
  return session && std::any_of(session->added.begin(), session->added.end(),
                                [&](const auto& entry) { return entry.second == key; });
}

Expected<void> CsvListfile::_register_path_as(std::string_view path, FileDataID id, ListfileSession* session) {
  auto key = registrable_key_as(path, id);
  if (!key) return std::unexpected(std::move(key.error()));
  Retired retired;
  std::unique_lock guard(lock);
  // Known already, as this id: nothing to do, but to take up the line of
  // another save still under way.
  auto known = _known_as_locked(*key, id);
  if (!known) return std::unexpected(std::move(known.error()));
  if (*known && (file.empty() || !unconfirmed.contains(*key) || _own_locked(*key, session))) {
    _take_up_in_memory_locked(*key, session);
    return {};
  }
  if (session) _start_session_locked(*session);
  auto entered = [&] {
    _enter_locked(id, *key);
    if (session) {
      session->added.emplace_back(id, *key);
      session->next_custom_after = next_custom;
    }
  };
  if (file.empty()) {
    if (session) unconfirmed.insert_or_assign(*key, 0);
    entered();
    return {};
  }
  auto fd = _open_current_locked("cannot append to listfile", retired);
  if (!fd) return std::unexpected(std::move(fd.error()));
  Held held{*fd};
  // Again, with what other writers appended.
  known = _known_as_locked(*key, id);
  if (!known) return std::unexpected(std::move(known.error()));
  if (*known) {
    auto stands = _confirm_locked(*fd, *key, id, session);
    if (!stands) return std::unexpected(std::move(stands.error()));
    if (*stands) return {};
  }
  const Seen before = seen;
  auto appended = _append_locked(*fd, session ? pending_line_of(id, *key) : line_of(id, *key), session == nullptr);
  if (!appended) return std::unexpected(std::move(appended.error()));
  if (session) _note_session_lines_locked(*session, std::move(*appended), before, *key, id);
  entered();
  return {};
}

Expected<std::optional<FileDataID>> CsvListfile::known_id(std::string_view path, ListfileSession& session) {
  const std::string key = normalize_path(path);
  Retired retired;
  std::unique_lock guard(lock);
  auto known = by_path.find(key);
  if (known == by_path.end()) return std::optional<FileDataID>{};
  if (file.empty() || !unconfirmed.contains(key) || _own_locked(key, &session)) {
    _take_up_in_memory_locked(key, &session);
    return std::optional<FileDataID>{known->second};
  }
  // Read from a save under way: what became of it is read first (it may
  // have taken its line out), then its line is taken up.
  _start_session_locked(session);
  auto fd = _open_current_locked("cannot append to listfile", retired);
  if (!fd) return std::unexpected(std::move(fd.error()));
  Held held{*fd};
  known = by_path.find(key);
  if (known == by_path.end()) return std::optional<FileDataID>{};
  const FileDataID id = known->second;
  auto stands = _confirm_locked(*fd, key, id, &session);
  if (!stands) return std::unexpected(std::move(stands.error()));
  if (!*stands) return std::optional<FileDataID>{};
  return std::optional<FileDataID>{id};
}

Expected<void> CsvListfile::commit_session(ListfileSession& session) {
  if (!session.lines && !session.confirmed) return {};
  const fsys::path& csv = session.lines ? session.lines->file : file;
  const auto& ops = detail::file_ops();
  // Any descriptor of the file flushes its data; one that another writer's
  // save put in its place holds these lines too, flushed by that save.
  const int fd = ops.open(csv.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  int error = fd < 0 ? errno : (ops.sync_file(fd) == 0 ? 0 : errno);
  if (fd >= 0) ::close(fd);
  if (error != 0)
    return std::unexpected(
        detail::os_error(ErrorCode::ListfileIoError, format("cannot append to listfile '{}'", csv.string()), error));
  return {};
}

namespace {

// Spells the lines of a session that stay as confirmed, where they still
// stand as written. Where that fails they stay as they are, which reads the
// same.
void confirm_lines(const detail::SessionLines& lines, const std::vector<detail::SessionPiece>& pieces) noexcept {
  if (pieces.empty()) return;
  int error = 0;
  const int fd = open_locked(lines.file, O_RDONLY | O_CLOEXEC, LOCK_EX, error);
  if (fd < 0) return;
  Held held{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<u64>(st.st_dev) != lines.device ||
      static_cast<u64>(st.st_ino) != lines.inode)
    return;
  for (const auto& piece : pieces)
    if (holds(fd, piece.at, piece.pending)) (void)write_over(lines.file, piece.at, piece.confirmed);
}

}  // namespace

void CsvListfile::finish_session(ListfileSession& session) noexcept {
  std::unique_lock guard(lock);
  // The files are in place.
  if (session.lines) confirm_lines(*session.lines, session.pieces);
  for (const auto& [id, key] : session.added)
    if (auto it = unconfirmed.find(key); it != unconfirmed.end()) unconfirmed.erase(it);
  session._release();
}

namespace {

// What became of a session's lines when its save failed.
enum class LinesFate { cut, kept, cut_unflushed };

// Takes a session's lines out of the CSV where they are still its last
// lines, as they were written; otherwise they stay. The error is the phrase
// of what stays or could not be done.
std::pair<LinesFate, std::optional<Error>> cut_session_lines(const detail::SessionLines& lines,
                                                             const std::vector<detail::SessionPiece>& pieces) {
  const std::string head = format("the listfile '{}' still names the files that were not saved", lines.file.string());
  auto kept = [&](std::string_view why, int error = 0) {
    Error e = error ? detail::os_error(ErrorCode::ListfileIoError, format("{}: {}", head, why), error)
                    : make_error(ErrorCode::ListfileIoError, format("{}: {}", head, why));
    return std::pair{LinesFate::kept, std::optional<Error>(std::move(e))};
  };
  int error = 0;
  bool locked = false;
  const int fd = open_locked(lines.file, O_RDWR | O_CLOEXEC, LOCK_EX, error, &locked);
  if (fd < 0) {
    if (error == EWOULDBLOCK)
      return kept(format("another writer has held its lock for over {} ms", detail::listfile_lock_wait().count()),
                  error);
    if (error == not_a_regular_file) return kept("it is no longer a regular file");
    return kept("it cannot be opened", error);
  }
  Held held{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return kept("it cannot be read", errno);
  const bool same_file = static_cast<u64>(st.st_dev) == lines.device && static_cast<u64>(st.st_ino) == lines.inode;
  if (!same_file) return kept("another writer rewrote it meanwhile, and their lines keep their FileDataIDs");
  // Other writers take up the id of a line they cannot tell from a
  // confirmed one without a trace: it stays, and the others with it.
  for (const auto& piece : pieces)
    if (!piece.tellable)
      return kept("other writers cannot tell their lines from lines of saves that are done, and may have taken up "
                  "their FileDataIDs, which their lines keep");
  // Another writer that took up one of their ids spelt its line as
  // confirmed: it stays, and the others with it.
  auto taken_up = [&] {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const auto& piece) { return holds(fd, piece.at, piece.confirmed); });
  };
  constexpr std::string_view took_up = "another writer took up their FileDataIDs meanwhile, and their lines keep them";
  if (taken_up()) return kept(took_up);
  if (!lines.one_run || static_cast<u64>(st.st_size) != lines.end)
    return kept("another writer appended to it after their lines, which keep their FileDataIDs");
  // Without locks, one may have taken up a line since the look above.
  if (!holds(fd, lines.from, lines.text))
    return kept(taken_up() ? took_up : "another writer rewrote it meanwhile, and their lines keep their FileDataIDs");
  const auto& ops = detail::file_ops();
  if (!locked) {
    // Without a lock another writer may append between the look and a cut,
    // which would take its line too: the lines become empty ones instead,
    // which every reader passes over, and nothing after them moves.
    const std::string empty(lines.text.size(), '\n');
    if (::lseek(fd, static_cast<off_t>(lines.from), SEEK_SET) < 0) return kept("it cannot be written", errno);
    std::size_t done = 0;
    if (const int e = write_text(fd, empty, &done); e != 0)
      return kept(done == 0 ? "writing empty lines over them failed"
                            : "writing empty lines over them failed part way, and it now holds part of a line",
                  e);
    if (ops.sync_file(fd) != 0)
      return {LinesFate::cut_unflushed,
              detail::os_error(ErrorCode::ListfileIoError,
                               format("the listfile '{}' had their lines written over with empty ones, but that could "
                                      "not be flushed to disk",
                                      lines.file.string()),
                               errno)};
    return {LinesFate::cut, std::nullopt};
  }
  if (ops.ftruncate(fd, static_cast<off_t>(lines.from)) != 0)
    return kept(format("cutting it back to its old {} bytes failed", lines.from), errno);
  if (ops.sync_file(fd) != 0) {
    // Out of the file, if perhaps not yet on disk: their ids stay used up.
    return {LinesFate::cut_unflushed,
            detail::os_error(ErrorCode::ListfileIoError,
                             format("the listfile '{}' was cut back to its old {} bytes, but that could not be "
                                    "flushed to disk",
                                    lines.file.string(), lines.from),
                             errno)};
  }
  return {LinesFate::cut, std::nullopt};
}

}  // namespace

std::string ListfileSession::discard_lines() noexcept {
  std::string phrase;
  if (lines) {
    auto [fate, error] = cut_session_lines(*lines, pieces);
    if (fate == LinesFate::kept) confirm_lines(*lines, pieces);
    if (error) phrase = std::move(error->message);
  }
  _release();
  return phrase;
}

Expected<void> CsvListfile::roll_back_session(ListfileSession& session) {
  std::unique_lock guard(lock);
  auto fate = LinesFate::cut;
  std::optional<Error> error;
  if (session.lines) std::tie(fate, error) = cut_session_lines(*session.lines, session.pieces);
  if (fate == LinesFate::kept) {
    // The lines stay in the file, and so stay known, as confirmed.
    confirm_lines(*session.lines, session.pieces);
    for (const auto& [id, key] : session.added)
      if (auto it = unconfirmed.find(key); it != unconfirmed.end()) unconfirmed.erase(it);
    session._release();
    return std::unexpected(std::move(*error));
  }
  bool taken_up = false;
  for (const auto& [id, key] : session.added) {
    auto it = unconfirmed.find(key);
    // In memory, an entry that another save took up stays its path's.
    if (file.empty() && it == unconfirmed.end()) {
      taken_up = true;
      continue;
    }
    if (it != unconfirmed.end()) unconfirmed.erase(it);
    _forget_locked(id, key);
  }
  if (session.lines) {
    // What was seen of the file ends where it was cut, if it ran into the
    // lines; where that cannot be told, the next registration reads it whole.
    const detail::SessionLines& lines = *session.lines;
    if (seen.device == lines.device && seen.inode == lines.inode && seen.size > lines.from) {
      if (seen.size == lines.end && lines.seen_size == lines.from)
        seen = {lines.seen_size,      lines.seen_lines,     lines.device,         lines.inode,
                lines.seen_open_line, lines.seen_open_from, lines.seen_tail_hash, lines.seen_tail_length};
      else
        seen = {};
    }
  }
  // Unless another registration followed, the counter goes back too; ids
  // that might still be on disk stay used up.
  if (fate == LinesFate::cut && !taken_up && next_custom == session.next_custom_after)
    next_custom = session.next_custom_before;
  session._release();
  if (error) return std::unexpected(std::move(*error));
  return {};
}

void CsvListfile::end_session(ListfileSession& session) noexcept { session._release(); }

Expected<void> CsvListfile::save() {
  Retired retired;
  std::unique_lock guard(lock);
  if (file.empty()) return fail(ErrorCode::ListfileIoError, "this listfile is in-memory only; nothing to save to");
  auto fd = _open_current_locked("cannot write listfile", retired);
  if (!fd) return std::unexpected(std::move(fd.error()));
  Held held{*fd};
  const u64 read_to = seen.size;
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
    // In place but not flushed: the next registration reads the new file whole.
    if (failure.replace && !failure.replace->unflushed.empty()) seen = {};
    return std::unexpected(std::move(error));
  }
  if (unlocked) {
    // Without locks other writers may have appended to the old file after it
    // was read: their whole lines go on after the new file's.
    struct stat old {};
    std::string late;
    if (::fstat(*fd, &old) == 0 && static_cast<u64>(old.st_size) > read_to) {
      late.resize(static_cast<std::size_t>(static_cast<u64>(old.st_size) - read_to));
      const ssize_t n = ::pread(*fd, late.data(), late.size(), static_cast<off_t>(read_to));
      late.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      const std::size_t whole = late.rfind('\n');
      late.resize(whole == std::string::npos ? 0 : whole + 1);
    }
    std::pair<u64, u64> wrote;
    if (late.find_first_not_of('\n') != std::string::npos)
      if (const int e = append_lines_to(target, late, true, wrote); e != 0)
        return std::unexpected(detail::os_error(
            ErrorCode::ListfileIoError,
            format("the listfile '{}' was rewritten, but the lines other writers appended to it meanwhile could not "
                   "be added to the new file",
                   file.string()),
            e));
  }
  // Every line is written as confirmed now.
  unconfirmed.clear();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0)
    seen = {text.size(), line_breaks(text), static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), false, 0,
            tail_of(text).hash, tail_of(text).length};
  else
    seen = {};
  return {};
}

}  // namespace ostrel::fs
