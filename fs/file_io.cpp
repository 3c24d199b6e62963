#include "fs/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sodium.h>

#include "core/format.h"

namespace ostrel::fs::detail {

namespace fsys = std::filesystem;

void walk_regular_files(const fsys::path& root, const std::function<void(const fsys::path&)>& on_file,
                        const std::function<void(const fsys::path&, std::error_code)>& on_unreadable) {
  std::vector<fsys::directory_iterator> stack;
  std::error_code ec;
  fsys::directory_iterator first(root, ec);
  if (ec) {
    if (on_unreadable) on_unreadable(root, ec);
    return;
  }
  stack.push_back(std::move(first));
  while (!stack.empty()) {
    auto& it = stack.back();
    if (it == fsys::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    const fsys::path entry = it->path();
    std::error_code status_ec;
    const fsys::file_status own = it->symlink_status(status_ec);
    bool descend = false;
    if (!status_ec) {
      if (fsys::is_directory(own)) {
        descend = true;
      } else if (!is_temporary_name(entry.filename().native())) {
        std::error_code follow_ec;
        if (fsys::is_regular_file(fsys::status(entry, follow_ec))) on_file(entry);
      }
    }
    std::error_code advance_ec;
    it.increment(advance_ec);
    if (advance_ec) {
      // The rest of this directory cannot be listed; its siblings still can.
      if (on_unreadable) on_unreadable(entry.parent_path(), advance_ec);
      stack.pop_back();
    }
    if (descend) {
      std::error_code sub_ec;
      fsys::directory_iterator sub(entry, sub_ec);
      if (sub_ec) {
        if (on_unreadable) on_unreadable(entry, sub_ec);
      } else {
        stack.push_back(std::move(sub));
      }
    }
  }
}

std::error_code make_directories(const fsys::path& dir, std::vector<fsys::path>& gained) {
  // The missing directories, deepest first.
  std::vector<fsys::path> missing;
  for (fsys::path at = dir; !at.empty();) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return {errno, std::generic_category()};
    fsys::path up = at.parent_path();
    missing.push_back(std::move(at));
    if (up == missing.back()) break;
    at = std::move(up);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int e = file_ops().make_directory(it->c_str()) == 0 ? 0 : errno; e != 0) {
      struct stat st {};
      // Made meanwhile by someone else: its entry is not this save's.
      if (e == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return {e, std::generic_category()};
    }
    fsys::path parent = it->parent_path();
    gained.push_back(parent.empty() ? fsys::path(".") : std::move(parent));
  }
  return {};
}

Expected<void> check_client_path(std::string_view raw, std::string_view key) {
  for (char c : raw) {
    if (c == '\0' || c == '\r' || c == '\n')
      return fail(ErrorCode::InvalidPath,
                  format("path '{}' contains a NUL, CR or LF character", escape_bytes(raw)));
  }
  if (is_absolute_path(raw)) return fail(ErrorCode::InvalidPath, format("path '{}' is absolute", escape_bytes(raw)));
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (key.substr(start, end - start) == "..")
      return fail(ErrorCode::InvalidPath,
                  format("path '{}' has a '..' component and would leave its root", escape_bytes(key)));
    start = end + 1;
  }
  return {};
}

FileOps& file_ops() {
  static FileOps ops{
      .open = [](const char* path, int flags, unsigned mode) { return ::open(path, flags, static_cast<mode_t>(mode)); },
      .link = [](const char* from, const char* to, int flags) { return ::linkat(AT_FDCWD, from, AT_FDCWD, to, flags); },
      .rename = [](const char* from, const char* to) { return ::rename(from, to); },
      .exchange = [](const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); },
      .unlink = [](const char* path) { return ::unlink(path); },
      .make_directory = [](const char* path) { return ::mkdir(path, 0777); },
      .sync_directory =
          [](const char* path) {
            const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return -1;
            int result = ::fsync(fd);
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return result;
          },
      .sync_file = ::fdatasync,
      .lock = ::flock,
      .write = ::write,
      .ftruncate = ::ftruncate,
  };
  return ops;
}

std::string os_reason(int error_number) { return std::generic_category().message(error_number); }

Error os_error(ErrorCode code, std::string_view message, int error_number) {
  return make_error(code, format("{}: {}", message, os_reason(error_number)), static_cast<u32>(error_number));
}

Error os_error(ErrorCode code, std::string_view message, std::error_code error) {
  // Only the generic and system categories hold errno values.
  const bool is_errno = error.category() == std::generic_category() || error.category() == std::system_category();
  return make_error(code, format("{}: {}", message, error.message()), is_errno ? static_cast<u32>(error.value()) : 0);
}

namespace {

constexpr std::string_view temporary_suffix = ".tmp";
// The hexadecimal digits of a content mark.
constexpr std::size_t mark_length = 16;
// In place of the mark while a named temporary is written: nothing so named
// ever goes in place.
constexpr std::string_view partial_mark = "part";

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool all_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Each process numbers its temporaries from a base of its own, so that it
// can tell the ones it made from those of an earlier process that had its
// pid (as processes in containers often do).
const u64 temp_base = std::random_device{}();
std::atomic<u64> temp_counter{temp_base};
// Unnamed temporaries whose descriptors are open.
std::atomic<int> open_unnamed{0};

// The PID namespace this process's pids are numbers of (the inode of
// /proc/self/ns/pid), 0 where it cannot be told: processes of another one,
// such as another container's, cannot be looked up here. Read each time: a
// child may be in another namespace, with the pid its parent had in its own.
u64 own_pid_namespace() {
  char text[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", text, sizeof text - 1);
  const std::string_view link(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  u64 value = 0;
  if (link.starts_with("pid:[") && link.ends_with("]"))
    std::from_chars(link.data() + 5, link.data() + link.size() - 1, value);
  return value;
}

bool write_all(int fd, std::span<const std::byte> content) {
  const std::byte* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const std::size_t step = left < (std::size_t{1} << 30) ? left : (std::size_t{1} << 30);
    const ssize_t n = ::write(fd, p, step);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// 0 for a call that succeeded, else its errno, taken at once: the reason
// travels as a value, so no call made before it is reported can change it.
int result_of(int answer) { return answer == 0 ? 0 : errno; }

// Removing a name that is already gone is no failure.
int remove_name(const fsys::path& path) {
  const int error = result_of(file_ops().unlink(path.c_str()));
  return error == ENOENT ? 0 : error;
}

// A content mark: the first bytes of its BLAKE2b hash, in hexadecimal.
class Marker {
 public:
  Marker() {
    // Picks the fastest code the processor runs; safe to call again.
    static const int ready = sodium_init();
    (void)ready;
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MIN);
  }
  void add(std::span<const std::byte> bytes) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  std::string mark() {
    unsigned char hash[crypto_generichash_BYTES_MIN];
    crypto_generichash_final(&state_, hash, sizeof hash);
    std::string out;
    for (std::size_t i = 0; i < mark_length / 2; ++i) out += format("{:02x}", hash[i]);
    return out;
  }

 private:
  crypto_generichash_state state_{};
};

std::string mark_of(std::span<const std::byte> content) {
  Marker marker;
  marker.add(content);
  return marker.mark();
}

// Reads what fd holds from its start in blocks, giving each to `take`; false
// where it cannot be read.
template <class Take>
bool read_blocks(int fd, Take&& take) {
  std::vector<std::byte> block(std::size_t{1} << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!take(std::span(block.data(), static_cast<std::size_t>(n)))) return false;
    at += n;
  }
}

// A regular file opened for reading without following a link or blocking
// on a pipe, with its status; -1 for anything else.
int open_regular(const fsys::path& file, struct stat& st) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether the regular file at `file` holds the content that `mark` marks.
bool holds_marked(const fsys::path& file, std::string_view mark) {
  struct stat st {};
  const Closer in{open_regular(file, st)};
  if (in.fd < 0) return false;
  Marker marker;
  return read_blocks(in.fd, [&](std::span<const std::byte> bytes) {
           marker.add(bytes);
           return true;
         }) &&
         marker.mark() == mark;
}

// Whether a and b hold the same bytes: one file, two files of one content,
// or two links to one place.
bool same_content(const fsys::path& a, const fsys::path& b) {
  struct stat sa {}, sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  if (S_ISLNK(sa.st_mode) || S_ISLNK(sb.st_mode)) {
    std::error_code ea, eb;
    const fsys::path ta = fsys::read_symlink(a, ea), tb = fsys::read_symlink(b, eb);
    return !ea && !eb && ta == tb;
  }
  const Closer fa{open_regular(a, sa)}, fb{open_regular(b, sb)};
  if (fa.fd < 0 || fb.fd < 0 || sa.st_size != sb.st_size) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  std::vector<std::byte> other(std::size_t{1} << 20);
  off_t at = 0;
  return read_blocks(fa.fd, [&](std::span<const std::byte> bytes) {
    if (::pread(fb.fd, other.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) return false;
    at += static_cast<off_t>(bytes.size());
    return std::equal(bytes.begin(), bytes.end(), other.begin());
  });
}

}  // namespace

std::string temporary_stem(std::string_view name) {
  // Room for the dot before the stem and the longest namespace, pid, number
  // and mark.
  constexpr std::size_t longest_name = 255;
  constexpr std::size_t longest_tag = 1 + 10 + 1 + 10 + 1 + 20 + 1 + mark_length + temporary_suffix.size();
  constexpr std::size_t most = longest_name - 1 - longest_tag;
  if (name.size() <= most) return std::string(name);
  // FNV-1a of the whole name: the cut alone could be another file's name.
  u64 hash = 14695981039346656037ull;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  const std::string mark = format("~{:016x}", hash);
  std::size_t keep = most - mark.size();
  // Not inside a character.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return std::string(name.substr(0, keep)) + mark;
}

namespace {

// A name of the temporary form beside target, unused by this process so far:
// for new content, with its mark; for a second name of an old file, without.
fsys::path fresh_temporary_name(const fsys::path& target, std::string_view mark = {}) {
  return target.parent_path() / format(".{}.{}-{}-{}{}{}{}", temporary_stem(target.filename().native()),
                                       own_pid_namespace(), static_cast<long>(::getpid()), temp_counter.fetch_add(1),
                                       mark.empty() ? "" : "-", mark, temporary_suffix);
}

// ".{target}.{ns}-{pid}-{n}[-{mark}].tmp", or ".{target}.{pid}-{n}.tmp" of
// earlier versions (no namespace), taken apart.
struct TemporaryName {
  std::string_view target;
  std::string_view ns;  // empty in the earlier form
  std::string_view pid;
  std::string_view n;
  std::string_view mark;  // empty for a second name
};

std::optional<TemporaryName> parse_temporary_name(std::string_view name) {
  if (name.size() < 1 + temporary_suffix.size() || name.front() != '.' || !name.ends_with(temporary_suffix))
    return std::nullopt;
  const std::string_view inner = name.substr(1, name.size() - 1 - temporary_suffix.size());
  const std::size_t dot = inner.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::vector<std::string_view> fields;
  for (std::string_view tag = inner.substr(dot + 1);;) {
    const std::size_t dash = tag.find('-');
    fields.push_back(tag.substr(0, dash));
    if (dash == std::string_view::npos) break;
    tag.remove_prefix(dash + 1);
  }
  if (fields.size() < 2 || fields.size() > 4) return std::nullopt;
  std::string_view mark;
  if (fields.size() == 4) {
    mark = fields.back();
    fields.pop_back();
    if (mark != partial_mark && (mark.size() != mark_length || !all_hex(mark))) return std::nullopt;
  }
  if (!std::all_of(fields.begin(), fields.end(), all_digits)) return std::nullopt;
  if (fields.size() == 2) return TemporaryName{inner.substr(0, dot), {}, fields[0], fields[1], {}};
  return TemporaryName{inner.substr(0, dot), fields[0], fields[1], fields[2], mark};
}

std::optional<u64> decimal(std::string_view digits) {
  u64 value = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Whether the process that made a temporary of that name may still run, or
// may be of this one's, using it: unless that can be ruled out, it may.
bool maker_may_run(const TemporaryName& parsed) {
  const auto ns = decimal(parsed.ns);
  const auto pid = decimal(parsed.pid);
  const auto n = decimal(parsed.n);
  if (!ns || !pid || !n || *ns == 0 || *ns != own_pid_namespace() || *pid == 0 ||
      *pid > static_cast<u64>(std::numeric_limits<pid_t>::max()))
    return true;
  // This process's own may belong to a save under way in another thread.
  if (*pid == static_cast<u64>(::getpid())) return *n >= temp_base && *n < temp_counter.load();
  return ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

bool is_temporary_name(std::string_view name) { return parse_temporary_name(name).has_value(); }

std::string_view target_of_temporary(std::string_view name) {
  auto parsed = parse_temporary_name(name);
  return parsed ? parsed->target : std::string_view();
}

LeftoverFate remove_leftover(const fsys::path& temporary, const fsys::path& target) {
  const std::string name = temporary.filename().string();
  auto parsed = parse_temporary_name(name);
  if (!parsed || parsed->target != temporary_stem(target.filename().native()) ||
      temporary.parent_path() != target.parent_path())
    return LeftoverFate::kept;
  if (maker_may_run(*parsed)) return LeftoverFate::maker_may_run;
  struct stat st {};
  if (::lstat(temporary.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return LeftoverFate::kept;
  // What was still being written, or new content that still holds what it
  // was made with, never went in place; anything else is spare only where
  // its target holds the same bytes.
  const bool spare = parsed->mark == partial_mark ||
                     (!parsed->mark.empty() && holds_marked(temporary, parsed->mark)) ||
                     same_content(temporary, target);
  return spare && file_ops().unlink(temporary.c_str()) == 0 ? LeftoverFate::removed : LeftoverFate::kept;
}

namespace {

// The entries of dir: those of the temporary form, and the others.
struct Listing {
  std::vector<fsys::path> temporaries;
  std::vector<fsys::path> others;
};

// A listing of dir: its temporaries, and with `others` the rest too.
Listing list_directory(const fsys::path& dir, bool others) {
  Listing out;
  DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!listing) return out;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    // Only hidden names can be temporaries: most entries cost one look.
    if (name.front() == '.' && is_temporary_name(name))
      out.temporaries.push_back(dir / name);
    else if (others && name != "." && name != "..")
      out.others.push_back(dir / name);
  }
  ::closedir(listing);
  return out;
}

// remove_leftover of each of `temporaries` that was made for one of
// `targets`; one made for none of them is judged beside the name its target
// would have, where only what never went in place is spare.
void remove_leftovers_among(const std::vector<fsys::path>& temporaries, std::span<const fsys::path> targets,
                            bool all) {
  if (temporaries.empty()) return;
  std::unordered_map<std::string, const fsys::path*> by_stem;
  for (const auto& target : targets) by_stem.emplace(temporary_stem(target.filename().native()), &target);
  for (const auto& temporary : temporaries) {
    const std::string stem(target_of_temporary(temporary.filename().native()));
    if (auto it = by_stem.find(stem); it != by_stem.end())
      remove_leftover(temporary, *it->second);
    else if (all)
      remove_leftover(temporary, temporary.parent_path() / stem);
  }
}

}  // namespace

void remove_leftovers_of(std::span<const fsys::path> targets) {
  std::vector<fsys::path> dirs;
  for (const auto& target : targets)
    if (std::find(dirs.begin(), dirs.end(), target.parent_path()) == dirs.end()) dirs.push_back(target.parent_path());
  for (const auto& dir : dirs) {
    std::vector<fsys::path> here;
    for (const auto& target : targets)
      if (target.parent_path() == dir) here.push_back(target);
    remove_leftovers_among(list_directory(dir, false).temporaries, here, false);
  }
}

void remove_spare_leftovers_under(const fsys::path& root) {
  // Each folder's one listing serves its leftovers and the folders below it.
  std::vector<fsys::path> dirs{root};
  while (!dirs.empty()) {
    const fsys::path dir = std::move(dirs.back());
    dirs.pop_back();
    const Listing listing = list_directory(dir, true);
    remove_leftovers_among(listing.temporaries, listing.others, true);
    for (const auto& entry : listing.others) {
      struct stat st {};
      if (::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dirs.push_back(entry);
    }
  }
}

bool is_out_of_room(int error) { return error == ENOSPC || error == EDQUOT; }

bool no_advisory_locks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL;
}

Backoff::Backoff(std::chrono::milliseconds wait) : deadline_(std::chrono::steady_clock::now() + wait) {}

bool Backoff::pause() {
  if (std::chrono::steady_clock::now() >= deadline_) return false;
  std::this_thread::sleep_for(pause_);
  pause_ = std::min(pause_ * 2, std::chrono::milliseconds(50));
  return true;
}

std::chrono::milliseconds& commit_lock_wait() {
  static std::chrono::milliseconds wait{60000};
  return wait;
}

namespace {

// The directories (device, inode) whose lock a thread of this process holds.
// A child forked meanwhile has none of those threads, and holds none.
struct DirectoryTurns {
  std::mutex mutex;
  std::set<std::pair<u64, u64>> held;
};

DirectoryTurns& directory_turns() {
  static DirectoryTurns turns;
  static const bool forks_handled = [] {
    ::pthread_atfork([] { turns.mutex.lock(); }, [] { turns.mutex.unlock(); },
                     [] {
                       turns.held.clear();
                       turns.mutex.unlock();
                     });
    return true;
  }();
  (void)forks_handled;
  return turns;
}

void end_turn(std::pair<u64, u64> key) {
  auto& turns = directory_turns();
  std::lock_guard guard(turns.mutex);
  turns.held.erase(key);
}

}  // namespace

std::expected<DirectoryLock, int> DirectoryLock::take(const fsys::path& dir) {
  const auto& ops = file_ops();
  const int fd = ops.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(e);
  }
  const std::pair<u64, u64> key{static_cast<u64>(st.st_dev), static_cast<u64>(st.st_ino)};
  auto& turns = directory_turns();
  // One wait for the turn and the lock together.
  Backoff wait(commit_lock_wait());
  for (;;) {
    {
      std::lock_guard guard(turns.mutex);
      if (turns.held.insert(key).second) break;
    }
    if (!wait.pause()) {
      ::close(fd);
      return std::unexpected(EWOULDBLOCK);
    }
  }
  DirectoryLock lock(fd, key.first, key.second);
  for (;;) {
    if (ops.lock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    const int e = errno;
    if (e == EINTR) continue;
    // NFS emulates flock with byte-range locks, which a directory cannot take.
    if (no_advisory_locks(e) || e == EBADF) return lock;
    if (e == EWOULDBLOCK && wait.pause()) continue;
    ::close(std::exchange(lock.fd_, -1));
    end_turn(key);
    return std::unexpected(e);
  }
}

DirectoryLock::DirectoryLock(int fd, u64 device, u64 inode)
    : fd_(fd), device_(device), inode_(inode), maker_(::getpid()) {}

DirectoryLock::~DirectoryLock() {
  if (fd_ < 0) return;
  // A process forked while it was held shares the open directory, and so
  // the lock, with its maker, and holds no turn: it only closes it.
  if (::getpid() != maker_) {
    ::close(fd_);
    return;
  }
  // Released before the close: a process forked meanwhile shares the open
  // directory and would keep holding it.
  (void)file_ops().lock(fd_, LOCK_UN);
  ::close(fd_);
  end_turn({device_, inode_});
}

std::expected<std::vector<std::byte>, WholeReadFailure> read_regular_file(const fsys::path& file) {
  auto failure = [](WholeReadStage stage, int code) {
    return std::unexpected(WholeReadFailure{stage, {code, std::generic_category()}});
  };
  // Non-blocking, so that a pipe put where a file was cannot hang the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure(WholeReadStage::Open, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failure(WholeReadStage::Size, errno);
  if (!S_ISREG(st.st_mode)) return failure(WholeReadStage::Open, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (st.st_size < 0) return failure(WholeReadStage::Size, EINVAL);
  std::vector<std::byte> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t step = std::min(bytes.size() - done, std::size_t{1} << 30);
    const ssize_t n = ::read(fd, bytes.data() + done, step);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(WholeReadStage::Read, errno);
    }
    if (n == 0) return failure(WholeReadStage::Read, EIO);  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

namespace {

void close_unnamed(int& fd) noexcept {
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
  open_unnamed.fetch_sub(1);
}

}  // namespace

Temporary& Temporary::operator=(Temporary&& other) noexcept {
  if (this != &other) {
    close_unnamed(fd);
    path = std::exchange(other.path, {});
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

Temporary::~Temporary() { close_unnamed(fd); }

std::string leftover_phrase(const fsys::path& temporary, int error_number) {
  return format("temporary '{}' could not be removed: {}", temporary.string(), os_reason(error_number));
}

std::string Temporary::discard() noexcept {
  std::string leftover;
  if (!path.empty())
    if (const int error = remove_name(path); error != 0) leftover = leftover_phrase(path, error);
  path.clear();
  close_unnamed(fd);
  return leftover;
}

namespace {

// An unnamed file is named through its /proc/self/fd link. Each one holds a
// descriptor until its save ends, so a save of very many files names the
// rest at once instead of running out of descriptors.
bool may_stage_unnamed() {
  static const int most = [] {
    if (::access("/proc/self/fd", X_OK) != 0) return 0;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t quarter = limit.rlim_cur == RLIM_INFINITY ? 4096 : limit.rlim_cur / 4;
    return static_cast<int>(std::min<rlim_t>(quarter, 4096));
  }();
  return open_unnamed.load() < most;
}

// A new temporary file beside target, open for writing under a name that
// says it is partial, in `name`; -1 with errno set when none can be made.
int open_named(const fsys::path& target, fsys::path& name) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = fresh_temporary_name(target, partial_mark);
    fd = file_ops().open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

// Gives fd the permissions `mode` (those it was made with when negative) and
// its content through fill (0 or errno), and flushes it to disk; 0 or errno.
template <class Fill>
int fill_file(int fd, int mode, const Fill& fill) {
  if (mode >= 0) ::fchmod(fd, static_cast<mode_t>(mode));
  if (const int error = fill(fd); error != 0) return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// fill_file on the partial temporary `name` (open_named), open as fd, which
// is then closed and, once whole, takes its own name: with `mark` for new
// content, without for a second name of an old file. `name` is then that
// name; a temporary that fails is removed, and one that cannot be is named
// in `leftover`. 0 or errno.
template <class Fill>
int fill_named(int fd, fsys::path& name, std::string_view mark, int mode, const Fill& fill, std::string& leftover) {
  int error = fill_file(fd, mode, fill);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    std::string whole = name.filename().string();
    whole.resize(whole.size() - partial_mark.size() - 1 - temporary_suffix.size());
    if (!mark.empty()) whole += format("-{}", mark);
    const fsys::path named = name.parent_path() / (whole + std::string(temporary_suffix));
    error = result_of(file_ops().rename(name.c_str(), named.c_str()));
    if (error == 0) name = named;
  }
  if (error != 0)
    if (const int kept = remove_name(name); kept != 0) leftover = leftover_phrase(name, kept);
  return error;
}

// Copies what `from` holds, from its start, into out; 0 or errno.
int copy_content(int from, int out) {
  std::vector<std::byte> buffer(std::size_t{1} << 20);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!write_all(out, std::span(buffer.data(), static_cast<std::size_t>(n)))) return errno;
    at += n;
  }
}

// Where an unnamed file cannot be linked to a name, its content goes to the
// named temporary `name`, open as out, instead; 0 or errno.
int copy_beside(Temporary& temp, int out, fsys::path name, std::string& leftover) {
  struct stat st {};
  const int mode = ::fstat(temp.fd, &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  const int error =
      fill_named(out, name, temp.mark, mode, [&](int fd) { return copy_content(temp.fd, fd); }, leftover);
  if (error == 0) temp.path = std::move(name);
  return error;
}

// A second name for the old file at target, a hard link, in `name`; 0 or
// errno.
int link_aside(const fsys::path& target, fsys::path& name) {
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    name = fresh_temporary_name(target);
    error = result_of(file_ops().link(target.c_str(), name.c_str(), 0));
  }
  if (error != 0) name.clear();
  return error;
}

// Where there are no links: a copy of the old file at target, written and
// flushed, under a temporary name in `name`, so that its content has a
// second name while target keeps its own. A link is copied as a link.
// 0 or errno; a copy that fails is removed, or named in `leftover`.
int copy_aside(const fsys::path& target, fsys::path& name, std::string& leftover) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= text.size()) return ENAMETOOLONG;  // it changed meanwhile
    text.resize(static_cast<std::size_t>(n));
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      name = fresh_temporary_name(target);
      error = ::symlink(text.c_str(), name.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) name.clear();
    return error;
  }
  // Non-blocking, so that a pipe at the target cannot hang the save.
  const int in = file_ops().open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
  if (in < 0) return errno;
  const Closer closer{in};
  if (::fstat(in, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  const int out = open_named(target, name);
  if (out < 0) {
    const int error = errno;
    name.clear();
    return error;
  }
  const int error =
      fill_named(out, name, {}, static_cast<int>(st.st_mode & 07777), [&](int fd) { return copy_content(in, fd); },
                 leftover);
  if (error != 0) name.clear();
  return error;
}

// Gives an unnamed temporary a temporary name beside target; 0 or errno.
int name_beside(Temporary& temp, const fsys::path& target, std::string& leftover) {
  const std::string link = format("/proc/self/fd/{}", temp.fd);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    fsys::path name = fresh_temporary_name(target, temp.mark);
    if (file_ops().link(link.c_str(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.path = std::move(name);
      return 0;
    }
    error = errno;
  }
  // Linking may fail for want of a usable /proc; a copy needs only the
  // directory. When not even that can be written to, the link's reason holds.
  fsys::path name;
  const int out = open_named(target, name);
  if (out < 0) return error;
  return copy_beside(temp, out, std::move(name), leftover);
}

// The directories that hold the first `count` targets, then `also`, each
// once, in order.
std::vector<fsys::path> directories_of(std::span<Replacement> replacements, std::size_t count,
                                       std::span<const fsys::path> also = {}) {
  std::vector<fsys::path> dirs;
  auto add = [&](fsys::path dir) {
    if (dir.empty()) dir = ".";
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
  };
  for (std::size_t i = 0; i < count; ++i) add(replacements[i].target.parent_path());
  for (const auto& dir : also) add(dir);
  return dirs;
}

}  // namespace

std::expected<Temporary, AtomicWriteFailure> write_temporary(const fsys::path& target,
                                                             std::span<const std::byte> content) {
  auto failure = [](AtomicWriteStage stage, int e, std::string leftover = {}) {
    return std::unexpected(AtomicWriteFailure{stage, errno_code(e), std::move(leftover)});
  };
  std::error_code type_ec;
  if (fsys::is_directory(fsys::symlink_status(target, type_ec))) return failure(AtomicWriteStage::Open, EISDIR);
  // A replaced file keeps its permissions.
  struct stat old_stat {};
  const int mode = ::stat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode)
                       ? static_cast<int>(old_stat.st_mode & 07777)
                       : -1;
  auto fill = [&](int fd) { return write_all(fd, content) ? 0 : errno; };
  Temporary temp;
  // Its name says what it holds, so that a leftover can be told from an old
  // file that a commit put under its name.
  temp.mark = mark_of(content);
  if (may_stage_unnamed()) {
    const fsys::path dir = target.has_parent_path() ? target.parent_path() : fsys::path(".");
    if (const int fd = file_ops().open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); fd >= 0) {
      if (const int error = fill_file(fd, mode, fill); error != 0) {
        ::close(fd);
        return failure(AtomicWriteStage::Write, error);
      }
      temp.fd = fd;
      open_unnamed.fetch_add(1);
      return temp;
    }
  }
  // No unnamed files here (or none to spare): a named temporary, closed
  // once written.
  const int fd = open_named(target, temp.path);
  if (fd < 0) {
    temp.path.clear();
    return failure(AtomicWriteStage::Open, errno);
  }
  std::string leftover;
  if (const int error = fill_named(fd, temp.path, temp.mark, mode, fill, leftover); error != 0) {
    temp.path.clear();
    return failure(AtomicWriteStage::Write, error, std::move(leftover));
  }
  return temp;
}

std::expected<void, ReplaceFailure> replace_files(std::span<Replacement> replacements,
                                                  std::span<const fsys::path> new_entries,
                                                  const std::function<void()>& make_room) {
  // How each target was replaced, so that a later failure can undo it:
  // swapped (the temporary's name now holds the old file), kept aside (the
  // old file has a second name, `backup`: a link, or a copy where there are
  // no links), renamed over (where names cannot be swapped, a lone file or
  // the last of a set: nothing follows it that could fail), or created
  // (there was no old file).
  enum class How { swapped, kept_aside, renamed_over, created };
  struct Done {
    How how;
    fsys::path backup;
  };
  FileOps& ops = file_ops();
  const bool lone = replacements.size() == 1;
  std::vector<Done> done;
  done.reserve(replacements.size());
  // Second names of old files made ahead of their turn, by index.
  std::vector<fsys::path> seconds;
  std::vector<std::string> leftovers;
  auto remove_leftover = [&](const fsys::path& temp) {
    if (const int error = remove_name(temp); error != 0) leftovers.push_back(leftover_phrase(temp, error));
  };
  auto undo_and_fail = [&](std::size_t i, int error) {
    std::vector<std::string> unrestored;
    auto left_new = [&](std::size_t j, const fsys::path& old_file, int reason) {
      const std::string where = old_file.empty() ? "" : format(" and its old file is kept as '{}'", old_file.string());
      unrestored.push_back(format("'{}' is left new{}: {}", replacements[j].target.string(), where, os_reason(reason)));
    };
    for (std::size_t j = done.size(); j-- > 0;) {
      const fsys::path& temp = replacements[j].temporary.path;
      const fsys::path& target = replacements[j].target;
      switch (done[j].how) {
        case How::swapped:
          // The temporary's name holds the old file until the swap back.
          if (const int e = result_of(ops.exchange(temp.c_str(), target.c_str())); e == 0)
            remove_leftover(temp);
          else
            left_new(j, temp, e);
          break;
        case How::kept_aside:
          if (const int e = result_of(ops.rename(done[j].backup.c_str(), target.c_str())); e != 0)
            left_new(j, done[j].backup, e);
          break;
        case How::renamed_over:
          break;
        case How::created:
          if (const int e = remove_name(target); e != 0) left_new(j, {}, e);
          break;
      }
    }
    std::reverse(unrestored.begin(), unrestored.end());
    for (std::size_t j = done.size(); j < replacements.size(); ++j) {
      Temporary& temp = replacements[j].temporary;
      if (!temp.path.empty()) remove_leftover(temp.path);
      temp.path.clear();
    }
    // Second names not yet used: their old files are still in place.
    for (const auto& second : seconds)
      if (!second.empty()) remove_leftover(second);
    for (const auto& dir : directories_of(replacements, done.size())) {
      if (const int e = result_of(ops.sync_directory(dir.c_str())); e != 0)
        leftovers.push_back(format("directory '{}' could not be flushed to disk: {}", dir.string(), os_reason(e)));
    }
    return std::unexpected(ReplaceFailure{i, errno_code(error), std::move(unrestored), std::move(leftovers), {}, {}});
  };
  // Every old file from `from` on but the last gets its second name, a link
  // or where there are none a copy, written and flushed; then their folders
  // are flushed, and only then is the first of them renamed over. The index
  // that failed and why. The last needs none: nothing after it can fail.
  auto make_second_names = [&](std::size_t from) -> std::pair<std::size_t, int> {
    seconds.resize(replacements.size());
    std::vector<fsys::path> dirs;
    for (std::size_t j = from; j + 1 < replacements.size(); ++j) {
      const fsys::path& target = replacements[j].target;
      struct stat st {};
      if (::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (link_aside(target, seconds[j]) != 0) {
        std::string leftover;
        int error = copy_aside(target, seconds[j], leftover);
        // Made once more for room only where the first try left nothing.
        if (is_out_of_room(error) && make_room && leftover.empty()) {
          make_room();
          error = copy_aside(target, seconds[j], leftover);
        }
        if (!leftover.empty()) leftovers.push_back(std::move(leftover));
        if (error != 0) return {j, error};
      }
      const fsys::path dir = target.has_parent_path() ? target.parent_path() : fsys::path(".");
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    for (const auto& dir : dirs)
      if (const int e = result_of(ops.sync_directory(dir.c_str())); e != 0) return {from, e};
    return {from, 0};
  };
  // Every temporary gets its name before any target is touched: naming may
  // copy a whole file, which must neither widen the window in which a crash
  // leaves a mixed set nor fail when there is something to undo.
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    Temporary& staged = replacements[i].temporary;
    if (!staged.path.empty()) continue;
    std::string leftover;
    const int error = name_beside(staged, replacements[i].target, leftover);
    if (!leftover.empty()) leftovers.push_back(std::move(leftover));
    if (error != 0) return undo_and_fail(i, error);
  }
  bool seconds_made = false;
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    const fsys::path& temp = replacements[i].temporary.path;
    const fsys::path& target = replacements[i].target;
    fsys::path second = i < seconds.size() ? std::exchange(seconds[i], {}) : fsys::path();
    auto drop_second = [&] {
      if (!second.empty()) remove_leftover(second);
    };
    struct stat old {};
    if (::lstat(target.c_str(), &old) != 0) {
      drop_second();
      if (const int e = result_of(ops.rename(temp.c_str(), target.c_str())); e != 0) return undo_and_fail(i, e);
      done.push_back({How::created, {}});
      continue;
    }
    if (S_ISDIR(old.st_mode)) {
      drop_second();
      return undo_and_fail(i, EISDIR);
    }
    const int swap = result_of(ops.exchange(temp.c_str(), target.c_str()));
    if (swap == 0) {
      drop_second();
      done.push_back({How::swapped, {}});
      continue;
    }
    if (swap != EINVAL && swap != ENOSYS && swap != ENOTSUP) {
      drop_second();
      return undo_and_fail(i, swap);
    }
    // No swap here. The new file is renamed over the old one, so that the
    // target always names one of them; in a set, the old files first get
    // second names from which a failure later on can put them back.
    if (!lone && !seconds_made) {
      seconds_made = true;
      if (auto [j, e] = make_second_names(i); e != 0) return undo_and_fail(j, e);
      second = std::exchange(seconds[i], {});
    }
    if (const int e = result_of(ops.rename(temp.c_str(), target.c_str())); e != 0) {
      // The target still holds the old file: its second name is spare.
      drop_second();
      return undo_and_fail(i, e);
    }
    done.push_back({second.empty() ? How::renamed_over : How::kept_aside, std::move(second)});
  }
  // The old files go; one that cannot is said, as no later save removes a
  // file whose bytes exist nowhere else.
  std::vector<std::string> kept;
  int kept_error = 0;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const fsys::path& old_file = done[i].how == How::swapped ? replacements[i].temporary.path : done[i].backup;
    if (done[i].how == How::swapped || done[i].how == How::kept_aside)
      if (const int e = remove_name(old_file); e != 0) {
        kept.push_back(format("'{}' (the old file of '{}')", old_file.string(), replacements[i].target.string()));
        if (kept_error == 0) kept_error = e;
      }
    replacements[i].temporary.path.clear();
  }
  // The renames last through a power loss only once their directories are
  // on disk, and a new directory only once its parent is.
  std::optional<ReplaceFailure> in_place;
  for (const auto& dir : directories_of(replacements, replacements.size(), new_entries))
    if (const int e = result_of(ops.sync_directory(dir.c_str())); e != 0 && !in_place)
      in_place = ReplaceFailure{0, errno_code(e), {}, {}, dir, {}};
  if (!kept.empty()) {
    if (!in_place) in_place = ReplaceFailure{0, errno_code(kept_error), {}, {}, {}, {}};
    in_place->kept = std::move(kept);
  }
  if (in_place) return std::unexpected(std::move(*in_place));
  return {};
}

Error replace_error(ErrorCode code, std::string_view head, const ReplaceFailure& failure) {
  std::string kept;
  for (const auto& phrase : failure.kept) kept += (kept.empty() ? "" : ", ") + phrase;
  if (!failure.unflushed.empty()) {
    Error error =
        os_error(code,
                 format("cannot flush directory '{}' to disk; the files saved into it may not survive a power loss",
                        failure.unflushed.string()),
                 failure.error);
    if (!kept.empty()) error.message += format("; {} could not be removed", kept);
    return error;
  }
  if (!kept.empty())
    return os_error(code, format("the files were saved, but {} could not be removed", kept), failure.error);
  Error error = os_error(code, head, failure.error);
  if (!failure.unrestored.empty()) {
    error.message += "; the old set could not be fully restored: ";
    for (std::size_t i = 0; i < failure.unrestored.size(); ++i)
      error.message += (i ? "; " : "") + failure.unrestored[i];
  }
  for (const auto& leftover : failure.leftovers) error.message += "; " + leftover;
  return error;
}

std::expected<void, ReplacingWriteFailure> write_file_replacing(const fsys::path& target,
                                                                std::span<const std::byte> content) {
  // Before anything is written, so that what killed writes left cannot fill
  // the disk this one needs.
  remove_leftovers_of(std::span(&target, 1));
  auto temp = write_temporary(target, content);
  if (!temp)
    return std::unexpected(
        ReplacingWriteFailure{temp.error().stage, temp.error().error, {}, std::move(temp.error().leftover)});
  Replacement one{std::move(*temp), target};
  if (auto replaced = replace_files(std::span(&one, 1)); !replaced) {
    const std::error_code error = replaced.error().error;
    return std::unexpected(ReplacingWriteFailure{AtomicWriteStage::Write, error, std::move(replaced.error()), {}});
  }
  return {};
}

}  // namespace ostrel::fs::detail
