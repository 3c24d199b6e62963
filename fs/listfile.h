#pragma once
// The working listfile: client paths <-> FileDataIDs for CASC clients.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/types.h"

namespace ostrel::fs {

struct FileDataIDHash {
  std::size_t operator()(FileDataID id) const noexcept { return std::hash<u32>{}(id.value); }
};

struct CsvListfileOptions {
  u32 custom_fdid_start = 1000000000;
};

class CsvListfile;

// The registrations of one save of several files (FileBatch). Each is in the
// listfile's maps at once, so that the save's other files can name it; its
// CSV line is appended when the save commits, and a save that fails takes
// them out again. A file-backed listfile keeps its CSV locked from the first
// of them to the end of the save, so that no other writer of the CSV hands
// out those ids meanwhile.
class ListfileSession {
 public:
  ListfileSession() = default;
  ListfileSession(ListfileSession&& other) noexcept;
  ListfileSession& operator=(ListfileSession&& other) noexcept;
  ListfileSession(const ListfileSession&) = delete;
  ListfileSession& operator=(const ListfileSession&) = delete;
  ~ListfileSession();

 private:
  friend class CsvListfile;
  void _release() noexcept;

  // The new entries, in the order they were made.
  std::vector<std::pair<FileDataID, std::string>> added;
  bool started = false;
  u64 next_custom_before = 0;  // the listfile's counter when the session began
  u64 next_custom_after = 0;   // and after its last registration
  int csv = -1;                // the CSV, open and locked, while the session holds it
  std::optional<u64> written_from;  // where the commit appended the lines
  struct {
    u64 size = 0;
    u64 lines = 0;
    bool open_line = false;
  } seen_before;  // what the listfile had seen of the CSV before them
};

class CsvListfile {
 public:
  // In-memory: no file behind it; registrations change only the maps.
  CsvListfile() = default;
  explicit CsvListfile(CsvListfileOptions options);
  CsvListfile(const CsvListfile&) = delete;
  CsvListfile& operator=(const CsvListfile&) = delete;
  CsvListfile(CsvListfile&& other);
  CsvListfile& operator=(CsvListfile&& other);
  ~CsvListfile() = default;

  static Expected<CsvListfile> load(const std::filesystem::path& file, CsvListfileOptions options);

  std::optional<FileDataID> path_to_fdid(std::string_view path) const;
  std::optional<std::string> fdid_to_path(FileDataID id) const;
  bool contains(std::string_view path) const;
  std::size_t size() const;

  // `taken` names ids that are in use elsewhere (the opened storage's own):
  // allocation skips them, as it skips 0 and every id the listfile knows.
  // The lines other writers appended to the CSV are read first: a path one
  // of them registered meanwhile gets that writer's id.
  Expected<FileDataID> register_path(std::string_view path,
                                     const std::function<bool(FileDataID)>& taken = nullptr);
  // Gives a new path the FileDataID id (one a file names already, such as a
  // client file the listfile has no name for) and appends its line. A path
  // that already has exactly this id succeeds without change.
  Expected<void> register_path_as(std::string_view path, FileDataID id);

  // The same two inside a save of several files: nothing reaches the CSV
  // until commit_session.
  Expected<FileDataID> register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                     ListfileSession& session);
  Expected<void> register_path_as(std::string_view path, FileDataID id, ListfileSession& session);
  // Appends the session's lines to the CSV and flushes them, before the
  // save's files go in place.
  Expected<void> commit_session(ListfileSession& session);
  // Undoes a session whose save failed: its lines come out of the CSV again
  // (the save's files were not put in place), its entries out of the maps.
  // The error says what could not be taken back.
  Expected<void> roll_back_session(ListfileSession& session);
  // Ends a session; its lock is released.
  void end_session(ListfileSession& session) noexcept;

  // Rewrites the CSV sorted by id, with the lines of other writers taken in
  // first.
  Expected<void> save();

  // The CSV behind the listfile (absolute), empty when in-memory.
  const std::filesystem::path& file_path() const { return file; }
  bool in_memory() const { return file.empty(); }
  u64 next_custom_fdid() const;

 private:
  // What this listfile has read of the CSV or written to it: the lines of
  // other writers begin after it.
  struct Seen {
    u64 size = 0;
    u64 lines = 0;
    u64 device = 0;
    u64 inode = 0;
    bool open_line = false;  // the last line read had no line break
  };

  // Moves everything but the lock; the caller holds the locks it needs.
  void _take_from(CsvListfile& other);
  // The CSV open for appending and locked exclusively (or only open where
  // the file system has no advisory locks), with the lines appended since it
  // was last seen taken in.
  Expected<int> _open_current_locked(std::string_view action);
  Expected<void> _catch_up_locked(int fd);
  // Appends `lines` (whole lines) and flushes them; a failure leaves the
  // file as it was. `from` receives where they begin.
  Expected<void> _append_locked(int fd, const std::string& lines, u64& from);
  Expected<FileDataID> _allocate_locked(const std::function<bool(FileDataID)>& taken);
  // Whether key has the id already (true), neither is known (false), or one
  // of them is known with another (DuplicatePath).
  Expected<bool> _known_as_locked(const std::string& key, FileDataID id) const;
  void _enter_locked(FileDataID id, const std::string& key);
  // One line of the CSV, numbered `number`, entered; an empty line is none.
  Expected<void> _enter_line_locked(std::string_view text, u64 number);
  Expected<void> _start_session_locked(ListfileSession& session);

  std::filesystem::path file;
  mutable std::shared_mutex lock;
  std::unordered_map<std::string, FileDataID> by_path;
  std::unordered_map<FileDataID, std::string, FileDataIDHash> by_id;
  u64 next_custom = 1000000000;
  u64 custom_end = 4294967294;
  Seen seen;
};

namespace detail {
// How long a registration waits for another writer's lock on the CSV before
// it gives up (tests shorten it).
std::chrono::milliseconds& listfile_lock_wait();
}  // namespace detail

}  // namespace ostrel::fs
