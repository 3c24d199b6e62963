#include "fs/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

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
      } else {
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

namespace {

std::atomic<unsigned> temp_counter{0};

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

}  // namespace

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

std::expected<void, AtomicWriteFailure> write_file_replacing(const fsys::path& target,
                                                             std::span<const std::byte> content) {
  std::error_code type_ec;
  if (fsys::is_directory(fsys::symlink_status(target, type_ec)))
    return std::unexpected(AtomicWriteFailure{AtomicWriteStage::Open, std::make_error_code(std::errc::is_a_directory)});
  const fsys::path dir = target.parent_path();
  const std::string base = target.filename().string();
  fsys::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / format(".{}.{}-{}.tmp", base, static_cast<long>(::getpid()), temp_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(AtomicWriteFailure{AtomicWriteStage::Open, {errno, std::generic_category()}});

  // A replaced file keeps its permissions.
  struct stat old_stat {};
  if (::stat(target.c_str(), &old_stat) == 0 && S_ISREG(old_stat.st_mode)) ::fchmod(fd, old_stat.st_mode & 07777);

  bool ok = write_all(fd, content);
  int saved = ok ? 0 : errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    saved = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteFailure{AtomicWriteStage::Write, {saved, std::generic_category()}});
  }
  return {};
}

}  // namespace ostrel::fs::detail
