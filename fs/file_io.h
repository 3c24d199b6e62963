#pragma once
// Disk helpers shared by the overlay, the listfile and the loose-file members.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error.h"

namespace ostrel::fs::detail {

// The calls through which writes change names on disk and flush them, and
// through which an append to a file that holds user data is locked, changes
// its content and is flushed, each answering as the system call does (-1
// with errno set on failure). Tests replace entries to make one step fail, or to
// stand for a file system that lacks one; nothing else does.
struct FileOps {
  int (*open)(const char* path, int flags, unsigned mode);
  int (*link)(const char* from, const char* to, int flags);  // linkat, both relative to the working directory
  int (*rename)(const char* from, const char* to);
  int (*exchange)(const char* a, const char* b);  // renameat2 with RENAME_EXCHANGE
  int (*unlink)(const char* path);
  int (*make_directory)(const char* path);  // mkdir, mode 0777 before the umask
  int (*sync_directory)(const char* path);  // fsync of the directory itself
  int (*sync_file)(int fd);                 // fdatasync
  int (*lock)(int fd, int operation);       // flock
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*ftruncate)(int fd, off_t length);
};
FileOps& file_ops();

// Depth-first walk below root, a subdirectory's contents right after its own
// entry. Directory links are not descended into; a directory that cannot be
// listed is passed to on_unreadable and the walk goes on with the rest.
// on_file receives every entry that is a regular file, following links, but
// for the temporary files of writes (is_temporary_name).
void walk_regular_files(const std::filesystem::path& root,
                        const std::function<void(const std::filesystem::path&)>& on_file,
                        const std::function<void(const std::filesystem::path&, std::error_code)>& on_unreadable = {});

// Creates dir and the directories above it that are missing, one mkdir each
// through the file operations table. `gained` receives the directory that
// got each new directory's entry, so that a save can flush them.
std::error_code make_directories(const std::filesystem::path& dir, std::vector<std::filesystem::path>& gained);

// Refuses client paths that must never name a file to write or a listfile
// line: NUL, CR or LF, an absolute path, a ".." component. `raw` is the text as
// given; `key` its normalized form.
Expected<void> check_client_path(std::string_view raw, std::string_view key);

enum class WholeReadStage { Open, Size, Read };

struct WholeReadFailure {
  WholeReadStage stage;
  std::error_code error;
};

// The whole content of a regular file, sized once from the open file. Anything
// else at the path (a directory, a pipe) fails to open instead of being read.
std::expected<std::vector<std::byte>, WholeReadFailure> read_regular_file(const std::filesystem::path& file);

// The operating system's text for an errno value, as strerror gives it.
std::string os_reason(int error_number);
// code, "{message}: {reason}", native_error the errno value.
Error os_error(ErrorCode code, std::string_view message, int error_number);
Error os_error(ErrorCode code, std::string_view message, std::error_code error);

// Whether a file name has the form of the temporary files that writes make
// beside their targets: ".{name}.{ns}-{pid}-{n}-{mark}.tmp" for new content,
// marked with a hash of it, ".{name}.{ns}-{pid}-{n}.tmp" for a second name of
// an old file (a link or a copy), where ns is the PID namespace of the
// process pid, and ".{name}.{pid}-{n}.tmp" as earlier versions made them.
// Such files are never client files: a write that was interrupted can leave
// one behind.
bool is_temporary_name(std::string_view file_name);

// The part of a temporary's name that stands for its target: the target's
// name, or, where that leaves no room for the rest of the form in 255 bytes,
// its start and a hash of the whole.
std::string temporary_stem(std::string_view file_name);

// The stem (temporary_stem) of the target a temporary of that form was made
// for, or empty.
std::string_view target_of_temporary(std::string_view file_name);

// Removes `temporary`, one that a write of `target` left beside it, where
// the process that made it no longer runs and nothing is lost by it: it holds
// the new content it was marked with, which never went in place (or its
// target holds the same bytes), or the bytes its target holds. A killed or
// failed commit can leave the only copy of an old file under such a name; it
// stays, and so does whatever cannot be told (a process that may run, one of
// another PID namespace or of an earlier version's form, a directory).
// What became of it.
enum class LeftoverFate { removed, kept, maker_may_run };
LeftoverFate remove_leftover(const std::filesystem::path& temporary, const std::filesystem::path& target);
// remove_leftover of every temporary beside each of targets, with one
// listing of each of their directories.
void remove_leftovers_of(std::span<const std::filesystem::path> targets);
// remove_leftover of every temporary in root and the folders under it (links
// not followed), for whatever file it was made: to free the space that what
// nothing needs takes, wherever it is. The caller holds root's
// DirectoryLock, so that no commit into it is part way.
void remove_spare_leftovers_under(const std::filesystem::path& root);
// Whether an error means that the disk or the quota is full.
bool is_out_of_room(int error);

// Whether an error of flock means that the file system has no advisory
// locks: there, writers go on without them.
bool no_advisory_locks(int error);

// Waits out another writer: pauses of 1 ms, doubling up to 50 ms, until
// `wait` has passed since it began.
class Backoff {
 public:
  explicit Backoff(std::chrono::milliseconds wait);
  // False, without a pause, once the time is up.
  bool pause();

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds pause_{1};
};

// How long a commit waits for another commit into the same project
// directory before it gives up (tests shorten it).
std::chrono::milliseconds& commit_lock_wait();

// An exclusive advisory lock on a directory, held while it lives, and the
// directory's turn among this process's threads, which take turns also where
// the file system has no locks.
class DirectoryLock {
 public:
  // The lock, waiting at most commit_lock_wait() for another holder; errno
  // (EWOULDBLOCK when the wait ran out) where it cannot be had.
  static std::expected<DirectoryLock, int> take(const std::filesystem::path& dir);
  DirectoryLock(DirectoryLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_), maker_(other.maker_) {}
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock();

 private:
  DirectoryLock(int fd, u64 device, u64 inode);
  int fd_;
  u64 device_, inode_;
  pid_t maker_;  // the process that took it
};

enum class AtomicWriteStage { Open, Write };

struct AtomicWriteFailure {
  AtomicWriteStage stage;
  std::error_code error;
  // The temporary that could not be removed again, as a phrase; empty when
  // none is left.
  std::string leftover;
};

// New content, written and flushed, that is not in place yet. Where the file
// system has unnamed files it gets no name until it is put in place, so that
// a save that fails has nothing to remove, even from a directory that it can
// no longer write to; elsewhere it is a temporary file beside its target.
struct Temporary {
  std::filesystem::path path;  // its name; empty while it has none
  int fd = -1;                 // the open unnamed file, or -1
  std::string mark;            // the hash of its content that its name carries

  Temporary() = default;
  Temporary(Temporary&& other) noexcept
      : path(std::exchange(other.path, {})), fd(std::exchange(other.fd, -1)), mark(std::move(other.mark)) {}
  Temporary& operator=(Temporary&& other) noexcept;
  ~Temporary();

  // Drops content that will not be put in place: its name, if it has one, is
  // removed. A name that cannot be removed comes back as a phrase for the
  // error of the failed save; empty when nothing is left.
  std::string discard() noexcept;
};

// "temporary '{path}' could not be removed: {reason}"
std::string leftover_phrase(const std::filesystem::path& temporary, int error_number);

// Writes content to a new temporary beside target, with the permissions of
// the file it will replace, flushed to disk. Nothing is left behind on
// failure. A target that is a directory fails to open.
std::expected<Temporary, AtomicWriteFailure> write_temporary(const std::filesystem::path& target,
                                                             std::span<const std::byte> content);

struct Replacement {
  Temporary temporary;
  std::filesystem::path target;
};

struct ReplaceFailure {
  std::size_t index;  // the replacement that could not be made
  std::error_code error;
  // What the undo could not restore, one phrase per target; empty after a
  // clean rollback.
  std::vector<std::string> unrestored;
  // Temporaries the undo could not remove and directories it could not
  // flush, one phrase each.
  std::vector<std::string> leftovers;
  // Set when every file is in place but this directory could not be flushed.
  std::filesystem::path unflushed;
  // Every file is in place, but these old files could not be removed, one
  // phrase each.
  std::vector<std::string> kept;
  bool in_place() const { return !unflushed.empty() || !kept.empty(); }
};

// Renames every temporary over its target, all or none. Unnamed temporaries
// are all named first; when one cannot be, no target is touched. At every
// instant each target names its old file or its new one. Each old file keeps
// a name until all are in place: swapped with its new file where the file
// system can swap names; elsewhere every old file but the last gets a second
// name (a link, or where there are no links a copy), made and flushed with
// its folder before the first rename over a target, and then the new files
// are renamed over the old ones. A single file needs no second name. When a
// rename fails, the targets replaced before it get their old files back and
// the new ones are removed; an undo step that fails is recorded, and a file
// that holds the only copy of an old one is never removed. No temporary
// remains after a clean rollback. Once all are in place, each directory
// renamed into is flushed, and so is each of `new_entries` (directories that
// gained an entry otherwise, such as the parents of directories made for the
// targets). A copy that finds no room calls `make_room`, where given, and is
// made once more.
std::expected<void, ReplaceFailure> replace_files(std::span<Replacement> replacements,
                                                  std::span<const std::filesystem::path> new_entries = {},
                                                  const std::function<void()>& make_room = {});

// The error of a failed replace_files: `head` with the system's reason, then
// what the undo left where; or that a directory could not be flushed.
Error replace_error(ErrorCode code, std::string_view head, const ReplaceFailure& failure);

// A failed write_file_replacing: the temporary could not be written (at
// `stage`), or, when `replace` is set, it could not be put in place or its
// directory flushed (the error is then the replacement's).
struct ReplacingWriteFailure {
  AtomicWriteStage stage;
  std::error_code error;
  std::optional<ReplaceFailure> replace;
  std::string leftover;  // as in AtomicWriteFailure
};

// write_temporary, then its rename over the target, so that a failure leaves
// the old file whole; the temporaries that killed writes of target left
// beside it go first, where nothing is lost by it (remove_leftovers_of).
std::expected<void, ReplacingWriteFailure> write_file_replacing(const std::filesystem::path& target,
                                                                std::span<const std::byte> content);

}  // namespace ostrel::fs::detail
