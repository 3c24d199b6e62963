#pragma once
// The working listfile: client paths <-> FileDataIDs for CASC clients.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/types.h"

namespace ostrel::fs {

struct FileDataIDHash {
  std::size_t operator()(FileDataID id) const noexcept { return std::hash<u32>{}(id.value); }
};

struct CsvListfileOptions {
  u32 custom_fdid_start = 1000000000;
};

class CsvListfile {
 public:
  // In-memory: no file behind it; registrations change only the maps.
  CsvListfile() = default;
  explicit CsvListfile(CsvListfileOptions options);
  CsvListfile(const CsvListfile&) = delete;
  CsvListfile& operator=(const CsvListfile&) = delete;
  CsvListfile(CsvListfile&& other);
  CsvListfile& operator=(CsvListfile&& other);
  ~CsvListfile() = default;

  static Expected<CsvListfile> load(const std::filesystem::path& file, CsvListfileOptions options);

  std::optional<FileDataID> path_to_fdid(std::string_view path) const;
  std::optional<std::string> fdid_to_path(FileDataID id) const;
  bool contains(std::string_view path) const;
  std::size_t size() const;

  // `taken` names ids that are in use elsewhere (the opened storage's own):
  // allocation skips them, as it skips 0 and every id the listfile knows.
  Expected<FileDataID> register_path(std::string_view path,
                                     const std::function<bool(FileDataID)>& taken = nullptr);
  // Gives a new path the FileDataID id (one a file names already, such as a
  // client file the listfile has no name for) and appends its line. A path
  // that already has exactly this id succeeds without change.
  Expected<void> register_path_as(std::string_view path, FileDataID id);
  Expected<void> save() const;

  // The CSV behind the listfile (absolute), empty when in-memory.
  const std::filesystem::path& file_path() const { return file; }
  u64 next_custom_fdid() const;

 private:
  // Moves everything but the lock; the caller holds the locks it needs.
  void _take_from(CsvListfile& other);
  Expected<void> _append_line(FileDataID id, const std::string& key);

  std::filesystem::path file;
  mutable std::shared_mutex lock;
  std::unordered_map<std::string, FileDataID> by_path;
  std::unordered_map<FileDataID, std::string, FileDataIDHash> by_id;
  u64 next_custom = 1000000000;
  u64 custom_end = 4294967294;
};

}  // namespace ostrel::fs
