#pragma once
// Fault injection through the file operations table: every call a write
// makes on names, flushes, locks and appends is recorded, and a rule decides
// which of them fail. chmod does not stop a test that runs as root, and no
// host file system lacks swaps, links or locks on request.
#include <fcntl.h>
#include <sodium.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/format.h"
#include "core/types.h"
#include "fs/file_io.h"

namespace ostrel::fs::testing {

enum class Op { open, link, rename, exchange, unlink, make_directory, sync_directory, sync_file, lock, write, ftruncate };

struct Call {
  Op op;
  std::string a;
  std::string b;
  int flags = 0;  // open's flags, lock's operation
};

// Every call the table sees, and the rule that decides which of them fail:
// it returns the errno to fail with, or 0 to let the call through.
struct Faults {
  std::vector<Call> calls;
  std::function<int(const Call&)> rule;
};

namespace faults_detail {
inline Faults* active = nullptr;
inline detail::FileOps real;

inline int decide(Op op, const char* a, const char* b = "", int flags = 0) {
  active->calls.push_back({op, a, b, flags});
  const int error = active->rule ? active->rule(active->calls.back()) : 0;
  if (error != 0) errno = error;
  return error;
}
}  // namespace faults_detail

// Installs the failing table for the life of the object.
struct FaultScope {
  Faults faults;
  FaultScope() {
    using namespace faults_detail;
    real = detail::file_ops();
    active = &faults;
    detail::FileOps ops = real;
    ops.open = [](const char* p, int f, unsigned m) { return decide(Op::open, p, "", f) ? -1 : real.open(p, f, m); };
    ops.link = [](const char* a, const char* b, int f) { return decide(Op::link, a, b) ? -1 : real.link(a, b, f); };
    ops.rename = [](const char* a, const char* b) { return decide(Op::rename, a, b) ? -1 : real.rename(a, b); };
    ops.exchange = [](const char* a, const char* b) { return decide(Op::exchange, a, b) ? -1 : real.exchange(a, b); };
    ops.unlink = [](const char* p) { return decide(Op::unlink, p) ? -1 : real.unlink(p); };
    ops.make_directory = [](const char* p) { return decide(Op::make_directory, p) ? -1 : real.make_directory(p); };
    ops.sync_directory = [](const char* p) { return decide(Op::sync_directory, p) ? -1 : real.sync_directory(p); };
    ops.sync_file = [](int fd) { return decide(Op::sync_file, "") ? -1 : real.sync_file(fd); };
    ops.lock = [](int fd, int operation) { return decide(Op::lock, "", "", operation) ? -1 : real.lock(fd, operation); };
    ops.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
      return decide(Op::write, "") ? -1 : real.write(fd, data, size);
    };
    ops.ftruncate = [](int fd, off_t length) { return decide(Op::ftruncate, "") ? -1 : real.ftruncate(fd, length); };
    detail::file_ops() = ops;
  }
  ~FaultScope() {
    detail::file_ops() = faults_detail::real;
    faults_detail::active = nullptr;
  }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

  std::vector<std::string> paths_of(Op op) const {
    std::vector<std::string> out;
    for (const auto& c : faults.calls)
      if (c.op == op) out.push_back(c.a);
    return out;
  }
};

// exFAT, FAT and many network mounts: no swap of two names, no hard links and
// no unnamed files; only plain renames.
inline int plain_renames_only(const Call& c) {
  if (c.op == Op::exchange) return EINVAL;
  if (c.op == Op::link) return EPERM;
  if (c.op == Op::open && (c.flags & O_TMPFILE) == O_TMPFILE) return EOPNOTSUPP;
  return 0;
}

// Network mounts without a lock manager, some FUSE mounts: no advisory locks.
inline int no_locks(const Call& c) { return c.op == Op::lock ? ENOLCK : 0; }

// A CASC client without files of its own: the listfile and the project
// directory are all a save meets.
struct NoFiles {
  Expected<std::vector<std::byte>> read_file(const FileKey&) { return fail(ErrorCode::FileNotFound, "none"); }
  bool exists(const FileKey&) { return false; }
  Expected<std::vector<FileDataID>> enumerate_fdids() { return std::vector<FileDataID>{}; }
  bool knows(FileDataID) { return false; }
  std::optional<FileDataID> fdid_of_name(std::string_view) { return std::nullopt; }
  void close() {}
};

// The PID namespace of this process, as the temporaries' names give it.
inline u64 pid_namespace() {
  char text[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", text, sizeof text - 1);
  return n > 6 ? std::stoull(std::string(text + 5, static_cast<std::size_t>(n) - 6)) : 0;
}

// The mark that the name of a temporary of new content carries: the first 8
// bytes of the content's BLAKE2b hash, in hexadecimal.
inline std::string content_mark(std::string_view content) {
  unsigned char hash[crypto_generichash_BYTES_MIN];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                     nullptr, 0);
  std::string mark;
  for (int i = 0; i < 8; ++i) mark += format("{:02x}", hash[i]);
  return mark;
}

// The name a write of a file with that stem gives a temporary: of new content
// (with its mark), or without content a second name of an old file.
inline std::string leftover_name(std::string_view stem, u64 ns, u64 pid, u64 n,
                                 std::optional<std::string_view> content = std::nullopt) {
  return format(".{}.{}-{}-{}{}.tmp", stem, ns, pid, n, content ? "-" + content_mark(*content) : std::string());
}

// The mark in a temporary's name, empty for a second name.
inline std::string mark_in(const std::filesystem::path& temporary) {
  const std::string name = temporary.filename().string();
  const std::size_t dash = name.rfind('-');
  const std::string tag = name.substr(name.rfind('.', name.size() - 5) + 1);
  if (std::count(tag.begin(), tag.end(), '-') != 3) return {};
  return name.substr(dash + 1, name.size() - dash - 5);
}

inline std::vector<std::filesystem::path> temporaries_below(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (detail::is_temporary_name(e.path().filename().native())) found.push_back(e.path());
  return found;
}

}  // namespace ostrel::fs::testing
