#include "fs/file_system.h"

#include "fs/client_file_system_impl.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/format.h"

namespace ostrel::fs {

namespace fsys = std::filesystem;

Error filesystem_closed_error() { return make_error(ErrorCode::StorageNotOpen, "the filesystem is closed"); }

namespace detail {

fsys::path find_data_directory(const fsys::path& root) {
  std::error_code ec;
  if (fsys::is_directory(root / "Data", ec)) return root / "Data";
  fsys::directory_iterator it(root, ec);
  if (!ec) {
    for (; it != fsys::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.size() != 4) continue;
      std::string lowered = name;
      for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
      std::error_code type_ec;
      if (lowered == "data" && fsys::is_directory(it->path(), type_ec)) return it->path();
    }
  }
  return root / "Data";
}

}  // namespace detail

template class ClientFileSystem<MpqStorage, NullListfile>;
template class ClientFileSystem<CascStorage, CsvListfile>;

FileSystem::FileSystem(FileSystem&& other) noexcept
    : client(std::exchange(other.client, Closed{})), storage_kind(other.storage_kind) {}

FileSystem& FileSystem::operator=(FileSystem&& other) noexcept {
  if (this != &other) {
    close();
    client = std::exchange(other.client, Closed{});
    storage_kind = other.storage_kind;
  }
  return *this;
}

Expected<FileSystem> FileSystem::open(FileSystemSettings settings) {
  // Checked before anything is created on disk.
  if (settings.custom_fdid_start == 0)
    return fail(ErrorCode::StorageOpenFailed,
                "custom_fdid_start must not be 0: FileDataID 0 means no file, so the custom range starts at 1 or above");
  std::optional<ProjectDirectory> overlay;
  if (settings.project_directory) {
    auto opened = ProjectDirectory::open(*settings.project_directory);
    if (!opened) return std::unexpected(std::move(opened.error()));
    overlay.emplace(std::move(*opened));
  }

  // Kept absolute so that a later change of the working directory changes nothing.
  std::error_code ec;
  fsys::path root = fsys::absolute(settings.client_path, ec);
  if (ec) root = settings.client_path;

  const ClientVersion& version = settings.version;
  if (version.storage_kind() == StorageKind::Mpq) {
    auto storage = MpqStorage::open({detail::find_data_directory(root), version, settings.locale});
    if (!storage) return std::unexpected(std::move(storage.error()));
    return FileSystem(MpqFileSystem(std::move(*storage), NullListfile{}, std::move(overlay)), StorageKind::Mpq);
  }

  // Without a CSV the in-memory listfile still hands out ids from
  // custom_fdid_start, so added files never collide with the client's own.
  CsvListfile listfile(CsvListfileOptions{settings.custom_fdid_start});
  if (settings.listfile_csv) {
    auto loaded = CsvListfile::load(*settings.listfile_csv, CsvListfileOptions{settings.custom_fdid_start});
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    listfile = std::move(*loaded);
  }
  auto storage = CascStorage::open({root, settings.casc_product, settings.locale, version.build});
  if (!storage) return std::unexpected(std::move(storage.error()));
  return FileSystem(CascFileSystem(std::move(*storage), std::move(listfile), std::move(overlay)),
                    StorageKind::Casc);
}

Expected<std::vector<std::byte>> FileSystem::read_file(const FileKey& key) {
  return std::visit(
      [&](auto& c) -> Expected<std::vector<std::byte>> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return std::unexpected(filesystem_closed_error());
        } else {
          return c.read_file(key);
        }
      },
      client);
}

Expected<void> FileSystem::read_file_into(const FileKey& key, const ByteSink& sink) {
  return std::visit(
      [&](auto& c) -> Expected<void> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return std::unexpected(filesystem_closed_error());
        } else {
          return c.read_file_into(key, sink);
        }
      },
      client);
}

bool FileSystem::exists(const FileKey& key) {
  return std::visit(
      [&](auto& c) -> bool {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return false;
        } else {
          return c.exists(key);
        }
      },
      client);
}

FileKey FileSystem::resolve(const FileKey& key) const {
  return std::visit(
      [&](const auto& c) -> FileKey {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return key;
        } else {
          return c.resolve(key);
        }
      },
      client);
}

Expected<std::vector<std::string>> FileSystem::enumerate_paths() {
  return std::visit(
      [&](auto& c) -> Expected<std::vector<std::string>> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return std::unexpected(filesystem_closed_error());
        } else {
          return c.enumerate_paths();
        }
      },
      client);
}

Expected<FileDataID> FileSystem::add_file(std::string_view path, std::span<const std::byte> content) {
  return std::visit(
      [&](auto& c) -> Expected<FileDataID> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return std::unexpected(filesystem_closed_error());
        } else {
          return c.add_file(path, content);
        }
      },
      client);
}

Expected<FileDataID> FileSystem::stage_file(std::string_view path, std::span<const std::byte> content,
                                            std::vector<StagedFile>& batch) {
  return std::visit(
      [&](auto& c) -> Expected<FileDataID> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return std::unexpected(filesystem_closed_error());
        } else {
          return c.stage_file(path, content, batch);
        }
      },
      client);
}

Expected<void> FileSystem::commit_staged(std::vector<StagedFile>& batch) {
  return std::visit(
      [&](auto& c) -> Expected<void> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          ProjectDirectory::discard(batch);
          return std::unexpected(filesystem_closed_error());
        } else {
          return c.commit_staged(batch);
        }
      },
      client);
}

void FileSystem::discard_staged(std::vector<StagedFile>& batch) noexcept { ProjectDirectory::discard(batch); }

Expected<void> FileSystem::register_path_as(std::string_view path, FileDataID id) {
  return std::visit(
      [&](auto& c) -> Expected<void> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Closed>) {
          return std::unexpected(filesystem_closed_error());
        } else {
          return c.register_path_as(path, id);
        }
      },
      client);
}

void FileSystem::close() {
  std::visit(
      [](auto& c) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, Closed>) c.close();
      },
      client);
  client.emplace<0>();
}

}  // namespace ostrel::fs
