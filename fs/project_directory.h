#pragma once
// The project directory: the writable overlay that shadows a client.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "fs/file_batch.h"

namespace ostrel::fs {

class ProjectDirectory {
 public:
  ProjectDirectory(const ProjectDirectory&) = delete;
  ProjectDirectory& operator=(const ProjectDirectory&) = delete;
  ProjectDirectory(ProjectDirectory&& other);
  ProjectDirectory& operator=(ProjectDirectory&& other);
  ~ProjectDirectory() = default;

  static Expected<ProjectDirectory> open(std::filesystem::path root);

  std::optional<std::filesystem::path> resolve(std::string_view path) const;
  bool exists(std::string_view path) const;
  std::size_t size() const;
  Expected<std::vector<std::byte>> read(std::string_view path) const;
  Expected<void> write(std::string_view path, std::span<const std::byte> content);
  // The first half of a write: content in a temporary beside path's file,
  // with the checks of write; nothing is in place or indexed yet.
  Expected<StagedFile> stage(std::string_view path, std::span<const std::byte> content);
  // The second half, for every staged file at once or for none (the old
  // files stay whole); the staged list is emptied either way.
  Expected<void> commit(std::vector<StagedFile>& files);
  // Removes staged files that will not be put in place; the temporaries
  // that cannot be removed come back as phrases for the error.
  static std::vector<std::string> discard(std::vector<StagedFile>& files) noexcept;
  void rescan();

  const std::filesystem::path& root_path() const { return root; }

 private:
  ProjectDirectory() = default;
  void index_tree_locked();
  // Moves root and the maps; the caller holds the locks it needs.
  void _take_from(ProjectDirectory& other);
  // Where a write of key goes; the caller holds the lock.
  std::filesystem::path _target_locked(const std::string& key) const;
  // Takes the directories above rel (relative to root) as spelt there, where
  // that spelling is preferred to the one known; the caller holds the lock
  // exclusively.
  void _note_directories_locked(const std::filesystem::path& rel);
  // Removes what killed saves left that nothing needs, anywhere under root,
  // under the commit lock: a target that a commit has part way could hold
  // the bytes of a file that is then the only copy of its old content.
  void _make_room() const;

  std::filesystem::path root;
  mutable std::shared_mutex lock;
  std::unordered_map<std::string, std::filesystem::path> index;
  // The normalized path of each directory that holds indexed files -> its
  // spelling on disk, relative to root.
  std::unordered_map<std::string, std::string> directories;
};

}  // namespace ostrel::fs
