#pragma once
// The storage of a CASC client (major version 6 and later): one local CASC
// storage, read by FileDataID or by name, with TACT keys registered on it.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/types.h"

namespace ostrel::fs {

namespace casc {
class Storage;
class File;
}  // namespace casc

class CascStorage {
 public:
  struct Options {
    std::filesystem::path root;  // the installation directory, the one that holds Data
    std::string product = "wow";
    Locale locale = Locale::enUS;
    std::optional<u32> build;  // orders build-configuration candidates only
  };

  static Expected<CascStorage> open(Options options);

  CascStorage(CascStorage&& other) noexcept;
  CascStorage& operator=(CascStorage&& other) noexcept;
  CascStorage(const CascStorage&) = delete;
  CascStorage& operator=(const CascStorage&) = delete;
  ~CascStorage();

  Expected<std::vector<std::byte>> read_file(const FileKey& key);
  bool exists(const FileKey& key);
  // Whether the storage's root names the id at all (in any locale, stored
  // locally or not): such an id is never handed to an added file.
  bool knows(FileDataID id);
  // The id the storage's root gives a client path by its name hash, if any.
  std::optional<FileDataID> fdid_of_name(std::string_view path);
  // Every FileDataID held locally, ascending, each once.
  Expected<std::vector<FileDataID>> enumerate_fdids();
  Expected<void> import_keys(std::string_view key_list);
  Expected<void> add_encryption_key(u64 key_name, std::span<const std::byte, 16> key);
  void close();

  const Options& options() const { return options_; }

 private:
  explicit CascStorage(Options options);
  Expected<void> open_storage();
  Expected<std::vector<std::byte>> read_open_file(casc::File& file, const std::string& label);

  Options options_;
  std::unique_ptr<casc::Storage> handle_;
  std::mutex mutex_;
};

namespace detail {

// A build configuration found under Data/config while opening.
struct BuildConfigCandidate {
  std::string name;
  u32 build = 0;
  friend bool operator==(const BuildConfigCandidate&, const BuildConfigCandidate&) = default;
};

// Candidates in walk order, unsorted.
std::vector<BuildConfigCandidate> find_build_config_candidates(const std::filesystem::path& config_dir);
// Stable: the client's own build first, then higher builds, build 0 last.
void order_build_config_candidates(std::vector<BuildConfigCandidate>& candidates, std::optional<u32> client_build);

}  // namespace detail

}  // namespace ostrel::fs
