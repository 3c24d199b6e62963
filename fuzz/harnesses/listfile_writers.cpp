// Two writers of one listfile CSV, each a CASC client without files of its
// own over one of two project directories (each its own at the start),
// driven in turn by the input, with failures put into the file operations
// table. The input:
//   byte 0: settings: bit 0 no name swaps (exchange fails EINVAL), bit 1 no
//           hard links (link EPERM), bit 2 no unnamed files (O_TMPFILE
//           EOPNOTSUPP), bit 3 no advisory locks (flock ENOLCK), bit 4 the
//           CSV's last line lacks its line break, bit 5 a kill: the acts up
//           to the first "the child ends" run in a child process that ends
//           at once at file operation number byte 1 + 1, the parent looks
//           at what it left and runs the acts after it; bits 6-7 the number
//           of faults
//   byte 1: the operation at which the kill comes
//   then the faults, three bytes each: the operation (low nibble, one of
//           the table's eleven) and the path of the other writer's act (high
//           nibble); the call of that operation that it hits, less one; the
//           effect (low three bits): EIO, ENOSPC, EACCES, EINVAL,
//           EWOULDBLOCK, EINTR, a short write (write only: half the bytes
//           land; not in the child of a kill, which could leave the half
//           behind), or the other writer acts just before the call (bits 3-5
//           the act, as below; 7 a line appended to the CSV by a program
//           outside, or with bit 3 of the path's nibble the other writer
//           reopening its client). A fault hits each process's calls, the child's and
//           the parent's. The other writer acts where that cannot race the
//           writer in a way nothing guards against: between its turns on the
//           CSV (but it puts no files in place in a project directory they
//           share while a commit there holds no lock: without advisory locks
//           two processes must not save the same files at once); within a
//           turn that holds the CSV's lock, where it waits for the lock and
//           gives up (unless a fault can leave it without a lock on a file
//           system that has them); within a turn without locks only where no
//           writer has locks and a part of the line is written, so that it
//           must wait for the line's end or give up. An outside line comes
//           between turns, or within a turn without locks at a write (also
//           after a part of the line) or a flush.
//   then the acts, two bytes each: the writer (bit 0), the act (bits 1-3),
//           the harness holding the CSV's lock meanwhile (bit 4), the harness
//           holding the lock of the writer's project directory meanwhile
//           (bit 7; a wait nothing can end is shortened); the path (low three
//           bits of the second byte; the rest, n, gives the FileDataID of a
//           registration as an id: n itself below 4, else 2000 + n). Acts:
//           add_file; a file into the writer's save (a batch, opened as
//           needed; the file names the FileDataIDs of the batch's earlier
//           files, as a WMO root names its groups); commit the save; give it
//           up; register a path; register it as an id (in the save when one
//           is open); save the listfile; reopen the client (with bit 5 of
//           the first byte: append an outside line instead). With bit 6 of
//           the first byte, one of the harness's own (bits 1-3 mod 3): lay a
//           leftover beside the path in the writer's project directory, or
//           with bit 7 of the second byte beside the CSV, in the form of
//           bits 3-6 (mod 11): new content under its mark, a second name of
//           the target's bytes, a second name of other bytes (an old file),
//           other bytes under another content's mark (an old file a swap put
//           there), as new content but of a process that runs (pid 1), of
//           another PID namespace, of the earlier form without a namespace,
//           the target's bytes under another content's mark, new content
//           under this process's pid and a number it never gave, a hard link
//           to the target (beside the CSV, which grows in place, a copy), a
//           part of new content still being written; the makers are gone but
//           where named; the child of a kill ends here; the writer gives up
//           its save and opens its client over the other project directory.
// After every act: each project directory holds exactly what the saves put
// there (old files where a save failed, new ones where its message says they
// are left new or that all are in place, their old files where it says they
// are kept), the files two saves into one directory both wrote are all of
// one of them, and no temporary that no message names (but an open save's
// own staged file, and the leftovers laid or left by a kill); the CSV begins
// with what it held before unless a listfile's save put a new file in its
// place, and parses, names no id twice, loads, keeps every line, and maps
// every FileDataID that a file in place names, that a call gave out for a
// file or a registration (also in a save that failed: ids are never taken
// back), or that an outside line holds, to its path; once a message says
// that the CSV holds a part of a line, each of those still stands in it as a
// whole line. A leftover that is gone was spare: never in place (still being
// written, or new content under its mark) or the bytes its target held
// before or after the act; one of a process that may run, of another
// namespace or of the earlier form, and an old file that a message names,
// never goes. After a kill: every file is its old one or a whole new one,
// the CSV is whole and begins with what it held unless a save put a new file
// in its place; the old files that the killed save replaced stay. At the
// end, saving the files that leftovers lie beside (and the listfile, for its
// own) removes every one that nothing needs.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "csv_lines.h"
#include "fs/client_file_system_impl.h"
#include "fs/file_batch.h"
#include "fs/file_faults.h"
#include "fs/file_io.h"
#include "fs/listfile.h"
#include "fs/project_directory.h"
#include "harness.h"

using namespace ostrel;
namespace fsys = std::filesystem;

namespace {

using fs::testing::Op;
using Client = fs::ClientFileSystem<fs::testing::NoFiles, fs::CsvListfile>;

constexpr std::string_view paths[] = {"m/a.bin", "m/b.bin", "m/c.bin", "m/d.bin",
                                      "n/e.bin", "n/f.bin", "g.bin",   "n/o/h.bin"};
constexpr std::size_t old_files = 3;  // a, b and c are there from the start, FileDataIDs 1 to 3
constexpr std::size_t op_count = 11;
constexpr int errors[] = {EIO, ENOSPC, EACCES, EINVAL, EWOULDBLOCK, EINTR};
constexpr u8 short_write = 6, other_writer = 7;
constexpr std::size_t most_acts = 48;
constexpr std::string_view gave_up = "the writer gives up";
// A wait that nothing in the trial can end (for a lock the harness holds, for
// the lock of the writer whose call the other's act came in, for a line that
// stays open without locks) gives up soon. The writer whose call it is waits
// long enough that the time the other's act took never decides whether its
// own retry still fits (a lock taken on a file that act replaced).
constexpr std::chrono::milliseconds short_wait{3}, long_wait{250};
constexpr u8 no_swaps = 0x01, no_links = 0x02, no_unnamed = 0x04, no_locks = 0x08, open_last_line = 0x10;

enum Act : u8 { add_file, stage, commit, abort_save, register_path, register_as, save_listfile, reopen_or_line };
enum Own : u8 { lay_leftover, child_ends, move };
enum Form : u8 {
  new_content,
  second_of_target,
  second_of_old,
  old_under_mark,
  running_maker,
  other_namespace,
  earlier_form,
  target_under_mark,
  number_never_given,
  link_to_target,
  partial,
  form_count
};

struct Fault {
  Op op;
  u32 nth;
  u8 effect;
  u8 act;
  u8 path;
  u8 extra;
};

struct Step {
  int writer;
  u8 act;
  bool hold;
  bool outside_line;
  u8 path;
  u8 extra;
  bool own = false;
  bool hold_directory = false;
};

// A file's content: its path, the number of the save that wrote it, the
// FileDataIDs it names with their paths, and an end mark, so that any file
// shows whether it is whole and whose it is.
struct Content {
  std::string path;
  u32 gen = 0;
  std::vector<std::pair<u32, std::string>> names;
};

std::string text_of(const Content& c) {
  std::string out = format("{}\n{}\n", c.path, c.gen);
  for (const auto& [id, path] : c.names) out += format("{} {}\n", id, path);
  return out + "end\n";
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Content> content_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t brk = text.find('\n');
    if (brk == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, brk));
    text.remove_prefix(brk + 1);
  }
  if (lines.size() < 3 || lines.back() != "end" || !all_digits(lines[1])) return std::nullopt;
  Content c{std::string(lines[0]), static_cast<u32>(std::stoull(std::string(lines[1]))), {}};
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    const std::size_t space = lines[i].find(' ');
    if (space == std::string_view::npos || !all_digits(lines[i].substr(0, space))) return std::nullopt;
    c.names.emplace_back(static_cast<u32>(std::stoull(std::string(lines[i].substr(0, space)))),
                         std::string(lines[i].substr(space + 1)));
  }
  return c;
}

std::string as_text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::byte> bytes_of(const std::string& text) { return std::as_bytes(std::span(text)); }

std::string text_at(const fsys::path& file) { return as_text(fuzz::file_bytes(file)); }

bool present(const fsys::path& file) {
  std::error_code ec;
  return fsys::exists(fsys::symlink_status(file, ec));
}

// A file put in the CSV's place is another inode.
u64 inode_of(const fsys::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<u64>(st.st_ino) : 0;
}

// The regular files below root (relative, '/'-separated) with their text,
// and the temporaries of writes there.
struct Tree {
  std::map<std::string, std::string> files;
  std::vector<fsys::path> temporaries;
};

Tree tree_of(const fsys::path& root) {
  Tree out;
  std::error_code ec;
  for (auto it = fsys::recursive_directory_iterator(root, ec); !ec && it != fsys::recursive_directory_iterator();
       it.increment(ec)) {
    if (fs::detail::is_temporary_name(it->path().filename().native()))
      out.temporaries.push_back(it->path());
    else if (it->is_regular_file())
      out.files[it->path().lexically_relative(root).generic_string()] = text_at(it->path());
  }
  return out;
}

// The temporaries of writes in dir itself.
std::vector<fsys::path> temporaries_in(const fsys::path& dir) {
  std::vector<fsys::path> out;
  std::error_code ec;
  for (auto it = fsys::directory_iterator(dir, ec); !ec && it != fsys::directory_iterator(); it.increment(ec))
    if (fs::detail::is_temporary_name(it->path().filename().native())) out.push_back(it->path());
  return out;
}

// The lines of the CSV as (FileDataID, normalized path), each checked to
// parse, with no id or path twice.
std::set<std::pair<u32, std::string>> csv_lines(const std::string& text) {
  std::set<std::pair<u32, std::string>> out;
  for (const auto& [id, path] : fuzz::checked_csv_lines(text, "listfile writers").by_id) out.emplace(id, path);
  return out;
}

// Whether a temporary holds what never went in place: it was still being
// written (its name says so), or holds the content its mark names.
bool never_in_place(const fsys::path& temp, const std::string& bytes) {
  const std::string mark = fs::testing::mark_in(temp);
  return mark == "part" || (!mark.empty() && fs::testing::content_mark(bytes) == mark);
}

// The target a temporary beside it was made for.
fsys::path target_of(const fsys::path& temp) {
  return temp.parent_path() / fs::detail::target_of_temporary(temp.filename().native());
}

// A pid that no process has: the system gives none as high as pid_max.
pid_t gone_pid() {
  static const pid_t gone = [] {
    long most = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> most;
    if (most > 1 && most <= 0x7fffffff && ::kill(static_cast<pid_t>(most), 0) != 0 && errno == ESRCH)
      return static_cast<pid_t>(most);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child;
  }();
  return gone;
}

struct Writer {
  int index = 0;
  int dir = 0;  // the project directory it works in
  std::optional<Client> client;
  std::optional<fs::FileBatch<Client>> batch;
  // The open save's files (path, id, text) and registrations as ids.
  struct Staged {
    std::string path;
    FileDataID id;
    std::string text;
  };
  std::vector<Staged> staged;
  std::vector<std::pair<std::string, FileDataID>> registered_as;
};

// A temporary that a kill left or the harness laid, with its bytes; one
// that must stay whatever its bytes says why.
struct Leftover {
  std::string bytes;
  std::string must_stay;
};

// A save that succeeded within the act: its directory, writer and files.
struct Saved {
  int dir;
  int writer;
  std::map<std::string, std::string> files;
};

struct Trial;
Trial* active = nullptr;
fs::detail::FileOps real_ops;

int refuse(int e) {
  errno = e;
  return -1;
}

bool no_advisory_locks(int e) { return e == ENOLCK || e == EOPNOTSUPP || e == ENOSYS || e == EINVAL; }

struct Trial {
  u8 settings = 0;
  std::optional<u64> stop;
  std::vector<Fault> faults;
  std::vector<Step> steps;

  fsys::path dir = fuzz::scratch_dir() / "listfile-writers";
  fsys::path csv_dir = dir / "csv";
  fsys::path csv = csv_dir / "l.csv";
  // The temporaries that must stay which the child of a kill named or laid.
  fsys::path notes = dir / "notes";
  std::array<fsys::path, 2> roots;
  std::array<Writer, 2> writers;
  // What each project directory must hold.
  std::array<std::map<std::string, std::string>, 2> models;
  u32 gen = 0;
  u32 laid = 0;

  // What messages named: temporaries left on purpose.
  std::set<std::string> named;
  std::map<std::string, Leftover> leftovers;
  // path -> the FileDataID that a call returned for it, which every later
  // CSV must keep.
  std::map<std::string, u32> kept;
  std::vector<std::pair<u32, std::string>> outside_lines;
  // Set once a message says the CSV may end in a part of a line.
  bool damaged = false;
  std::string last_loaded;
  // The CSV's lines and bytes and the directories when they were last looked
  // at, and whether a listfile's save may have rewritten the CSV since.
  std::set<std::pair<u32, std::string>> last_lines;
  std::string last_text;
  std::array<Tree, 2> last_trees;
  bool rewritten = false;  // a save put a new file in the CSV's place
  std::vector<Saved> saves;

  // The fault table's state.
  bool in_child = false;
  bool suspended = true;
  bool nested = false;
  bool section = false;           // a writer is between its lock and its unlock of the CSV
  bool section_unlocked = false;  // and has no lock
  bool section_short = false;     // and has written a part of its line
  bool committing = false;           // a writer holds its project directory's lock
  bool committing_unlocked = false;  // or would, but the file system has none
  // A wait for a lock retries its call: the tries after the first, as many
  // as the wait's time allows, are not counted.
  int retry_fd = -1;
  int retry_operation = 0;
  u64 calls = 0;
  std::array<u32, op_count> per_op{};
  int actor = 0;
  int hold_fd = -1;
  int hold_dir_fd = -1;
  // How many times the other writer, or an outside line, acted within a call.
  u64 others_acted = 0;

  bool kill() const { return stop.has_value(); }
  // Without a fault that takes the locks away from one call, each writer
  // has them exactly where the other has.
  bool locks_alike() const {
    return std::none_of(faults.begin(), faults.end(),
                        [](const Fault& f) { return f.op == Op::lock && f.effect < short_write &&
                                                    no_advisory_locks(errors[f.effect]); });
  }

  // -- the fault table ----------------------------------------------------

  // 0 to let the call through, else its errno, or -1 for a short write.
  int decide(Op op, const char* path, int flags) {
    if (suspended) return 0;
    if (op != Op::lock) retry_fd = -1;
    ++calls;
    if (in_child && stop && calls == *stop) ::_exit(3);
    const u32 nth = ++per_op[static_cast<std::size_t>(op)];
    int error = 0;
    for (const Fault& f : faults) {
      if (f.op != op || f.nth != nth) continue;
      if (f.effect == other_writer) {
        other_acts(f, op);
      } else if (f.effect == short_write) {
        if (op == Op::write && !in_child && error == 0) error = -1;
      } else if (error == 0) {
        error = errors[f.effect];
      }
    }
    if (error != 0) return error;
    if (op == Op::exchange && (settings & no_swaps)) return EINVAL;
    if (op == Op::link && (settings & no_links)) return EPERM;
    if (op == Op::open && (settings & no_unnamed) && (flags & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    if (op == Op::lock && (settings & no_locks)) return ENOLCK;
    return 0;
  }

  void note_lock(bool directory, int operation, int error) {
    if (suspended) return;
    bool& held = directory ? committing : section;
    bool& unlocked = directory ? committing_unlocked : section_unlocked;
    if (operation & LOCK_UN) {
      held = unlocked = false;
      if (!directory) section_short = false;
    } else if (error == 0 || no_advisory_locks(error)) {
      held = true;
      unlocked = error != 0;
      if (!directory) section_short = false;
    }
  }

  void install() {
    real_ops = fs::detail::file_ops();
    active = this;
    fs::detail::FileOps ops = real_ops;
    ops.open = [](const char* p, int f, unsigned m) {
      const int e = active->decide(Op::open, p, f);
      return e > 0 ? refuse(e) : real_ops.open(p, f, m);
    };
    ops.link = [](const char* a, const char* b, int f) {
      const int e = active->decide(Op::link, a, 0);
      return e > 0 ? refuse(e) : real_ops.link(a, b, f);
    };
    ops.rename = [](const char* a, const char* b) {
      const int e = active->decide(Op::rename, a, 0);
      return e > 0 ? refuse(e) : real_ops.rename(a, b);
    };
    ops.exchange = [](const char* a, const char* b) {
      const int e = active->decide(Op::exchange, a, 0);
      return e > 0 ? refuse(e) : real_ops.exchange(a, b);
    };
    ops.unlink = [](const char* p) {
      const int e = active->decide(Op::unlink, p, 0);
      return e > 0 ? refuse(e) : real_ops.unlink(p);
    };
    ops.make_directory = [](const char* p) {
      const int e = active->decide(Op::make_directory, p, 0);
      return e > 0 ? refuse(e) : real_ops.make_directory(p);
    };
    ops.sync_directory = [](const char* p) {
      const int e = active->decide(Op::sync_directory, p, 0);
      return e > 0 ? refuse(e) : real_ops.sync_directory(p);
    };
    ops.sync_file = [](int fd) {
      const int e = active->decide(Op::sync_file, "", 0);
      return e > 0 ? refuse(e) : real_ops.sync_file(fd);
    };
    ops.lock = [](int fd, int operation) {
      Trial& t = *active;
      struct stat st {};
      const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
      const bool retry = fd == t.retry_fd && operation == t.retry_operation;
      const int e = retry ? 0 : t.decide(Op::lock, "", operation);
      t.retry_fd = -1;
      if (e > 0) {
        t.note_lock(directory, operation, e);
        return refuse(e);
      }
      const int r = real_ops.lock(fd, operation);
      const int saved = errno;
      if (r != 0 && saved == EWOULDBLOCK && !t.suspended) t.retry_fd = fd, t.retry_operation = operation;
      t.note_lock(directory, operation, r == 0 ? 0 : saved);
      errno = saved;
      return r;
    };
    ops.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
      const int e = active->decide(Op::write, "", 0);
      if (e > 0) return refuse(e);
      const bool short_one = e < 0 && size > 1;
      if (short_one) active->section_short = true;
      const ssize_t n = real_ops.write(fd, data, short_one ? size / 2 : size);
      return n;
    };
    ops.ftruncate = [](int fd, off_t length) {
      const int e = active->decide(Op::ftruncate, "", 0);
      return e > 0 ? refuse(e) : real_ops.ftruncate(fd, length);
    };
    fs::detail::file_ops() = ops;
  }

  void uninstall() {
    if (active != this) return;
    fs::detail::file_ops() = real_ops;
    active = nullptr;
  }

  static bool outside(const Fault& f) { return f.act == reopen_or_line && !(f.path & 8); }

  // Whether the other writer (or an outside line) may act at this call of
  // the writer whose turn it is, as the input's description says.
  bool may_act_within(const Fault& f, Op op) const {
    const bool line = outside(f);
    if (!section) {
      const bool places_files = !line && (f.act == add_file || f.act == commit);
      return !(places_files && committing && committing_unlocked &&
               writers[static_cast<std::size_t>(1 - actor)].dir == writers[static_cast<std::size_t>(actor)].dir);
    }
    if (line) return section_unlocked && (op == Op::write || op == Op::sync_file);
    if (!section_unlocked) return locks_alike();
    return (settings & no_locks) && section_short;
  }

  void other_acts(const Fault& f, Op op) {
    if (nested || !may_act_within(f, op)) return;
    const bool line = outside(f);
    nested = true;
    ++others_acted;
    const std::array<bool, 5> was{section, section_unlocked, section_short, committing, committing_unlocked};
    section = section_unlocked = section_short = committing = committing_unlocked = false;
    const auto waits = std::pair(fs::detail::listfile_lock_wait(), fs::detail::commit_lock_wait());
    fs::detail::listfile_lock_wait() = fs::detail::commit_lock_wait() = short_wait;
    Step s{1 - actor, f.act, false, line, f.path, f.extra};
    run(s);
    std::tie(fs::detail::listfile_lock_wait(), fs::detail::commit_lock_wait()) = waits;
    retry_fd = -1;
    section = was[0], section_unlocked = was[1], section_short = was[2], committing = was[3],
    committing_unlocked = was[4];
    nested = false;
  }

  // -- the acts -------------------------------------------------------------

  Expected<Client> open_client(int d) {
    auto lf = fs::CsvListfile::load(csv, {});
    if (!lf) return std::unexpected(lf.error());
    auto pd = fs::ProjectDirectory::open(roots[static_cast<std::size_t>(d)]);
    if (!pd) fuzz::finding("listfile writers", "the project directory does not open: " + pd.error().message);
    return Client(fs::testing::NoFiles{}, std::move(*lf), std::move(*pd));
  }

  void keep(const std::string& path, FileDataID id) {
    const std::string key = normalize_path(path);
    if (auto [it, fresh] = kept.emplace(key, id.value); !fresh && it->second != id.value)
      fuzz::finding("listfile writers", format("'{}' answered FileDataID {}, and earlier {}", key, id.value,
                                               it->second));
  }

  // A temporary that must stay from now on; the child of a kill tells its
  // parent.
  void must_stay(const fsys::path& temp, std::string why) {
    Suspend quiet(*this);
    leftovers[temp.string()] = {text_at(temp), std::move(why)};
    if (!in_child) return;
    const std::string line = temp.string() + "\n";
    const int fd = ::open(notes.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      fuzz::finding("listfile writers", "the child of the kill cannot note what must stay");
    ::close(fd);
  }

  // A save whose files are all in place, but that could not flush their
  // directory or remove an old file.
  static bool saved_in_place(const std::string& message) {
    return message.starts_with("cannot flush directory '") || message.starts_with("the files were saved, but ");
  }

  void note_message(const std::string& message) {
    auto collect = [&](std::string_view before, std::string_view after, bool stays) {
      for (std::size_t at = message.find(before); at != std::string::npos; at = message.find(before, at + 1)) {
        const std::size_t from = at + before.size();
        const std::size_t to = message.find(after, from);
        if (to == std::string::npos) continue;
        const std::string temp = message.substr(from, to - from);
        named.insert(temp);
        if (stays && fs::detail::is_temporary_name(fsys::path(temp).filename().native()))
          must_stay(temp, "an old file that a message names as kept");
      }
    };
    collect("temporary '", "' could not be removed", false);
    collect("its old file is kept as '", "'", true);
    // "'{old file}' (the old file of '{target}')", of a save all in place.
    constexpr std::string_view of = "' (the old file of '";
    for (std::size_t at = message.find(of); at != std::string::npos; at = message.find(of, at + 1)) {
      const std::size_t from = message.rfind('\'', at - 1);
      if (from == std::string::npos) continue;
      const std::string temp = message.substr(from + 1, at - from - 1);
      named.insert(temp);
      must_stay(temp, "an old file that a message names");
    }
    if (message.find("partial line") != std::string::npos || message.find("part of the line") != std::string::npos)
      damaged = true;
  }

  // A save of `files` (path, id, text) by w ended as `result`: each target
  // holds its new file when the save succeeded, or when the message says so,
  // else its old one.
  void saved(Writer& w, const std::vector<Writer::Staged>& files, const Expected<void>& result,
             const std::vector<std::pair<std::string, FileDataID>>& also) {
    auto& model = models[static_cast<std::size_t>(w.dir)];
    if (result) {
      Saved done{w.dir, w.index, {}};
      for (const auto& f : files) {
        model[f.path] = f.text;
        done.files[f.path] = f.text;
        keep(f.path, f.id);
      }
      for (const auto& [path, id] : also) keep(path, id);
      saves.push_back(std::move(done));
      return;
    }
    const std::string& message = result.error().message;
    note_message(message);
    // Registrations are never taken back: the paths keep their ids.
    for (const auto& f : files)
      if (f.id.value != 0) keep(f.path, f.id);
    for (const auto& [path, id] : also) keep(path, id);
    const bool in_place = saved_in_place(message);
    const fsys::path root = w.client->project()->root_path();
    for (const auto& f : files) {
      const std::string target = (root / f.path).string();
      const std::string left = "'" + target + "' is left new";
      const std::size_t at = message.find(left);
      if (!in_place && at == std::string::npos) continue;
      if (at != std::string::npos) {
        const std::string kept_as = " and its old file is kept as '";
        if (message.compare(at + left.size(), kept_as.size(), kept_as) == 0) {
          const std::size_t from = at + left.size() + kept_as.size();
          const std::string backup = message.substr(from, message.find('\'', from) - from);
          auto old = model.find(f.path);
          if (old == model.end() || text_at(backup) != old->second)
            fuzz::finding("listfile writers", format("'{}' does not hold the old file of '{}' ({})", backup,
                                                     target, message));
        }
      }
      model[f.path] = f.text;
      if (f.id.value != 0) keep(f.path, f.id);
    }
  }

  void end_save(Writer& w, bool commit_it) {
    Expected<void> result;
    if (commit_it)
      result = w.batch->commit();
    else
      result = std::unexpected(w.batch->discard(make_error(ErrorCode::InvalidEntityState, std::string(gave_up))));
    w.batch.reset();
    auto files = std::exchange(w.staged, {});
    auto also = std::exchange(w.registered_as, {});
    saved(w, files, result, also);
  }

  void reopen(Writer& w, int d) {
    if (w.batch) end_save(w, false);
    if (auto opened = open_client(d)) {
      w.client.reset();
      w.client.emplace(std::move(*opened));
      w.dir = d;
    }
  }

  void run(const Step& s) {
    Writer& w = writers[static_cast<std::size_t>(s.writer)];
    if (!w.client) return;
    const std::string path(paths[s.path & 7]);
    switch (s.act) {
      case add_file: {
        const std::string text = text_of({path, ++gen, {}});
        auto id = w.client->add_file(path, bytes_of(text));
        saved(w, {{path, id ? *id : FileDataID{0}, text}}, id ? Expected<void>{} : std::unexpected(id.error()), {});
        break;
      }
      case stage: {
        if (!w.batch) {
          w.batch.emplace(*w.client);
          w.staged.clear();
          w.registered_as.clear();
        }
        for (const auto& f : w.staged)
          if (f.path == path) return;
        Content c{path, ++gen, {}};
        for (const auto& f : w.staged) c.names.emplace_back(f.id.value, f.path);
        for (const auto& [p, id] : w.registered_as) c.names.emplace_back(id.value, p);
        const std::string text = text_of(c);
        auto id = w.batch->add_file(path, bytes_of(text));
        if (!id) {
          // The writer returns the error; its save drops what it staged.
          Error e = w.batch->discard(std::move(id.error()));
          w.batch.reset();
          auto files = std::exchange(w.staged, {});
          files.push_back({path, FileDataID{0}, text});
          saved(w, files, std::unexpected(std::move(e)), std::exchange(w.registered_as, {}));
          break;
        }
        w.staged.push_back({path, *id, text});
        break;
      }
      case commit:
        if (w.batch) end_save(w, true);
        break;
      case abort_save:
        if (w.batch) end_save(w, false);
        break;
      case register_path: {
        auto id = w.client->listfile().register_path(path);
        if (id)
          keep(path, *id);
        else
          note_message(id.error().message);
        break;
      }
      case register_as: {
        // 0 to 3 as they are (0 is refused, 1 to 3 are the old files'), from
        // 2004 on new ones.
        const u32 n = s.extra >> 3;
        const FileDataID id{n < 4 ? n : 2000 + n};
        if (w.batch) {
          auto r = w.batch->register_path_as(path, id);
          if (r) {
            w.registered_as.emplace_back(path, id);
          } else {
            Error e = w.batch->discard(std::move(r.error()));
            w.batch.reset();
            saved(w, std::exchange(w.staged, {}), std::unexpected(std::move(e)), std::exchange(w.registered_as, {}));
          }
          break;
        }
        auto r = w.client->register_path_as(path, id);
        if (r)
          keep(path, id);
        else
          note_message(r.error().message);
        break;
      }
      case save_listfile: {
        const auto before = fuzz::file_bytes(csv);
        const u64 alone = others_acted, was = inode_of(csv);
        auto r = w.client->listfile().save();
        if (inode_of(csv) != was) rewritten = true;
        if (!r) {
          note_message(r.error().message);
          // Unless another wrote to it meanwhile.
          if (!saved_in_place(r.error().message) && others_acted == alone &&
              fuzz::file_bytes(csv) != before)
            fuzz::finding("listfile writers", "a listfile save that failed changed the CSV: " + r.error().message);
        }
        break;
      }
      case reopen_or_line:
        if (s.outside_line)
          outside_line();
        else
          reopen(w, w.dir);
        break;
    }
    // The other writer's act within one: its directory at once, unless the
    // writer whose call it is works in the same one.
    if (nested && w.dir != writers[static_cast<std::size_t>(actor)].dir) {
      Suspend quiet(*this);
      check_directory(w.dir, tree_of(roots[static_cast<std::size_t>(w.dir)]));
    }
  }

  // A leftover as a write of another process would have left it beside the
  // path (or the CSV), in one of the forms of the input's description.
  void lay_leftover_of(const Step& s) {
    Suspend quiet(*this);
    const Writer& w = writers[static_cast<std::size_t>(s.writer)];
    const bool by_csv = (s.extra & 0x80) != 0;
    const std::string path(paths[s.path & 7]);
    const fsys::path target = by_csv ? csv : roots[static_cast<std::size_t>(w.dir)] / path;
    const std::string stem = fs::detail::temporary_stem(target.filename().native());
    std::error_code ec;
    const bool has_target = fsys::is_regular_file(fsys::symlink_status(target, ec));
    const std::string current = has_target ? text_at(target) : std::string();
    const std::string other = by_csv ? format("{};old/{}.bin\n", 5000 + laid, laid) : text_of({path, ++gen, {}});
    const u64 ns = fs::testing::pid_namespace();
    const u64 gone = static_cast<u64>(gone_pid());
    const u64 n = ++laid;
    const std::string held = has_target ? current : other;
    std::string name, bytes = other, why;
    switch (static_cast<Form>(((s.extra >> 3) & 15) % form_count)) {
      case new_content:
        name = fs::testing::leftover_name(stem, ns, gone, n, bytes);
        break;
      case second_of_target:
        bytes = held;
        name = fs::testing::leftover_name(stem, ns, gone, n);
        break;
      case second_of_old:
        name = fs::testing::leftover_name(stem, ns, gone, n);
        break;
      case old_under_mark:
        name = fs::testing::leftover_name(stem, ns, gone, n, other + "new");
        break;
      case running_maker:
        name = fs::testing::leftover_name(stem, ns, 1, n, bytes);
        why = "of a process that runs";
        break;
      case other_namespace:
        name = fs::testing::leftover_name(stem, ns + 1, gone, n, bytes);
        why = "of another PID namespace";
        break;
      case earlier_form:
        name = format(".{}.{}-{}.tmp", stem, gone, n);
        why = "of the earlier form";
        break;
      case target_under_mark:
        bytes = held;
        name = fs::testing::leftover_name(stem, ns, gone, n, held + "new");
        break;
      case number_never_given:
        name = fs::testing::leftover_name(stem, ns, static_cast<u64>(::getpid()), u64{1} << 63 | n, bytes);
        break;
      case link_to_target:
        // The CSV grows in place: beside it, a copy.
        if (has_target) bytes = by_csv ? current : std::string();
        name = fs::testing::leftover_name(stem, ns, gone, n);
        break;
      case partial:
        bytes.resize(bytes.size() / 2);
        name = format(".{}.{}-{}-{}-part.tmp", stem, ns, gone, n);
        break;
      case form_count:
        break;
    }
    const fsys::path temp = target.parent_path() / name;
    if (bytes.empty()) {
      fsys::create_hard_link(target, temp, ec);
      if (ec) fuzz::finding("listfile writers", "cannot link " + temp.string());
      bytes = current;
    } else {
      fuzz::put_file(temp, bytes_of(bytes));
    }
    if (why.empty())
      leftovers[temp.string()] = {bytes, {}};
    else
      must_stay(temp, why);
  }

  void own_act(const Step& s) {
    Writer& w = writers[static_cast<std::size_t>(s.writer)];
    switch (static_cast<Own>(s.act % 3)) {
      case lay_leftover:
        lay_leftover_of(s);
        break;
      case child_ends:
        break;
      case move:
        if (w.client) reopen(w, 1 - w.dir);
        break;
    }
  }

  // A line from a program outside, with a FileDataID and a path of its own,
  // appended as a careful program appends: after a line break.
  void outside_line() {
    const u32 k = static_cast<u32>(outside_lines.size());
    if (k >= 64) return;
    const std::string path = format("r/{}.bin", k);
    std::string line = format("{};{}\n", 100 + k, path);
    const auto bytes = fuzz::file_bytes(csv);
    if (!bytes.empty() && bytes.back() != std::byte{'\n'}) line.insert(line.begin(), '\n');
    const int fd = ::open(csv.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (whole) outside_lines.emplace_back(100 + k, normalize_path(path));
  }

  // -- the checks -------------------------------------------------------------

  struct Suspend {
    Trial& t;
    bool was;
    explicit Suspend(Trial& t) : t(t), was(std::exchange(t.suspended, true)) {}
    ~Suspend() { t.suspended = was; }
  };

  // A staged file of an open save into directory d, under its own name.
  bool staged_here(const fsys::path& temp, int d) const {
    for (const Writer& w : writers) {
      if (!w.batch || w.dir != d) continue;
      for (const auto& f : w.staged)
        if (target_of(temp) == roots[static_cast<std::size_t>(d)] / f.path &&
            fs::testing::mark_in(temp) == fs::testing::content_mark(f.text) && text_at(temp) == f.text)
          return true;
    }
    return false;
  }

  void expect_named(const std::vector<fsys::path>& temporaries, std::string_view where, int d) {
    for (const auto& temp : temporaries) {
      const std::string name = temp.string();
      if (named.count(name) || leftovers.count(name) || (d >= 0 && staged_here(temp, d)))
        continue;
      fuzz::finding("listfile writers", format("{} holds temporary '{}', which no message names", where, name));
    }
  }

  void check_directory(int d, const Tree& tree) {
    const auto& model = models[static_cast<std::size_t>(d)];
    for (const auto& [path, text] : tree.files) {
      auto it = model.find(path);
      if (it == model.end())
        fuzz::finding("listfile writers", format("project directory {} holds '{}', which no save put there", d,
                                                 path));
      if (it->second != text)
        fuzz::finding("listfile writers",
                      format("'{}' of project directory {} holds '{}' rather than '{}'", path, d, escape_bytes(text),
                             escape_bytes(it->second)));
    }
    for (const auto& [path, text] : model)
      if (!tree.files.count(path))
        fuzz::finding("listfile writers", format("'{}' of project directory {} is missing", path, d));
    expect_named(tree.temporaries, format("project directory {}", d), d);
  }

  // Two saves into one directory that both succeeded within the act: the
  // files both wrote are all of one of them.
  void check_unmixed(const std::array<Tree, 2>& trees) const {
    for (std::size_t i = 0; i < saves.size(); ++i)
      for (std::size_t j = i + 1; j < saves.size(); ++j) {
        const Saved& a = saves[i];
        const Saved& b = saves[j];
        if (a.dir != b.dir || a.writer == b.writer) continue;
        const auto& files = trees[static_cast<std::size_t>(a.dir)].files;
        std::string of_a, of_b;
        for (const auto& [path, text] : a.files) {
          auto there = files.find(path);
          auto other = b.files.find(path);
          if (other == b.files.end() || there == files.end()) continue;
          if (there->second == text) of_a = path;
          if (there->second == other->second) of_b = path;
        }
        if (!of_a.empty() && !of_b.empty())
          fuzz::finding("listfile writers",
                        format("project directory {} holds '{}' of writer {}'s save and '{}' of writer {}'s", a.dir,
                               of_a, a.writer, of_b, b.writer));
      }
  }

  // Each leftover is still there as it was, or was spare when it went: new
  // content under its mark, or bytes its target held before or after the
  // act (its removal came in between); those that must stay are there.
  void check_leftovers(const std::array<Tree, 2>& trees, const std::string& csv_text) {
    auto target_text = [&](const fsys::path& target, bool after) -> std::optional<std::string> {
      if (target == csv) return after ? csv_text : last_text;
      for (std::size_t d = 0; d < 2; ++d) {
        const std::string rel = target.lexically_relative(roots[d]).generic_string();
        if (rel.empty() || rel.starts_with("..")) continue;
        const auto& files = (after ? trees : last_trees)[d].files;
        auto it = files.find(rel);
        if (it != files.end()) return it->second;
      }
      return std::nullopt;
    };
    for (auto it = leftovers.begin(); it != leftovers.end();) {
      const fsys::path temp = it->first;
      const Leftover& left = it->second;
      if (present(temp)) {
        if (text_at(temp) != left.bytes)
          fuzz::finding("listfile writers", format("the leftover '{}' changed", temp.string()));
        ++it;
        continue;
      }
      if (!left.must_stay.empty())
        fuzz::finding("listfile writers", format("'{}', {}, was removed", temp.string(), left.must_stay));
      const auto before = target_text(target_of(temp), false), after = target_text(target_of(temp), true);
      if (!never_in_place(temp, left.bytes) && left.bytes != before && left.bytes != after)
        fuzz::finding("listfile writers",
                      format("'{}' was removed, and its bytes '{}' were neither the content its name marks nor its "
                             "target's",
                             temp.string(), escape_bytes(left.bytes)));
      it = leftovers.erase(it);
    }
  }

  // Once a message says that the CSV may hold a part of a line, what can be
  // told: every line a call gave out or a program outside appended stands in
  // it whole.
  void check_whole_lines(const std::string& text) const {
    std::set<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t brk = text.find('\n', at);
      if (brk == std::string::npos) break;
      lines.insert(text.substr(at, brk - at));
      at = brk + 1;
    }
    auto stands = [&](u32 id, const std::string& key, std::string_view why) {
      if (!lines.count(format("{};{}", id, to_native_relative(key))))
        fuzz::finding("listfile writers", format("FileDataID {} {} '{}', but the CSV '{}' holds no whole line of it",
                                                 id, why, key, escape_bytes(text)));
    };
    for (const auto& [path, id] : kept) stands(id, path, "was given to");
    for (const auto& [id, path] : outside_lines) stands(id, path, "was appended from outside for");
  }

  // The CSV parses, names no id twice and loads; every id a file in place
  // names, a call returned or an outside program wrote resolves to its path;
  // no line is gone; and it only grows, but where a save rewrote it.
  void check_csv(const std::array<Tree, 2>& trees, const std::set<std::pair<u32, std::string>>* before) {
    const std::string text = text_at(csv);
    if (before && !rewritten && !text.starts_with(last_text))
      fuzz::finding("listfile writers", format("the CSV '{}' became '{}', which does not begin with it",
                                               escape_bytes(last_text), escape_bytes(text)));
    last_text = text;
    rewritten = false;
    if (damaged) {
      check_whole_lines(text);
      return;
    }
    const auto lines = csv_lines(text);
    std::map<u32, std::string> by_id;
    std::map<std::string, u32> by_path;
    for (const auto& [id, path] : lines) by_id.emplace(id, path), by_path.emplace(path, id);
    // The listfile reads it as the lines say (loaded again only when it
    // changed: each load costs a buffer of a MiB).
    if (text != last_loaded) {
      auto loaded = fs::CsvListfile::load(csv, {});
      if (!loaded) fuzz::finding("listfile writers", "the CSV does not load: " + loaded.error().message);
      if (loaded->size() != lines.size())
        fuzz::finding("listfile writers",
                      format("the CSV holds {} lines, and loads as {}", lines.size(), loaded->size()));
      for (const auto& [id, path] : lines)
        if (loaded->fdid_to_path(FileDataID{id}) != path)
          fuzz::finding("listfile writers",
                        format("the CSV's line {};{} does not load as such", id, escape_bytes(path)));
      last_loaded = text;
    }
    auto resolves = [&](u32 id, const std::string& path, std::string_view why) {
      const std::string key = normalize_path(path);
      auto named_as = by_id.find(id);
      auto numbered = by_path.find(key);
      if (named_as == by_id.end() || named_as->second != key || numbered == by_path.end() || numbered->second != id)
        fuzz::finding("listfile writers",
                      format("FileDataID {} {} '{}', but the CSV maps it to '{}' and the path to {}", id, why, key,
                             named_as == by_id.end() ? std::string("nothing") : escape_bytes(named_as->second),
                             numbered == by_path.end() ? std::string("nothing") : format("{}", numbered->second)));
    };
    for (const auto& [path, id] : kept) resolves(id, path, "was given to");
    for (const auto& [id, path] : outside_lines) resolves(id, path, "was appended from outside for");
    for (std::size_t d = 0; d < 2; ++d) {
      for (const auto& [path, content] : trees[d].files) {
        auto c = content_of(content);
        if (!c) fuzz::finding("listfile writers", format("'{}' holds '{}', no whole file of a save", path,
                                                         escape_bytes(content)));
        if (c->path != path)
          fuzz::finding("listfile writers", format("'{}' holds the file of '{}'", path, c->path));
        for (const auto& [id, named_path] : c->names)
          resolves(id, named_path, format("is named by '{}' of project directory {} for", path, d));
      }
    }
    if (before)
      for (const auto& line : *before)
        if (!lines.count(line))
          fuzz::finding("listfile writers", format("the CSV lost the line {};{}", line.first,
                                                   escape_bytes(line.second)));
    last_lines = lines;
  }

  // Everything, after an act.
  void check_all(const std::set<std::pair<u32, std::string>>* before) {
    Suspend quiet(*this);
    const std::array<Tree, 2> trees{tree_of(roots[0]), tree_of(roots[1])};
    for (int d = 0; d < 2; ++d) check_directory(d, trees[static_cast<std::size_t>(d)]);
    check_unmixed(trees);
    check_leftovers(trees, text_at(csv));
    check_csv(trees, before);
    expect_named(temporaries_in(csv_dir), "the CSV's directory", -1);
    last_trees = trees;
  }

  // -- the trial ------------------------------------------------------------

  void set_up() {
    std::error_code ec;
    fsys::remove_all(dir, ec);
    std::string lines = "1;m/a.bin\n2;m/b.bin\n3;m/c.bin";
    if (!(settings & open_last_line)) lines += '\n';
    fuzz::put_file(csv, bytes_of(lines));
    for (std::size_t i = 0; i < 2; ++i) {
      writers[i].index = writers[i].dir = static_cast<int>(i);
      roots[i] = dir / format("p{}", i);
      for (std::size_t k = 0; k < old_files; ++k) {
        const std::string text = text_of({std::string(paths[k]), 0, {}});
        fuzz::put_file(roots[i] / paths[k], bytes_of(text));
        models[i][std::string(paths[k])] = text;
      }
    }
    for (std::size_t k = 0; k < old_files; ++k) kept[normalize_path(paths[k])] = static_cast<u32>(k + 1);
  }

  void open_clients() {
    Suspend quiet(*this);
    for (Writer& w : writers) {
      w.dir = w.index;
      auto opened = open_client(w.dir);
      if (!opened) fuzz::finding("listfile writers", "a client does not open: " + opened.error().message);
      w.client.emplace(std::move(*opened));
    }
  }

  // The harness takes the lock of the file or directory at `path` as
  // another process would, on `fd`, or gives it back.
  static void hold(int& fd, const fsys::path& path, int flags, bool on) {
    if (on) {
      fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
      }
    } else if (fd >= 0) {
      ::flock(fd, LOCK_UN);
      ::close(fd);
      fd = -1;
    }
  }

  void top_level(const Step& s, bool give_up_only = false) {
    const auto before = last_lines;
    actor = s.writer;
    saves.clear();
    fs::detail::listfile_lock_wait() = s.hold || (settings & no_locks) ? short_wait : long_wait;
    fs::detail::commit_lock_wait() = s.hold_directory ? short_wait : long_wait;
    if (s.hold) hold(hold_fd, csv, 0, true);
    if (s.hold_directory)
      hold(hold_dir_fd, roots[static_cast<std::size_t>(writers[static_cast<std::size_t>(s.writer)].dir)], O_DIRECTORY,
           true);
    suspended = false;
    Writer& w = writers[static_cast<std::size_t>(s.writer)];
    if (give_up_only) {
      if (w.batch) end_save(w, false);
    } else if (s.own) {
      own_act(s);
    } else {
      run(s);
    }
    suspended = true;
    section = section_unlocked = section_short = committing = committing_unlocked = false;
    retry_fd = -1;
    hold(hold_fd, csv, 0, false);
    hold(hold_dir_fd, {}, 0, false);
    check_all(&before);
  }

  // The acts from `from` to `to`, then what is still open is given up.
  void script(std::size_t from, std::size_t to) {
    open_clients();
    last_text = text_at(csv);
    last_lines = csv_lines(last_text);
    last_trees = {tree_of(roots[0]), tree_of(roots[1])};
    for (std::size_t i = from; i < to; ++i) top_level(steps[i]);
    for (int i = 0; i < 2; ++i) top_level(Step{i, abort_save, false, false, 0, 0}, true);
  }

  // What a killed child left: every file old or whole and new, a whole CSV
  // that grew from what it was unless a save put a new one in its place, the
  // old files of the start there. The parent goes on from there, and
  // whatever the child left is a leftover of a process that is gone.
  void after_kill(u64 csv_inode) {
    Suspend quiet(*this);
    const std::array<Tree, 2> trees{tree_of(roots[0]), tree_of(roots[1])};
    const auto before = last_lines;
    rewritten = inode_of(csv) != csv_inode;
    check_csv(trees, &before);
    for (std::size_t d = 0; d < 2; ++d) {
      for (std::size_t k = 0; k < old_files; ++k)
        if (!trees[d].files.count(std::string(paths[k])))
          fuzz::finding("listfile writers",
                        format("the kill left '{}' of project directory {} missing", paths[k], d));
      models[d] = trees[d].files;
    }
    std::set<std::string> stay;
    std::ifstream noted(notes);
    for (std::string line; std::getline(noted, line);) stay.insert(line);
    std::vector<fsys::path> left = temporaries_in(csv_dir);
    for (const auto& tree : trees) left.insert(left.end(), tree.temporaries.begin(), tree.temporaries.end());
    for (const auto& temp : left)
      leftovers[temp.string()] = {text_at(temp), stay.count(temp.string()) ? "named or laid to stay" : ""};
    last_trees = trees;
  }

  // Saving again, without faults and through new clients, each file that a
  // leftover lies beside (and the listfile, for its own) removes every one
  // that nothing needs and keeps the rest.
  void save_beside_leftovers() {
    Suspend quiet(*this);
    if (leftovers.empty() || damaged) return;
    for (std::size_t d = 0; d < 2; ++d) {
      std::set<std::string> targets;
      for (const auto& [temp, left] : leftovers) {
        const std::string rel = target_of(temp).lexically_relative(roots[d]).generic_string();
        if (!rel.empty() && !rel.starts_with("..")) targets.insert(rel);
      }
      if (targets.empty()) continue;
      auto opened = open_client(static_cast<int>(d));
      if (!opened) fuzz::finding("listfile writers", "a client does not open: " + opened.error().message);
      auto resaved = fs::save_as_one(*opened, [&](auto& batch) -> Expected<void> {
        for (const auto& path : targets)
          if (auto id = batch.add_file(path, bytes_of(text_of({path, ++gen, {}}))); !id)
            return std::unexpected(id.error());
        return {};
      });
      if (!resaved)
        fuzz::finding("listfile writers",
                      "the files beside leftovers cannot be saved again: " + resaved.error().message);
    }
    if (!temporaries_in(csv_dir).empty()) {
      auto opened = open_client(0);
      if (!opened) fuzz::finding("listfile writers", "a client does not open: " + opened.error().message);
      if (auto r = opened->listfile().save(); !r)
        fuzz::finding("listfile writers", "the listfile cannot be saved again: " + r.error().message);
    }
    const std::array<Tree, 2> trees{tree_of(roots[0]), tree_of(roots[1])};
    check_leftovers(trees, text_at(csv));
    for (const auto& [temp, left] : leftovers)
      if (left.must_stay.empty()) expect_needed(temp);
    check_csv(trees, nullptr);
  }

  // A leftover that the next save of its target leaves must be needed: not
  // the new content it is marked with, which never went in place, nor the
  // bytes its target holds.
  static void expect_needed(const fsys::path& temp) {
    const std::string text = text_at(temp);
    if (never_in_place(temp, text) || text == text_at(target_of(temp)))
      fuzz::finding("listfile writers", format("saving '{}' again leaves the leftover '{}', which nothing needs",
                                               target_of(temp).string(), temp.string()));
  }

  void go() {
    set_up();
    const auto listfile_wait = fs::detail::listfile_lock_wait();
    const auto commit_wait = fs::detail::commit_lock_wait();
    fs::detail::listfile_lock_wait() = fs::detail::commit_lock_wait() = short_wait;
    install();
    if (!kill()) {
      script(0, steps.size());
    } else {
      const std::size_t end = static_cast<std::size_t>(
          std::find_if(steps.begin(), steps.end(), [](const Step& s) { return s.own && s.act % 3 == child_ends; }) -
          steps.begin());
      last_text = text_at(csv);
      last_lines = csv_lines(last_text);
      const u64 csv_inode = inode_of(csv);
      const pid_t child = ::fork();
      if (child < 0) fuzz::finding("listfile writers", "fork failed");
      if (child == 0) {
        in_child = true;
        script(0, end);
        ::_exit(0);
      }
      int status = 0;
      pid_t waited;
      // The fuzzer's timer interrupts the wait now and then.
      while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
      }
      if (waited != child) fuzz::finding("listfile writers", "the child of the kill cannot be waited for");
      if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
        fuzz::finding("listfile writers",
                      WIFSIGNALED(status) ? format("the trial's child ended by signal {}", WTERMSIG(status))
                                          : format("the trial's child ended with status {}", WEXITSTATUS(status)));
      after_kill(csv_inode);
      // The files the parent writes are told from the child's.
      gen = u32{1} << 20;
      if (end < steps.size()) script(end + 1, steps.size());
    }
    save_beside_leftovers();
    for (Writer& w : writers) {
      w.batch.reset();
      w.client.reset();
    }
    uninstall();
    fs::detail::listfile_lock_wait() = listfile_wait;
    fs::detail::commit_lock_wait() = commit_wait;
  }
};

}  // namespace

OSTREL_FUZZ_HARNESS(listfile_writers) {
  if (data.size() < 2) return;
  auto byte = [&](std::size_t i) { return static_cast<u8>(data[i]); };
  Trial t;
  t.settings = byte(0);
  if (t.settings & 0x20) t.stop = u64{byte(1)} + 1;
  std::size_t at = 2;
  for (int i = 0; i < (t.settings >> 6) && at + 3 <= data.size(); ++i, at += 3) {
    const u8 a = byte(at), b = byte(at + 1), c = byte(at + 2);
    t.faults.push_back({static_cast<Op>((a & 0x0F) % op_count), u32{b} + 1, static_cast<u8>(c & 7),
                        static_cast<u8>((c >> 3) & 7), static_cast<u8>(a >> 4), b});
  }
  for (; at + 2 <= data.size() && t.steps.size() < most_acts; at += 2) {
    const u8 a = byte(at), b = byte(at + 1);
    t.steps.push_back({a & 1, static_cast<u8>((a >> 1) & 7), (a & 0x10) != 0, (a & 0x20) != 0,
                       static_cast<u8>(b & 7), b, (a & 0x40) != 0, (a & 0x80) != 0});
  }
  t.go();
}
