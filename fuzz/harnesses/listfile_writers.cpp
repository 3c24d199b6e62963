// Two writers of one listfile CSV, each a CASC client without files of its
// own over a project directory of its own, driven in turn by the input, with
// failures put into the file operations table. The input:
//   byte 0: settings: bit 0 no name swaps (exchange fails EINVAL), bit 1 no
//           hard links (link EPERM), bit 2 no unnamed files (O_TMPFILE
//           EOPNOTSUPP), bit 3 no advisory locks (flock ENOLCK), bit 4 the
//           CSV's last line lacks its line break, bit 5 a kill: the acts run
//           in a child process that ends at once at file operation number
//           byte 1 + 1, and the parent looks at what it left; bits 6-7 the
//           number of faults
//   byte 1: the operation at which the kill comes
//   then the faults, three bytes each: the operation (low nibble, one of
//           the table's eleven) and the path of the other writer's act (high
//           nibble); the call of that operation that it hits, less one; the
//           effect (low three bits): EIO, ENOSPC, EACCES, EINVAL,
//           EWOULDBLOCK, EINTR, a short write (write only: half the bytes
//           land; not under a kill, which could leave the half behind), or
//           the other writer acts just before the call (bits 3-5 the act, as
//           below; 7 a line appended to the CSV by a program outside), where
//           that cannot race the writer: between its turns on the CSV, or
//           for the outside line also at a write or a flush of a writer that
//           has no lock
//   then the acts, two bytes each: the writer (bit 0), the act (bits 1-3),
//           the harness holding the CSV's lock meanwhile (bit 4; the wait for
//           it is shortened); the path (low three bits of the second byte;
//           the rest, n, gives the FileDataID of a registration as an id: n
//           itself below 4, else 2000 + n). Acts: add_file; a file into the writer's save
//           (a batch, opened as needed; the file names the FileDataIDs of the
//           batch's earlier files, as a WMO root names its groups); commit
//           the save; give it up; register a path; register it as an id (in
//           the save when one is open); save the listfile; reopen the client
//           (with bit 5 of the first byte: append an outside line instead).
// After every act: each project directory holds exactly what the saves put
// there (old files where a save failed, new ones where its message says they
// are left new, their old files where it says they are kept), and no
// temporary that no message names (but a second name of an old file whose
// removal a fault refused once the save had succeeded, which the save does
// not report); the CSV parses, names no id twice, loads, begins with what it
// held before unless a listfile's save rewrote it, keeps every line, and maps
// every FileDataID that a file in place names, that a call gave out for a
// file or a registration (also in a save that failed: ids are never taken
// back), or that an outside line holds, to its path. After a kill: every file is its old
// one or a whole new one, the CSV is whole, and saving the files whose
// temporaries were left (and the listfile, for its own) removes every one
// that nothing needs; the old files that the killed save replaced stay.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
constexpr std::size_t most_acts = 32;
constexpr std::string_view gave_up = "the writer gives up";

enum Act : u8 { add_file, stage, commit, abort_save, register_path, register_as, save_listfile, reopen_or_line };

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
      out.files[it->path().lexically_relative(root).generic_string()] = as_text(fuzz::file_bytes(it->path()));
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

struct Writer {
  int index = 0;
  fsys::path root;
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
  // What the project directory must hold.
  std::map<std::string, std::string> model;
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
  std::array<Writer, 2> writers;
  u32 gen = 0;

  // What messages named: temporaries left on purpose.
  std::set<std::string> named;
  // Names whose removal a fault refused: a save that succeeded leaves
  // such a second name of an old file without saying so.
  std::set<std::string> unremoved;
  // path -> the FileDataID that a call returned for it, which every later
  // CSV must keep.
  std::map<std::string, u32> kept;
  std::vector<std::pair<u32, std::string>> outside_lines;
  // Set once a message says the CSV may end in a part of a line.
  bool damaged = false;
  std::string last_loaded;
  // The CSV's lines and bytes when it was last looked at, and whether a
  // listfile's save may have rewritten it since.
  std::set<std::pair<u32, std::string>> last_lines;
  std::string last_text;
  bool rewritten = false;

  // The fault table's state.
  bool suspended = true;
  bool nested = false;
  bool section = false;           // a writer is between its lock and its unlock of the CSV
  bool section_unlocked = false;  // and has no lock
  bool section_short = false;     // and has written a part of its line
  u64 calls = 0;
  std::array<u32, op_count> per_op{};
  int actor = 0;
  int hold_fd = -1;
  // How many times the other writer, or an outside line, acted within a call.
  u64 others_acted = 0;

  bool kill() const { return stop.has_value(); }

  // -- the fault table ----------------------------------------------------

  // 0 to let the call through, else its errno, or -1 for a short write.
  int decide(Op op, const char* path, int flags) {
    if (suspended) return 0;
    ++calls;
    if (stop && calls == *stop) ::_exit(3);
    const u32 nth = ++per_op[static_cast<std::size_t>(op)];
    int error = 0;
    for (const Fault& f : faults) {
      if (f.op != op || f.nth != nth) continue;
      if (f.effect == other_writer) {
        other_acts(f, op);
      } else if (f.effect == short_write) {
        if (op == Op::write && !kill() && error == 0) error = -1;
      } else if (error == 0) {
        error = errors[f.effect];
      }
    }
    if (error != 0) {
      if (op == Op::unlink && error > 0) unremoved.insert(path);
      return error;
    }
    if (op == Op::exchange && (settings & 0x01)) return EINVAL;
    if (op == Op::link && (settings & 0x02)) return EPERM;
    if (op == Op::open && (settings & 0x04) && (flags & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
    if (op == Op::lock && (settings & 0x08)) return ENOLCK;
    return 0;
  }

  void note_lock(int operation, int error) {
    if (suspended) return;
    if (operation & LOCK_UN) {
      section = section_unlocked = section_short = false;
    } else if (error == 0 || no_advisory_locks(error)) {
      section = true;
      section_unlocked = error != 0;
      section_short = false;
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
      const int e = active->decide(Op::lock, "", operation);
      if (e > 0) {
        active->note_lock(operation, e);
        return refuse(e);
      }
      const int r = real_ops.lock(fd, operation);
      const int saved = errno;
      active->note_lock(operation, r == 0 ? 0 : saved);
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

  // The other writer's act, where it cannot race the one whose call this
  // is: between that writer's turns on the CSV; an outside line also inside
  // a turn without a lock, at a write, unless a part of the line is written
  // already (two writers without locks, one writing its line in parts, can
  // interleave their bytes: nothing can keep that from happening), or at the
  // flush of a whole line (not before a cut, which would take it out).
  void other_acts(const Fault& f, Op op) {
    if (nested) return;
    const bool line = f.act == reopen_or_line;
    if (section && !(line && section_unlocked && ((op == Op::write && !section_short) || op == Op::sync_file))) return;
    nested = true;
    ++others_acted;
    const bool was_section = section, was_unlocked = section_unlocked, was_short = section_short;
    section = section_unlocked = section_short = false;
    Step s{1 - actor, f.act, false, line, f.path, f.extra};
    run(s);
    section = was_section, section_unlocked = was_unlocked, section_short = was_short;
    nested = false;
  }

  // -- the acts -------------------------------------------------------------

  Expected<Client> open_client(const Writer& w) {
    auto lf = fs::CsvListfile::load(csv, {});
    if (!lf) return std::unexpected(lf.error());
    auto pd = fs::ProjectDirectory::open(w.root);
    if (!pd) fuzz::finding("listfile writers", "the project directory does not open: " + pd.error().message);
    return Client(fs::testing::NoFiles{}, std::move(*lf), std::move(*pd));
  }

  void keep(const std::string& path, FileDataID id) {
    const std::string key = normalize_path(path);
    if (auto [it, fresh] = kept.emplace(key, id.value); !fresh && it->second != id.value)
      fuzz::finding("listfile writers", format("'{}' answered FileDataID {}, and earlier {}", key, id.value,
                                               it->second));
  }

  void note_message(const std::string& message) {
    auto collect = [&](std::string_view before, std::string_view after) {
      for (std::size_t at = message.find(before); at != std::string::npos; at = message.find(before, at + 1)) {
        const std::size_t from = at + before.size();
        const std::size_t to = message.find(after, from);
        if (to != std::string::npos) named.insert(message.substr(from, to - from));
      }
    };
    collect("temporary '", "' could not be removed");
    collect("its old file is kept as '", "'");
    if (message.find("partial line") != std::string::npos || message.find("part of the line") != std::string::npos)
      damaged = true;
  }

  // A save of `files` (path, id, text) by w ended as `result`: each target
  // holds its new file when the save succeeded, or when the message says so,
  // else its old one.
  void saved(Writer& w, const std::vector<Writer::Staged>& files, const Expected<void>& result,
             const std::vector<std::pair<std::string, FileDataID>>& also) {
    if (result) {
      for (const auto& f : files) {
        w.model[f.path] = f.text;
        keep(f.path, f.id);
      }
      for (const auto& [path, id] : also) keep(path, id);
      return;
    }
    const std::string& message = result.error().message;
    note_message(message);
    // Registrations are never taken back: the paths keep their ids.
    for (const auto& f : files)
      if (f.id.value != 0) keep(f.path, f.id);
    for (const auto& [path, id] : also) keep(path, id);
    const bool in_place = message.starts_with("cannot flush directory '");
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
          auto old = w.model.find(f.path);
          if (old == w.model.end() || as_text(fuzz::file_bytes(backup)) != old->second)
            fuzz::finding("listfile writers", format("'{}' does not hold the old file of '{}' ({})", backup,
                                                     target, message));
        }
      }
      w.model[f.path] = f.text;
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
        rewritten = true;
        const auto before = fuzz::file_bytes(csv);
        const u64 alone = others_acted;
        auto r = w.client->listfile().save();
        if (!r) {
          note_message(r.error().message);
          // Unless another wrote to it meanwhile.
          if (!r.error().message.starts_with("cannot flush directory '") && others_acted == alone &&
              fuzz::file_bytes(csv) != before)
            fuzz::finding("listfile writers", "a listfile save that failed changed the CSV: " + r.error().message);
        }
        break;
      }
      case reopen_or_line:
        if (s.outside_line) {
          outside_line();
          break;
        }
        if (w.batch) end_save(w, false);
        if (auto opened = open_client(w)) {
          w.client.reset();
          w.client.emplace(std::move(*opened));
        }
        break;
    }
    // The other writer's act within one: its directory at once.
    if (nested) {
      Suspend quiet(*this);
      check_directory(w, tree_of(w.root));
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

  void expect_named(const std::vector<fsys::path>& temporaries, std::string_view where) {
    for (const auto& temp : temporaries)
      if (!named.count(temp.string()) && !unremoved.count(temp.string()))
        fuzz::finding("listfile writers", format("{} holds temporary '{}', which no message names", where,
                                                 temp.string()));
  }

  void check_directory(const Writer& w, const Tree& tree) {
    for (const auto& [path, text] : tree.files) {
      auto it = w.model.find(path);
      if (it == w.model.end())
        fuzz::finding("listfile writers", format("project directory {} holds '{}', which no save put there",
                                                 w.index, path));
      if (it->second != text)
        fuzz::finding("listfile writers",
                      format("'{}' of project directory {} holds '{}' rather than '{}'", path, w.index,
                             escape_bytes(text), escape_bytes(it->second)));
    }
    for (const auto& [path, text] : w.model)
      if (!tree.files.count(path))
        fuzz::finding("listfile writers", format("'{}' of project directory {} is missing", path, w.index));
    if (!w.batch) expect_named(tree.temporaries, format("project directory {}", w.index));
  }

  // The CSV parses, names no id twice and loads; every id a file in place
  // names, a call returned or an outside program wrote resolves to its path;
  // and no line is gone but those the failed saves of this act took out.
  void check_csv(const std::array<Tree, 2>& trees, const std::set<std::pair<u32, std::string>>* before) {
    if (damaged) return;
    const std::string text = as_text(fuzz::file_bytes(csv));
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
      auto named = by_id.find(id);
      auto numbered = by_path.find(key);
      if (named == by_id.end() || named->second != key || numbered == by_path.end() || numbered->second != id)
        fuzz::finding("listfile writers",
                      format("FileDataID {} {} '{}', but the CSV maps it to '{}' and the path to {}", id, why, key,
                             named == by_id.end() ? std::string("nothing") : escape_bytes(named->second),
                             numbered == by_path.end() ? std::string("nothing") : format("{}", numbered->second)));
    };
    for (const auto& [path, id] : kept) resolves(id, path, "was given to");
    for (const auto& [id, path] : outside_lines) resolves(id, path, "was appended from outside for");
    for (const Writer& w : writers) {
      for (const auto& [path, text] : trees[static_cast<std::size_t>(w.index)].files) {
        auto c = content_of(text);
        if (!c) fuzz::finding("listfile writers", format("'{}' holds '{}', no whole file of a save", path,
                                                         escape_bytes(text)));
        if (c->path != path)
          fuzz::finding("listfile writers", format("'{}' holds the file of '{}'", path, c->path));
        for (const auto& [id, named_path] : c->names)
          resolves(id, named_path, format("is named by '{}' of project directory {} for", path, w.index));
      }
    }
    if (before)
      for (const auto& line : *before)
        if (!lines.count(line))
          fuzz::finding("listfile writers", format("the CSV lost the line {};{}", line.first,
                                                   escape_bytes(line.second)));
    // It only grows, but where a listfile's save rewrote it.
    if (before && !rewritten && !text.starts_with(last_text))
      fuzz::finding("listfile writers", format("the CSV '{}' became '{}', which does not begin with it",
                                               escape_bytes(last_text), escape_bytes(text)));
    last_lines = lines;
    last_text = text;
    rewritten = false;
  }

  // Everything, after an act.
  void check_all(const std::set<std::pair<u32, std::string>>* before) {
    Suspend quiet(*this);
    const std::array<Tree, 2> trees{tree_of(writers[0].root), tree_of(writers[1].root)};
    for (const Writer& w : writers) check_directory(w, trees[static_cast<std::size_t>(w.index)]);
    check_csv(trees, before);
    expect_named(temporaries_in(csv_dir), "the CSV's directory");
  }

  // -- the trial ------------------------------------------------------------

  void set_up() {
    std::error_code ec;
    fsys::remove_all(dir, ec);
    std::string lines = "1;m/a.bin\n2;m/b.bin\n3;m/c.bin";
    if (!(settings & 0x10)) lines += '\n';
    fuzz::put_file(csv, bytes_of(lines));
    for (int i = 0; i < 2; ++i) {
      Writer& w = writers[static_cast<std::size_t>(i)];
      w.index = i;
      w.root = dir / format("p{}", i);
      for (std::size_t k = 0; k < old_files; ++k) {
        const std::string text = text_of({std::string(paths[k]), 0, {}});
        fuzz::put_file(w.root / paths[k], bytes_of(text));
        w.model[std::string(paths[k])] = text;
      }
    }
    for (std::size_t k = 0; k < old_files; ++k) kept[normalize_path(paths[k])] = static_cast<u32>(k + 1);
  }

  void open_clients() {
    Suspend quiet(*this);
    for (Writer& w : writers) {
      auto opened = open_client(w);
      if (!opened) fuzz::finding("listfile writers", "a client does not open: " + opened.error().message);
      w.client.emplace(std::move(*opened));
    }
  }

  void hold(bool on) {
    if (on) {
      hold_fd = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
      if (hold_fd >= 0 && ::flock(hold_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(hold_fd);
        hold_fd = -1;
      }
    } else if (hold_fd >= 0) {
      ::flock(hold_fd, LOCK_UN);
      ::close(hold_fd);
      hold_fd = -1;
    }
  }

  void top_level(const Step& s, bool give_up_only = false) {
    const auto before = last_lines;
    actor = s.writer;
    if (s.hold) hold(true);
    suspended = false;
    if (give_up_only) {
      Writer& w = writers[static_cast<std::size_t>(s.writer)];
      if (w.batch) end_save(w, false);
    } else {
      run(s);
    }
    suspended = true;
    section = section_unlocked = section_short = false;
    hold(false);
    check_all(damaged ? nullptr : &before);
  }

  // The acts, then what is still open is given up.
  void script() {
    open_clients();
    last_text = as_text(fuzz::file_bytes(csv));
    last_lines = csv_lines(last_text);
    for (const Step& s : steps) top_level(s);
    for (int i = 0; i < 2; ++i) top_level(Step{i, abort_save, false, false, 0, 0}, true);
  }

  // What a killed child left: every file old or whole and new, a whole CSV;
  // then the next save of each file that has a temporary beside it, once
  // the child is gone, removes the temporary.
  void after_kill() {
    Suspend quiet(*this);
    check_csv({tree_of(writers[0].root), tree_of(writers[1].root)}, nullptr);
    for (Writer& w : writers) {
      const Tree tree = tree_of(w.root);
      for (std::size_t k = 0; k < old_files; ++k)
        if (!tree.files.count(std::string(paths[k])))
          fuzz::finding("listfile writers", format("the kill left '{}' of project directory {} missing", paths[k],
                                                   w.index));
      if (tree.temporaries.empty()) continue;
      std::set<std::string> targets;
      for (const auto& temp : tree.temporaries)
        targets.insert((temp.parent_path() / fs::detail::target_of_temporary(temp.filename().native()))
                           .lexically_relative(w.root)
                           .generic_string());
      auto opened = open_client(w);
      if (!opened)
        fuzz::finding("listfile writers", "after the kill a client does not open: " + opened.error().message);
      auto resaved = fs::save_as_one(*opened, [&](auto& batch) -> Expected<void> {
        for (const auto& path : targets)
          if (auto id = batch.add_file(path, bytes_of(text_of({path, ++gen, {}}))); !id)
            return std::unexpected(id.error());
        return {};
      });
      if (!resaved)
        fuzz::finding("listfile writers", "after the kill the files cannot be saved again: " + resaved.error().message);
      for (const auto& temp : tree_of(w.root).temporaries) expect_needed(temp);
    }
    if (!temporaries_in(csv_dir).empty()) {
      auto opened = open_client(writers[0]);
      if (!opened)
        fuzz::finding("listfile writers", "after the kill a client does not open: " + opened.error().message);
      if (auto r = opened->listfile().save(); !r)
        fuzz::finding("listfile writers", "after the kill the listfile cannot be saved: " + r.error().message);
      for (const auto& temp : temporaries_in(csv_dir)) expect_needed(temp);
    }
    check_csv({tree_of(writers[0].root), tree_of(writers[1].root)}, nullptr);
  }

  // A temporary that the next save of its target leaves must be needed: not
  // the new content it is marked with, which never went in place, nor the
  // bytes its target holds.
  static void expect_needed(const fsys::path& temp) {
    const std::string text = as_text(fuzz::file_bytes(temp));
    const fsys::path target = temp.parent_path() / target_of(temp);
    const std::string mark = fs::testing::mark_in(temp);
    if ((!mark.empty() && fs::testing::content_mark(text) == mark) || text == as_text(fuzz::file_bytes(target)))
      fuzz::finding("listfile writers", format("saving '{}' again leaves the temporary '{}' of the killed save, "
                                               "which nothing needs",
                                               target_of(temp), temp.string()));
  }

  static std::string target_of(const fsys::path& temp) {
    return std::string(fs::detail::target_of_temporary(temp.filename().native()));
  }

  void go() {
    set_up();
    const auto wait = fs::detail::listfile_lock_wait();
    fs::detail::listfile_lock_wait() = std::chrono::milliseconds(3);
    install();
    if (!kill()) {
      script();
    } else {
      const pid_t child = ::fork();
      if (child < 0) fuzz::finding("listfile writers", "fork failed");
      if (child == 0) {
        script();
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
      after_kill();
    }
    for (Writer& w : writers) {
      w.batch.reset();
      w.client.reset();
    }
    uninstall();
    fs::detail::listfile_lock_wait() = wait;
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
                       static_cast<u8>(b & 7), b});
  }
  t.go();
}
