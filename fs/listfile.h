#pragma once
// The working listfile: client paths <-> FileDataIDs for CASC clients.
#include <algorithm>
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
#include <unordered_set>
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

namespace detail {
// The lines of a save's registrations in the CSV: from where the first began
// to where the last ended, in the file of that device and inode, and what
// they are; `one_run` while nothing of another writer lies between them.
struct SessionLines {
  std::filesystem::path file;
  u64 device = 0;
  u64 inode = 0;
  u64 from = 0;
  u64 end = 0;
  std::string text;
  bool one_run = true;
  // What the listfile had seen of the CSV before them.
  u64 seen_size = 0;
  u64 seen_lines = 0;
  bool seen_open_line = false;
  u64 seen_open_from = 0;
  u64 seen_tail_hash = 0;
  u32 seen_tail_length = 0;
};
// One line of a save in the CSV: where it begins, as it was written (spelt
// as a save's that is under way) and as it reads once confirmed.
struct SessionPiece {
  u64 at = 0;
  std::string pending;
  std::string confirmed;
  // Whether other writers read it as a save's under way, and so spell it
  // anew when they take up its id: not a path with neither letters nor
  // separators (both spellings are one), nor an id below the range that
  // every writer tracks.
  bool tellable = true;
};
}  // namespace detail

// The registrations of one save (FileBatch). Each goes into the listfile's
// maps and, for a file-backed listfile, into the CSV at once, under the
// CSV's lock for just that line, so that the save's other files can name it
// and no other writer hands out its id. Its path is spelt as a save's under
// way (backslash separators, or upper case without separators: it reads the
// same), until the save has put its files in place and spells it as
// confirmed. A writer that takes up the id of such a line confirms it. The
// commit flushes the lines before any file goes in place; a save that fails
// takes them out again where they are still the CSV's last lines, none was
// confirmed and every one can be told as a save's under way (where the file
// system has no advisory locks, by writing empty lines over them), and
// otherwise leaves them, their paths keeping their ids.
class ListfileSession {
 public:
  ListfileSession() = default;
  ListfileSession(ListfileSession&& other) noexcept;
  ListfileSession& operator=(ListfileSession&& other) noexcept;
  ListfileSession(const ListfileSession&) = delete;
  ListfileSession& operator=(const ListfileSession&) = delete;
  ~ListfileSession() = default;

  // Takes the session's lines out of its CSV, where they are still its last
  // lines, without a listfile to update (its filesystem was closed); what
  // could not be done, as a phrase, else empty.
  std::string discard_lines() noexcept;

 private:
  friend class CsvListfile;
  void _release() noexcept;

  // The new entries, in the order they were made.
  std::vector<std::pair<FileDataID, std::string>> added;
  bool started = false;
  u64 next_custom_before = 0;  // the listfile's counter when the session began
  u64 next_custom_after = 0;   // and after its last registration
  // Where its lines went in the CSV, each of them.
  std::optional<detail::SessionLines> lines;
  std::vector<detail::SessionPiece> pieces;
  // It confirmed lines of other saves: its commit flushes them too.
  bool confirmed = false;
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

  // The same two inside a save: the line goes in at once, but is flushed by
  // commit_session.
  Expected<FileDataID> register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                     ListfileSession& session);
  Expected<void> register_path_as(std::string_view path, FileDataID id, ListfileSession& session);
  // The id of a path the listfile knows, for a file of a save, else none.
  // Where the path's line is another save's under way, what became of it is
  // read first, and a line still there is confirmed: that save, failing,
  // then leaves it.
  Expected<std::optional<FileDataID>> known_id(std::string_view path, ListfileSession& session);
  // Flushes the session's lines, before the save's files go in place.
  Expected<void> commit_session(ListfileSession& session);
  // Ends the session of a save whose files are in place: its lines are
  // spelt as confirmed.
  void finish_session(ListfileSession& session) noexcept;
  // Undoes a session whose save failed (its files were not put in place):
  // its lines come out of the CSV again where they are still its last lines,
  // and its entries out of the maps; otherwise lines and entries stay, and
  // the error says so.
  Expected<void> roll_back_session(ListfileSession& session);
  // Ends a session.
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
    u64 open_from = 0;       // and began here
    // A hash of the last bytes before `size`, so that a catch-up can tell
    // that they are still there: a failed save of another writer may have
    // cut its lines since, and lines of other writers taken their place.
    // A length of 0 for bytes that were there means it cannot tell.
    u64 tail_hash = 0;
    u32 tail_length = 0;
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
  // was last seen taken in.
  Expected<int> _open_current_locked(std::string_view action, Retired& retired);
  Expected<void> _catch_up_locked(int fd, Retired& retired);
  // Takes out what the line from `from` to `end` of fd made known, where the
  // maps still hold it.
  void _forget_line_locked(int fd, u64 from, u64 end);
  // Where an append went: its bytes (with the line break put before them
  // when the file lacked one) from `from` to `end` of the file of that
  // device and inode.
  struct Appended {
    u64 device = 0;
    u64 inode = 0;
    u64 from = 0;
    u64 end = 0;
    std::string text;
    bool one_piece = true;  // written in one run, nothing of another between
  };
  // Appends `lines` (whole lines), flushed unless `flush` is false; a
  // failure leaves the file as it was, but for another writer's lines.
  Expected<Appended> _append_locked(int fd, const std::string& lines, bool flush = true);
  // The line of a session's registration (key's, as id), appended, joins
  // the session's.
  void _note_session_lines_locked(ListfileSession& session, Appended appended, const Seen& before,
                                  const std::string& key, FileDataID id);
  // Confirms the line of key (as id) where it is another save's under way,
  // for `session` (or a registration of no save). False where that save,
  // failing, took the line out since it was read (without locks only): key
  // is then forgotten, and is registered anew.
  Expected<bool> _confirm_locked(int fd, const std::string& key, FileDataID id, ListfileSession* session);
  // Whether the session registered key itself.
  bool _own_locked(const std::string& key, const ListfileSession* session) const;
  // Without locks: appends `lines` again to whatever file the CSV's path
  // names now, where another writer's save put a new file in its place after
  // fd was opened; 0 or errno.
  int _append_to_replacement_locked(int fd, std::string_view lines, bool flush);
  Expected<FileDataID> _allocate_locked(const std::function<bool(FileDataID)>& taken);
  Expected<FileDataID> _register_path(std::string_view path, const std::function<bool(FileDataID)>& taken,
                                      ListfileSession* session);
  Expected<void> _register_path_as(std::string_view path, FileDataID id, ListfileSession* session);
  // Whether key has the id already (true), neither is known (false), or one
  // of them is known with another (DuplicatePath).
  Expected<bool> _known_as_locked(const std::string& key, FileDataID id) const;
  void _enter_locked(FileDataID id, std::string key);
  // Takes the entry of key as id out, where it is still so.
  void _forget_locked(FileDataID id, const std::string& key);
  // Writers of one CSV may be given other custom ranges: each tracks the
  // lines spelt as a save's under way from the default start of the range
  // on, and from its own start where that is lower, so a save's line is told
  // as under way by every writer from that default start on.
  static constexpr u64 tracked_from = 1000000000;
  bool _tracked(FileDataID id) const {
    return std::min(custom_start, tracked_from) <= id.value && id.value <= custom_end;
  }
  bool _told_by_every_writer(FileDataID id) const { return tracked_from <= id.value && id.value <= custom_end; }
  // A listfile in memory only: another save's entry of key, taken up by
  // `session` (or a registration of no save), stays when that save fails.
  void _take_up_in_memory_locked(const std::string& key, const ListfileSession* session);
  // One line of the CSV, numbered `number`, from offset `at`, entered; an
  // empty line is none.
  Expected<void> _enter_line_locked(std::string_view text, u64 number, u64 at);
  // A line read from the CSV at `at`, spelt as a save's under way or not.
  void _enter_read_locked(FileDataID id, std::string key, bool pending, u64 at);
  void _start_session_locked(ListfileSession& session);

  std::filesystem::path file;
  mutable std::shared_mutex lock;
  std::unordered_map<std::string, FileDataID> by_path;
  std::unordered_map<FileDataID, std::string, FileDataIDHash> by_id;
  u64 custom_start = 1000000000;
  u64 next_custom = 1000000000;
  u64 custom_end = 4294967294;
  Seen seen;
  // The paths whose last line read or written is a save's under way, in the
  // custom range: where that line begins.
  std::unordered_map<std::string, u64> unconfirmed;
  // The CSV had no advisory locks when it was last opened.
  bool unlocked = false;
};

namespace detail {
// How long a registration waits for another writer's lock on the CSV before
// it gives up (tests shorten it).
std::chrono::milliseconds& listfile_lock_wait();
}  // namespace detail

}  // namespace ostrel::fs
