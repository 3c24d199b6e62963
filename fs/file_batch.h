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
#include "fs/listfile.h"

namespace ostrel::fs {

// One file of a batch: written to a temporary beside its target, not yet in
// place.
struct StagedFile {
  std::string key;  // the normalized client path
  std::filesystem::path target;
  detail::Temporary temporary;
  // The directories that gained an entry when the directories above target
  // were made for it: flushed with the commit.
  std::vector<std::filesystem::path> gained;
};

// What a save of several files has staged: its files, and the listfile
// registrations of their new paths.
struct Staging {
  std::vector<StagedFile> files;
  ListfileSession registrations;
};

// The files of one save. add_file writes each file to its temporary and
// gives it its FileDataID as a plain add_file would; commit() puts them all
// in place together; a batch that is not committed removes them again (the
// FileDataIDs it registered stay their paths'). The batch answers the other filesystem calls
// a writer makes, so that a writer takes it where it took the filesystem.
//
// Fs stages files through stage_file(path, content, Staging&) ->
// Expected<FileDataID>, commit_staged(Staging&) -> Expected<void> (all or
// none, the temporaries gone either way), discard_staged(Staging&) ->
// std::vector<std::string> (the temporaries it could not remove, as
// phrases), register_path_as(path, id, Staging&) and ensure_fdid_kept(path).
template <class Fs>
class FileBatch {
 public:
  explicit FileBatch(Fs& fs) : fs_(&fs) {}
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;
  ~FileBatch() {
    if (fs_) (void)fs_->discard_staged(staging_);
  }

  Expected<FileDataID> add_file(std::string_view path, std::span<const std::byte> content) {
    return fs_->stage_file(path, content, staging_);
  }
  // For a file that another file of the save names by its FileDataID: the id
  // must still name it once the client is opened again.
  Expected<FileDataID> add_linked_file(std::string_view path, std::span<const std::byte> content) {
    if (auto kept = fs_->ensure_fdid_kept(path); !kept) return std::unexpected(std::move(kept.error()));
    return add_file(path, content);
  }

  // Puts every staged file in place, or none of them.
  Expected<void> commit() {
    Fs* fs = std::exchange(fs_, nullptr);
    return fs->commit_staged(staging_);
  }
  // Drops what was staged instead; `error`, the reason, comes back with the
  // temporaries that could not be removed named after it.
  Error discard(Error error) {
    Fs* fs = std::exchange(fs_, nullptr);
    for (const auto& leftover : fs->discard_staged(staging_)) error.message += "; " + leftover;
    return error;
  }

  auto read_file(const FileKey& key) { return fs_->read_file(key); }
  bool exists(const FileKey& key) { return fs_->exists(key); }
  FileKey resolve(const FileKey& key) const { return fs_->resolve(key); }
  StorageKind kind() const { return fs_->kind(); }
  Expected<void> register_path_as(std::string_view path, FileDataID id) {
    return fs_->register_path_as(path, id, staging_);
  }

 private:
  Fs* fs_;
  Staging staging_;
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
    if (auto written = std::forward<Write>(write)(batch); !written)
      return std::unexpected(batch.discard(std::move(written.error())));
    return batch.commit();
  }
}

}  // namespace ostrel::fs
