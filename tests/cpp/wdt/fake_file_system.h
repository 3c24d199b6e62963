#pragma once
// An in-memory stand-in for the client filesystem, with the operations the
// map formats use; a CASC-like one completes keys through its
// listfile and hands out FileDataIDs to new paths.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/format.h"
#include "core/types.h"
#include "fs/file_batch.h"

namespace ostrel::test {

struct FakeFileSystem {
  bool casc = false;
  std::map<std::string, std::vector<std::byte>> files;  // by normalised path
  std::map<u32, std::string> listfile;                  // CASC only
  std::map<u32, std::vector<std::byte>> unnamed;        // CASC files the listfile has no name for
  std::map<std::string, Error> unreadable;              // read fails with this error
  std::map<std::string, std::vector<std::byte>> added;  // what add_file stored
  std::vector<std::string> add_order;
  bool project = true;
  u32 next_fdid = 1000000000;
  mutable int resolve_calls = 0;
  std::vector<std::string> reads;  // every read_file key, as its path or #id
  std::size_t add_calls = 0;
  std::size_t fail_add_at = 0;  // the n-th add_file (from 1) fails with add_failure; 0: none
  Error add_failure{ErrorCode::IoError, "disk full", 28};

  StorageKind kind() const { return casc ? StorageKind::Casc : StorageKind::Mpq; }

  void put(std::string_view path, std::span<const std::byte> bytes, u32 fdid = 0) {
    files[normalize_path(path)] = std::vector<std::byte>(bytes.begin(), bytes.end());
    if (fdid) listfile[fdid] = normalize_path(path);
  }

  FileKey resolve(const FileKey& key) const {
    ++resolve_calls;
    FileKey k = key;
    if (!casc) return k;
    if (k.fdid && !k.path) {
      auto it = listfile.find(k.fdid->value);
      if (it != listfile.end()) k.path = it->second;
    } else if (k.path && !k.fdid) {
      for (const auto& [id, p] : listfile)
        if (p == *k.path) k.fdid = FileDataID(id);
    }
    return k;
  }

  std::optional<std::string> locate(const FileKey& key) const {
    FileKey k = key;
    if (casc && k.fdid && !k.path) {
      auto it = listfile.find(k.fdid->value);
      if (it == listfile.end()) return std::nullopt;
      k.path = it->second;
    }
    if (!k.path) return std::nullopt;
    if (files.count(*k.path) || added.count(*k.path) || unreadable.count(*k.path)) return *k.path;
    return std::nullopt;
  }

  // A file only its FileDataID reaches (once the listfile names it, the path wins).
  const std::vector<std::byte>* unnamed_file(const FileKey& key) const {
    if (!casc || !key.fdid || key.path || listfile.count(key.fdid->value)) return nullptr;
    auto it = unnamed.find(key.fdid->value);
    return it == unnamed.end() ? nullptr : &it->second;
  }

  bool exists(const FileKey& key) { return locate(key).has_value() || unnamed_file(key); }

  Expected<std::vector<std::byte>> read_file(const FileKey& key) {
    reads.push_back(key.path ? *key.path : ostrel::format("#{}", key.fdid ? key.fdid->value : 0));
    if (auto* bytes = unnamed_file(key)) return *bytes;
    auto p = locate(key);
    if (!p) return fail(ErrorCode::FileNotFound, "not found");
    if (auto it = unreadable.find(*p); it != unreadable.end()) return std::unexpected(it->second);
    if (auto it = added.find(*p); it != added.end()) return it->second;
    return files.at(*p);
  }

  Expected<void> register_path_as(std::string_view path, FileDataID id) {
    if (!casc) return {};
    std::string p = normalize_path(path);
    for (const auto& [known, lp] : listfile)
      if (lp == p && known != id.value) return fail(ErrorCode::DuplicatePath, "path already has a FileDataID");
    if (listfile.count(id.value) && listfile[id.value] != p)
      return fail(ErrorCode::DuplicatePath, "FileDataID already has a path");
    listfile[id.value] = p;
    return {};
  }
  Expected<void> register_path_as(std::string_view path, FileDataID id, fs::Staging&) {
    return register_path_as(path, id);
  }

  Expected<FileDataID> add_file(std::string_view path, std::span<const std::byte> bytes) {
    if (!project) return fail(ErrorCode::NotSupported, "no project directory is set; there is nowhere to add files");
    if (++add_calls == fail_add_at) return std::unexpected(add_failure);
    std::string p = normalize_path(path);
    added[p] = std::vector<std::byte>(bytes.begin(), bytes.end());
    add_order.push_back(p);
    return id_for(p);
  }

  // Writers that call their steps directly, without a batch, store a linked
  // file as any other.
  Expected<FileDataID> add_linked_file(std::string_view path, std::span<const std::byte> bytes) {
    return add_file(path, bytes);
  }

  // A save of several files (fs::FileBatch): staged files get their ids at
  // once, as the real filesystem's do, and are stored together by the commit.
  std::map<std::string, std::vector<std::byte>> staged;
  Expected<FileDataID> stage_file(std::string_view path, std::span<const std::byte> bytes,
                                  fs::Staging& batch) {
    if (!project) return fail(ErrorCode::NotSupported, "no project directory is set; there is nowhere to add files");
    if (++add_calls == fail_add_at) return std::unexpected(add_failure);
    std::string p = normalize_path(path);
    staged[p] = std::vector<std::byte>(bytes.begin(), bytes.end());
    batch.files.push_back({p, {}, {}, {}});
    return id_for(p);
  }
  Expected<void> commit_staged(fs::Staging& batch) {
    // A path staged twice holds its last content, as the project directory
    // leaves it: the later temporary is put in place after the earlier one.
    for (const auto& f : batch.files) {
      if (auto it = staged.find(f.key); it != staged.end()) {
        added[f.key] = std::move(it->second);
        staged.erase(it);
      }
      add_order.push_back(f.key);
    }
    batch.files.clear();
    return {};
  }
  std::vector<std::string> discard_staged(fs::Staging& batch) noexcept {
    for (const auto& f : batch.files) staged.erase(f.key);
    batch.files.clear();
    return {};
  }
  Expected<void> ensure_fdid_kept(std::string_view) const { return {}; }

  FileDataID id_for(const std::string& p) {
    if (!casc) return FileDataID(0);
    for (const auto& [id, lp] : listfile)
      if (lp == p) return FileDataID(id);
    u32 id = next_fdid++;
    listfile[id] = p;
    return FileDataID(id);
  }
};

}  // namespace ostrel::test
