#pragma once
// File access of the reader: whole small files, and positioned reads from
// the data archives.
#include <filesystem>
#include <span>
#include <vector>

#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

inline constexpr u64 max_text_file_size = u64{1} << 24;   // .build.info, build configurations
inline constexpr u64 max_index_file_size = u64{1} << 30;  // one .idx bucket

// The whole file, refused (bad format) when larger than limit.
Result<std::vector<u8>> read_whole_file(const std::filesystem::path& file, u64 limit);

// A read-only file descriptor, closed on destruction.
class ReadOnlyFile {
 public:
  // *os_error (when given) receives the errno value of a failed open, or
  // ENOENT for something that is not a regular file.
  static Result<ReadOnlyFile> open(const std::filesystem::path& file, int* os_error = nullptr);
  ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  u64 size() const { return size_; }
  // Exactly out.size() bytes at offset; a short file is corrupt data. An I/O
  // error leaves its errno value in *os_error when given.
  Result<void> read_at(u64 offset, std::span<u8> out, int* os_error = nullptr) const;

 private:
  ReadOnlyFile(int fd, u64 size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  u64 size_ = 0;
};

}  // namespace ostrel::fs::casc
