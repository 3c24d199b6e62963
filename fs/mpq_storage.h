#pragma once
// The storage of a pre-CASC client: its opened MPQ archive chain.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "fs/byte_sink.h"

namespace ostrel::fs {

class MpqStorage {
 public:
  struct Options {
    std::filesystem::path data_dir;
    ClientVersion version;
    Locale locale = Locale::enUS;
  };

  struct OpenedArchive {
    std::filesystem::path path;
    bool loose_directory = false;
    void* handle = nullptr;  // StormLib archive handle; closed by MpqStorage::close
    std::unique_ptr<std::mutex> mutex;
    bool patched = false;
    std::unordered_map<std::string, std::filesystem::path> files;
  };

  MpqStorage(MpqStorage&& other) noexcept;
  MpqStorage& operator=(MpqStorage&& other) noexcept;
  MpqStorage(const MpqStorage&) = delete;
  MpqStorage& operator=(const MpqStorage&) = delete;
  ~MpqStorage();

  static Expected<MpqStorage> open(Options options);

  Expected<std::vector<std::byte>> read_file(const FileKey& key);
  // The same read into memory the sink gives, of the file's size.
  Expected<void> read_file_into(const FileKey& key, const ByteSink& sink);
  bool exists(const FileKey& key);
  Expected<std::vector<std::string>> enumerate_paths();
  void close();

  const std::vector<OpenedArchive>& members() const { return chain; }

 private:
  explicit MpqStorage(Options o) : options(std::move(o)) {}
  Expected<void> open_chain();

  Options options;
  std::vector<OpenedArchive> chain;
};

}  // namespace ostrel::fs
