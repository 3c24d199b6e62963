#pragma once
// FileSystem: the one road by which formats read and write a client's files.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "fs/casc_storage.h"
#include "fs/listfile.h"
#include "fs/mpq_storage.h"
#include "fs/project_directory.h"

namespace ostrel::fs {

struct FileSystemSettings {
  const std::filesystem::path client_path{};
  const ClientVersion version{};
  const Locale locale = Locale::enUS;
  const std::optional<std::filesystem::path> project_directory{};
  const std::optional<std::filesystem::path> listfile_csv{};
  const u32 custom_fdid_start = 1000000000;
  const std::string casc_product = "wow";
};

// The listfile of MPQ clients, which have no FileDataID space.
struct NullListfile {};

template <class Storage, class Listfile>
class ClientFileSystem {
 public:
  ClientFileSystem(Storage storage, Listfile listfile, std::optional<ProjectDirectory> overlay);
  ClientFileSystem(ClientFileSystem&&) = default;
  ClientFileSystem& operator=(ClientFileSystem&&) = default;
  ClientFileSystem(const ClientFileSystem&) = delete;
  ClientFileSystem& operator=(const ClientFileSystem&) = delete;
  ~ClientFileSystem() = default;

  Expected<std::vector<std::byte>> read_file(const FileKey& key);
  Expected<void> read_file_into(const FileKey& key, const ByteSink& sink);
  bool exists(const FileKey& key);
  FileKey resolve(const FileKey& key) const;
  Expected<std::vector<std::string>> enumerate_paths();
  Expected<FileDataID> add_file(std::string_view path, std::span<const std::byte> content);
  // add_file in two halves, for saves of several files (FileBatch): the
  // file under its temporary name with its FileDataID given, then every
  // staged file of the batch put in place at once.
  Expected<FileDataID> stage_file(std::string_view path, std::span<const std::byte> content, Staging& batch);
  Expected<void> commit_staged(Staging& batch);
  std::vector<std::string> discard_staged(Staging& batch) noexcept;
  // Makes path name the file id names (CASC); MPQ clients have no FileDataIDs
  // and there is nothing to register. With a batch, as part of its save.
  Expected<void> register_path_as(std::string_view path, FileDataID id);
  Expected<void> register_path_as(std::string_view path, FileDataID id, Staging& batch);
  // Whether a file that another file names by FileDataID can be saved as
  // path: its id must outlive this filesystem, which on CASC takes a
  // listfile CSV.
  Expected<void> ensure_fdid_kept(std::string_view path) const;

  static constexpr StorageKind kind() {
    return std::is_same_v<Storage, MpqStorage> ? StorageKind::Mpq : StorageKind::Casc;
  }
  Storage& backend() { return storage_; }
  Listfile& listfile() { return listfile_; }
  ProjectDirectory* project() { return overlay_ ? &*overlay_ : nullptr; }

  // Releases overlay, listfile and storage, in that order.
  void close();

 private:
  Storage storage_;
  Listfile listfile_;
  std::optional<ProjectDirectory> overlay_;
};

using MpqFileSystem = ClientFileSystem<MpqStorage, NullListfile>;
using CascFileSystem = ClientFileSystem<CascStorage, CsvListfile>;

extern template class ClientFileSystem<MpqStorage, NullListfile>;
extern template class ClientFileSystem<CascStorage, CsvListfile>;

class FileSystem {
 public:
  FileSystem(FileSystem&& other) noexcept;
  FileSystem& operator=(FileSystem&& other) noexcept;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  ~FileSystem() = default;

  static Expected<FileSystem> open(FileSystemSettings settings);

  Expected<std::vector<std::byte>> read_file(const FileKey& key);
  // The same read into memory the sink gives, of the file's size (the Python
  // layer's bytes objects), without an intermediate vector where the storage
  // can read straight into it.
  Expected<void> read_file_into(const FileKey& key, const ByteSink& sink);
  bool exists(const FileKey& key);
  FileKey resolve(const FileKey& key) const;
  Expected<std::vector<std::string>> enumerate_paths();
  Expected<FileDataID> add_file(std::string_view path, std::span<const std::byte> content);
  // The two halves of add_file that FileBatch uses to save an entity of
  // several files all or nothing.
  Expected<FileDataID> stage_file(std::string_view path, std::span<const std::byte> content, Staging& batch);
  Expected<void> commit_staged(Staging& batch);
  std::vector<std::string> discard_staged(Staging& batch) noexcept;
  // Gives path the FileDataID id in the listfile, so that a file stored under
  // path is what id reads (CASC; nothing to do on MPQ). For writers that must
  // store a file under an id the listfile has no name for.
  Expected<void> register_path_as(std::string_view path, FileDataID id);
  Expected<void> register_path_as(std::string_view path, FileDataID id, Staging& batch);
  Expected<void> ensure_fdid_kept(std::string_view path) const;
  StorageKind kind() const { return storage_kind; }

  // The active client, or null when closed or of the other kind.
  MpqFileSystem* mpq() { return std::get_if<1>(&client); }
  CascFileSystem* casc() { return std::get_if<2>(&client); }

 protected:
  // Reached through a derived type (the Python layer); native code scopes a
  // filesystem by its lifetime.
  void close();
  bool is_open() const { return client.index() != 0; }

 private:
  struct Closed {};
  FileSystem(std::variant<Closed, MpqFileSystem, CascFileSystem> c, StorageKind k)
      : client(std::move(c)), storage_kind(k) {}

  std::variant<Closed, MpqFileSystem, CascFileSystem> client;
  StorageKind storage_kind = StorageKind::Mpq;
};

Error filesystem_closed_error();
// NotSupported: saving path would store a FileDataID that no listfile keeps.
Error fdid_not_kept_error(std::string_view path);

namespace detail {
std::filesystem::path find_data_directory(const std::filesystem::path& root);
}

}  // namespace ostrel::fs
