/*
 * Builds an MPQ on disk from a list of names and contents, so that readers are tried on a real
 * archive. The calls run in a fixed order: create the archive, then create, write and finish one
 * file after another, then close. A StormLib call that fails is turned into a runtime_error, so a
 * caller never goes on with a half-made archive.
 */
#pragma once
// MPQ archives made with StormLib's own creation calls, for tests and
// benchmarks alike.
#include <StormLib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::fs::testing {

struct ArchivedFile {
  std::string name;  // as stored in the archive, '\' separators
  std::string content;
};

struct ArchiveOptions {
  bool with_listfile = true;
};

// Builds an MPQ archive with StormLib's creation calls.
inline void make_archive(const std::filesystem::path& path, const std::vector<ArchivedFile>& files,
                         ArchiveOptions opts = {}) {
  std::filesystem::create_directories(path.parent_path());
  HANDLE mpq = nullptr;
  SFILE_CREATE_MPQ info{};
  info.cbSize = sizeof(info);
  info.dwMpqVersion = MPQ_FORMAT_VERSION_2;
  info.dwFileFlags1 = opts.with_listfile ? MPQ_FILE_DEFAULT_INTERNAL : 0;  // 0: no (listfile)
  info.dwSectorSize = 0x1000;
  // Leaves spare entries: up to four files give 16, five give 20.
  info.dwMaxFileCount = files.size() < 4 ? 16 : static_cast<DWORD>(files.size() * 4);
  if (!SFileCreateArchive2(path.c_str(), &info, &mpq))
    throw std::runtime_error("SFileCreateArchive failed for " + path.string());
  for (const auto& f : files) {
    HANDLE file = nullptr;
    const DWORD size = static_cast<DWORD>(f.content.size());
    if (!SFileCreateFile(mpq, f.name.c_str(), 0, size, 0, MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING, &file))
      throw std::runtime_error("SFileCreateFile failed for " + f.name);
    // An empty file is created and finished with no write between, as it has no bytes to hand
    // over.
    if (size > 0 && !SFileWriteFile(file, f.content.data(), size, MPQ_COMPRESSION_ZLIB))
      throw std::runtime_error("SFileWriteFile failed for " + f.name);
    if (!SFileFinishFile(file)) throw std::runtime_error("SFileFinishFile failed for " + f.name);
  }
  if (!SFileCloseArchive(mpq)) throw std::runtime_error("SFileCloseArchive failed for " + path.string());
}

}  // namespace ostrel::fs::testing
