#pragma once
// Fixtures of the filesystem tests: private temporary trees and real MPQ
// archives made with StormLib's own creation calls.
#include <StormLib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/mpq_archive.h"

namespace ostrel::fs::testing {

namespace fsys = std::filesystem;

// A private (0700) directory, removed again with everything below it.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (fsys::temp_directory_path() / "ostrel-fs-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    root_ = fsys::path(made);
  }
  ~TempTree() {
    std::error_code ec;
    // Restore permissions a test may have taken away, so removal works.
    for (auto it = fsys::recursive_directory_iterator(root_, fsys::directory_options::skip_permission_denied, ec);
         !ec && it != fsys::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root_.c_str(), 0700);
    fsys::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const fsys::path& root() const { return root_; }
  fsys::path operator/(std::string_view rel) const { return root_ / fsys::path(std::string(rel)); }

 private:
  fsys::path root_;
};

inline std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> out(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::byte>(text[i]);
  return out;
}

inline std::string text_of(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline void write_file(const fsys::path& path, std::string_view content) {
  fsys::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

inline std::string read_text(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Caps the size of files this process writes; writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
};

// Overwrites the stored bytes of one archived file (its sector table and
// data) with 0xFF, so that StormLib still lists it but cannot read it.
inline void corrupt_archived_file(const fsys::path& archive, const std::string& name) {
  HANDLE mpq = nullptr;
  if (!SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &mpq)) throw std::runtime_error("reopen failed");
  HANDLE file = nullptr;
  if (!SFileOpenFileEx(mpq, name.c_str(), 0, &file)) throw std::runtime_error("open of " + name + " failed");
  ULONGLONG offset = 0;
  DWORD stored = 0;
  SFileGetFileInfo(file, SFileInfoByteOffset, &offset, sizeof(offset), nullptr);
  SFileGetFileInfo(file, SFileInfoCompressedSize, &stored, sizeof(stored), nullptr);
  SFileCloseFile(file);
  SFileCloseArchive(mpq);
  std::fstream io(archive, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  const std::string junk(stored, '\xff');
  io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

}  // namespace ostrel::fs::testing
