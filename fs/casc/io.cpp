/*
 * Reads regular files at explicit offsets through an owned descriptor. The size noted at opening
 * bounds every later read, and pread leaves the file position alone.
 */
#include "fs/casc/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::fs::casc {

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& file, int* os_error) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (os_error) *os_error = errno;
    return failure(errno == ENOENT || errno == ENOTDIR ? native::not_found : native::io_error);
  }
  struct stat st {};
  // A directory can also be opened read-only, so the type is checked here; anything but a regular
  // file is reported as not found.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (os_error) *os_error = ENOENT;
    return failure(native::not_found);
  }
  return ReadOnlyFile(fd, static_cast<u64>(st.st_size));
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    // Keeps the moved-from object's destructor from closing the descriptor now owned here.
    other.fd_ = -1;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Fills out completely or fails. If pread delivers 60 of 100 bytes, the loop asks for the other 40
// at offset + 60.
Result<void> ReadOnlyFile::read_at(u64 offset, std::span<u8> out, int* os_error) const {
  if (offset > size_ || out.size() > size_ - offset) return failure(native::corrupt);
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (os_error) *os_error = errno;
      return failure(native::io_error);
    }
    // The range was within the size at opening, so an early end means the file has shrunk.
    if (n == 0) return failure(native::corrupt);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::vector<u8>> read_whole_file(const std::filesystem::path& file, u64 limit) {
  auto f = ReadOnlyFile::open(file);
  if (!f) return std::unexpected(f.error());
  // Tested before the buffer is allocated, so limit also caps the memory used.
  if (f->size() > limit) return failure(native::bad_format);
  std::vector<u8> data(static_cast<std::size_t>(f->size()));
  if (auto r = f->read_at(0, data); !r) return std::unexpected(r.error());
  return data;
}

}  // namespace ostrel::fs::casc
