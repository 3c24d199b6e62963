/*
 * Puts a project directory, the overlay, in front of a client storage for reading, and adds new
 * files to that directory. kind() picks the MPQ or CASC branch at compile time; on CASC the
 * listfile first completes the key, so a file asked for by id can also be found in the overlay,
 * which knows paths only. Adding runs in two steps: stage_file collects files and id registrations
 * in a Staging batch, then commit_staged writes the registrations and puts the files in place,
 * while discard_staged drops the staged files.
 */
#pragma once
// Member bodies of ClientFileSystem. The two client kinds are instantiated
// once in file_system.cpp; include this only to compose another storage.
#include <algorithm>
#include <utility>

#include "fs/file_system.h"

namespace ostrel::fs {

namespace detail {

// On CASC the listfile fills in whichever half of the key is missing.
inline FileKey complete_key(const CsvListfile& listfile, const FileKey& key) {
  // A key with both halves is returned as given, without checking that they agree. A key with
  // neither stays empty, and a half that the listfile does not know stays missing.
  FileKey out = key;
  if (out.path && !out.fdid) {
    out.fdid = listfile.path_to_fdid(*out.path);
  } else if (out.fdid && !out.path) {
    out.path = listfile.fdid_to_path(*out.fdid);
  }
  return out;
}

}  // namespace detail

// Without an overlay, reads go straight to the storage, and staging or committing fails with
// NotSupported.
template <class Storage, class Listfile>
ClientFileSystem<Storage, Listfile>::ClientFileSystem(Storage storage, Listfile listfile,
                                                      std::optional<ProjectDirectory> overlay)
    : storage_(std::move(storage)), listfile_(std::move(listfile)), overlay_(std::move(overlay)) {}

// Once the overlay has the path its answer is final: a failed read there is returned as the error
// and does not fall back to the client's own copy, which would hide the problem behind older
// content.
template <class Storage, class Listfile>
Expected<std::vector<std::byte>> ClientFileSystem<Storage, Listfile>::read_file(const FileKey& key) {
  if constexpr (kind() == StorageKind::Mpq) {
    if (key.path && overlay_ && overlay_->exists(*key.path)) return overlay_->read(*key.path);
    return storage_.read_file(key);
  } else {
    // For a key with only an id, the listfile's path is what lets an overlay file replace the
    // client's. If the listfile has no path for the id, the overlay is skipped.
    const FileKey completed = detail::complete_key(listfile_, key);
    if (completed.path && overlay_ && overlay_->exists(*completed.path)) return overlay_->read(*completed.path);
    return storage_.read_file(completed);
  }
}

// Picks the source by the same rule as read_file, so both give the same content for a key.
template <class Storage, class Listfile>
Expected<void> ClientFileSystem<Storage, Listfile>::read_file_into(const FileKey& key, const ByteSink& sink) {
  auto from_storage = [&](const FileKey& k) -> Expected<void> {
    // Decided at compile time: a storage with its own read_file_into gets the sink directly, and
    // one without it has the whole file read into memory and then delivered.
    if constexpr (requires { storage_.read_file_into(k, sink); }) {
      return storage_.read_file_into(k, sink);
    } else {
      auto bytes = storage_.read_file(k);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      // The path goes along with the bytes, or an empty view when the key has only an id. The view
      // points into k, which outlives the call.
      return deliver(sink, std::move(*bytes), k.path ? std::string_view(*k.path) : std::string_view());
    }
  };
  auto from_overlay = [&](const std::string& path) -> Expected<void> {
    auto bytes = overlay_->read(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return deliver(sink, std::move(*bytes), path);
  };
  if constexpr (kind() == StorageKind::Mpq) {
    if (key.path && overlay_ && overlay_->exists(*key.path)) return from_overlay(*key.path);
    return from_storage(key);
  } else {
    const FileKey completed = detail::complete_key(listfile_, key);
    if (completed.path && overlay_ && overlay_->exists(*completed.path)) return from_overlay(*completed.path);
    return from_storage(completed);
  }
}

// Has to follow the lookup order of read_file, overlay first and then storage, so that the two
// agree on where a file comes from.
template <class Storage, class Listfile>
bool ClientFileSystem<Storage, Listfile>::exists(const FileKey& key) {
  if constexpr (kind() == StorageKind::Mpq) {
    if (key.path && overlay_ && overlay_->exists(*key.path)) return true;
    return storage_.exists(key);
  } else {
    const FileKey completed = detail::complete_key(listfile_, key);
    if (completed.path && overlay_ && overlay_->exists(*completed.path)) return true;
    return storage_.exists(completed);
  }
}

template <class Storage, class Listfile>
FileKey ClientFileSystem<Storage, Listfile>::resolve(const FileKey& key) const {
  if constexpr (kind() == StorageKind::Mpq) {
    return key;
  } else {
    return detail::complete_key(listfile_, key);
  }
}

template <class Storage, class Listfile>
Expected<std::vector<std::string>> ClientFileSystem<Storage, Listfile>::enumerate_paths() {
  if constexpr (kind() == StorageKind::Mpq) {
    return storage_.enumerate_paths();
  } else {
    // The storage lists ids, not names, so the result holds only files that the listfile can name;
    // ids without a name are dropped. The overlay is not asked here.
    auto ids = storage_.enumerate_fdids();
    if (!ids) return std::unexpected(std::move(ids.error()));
    std::vector<std::string> names;
    names.reserve(ids->size());
    for (FileDataID id : *ids)
      if (auto name = listfile_.fdid_to_path(id)) names.push_back(std::move(*name));
    // Ascending ids do not give ascending names, and two ids may share one path, so the names are
    // sorted and repeats removed.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }
}

template <class Storage, class Listfile>
Expected<FileDataID> ClientFileSystem<Storage, Listfile>::add_file(std::string_view path,
                                                                   std::span<const std::byte> content) {
  // Staged, registered, then put in place, as one file of a save: a call that
  // fails leaves the project directory as it was.
  Staging staging;
  // The id is returned only after the commit below succeeds. On failure the staged files are
  // discarded, and any that could not be cleaned up are named in the error.
  auto id = stage_file(path, content, staging);
  if (!id) {
    Error error = std::move(id.error());
    for (const auto& leftover : discard_staged(staging)) error.message += "; " + leftover;
    return std::unexpected(std::move(error));
  }
  if (auto committed = commit_staged(staging); !committed) return std::unexpected(std::move(committed.error()));
  return id;
}

// Neither puts the file in place nor discards it on failure; the caller must pass the batch to
// commit_staged or discard_staged.
template <class Storage, class Listfile>
Expected<FileDataID> ClientFileSystem<Storage, Listfile>::stage_file(std::string_view path,
                                                                     std::span<const std::byte> content,
                                                                     Staging& batch) {
  if (!overlay_) return fail(ErrorCode::NotSupported, "no project directory is set; there is nowhere to add files");
  auto staged = overlay_->stage(path, content);
  if (!staged) return std::unexpected(std::move(staged.error()));
  // Added to the batch before an id is sought, so that a failure further down still leaves the
  // file where discard_staged finds it.
  batch.files.push_back(std::move(*staged));
  if constexpr (kind() == StorageKind::Mpq) {
    // Files in an MPQ client are found by path, so 0 is returned and nothing is registered.
    return FileDataID{0};
  } else {
    // At most three rounds. Say the storage names the path 500 but the listfile gives 500 to
    // another path: round 0 fails with DuplicatePath, and round 1 looks the path up again and, if
    // it is still unknown, registers a new id that the storage does not know. A further
    // DuplicatePath leads to round 2, whose result is returned whatever it is.
    for (int attempt = 0;; ++attempt) {
      // Checked anew in each round, because a DuplicatePath may mean that another thread has just
      // given this path an id. Ids pending in this batch count too.
      if (auto known = listfile_.known_id(path, batch.registrations)) return *known;
      // A client file that the listfile has no name for keeps the id its name
      // has in the storage, where the game reads it; unless the listfile
      // names that id otherwise, when it gets a new one.
      if (auto named = storage_.fdid_of_name(path); named && attempt == 0) {
        auto as = listfile_.register_path_as(path, *named, batch.registrations);
        if (as) return *named;
        // Only a conflict is worth another round; other errors would not be cured by choosing a
        // different id.
        if (as.error().code != ErrorCode::DuplicatePath) return std::unexpected(std::move(as.error()));
        continue;
      }
      // Registered now: the other files of the save may have to name the id.
      auto id = listfile_.register_path(path, [this](FileDataID id) { return storage_.knows(id); },
                                        batch.registrations);
      // Another thread's save may have registered the path since it was
      // looked up: then its id holds.
      if (id || id.error().code != ErrorCode::DuplicatePath || attempt == 2) return id;
    }
  }
}

template <class Storage, class Listfile>
Expected<void> ClientFileSystem<Storage, Listfile>::commit_staged(Staging& batch) {
  // Used for failures before any file is put in place, when the whole batch can still be dropped.
  auto failed = [&](Error error) {
    for (const auto& leftover : discard_staged(batch)) error.message += "; " + leftover;
    return std::unexpected(std::move(error));
  };
  if (!overlay_)
    return failed(make_error(ErrorCode::NotSupported, "no project directory is set; there is nowhere to add files"));
  if constexpr (kind() == StorageKind::Casc) {
    // A file in place must never name an id that no line on disk keeps.
    if (auto written = listfile_.commit_session(batch.registrations); !written)
      return failed(std::move(written.error()));
  }
  // Comes last, so an interruption before it can leave a listfile line without a file, but not a
  // file without its line.
  return overlay_->commit(batch.files);
}

// Called while an error is being reported, so it must not throw. The returned texts are what the
// callers append to that error.
template <class Storage, class Listfile>
std::vector<std::string> ClientFileSystem<Storage, Listfile>::discard_staged(Staging& batch) noexcept {
  // The ids registered for the files stay their paths'.
  return ProjectDirectory::discard(batch.files);
}

// On MPQ this succeeds without effect, as there is no id to keep. On CASC the registration goes
// straight to the listfile, outside any batch.
template <class Storage, class Listfile>
Expected<void> ClientFileSystem<Storage, Listfile>::register_path_as(std::string_view path, FileDataID id) {
  if constexpr (kind() == StorageKind::Mpq) {
    return {};
  } else {
    return listfile_.register_path_as(path, id);
  }
}

template <class Storage, class Listfile>
Expected<void> ClientFileSystem<Storage, Listfile>::register_path_as(std::string_view path, FileDataID id,
                                                                     Staging& batch) {
  if constexpr (kind() == StorageKind::Mpq) {
    return {};
  } else {
    // The registration joins the batch, so it is written by the same commit_staged call as the
    // files staged with it.
    return listfile_.register_path_as(path, id, batch.registrations);
  }
}

template <class Storage, class Listfile>
Expected<void> ClientFileSystem<Storage, Listfile>::ensure_fdid_kept(std::string_view path) const {
  if constexpr (kind() == StorageKind::Casc) {
    // A listfile held only in memory would lose a new id when the program ends, so a caller that
    // needs the id to last can ask before it starts.
    if (listfile_.in_memory()) return std::unexpected(fdid_not_kept_error(path));
  }
  return {};
}

// Later reads reach the closed storage, since neither overlay nor listfile is left to answer
// first; adding a file then fails with NotSupported.
template <class Storage, class Listfile>
void ClientFileSystem<Storage, Listfile>::close() {
  overlay_.reset();
  listfile_ = Listfile{};
  storage_.close();
}

}  // namespace ostrel::fs
