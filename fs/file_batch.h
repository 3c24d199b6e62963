#pragma once
// Saves of an entity that is stored as several files (a model and its
// satellites, a WMO root and its groups, a WDT and its satellites, a split
// terrain tile): all of its files or none of them.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "fs/file_io.h"

namespace ostrel::fs {

// One file of a batch: written to a temporary beside its target, not yet in
// place.
struct StagedFile {
  std::string key;  // the normalized client path
  std::filesystem::path target;
  detail::Temporary temporary;
};

// The files of one save. add_file writes each file to its temporary and
// gives it its FileDataID as a plain add_file would; commit() puts them all
// in place together; a batch that is not committed removes them again. The
// batch answers the other filesystem calls a writer makes, so that a writer
// takes it where it took the filesystem.
//
// Fs stages files through stage_file(path, content, std::vector<StagedFile>&)
// -> Expected<FileDataID>, commit_staged(std::vector<StagedFile>&) ->
// Expected<void> (all or none, the temporaries gone either way) and
// discard_staged(std::vector<StagedFile>&).
template <class Fs>
class FileBatch {
 public:
  explicit FileBatch(Fs& fs) : fs_(&fs) {}
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  ~FileBatch() {
    if (fs_) fs_->discard_staged(staged_);
  }

  Expected<FileDataID> add_file(std::string_view path, std::span<const std::byte> content) {
    return fs_->stage_file(path, content, staged_);
  }

  // Puts every staged file in place, or none of them.
  Expected<void> commit() {
    Fs* fs = std::exchange(fs_, nullptr);
    return fs->commit_staged(staged_);
  }

  auto read_file(const FileKey& key) { return fs_->read_file(key); }
  bool exists(const FileKey& key) { return fs_->exists(key); }
  FileKey resolve(const FileKey& key) const { return fs_->resolve(key); }
  StorageKind kind() const { return fs_->kind(); }
  Expected<void> register_path_as(std::string_view path, FileDataID id) { return fs_->register_path_as(path, id); }

 private:
  Fs* fs_;
  std::vector<StagedFile> staged_;
};

template <class T>
inline constexpr bool is_file_batch = false;
template <class Fs>
inline constexpr bool is_file_batch<FileBatch<Fs>> = true;

// write(batch) over a new batch of fs, committed when the write succeeded.
// Given a batch already (a save that is part of a larger one), the write
// joins it and the larger save commits.
template <class Fs, class Write>
Expected<void> save_as_one(Fs& fs, Write&& write) {
  if constexpr (is_file_batch<Fs>) {
    return std::forward<Write>(write)(fs);
  } else {
    FileBatch<Fs> batch(fs);
    if (auto written = std::forward<Write>(write)(batch); !written) return written;
    return batch.commit();
  }
}

}  // namespace ostrel::fs
