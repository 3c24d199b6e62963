#include "fs/file_io.h"

#include <fcntl.h>
#include <stdio.h>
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

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// A name of the temporary form beside target, unused by this process so far.
fsys::path fresh_temporary_name(const fsys::path& target) {
  return target.parent_path() / format(".{}.{}-{}{}", target.filename().string(), static_cast<long>(::getpid()),
                                       temp_counter.fetch_add(1), temporary_suffix);
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  if (name.size() < 1 + temporary_suffix.size() || name.front() != '.' || !name.ends_with(temporary_suffix))
    return false;
  const std::string_view inner = name.substr(1, name.size() - 1 - temporary_suffix.size());
  const std::size_t dot = inner.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view tag = inner.substr(dot + 1);
  const std::size_t dash = tag.find('-');
  return dash != std::string_view::npos && all_digits(tag.substr(0, dash)) && all_digits(tag.substr(dash + 1));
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

std::expected<fsys::path, AtomicWriteFailure> write_temporary(const fsys::path& target,
                                                             std::span<const std::byte> content) {
  auto failure = [](AtomicWriteStage stage, int e) { return std::unexpected(AtomicWriteFailure{stage, errno_code(e)}); };
  std::error_code type_ec;
  if (fsys::is_directory(fsys::symlink_status(target, type_ec))) return failure(AtomicWriteStage::Open, EISDIR);
  fsys::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = fresh_temporary_name(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure(AtomicWriteStage::Open, errno);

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
  if (!ok) {
    ::unlink(temp.c_str());
    return failure(AtomicWriteStage::Write, saved);
  }
  return temp;
}

void remove_temporaries(std::span<const Replacement> replacements) noexcept {
  for (const auto& r : replacements) ::unlink(r.temporary.c_str());
}

std::expected<void, ReplaceFailure> replace_files(std::span<const Replacement> replacements) {
  // How each target was replaced, so that a later failure can undo it:
  // swapped (the temporary's name now holds the old file), kept aside (a
  // second name, `backup`, holds the old file, where names cannot be
  // swapped), created (there was no old file), or overwritten (neither swap
  // nor second name was possible; the old file is gone).
  enum class How { swapped, kept_aside, created, overwritten };
  struct Done {
    How how;
    fsys::path backup;
  };
  std::vector<Done> done;
  done.reserve(replacements.size());
  auto undo_and_fail = [&](std::size_t i, int error) {
    for (std::size_t j = done.size(); j-- > 0;) {
      const char* temp = replacements[j].temporary.c_str();
      const char* target = replacements[j].target.c_str();
      switch (done[j].how) {
        case How::swapped: ::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE); break;
        case How::kept_aside: ::rename(done[j].backup.c_str(), target); break;
        case How::created: ::unlink(target); break;
        case How::overwritten: break;
      }
    }
    for (std::size_t j = 0; j < replacements.size(); ++j)
      if (j >= done.size() || done[j].how == How::swapped) ::unlink(replacements[j].temporary.c_str());
    return std::unexpected(ReplaceFailure{i, errno_code(error)});
  };
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    const fsys::path& temp = replacements[i].temporary;
    const fsys::path& target = replacements[i].target;
    struct stat old {};
    if (::lstat(target.c_str(), &old) != 0) {
      if (::rename(temp.c_str(), target.c_str()) != 0) return undo_and_fail(i, errno);
      done.push_back({How::created, {}});
      continue;
    }
    if (S_ISDIR(old.st_mode)) return undo_and_fail(i, EISDIR);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      done.push_back({How::swapped, {}});
      continue;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return undo_and_fail(i, errno);
    // No swap here: the old file keeps a second name until all are in place.
    fsys::path backup = fresh_temporary_name(target);
    const bool aside = ::link(target.c_str(), backup.c_str()) == 0;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      const int error = errno;
      if (aside) ::unlink(backup.c_str());
      return undo_and_fail(i, error);
    }
    done.push_back(aside ? Done{How::kept_aside, std::move(backup)} : Done{How::overwritten, {}});
  }
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (done[i].how == How::swapped) ::unlink(replacements[i].temporary.c_str());
    if (done[i].how == How::kept_aside) ::unlink(done[i].backup.c_str());
  }
  return {};
}

std::expected<void, AtomicWriteFailure> write_file_replacing(const fsys::path& target,
                                                             std::span<const std::byte> content) {
  auto temp = write_temporary(target, content);
  if (!temp) return std::unexpected(temp.error());
  const Replacement one{std::move(*temp), target};
  if (auto replaced = replace_files(std::span(&one, 1)); !replaced)
    return std::unexpected(AtomicWriteFailure{AtomicWriteStage::Write, replaced.error().error});
  return {};
}

}  // namespace ostrel::fs::detail
