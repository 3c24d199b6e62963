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
};

// Reads fd from its current position to its end and calls on_line(text,
// number) for every line, numbering from first_number; on_line's failure
// stops the read. A read error is `io_error(errno)`.
template <class OnLine, class IoError>
Expected<LinesRead> read_lines(int fd, u64 start, u64 first_number, OnLine&& on_line, IoError&& io_error) {
  LinesRead out{start, 0, false};
  std::vector<char> block(std::size_t{1} << 20);
  std::string carried;  // a line that runs over a block's end
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    if (n == 0) break;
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
    }
  }
  if (!carried.empty()) {
    if (auto r = on_line(std::string_view(carried), first_number + out.lines); !r)
      return std::unexpected(std::move(r.error()));
    ++out.lines;
    out.open_line = true;
  }
  return out;
}

// Errors of flock that mean the file system has no advisory locks: there,
// writers go on without them.
bool no_advisory_locks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

// The CSV open with `flags` and locked with `operation` (LOCK_EX or LOCK_SH)
// against its other writers, waiting at most listfile_lock_wait() for them;
// where the file system has no advisory locks it is only open. -1 with
// `error` on failure: EWOULDBLOCK when the wait ran out.
int open_locked(const fsys::path& file, int flags, int operation, int& error) {
  const auto& ops = detail::file_ops();
  const auto deadline = std::chrono::steady_clock::now() + detail::listfile_lock_wait();
  auto pause = std::chrono::milliseconds(1);
  auto wait_or_give_up = [&] {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
    return true;
  };
  for (;;) {
    const int fd = ops.open(file.c_str(), flags, 0666);
    if (fd < 0) {
      error = errno;
      return -1;
    }
    bool locked = true;
    for (;;) {
      if (ops.lock(fd, operation | LOCK_NB) == 0) break;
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
    if (!locked) return fd;
    // Another writer's save may have put a new file in its place meanwhile:
    // the lock must be on the file the path names.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0) {
      error = errno;
      ::close(fd);
      return -1;
    }
    if (::stat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
    ::close(fd);
    if (!wait_or_give_up()) {
      error = EWOULDBLOCK;
      return -1;
    }
  }
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

u64 line_breaks(std::string_view text) { return static_cast<u64>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

ListfileSession::ListfileSession(ListfileSession&& other) noexcept
    : added(std::move(other.added)),
      started(std::exchange(other.started, false)),
      next_custom_before(other.next_custom_before),
      next_custom_after(other.next_custom_after),
      csv(std::exchange(other.csv, -1)),
      written_from(std::exchange(other.written_from, std::nullopt)),
      seen_before(other.seen_before) {}

ListfileSession& ListfileSession::operator=(ListfileSession&& other) noexcept {
  if (this != &other) {
    _release();
    added = std::move(other.added);
    started = std::exchange(other.started, false);
    next_custom_before = other.next_custom_before;
    next_custom_after = other.next_custom_after;
    csv = std::exchange(other.csv, -1);
    written_from = std::exchange(other.written_from, std::nullopt);
    seen_before = other.seen_before;
  }
  return *this;
}

ListfileSession::~ListfileSession() { _release(); }

void ListfileSession::_release() noexcept {
  if (csv >= 0) ::close(csv);  // the lock goes with the descriptor
  csv = -1;
  started = false;
  added.clear();
  written_from.reset();
}

CsvListfile::CsvListfile(CsvListfileOptions options) : next_custom(options.custom_fdid_start) {}

void CsvListfile::_take_from(CsvListfile& other) {
  file = std::exchange(other.file, {});
  by_path = std::exchange(other.by_path, {});
  by_id = std::exchange(other.by_id, {});
  next_custom = other.next_custom;
  custom_end = other.custom_end;
  seen = std::exchange(other.seen, {});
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
  auto cannot_open = [&](int error_number) {
    return std::unexpected(
        detail::os_error(ErrorCode::ListfileIoError, format("cannot open listfile '{}'", file.string()), error_number));
  };
  // Shared with other readers, so that no registration is read half written.
  // Non-blocking, so that a pipe put where the file was cannot hang the open.
  int open_error = 0;
  const int fd = open_locked(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK, LOCK_SH, open_error);
  if (fd < 0) {
    if (open_error == EWOULDBLOCK)
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("cannot open listfile '{}': another writer has held its lock for over {} ms", file.string(),
                 detail::listfile_lock_wait().count()),
          open_error));
    return cannot_open(open_error);
  }
  Closer closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cannot_open(errno);
  if (S_ISDIR(st.st_mode)) return cannot_open(EISDIR);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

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
      [&](std::string_view text, u64 number) { return out._enter_line_locked(text, number); },
      [&](int e) {
        return detail::os_error(ErrorCode::ListfileIoError, format("I/O error reading listfile '{}'", file.string()),
                                e);
      });
  if (!read) return std::unexpected(std::move(read.error()));
  out.seen = {read->end, read->lines, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), read->open_line};
  return out;
}

Expected<void> CsvListfile::_enter_line_locked(std::string_view text, u64 number) {
  auto entry = parse_line(text, number);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (*entry) _enter_locked((*entry)->first, (*entry)->second);
  return {};
}

void CsvListfile::_enter_locked(FileDataID id, const std::string& key) {
  by_id.insert_or_assign(id, key);
  by_path.insert_or_assign(key, id);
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

Expected<int> CsvListfile::_open_current_locked(std::string_view head) {
  int error = 0;
  const int fd = open_locked(file, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, LOCK_EX, error);
  if (fd < 0) {
    if (error == EWOULDBLOCK)
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("{} '{}': another writer has held its lock for over {} ms", head, file.string(),
                 detail::listfile_lock_wait().count()),
          error));
    return std::unexpected(detail::os_error(ErrorCode::ListfileIoError, format("{} '{}'", head, file.string()), error));
  }
  Closer closer{fd};
  struct stat st {};
  if (const int e = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL); e != 0)
    return std::unexpected(detail::os_error(ErrorCode::ListfileIoError, format("{} '{}'", head, file.string()), e));
  if (auto caught = _catch_up_locked(fd); !caught) return std::unexpected(std::move(caught.error()));
  closer.fd = -1;
  return fd;
}

Expected<void> CsvListfile::_catch_up_locked(int fd) {
  struct stat st {};
  auto io_error = [&](int e) {
    return detail::os_error(ErrorCode::ListfileIoError, format("I/O error reading listfile '{}'", file.string()), e);
  };
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error(errno));
  const u64 size = static_cast<u64>(st.st_size);
  // A file that is not the one read, or that is shorter now, was rewritten:
  // it is read again from its start.
  const bool same = static_cast<u64>(st.st_dev) == seen.device && static_cast<u64>(st.st_ino) == seen.inode &&
                    size >= seen.size;
  u64 from = same ? seen.size : 0;
  u64 lines = same ? seen.lines : 0;
  if (same && from == size) return {};
  if (same && seen.open_line) {
    // The line break another writer put after the last line read ends that
    // line; it starts none.
    char next = 0;
    if (::pread(fd, &next, 1, static_cast<off_t>(from)) == 1 && next == '\n') ++from;
  }
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) return std::unexpected(io_error(errno));
  auto read = read_lines(
      fd, from, lines + 1,
      [&](std::string_view text, u64 number) { return _enter_line_locked(text, number); },
      io_error);
  if (!read) return std::unexpected(std::move(read.error()));
  seen = {read->end, lines + read->lines, static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino),
          read->lines > 0 ? read->open_line : (same && seen.open_line && from == seen.size)};
  return {};
}

Expected<void> CsvListfile::_append_locked(int fd, const std::string& lines, u64& from) {
  auto cannot_append = [&](int error_number) {
    return std::unexpected(detail::os_error(ErrorCode::ListfileIoError,
                                            format("cannot append to listfile '{}'", file.string()), error_number));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cannot_append(errno);
  const off_t old_size = st.st_size;
  // A last line without its line break gets one first.
  std::string text;
  if (old_size > 0) {
    char last = 0;
    if (::pread(fd, &last, 1, old_size - 1) == 1 && last != '\n') text.push_back('\n');
  }
  text += lines;
  const auto& ops = detail::file_ops();
  // A part of a line would be read as a line of its own (a shorter id, a cut
  // path) or break the next load: the file goes back to what it was, unless
  // another writer (on a file system without locks) appended after it.
  auto cut_back = [&](std::size_t done, int error) -> Expected<void> {
    if (done == 0) return cannot_append(error);
    struct stat now {};
    int cut_error = 0;
    if (::fstat(fd, &now) != 0)
      cut_error = errno;
    else if (now.st_size != old_size + static_cast<off_t>(done))
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("cannot append to listfile '{}'; another writer appended to it meanwhile, so it was not cut back "
                 "and holds a partial line",
                 file.string()),
          error));
    else if (ops.ftruncate(fd, old_size) != 0)
      cut_error = errno;
    if (cut_error != 0)
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("cannot append to listfile '{}'; cutting it back to its old {} bytes failed ({}), so it ends in a "
                 "partial line",
                 file.string(), old_size, detail::os_reason(cut_error)),
          error));
    return cannot_append(error);
  };
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ops.write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return cut_back(done, n < 0 ? errno : EIO);
  }
  // The files saved with these ids are flushed; so must their lines be.
  if (ops.sync_file(fd) != 0) return cut_back(done, errno);
  from = static_cast<u64>(old_size);
  if (seen.size == from && seen.device == static_cast<u64>(st.st_dev) && seen.inode == static_cast<u64>(st.st_ino)) {
    seen.size += text.size();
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
  auto key = registrable_key(path);
  if (!key) return std::unexpected(std::move(key.error()));
  std::unique_lock guard(lock);
  if (by_path.contains(*key)) return std::unexpected(duplicate_path(*key));
  if (file.empty()) {
    auto id = _allocate_locked(taken);
    if (id) _enter_locked(*id, *key);
    return id;
  }
  auto fd = _open_current_locked("cannot append to listfile");
  if (!fd) {
    // As when the append itself fails, the id it would have had is used up.
    (void)_allocate_locked(taken);
    return std::unexpected(std::move(fd.error()));
  }
  Closer closer{*fd};
  // Registered by another writer meanwhile: its id holds.
  if (auto known = by_path.find(*key); known != by_path.end()) return known->second;
  auto id = _allocate_locked(taken);
  if (!id) return id;
  u64 from = 0;
  if (auto appended = _append_locked(*fd, line_of(*id, *key), from); !appended)
    return std::unexpected(std::move(appended.error()));
  _enter_locked(*id, *key);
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

Expected<void> CsvListfile::register_path_as(std::string_view path, FileDataID id) {
  auto key = registrable_key_as(path, id);
  if (!key) return std::unexpected(std::move(key.error()));
  std::unique_lock guard(lock);
  // Known already, as this id: nothing to do.
  auto known = _known_as_locked(*key, id);
  if (!known || *known) return known ? Expected<void>{} : std::unexpected(std::move(known.error()));
  if (file.empty()) {
    _enter_locked(id, *key);
    return {};
  }
  auto fd = _open_current_locked("cannot append to listfile");
  if (!fd) return std::unexpected(std::move(fd.error()));
  Closer closer{*fd};
  // Again, with what other writers appended.
  known = _known_as_locked(*key, id);
  if (!known || *known) return known ? Expected<void>{} : std::unexpected(std::move(known.error()));
  u64 from = 0;
  if (auto appended = _append_locked(*fd, line_of(id, *key), from); !appended) return appended;
  _enter_locked(id, *key);
  return {};
}

Expected<void> CsvListfile::_start_session_locked(ListfileSession& session) {
  if (session.started) return {};
  if (!file.empty()) {
    auto fd = _open_current_locked("cannot append to listfile");
    if (!fd) return std::unexpected(std::move(fd.error()));
    session.csv = *fd;
  }
  session.started = true;
  session.next_custom_before = next_custom;
  session.next_custom_after = next_custom;
  return {};
}

Expected<FileDataID> CsvListfile::register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                                ListfileSession& session) {
  auto key = registrable_key(path);
  if (!key) return std::unexpected(std::move(key.error()));
  std::unique_lock guard(lock);
  if (by_path.contains(*key)) return std::unexpected(duplicate_path(*key));
  if (auto started = _start_session_locked(session); !started) return std::unexpected(std::move(started.error()));
  if (auto known = by_path.find(*key); known != by_path.end()) return known->second;
  auto id = _allocate_locked(taken);
  if (!id) return id;
  _enter_locked(*id, *key);
  session.added.emplace_back(*id, *key);
  session.next_custom_after = next_custom;
  return id;
}

Expected<void> CsvListfile::register_path_as(std::string_view path, FileDataID id, ListfileSession& session) {
  auto key = registrable_key_as(path, id);
  if (!key) return std::unexpected(std::move(key.error()));
  std::unique_lock guard(lock);
  auto known = _known_as_locked(*key, id);
  if (!known || *known) return known ? Expected<void>{} : std::unexpected(std::move(known.error()));
  if (auto started = _start_session_locked(session); !started) return started;
  known = _known_as_locked(*key, id);
  if (!known || *known) return known ? Expected<void>{} : std::unexpected(std::move(known.error()));
  _enter_locked(id, *key);
  session.added.emplace_back(id, *key);
  session.next_custom_after = next_custom;
  return {};
}

Expected<void> CsvListfile::commit_session(ListfileSession& session) {
  std::unique_lock guard(lock);
  if (file.empty() || session.added.empty() || session.csv < 0) return {};
  std::string lines;
  for (const auto& [id, key] : session.added) lines += line_of(id, key);
  const Seen before = seen;
  u64 from = 0;
  if (auto appended = _append_locked(session.csv, lines, from); !appended) return appended;
  session.written_from = from;
  session.seen_before = {before.size, before.lines, before.open_line};
  return {};
}

Expected<void> CsvListfile::roll_back_session(ListfileSession& session) {
  std::unique_lock guard(lock);
  if (session.written_from && session.csv >= 0) {
    // The session held the lock since it began: what follows its start is
    // its own lines.
    const auto& ops = detail::file_ops();
    const u64 from = *session.written_from;
    int error = ops.ftruncate(session.csv, static_cast<off_t>(from)) == 0 ? 0 : errno;
    if (error == 0 && ops.sync_file(session.csv) != 0) error = errno;
    session.written_from.reset();
    if (error != 0) {
      // The lines stay in the file, and so stay known.
      session.added.clear();
      return std::unexpected(detail::os_error(
          ErrorCode::ListfileIoError,
          format("the listfile '{}' still names the files that were not saved: cutting it back to its old {} bytes "
                 "failed",
                 file.string(), from),
          error));
    }
    seen.size = session.seen_before.size;
    seen.lines = session.seen_before.lines;
    seen.open_line = session.seen_before.open_line;
  }
  for (const auto& [id, key] : session.added) {
    if (auto it = by_id.find(id); it != by_id.end() && it->second == key) by_id.erase(it);
    if (auto it = by_path.find(key); it != by_path.end() && it->second == id) by_path.erase(it);
  }
  // Unless another registration followed, the counter goes back too.
  if (next_custom == session.next_custom_after) next_custom = session.next_custom_before;
  session.added.clear();
  return {};
}

void CsvListfile::end_session(ListfileSession& session) noexcept { session._release(); }

Expected<void> CsvListfile::save() {
  std::unique_lock guard(lock);
  if (file.empty()) return fail(ErrorCode::ListfileIoError, "this listfile is in-memory only; nothing to save to");
  auto fd = _open_current_locked("cannot write listfile");
  if (!fd) return std::unexpected(std::move(fd.error()));
  Closer closer{*fd};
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
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0)
    seen = {text.size(), line_breaks(text), static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino), false};
  else
    seen = {};
  return {};
}

}  // namespace ostrel::fs
