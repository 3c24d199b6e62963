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

// The ids of one save's files (FileBatch). A new path's registration goes
// into the listfile and its CSV at once, so that the save's other files can
// name it and no other writer hands out its id; before the files go in
// place, the CSV is checked to give each path its id still, and flushed.
class ListfileSession {
 private:
  friend class CsvListfile;
  std::vector<std::pair<FileDataID, std::string>> used;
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
  ~CsvListfile();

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

  // The same two inside a save: the line goes in at once, and is flushed by
  // commit_session.
  Expected<FileDataID> register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                     ListfileSession& session);
  Expected<void> register_path_as(std::string_view path, FileDataID id, ListfileSession& session);
  // The id of a path the listfile knows, for a file of a save, else none.
  std::optional<FileDataID> known_id(std::string_view path, ListfileSession& session) const;
  // Before the session's files go in place: the CSV, read on, must still
  // give each path its id, and is flushed.
  Expected<void> commit_session(ListfileSession& session);

  // Rewrites the CSV sorted by id, with the lines of other writers taken in
  // first. Refused where the file system has no advisory locks: nothing would
  // keep other writers from appending to the file it replaces.
  Expected<void> save();

  // The CSV behind the listfile (absolute), empty when in-memory.
  const std::filesystem::path& file_path() const { return file; }
  bool in_memory() const { return file.empty(); }
  u64 next_custom_fdid() const;

 private:
  // What this listfile has read of the CSV or written to it: the lines of
  // other writers begin after it. The file stays open (`pinned`), so that
  // its device and inode cannot pass to another file: a catch-up tells a
  // CSV put in its place by them alone.
  struct Seen {
    u64 size = 0;
    u64 lines = 0;
    u64 device = 0;
    u64 inode = 0;
    bool open_line = false;  // the last line read had no line break
    u64 open_from = 0;       // and began here
  };

  // The maps that a read of the CSV from its start replaced. The caller frees
  // them once it has released the CSV's lock and the listfile's: freeing
  // millions of entries takes as long as making them, and would hold every
  // other writer off meanwhile.
  struct Retired {
    std::unordered_map<std::string, FileDataID> by_path;
    std::unordered_map<FileDataID, std::string, FileDataIDHash> by_id;
  };

  // Moves everything but the lock; the caller holds the locks it needs.
  void _take_from(CsvListfile& other);
  // The CSV open for appending and locked exclusively (or only open where
  // the file system has no advisory locks), with the lines appended since it
  // was last seen taken in; with `whole_lines`, and no locks, once its last
  // line has its line break.
  Expected<int> _open_current_locked(std::string_view action, Retired& retired, bool whole_lines);
  // Takes in what fd holds after what was seen; without locks a last line
  // that has no line break yet is left for a later read.
  Expected<void> _catch_up_locked(int fd, Retired& retired);
  // Takes out what the line from `from` to `end` of fd made known, where the
  // maps still hold it.
  void _forget_line_locked(int fd, u64 from, u64 end);
  // Appends one line, flushed unless `flush` is false: whole and after a
  // whole line, or not at all, but for what the error says.
  Expected<void> _append_locked(int fd, const std::string& line, bool flush);
  Expected<FileDataID> _allocate_locked(const std::function<bool(FileDataID)>& taken);
  // Notes that a file of the session will store id for key, where there is a
  // CSV to check that against.
  void _use_locked(ListfileSession* session, FileDataID id, const std::string& key) const;
  Expected<FileDataID> _register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                      ListfileSession* session);
  Expected<void> _register_path_as(std::string_view path, FileDataID id, ListfileSession* session);
  // Whether key has the id already (true), neither is known (false), or one
  // of them is known with another (DuplicatePath).
  Expected<bool> _known_as_locked(const std::string& key, FileDataID id) const;
  void _enter_locked(FileDataID id, std::string key);
  // One line of the CSV, numbered `number`, entered; an empty line is none.
  Expected<void> _enter_line_locked(std::string_view text, u64 number);
  // Keeps fd's file open as the one seen.
  void _pin_locked(int fd);

  std::filesystem::path file;
  mutable std::shared_mutex lock;
  std::unordered_map<std::string, FileDataID> by_path;
  std::unordered_map<FileDataID, std::string, FileDataIDHash> by_id;
  u64 next_custom = 1000000000;
  u64 custom_end = 4294967294;
  Seen seen;
  int pinned = -1;
  // The CSV had no advisory locks when it was last opened.
  bool unlocked = false;
};

namespace detail {
// How long a registration waits for another writer's lock on the CSV, or
// without locks for another writer's line to end, before it gives up (tests
// shorten it).
std::chrono::milliseconds& listfile_lock_wait();
}  // namespace detail

}  // namespace ostrel::fs
