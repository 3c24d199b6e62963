/*
 * Opens a World of Warcraft client's files as one FileSystem and forwards each file operation to
 * whichever client it holds. The state is a variant of Closed, MpqFileSystem and CascFileSystem:
 * open() picks the kind from the client version, and close() or a move from the object puts Closed
 * back. The forwarding methods go through visit_open, which calls the same-named method of the
 * held client or gives the answer for a closed filesystem. That answer is mostly
 * filesystem_closed_error(), but exists(), resolve() and discard_staged() return plain values, and
 * commit_staged() also cleans up its batch.
 */
#include "fs/file_system.h"

#include "fs/client_file_system_impl.h"

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/format.h"

namespace ostrel::fs {

namespace fsys = std::filesystem;

Error filesystem_closed_error() { return make_error(ErrorCode::StorageNotOpen, "the filesystem is closed"); }

Error fdid_not_kept_error(std::string_view path) {
  return make_error(ErrorCode::NotSupported,
                    format("saving '{}' needs a listfile CSV to keep the FileDataIDs of the new files: another file of "
                           "the save names it by its FileDataID, and without a CSV that id names another file once "
                           "the client is reopened",
                           normalize_path(path)));
}

namespace detail {

// Prefers the exact name "Data", then scans root for a directory whose name differs only in case,
// such as "DATA" on a case-sensitive disk. With no match, or when root cannot be read, the result
// is still root / "Data", so a returned path need not exist.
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
      // Folds ASCII letters only, independent of the locale: 'D' is 0x44 and becomes 0x64, 'd'.
      for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
      // Kept apart from ec, which belongs to the iteration: an entry whose type cannot be read is
      // passed over and the scan goes on.
      std::error_code type_ec;
      if (lowered == "data" && fsys::is_directory(it->path(), type_ec)) return it->path();
    }
  }
  return root / "Data";
}

}  // namespace detail

namespace {

// Runs op on the open client (both kinds answer with the same type), or
// when_closed on a closed filesystem.
template <class Client, class Op, class WhenClosed>
auto visit_open(Client& client, Op&& op, WhenClosed&& when_closed) {
  using Result = decltype(op(std::get<1>(client)));
  using Closed = std::variant_alternative_t<0, std::remove_const_t<Client>>;
  return std::visit(
      [&](auto& c) -> Result {
        // The branch must be chosen at compile time, since op(c) would not compile for Closed,
        // which has none of the client methods. Constness is stripped first because the const
        // methods visit a const Closed.
        if constexpr (std::is_same_v<std::remove_const_t<std::remove_reference_t<decltype(c)>>, Closed>) {
          return when_closed();
        } else {
          return op(c);
        }
      },
      client);
}

// Most operations fail on a closed filesystem, all with the same error.
template <class Client, class Op>
auto visit_open(Client& client, Op&& op) {
  // std::unexpected converts only to an Expected result, so an operation that returns a bool, a
  // key or a vector must use the three-argument form and say what closed means for it.
  return visit_open(client, std::forward<Op>(op), [] { return std::unexpected(filesystem_closed_error()); });
}

}  // namespace

// These match the extern template declarations in the header: units that include only the header
// link against the members instantiated here.
template class ClientFileSystem<MpqStorage, NullListfile>;
template class ClientFileSystem<CascStorage, CsvListfile>;

// A variant that is merely moved from would still hold its old alternative, so the exchange leaves
// the source Closed and its calls get the closed answers. Its storage_kind stays, and kind() still
// reports it.
FileSystem::FileSystem(FileSystem&& other) noexcept
    : client(std::exchange(other.client, Closed{})), storage_kind(other.storage_kind) {}

FileSystem& FileSystem::operator=(FileSystem&& other) noexcept {
  // Without this check a self-move would close the client and leave the object Closed.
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
  // MPQ storage is given the data directory, CASC storage the client root. The listfile settings
  // play no part on this branch, though a custom_fdid_start of 0 has already been refused for both
  // kinds.
  if (version.storage_kind() == StorageKind::Mpq) {
    auto storage = MpqStorage::open({detail::find_data_directory(root), version, settings.locale});
    if (!storage) return std::unexpected(std::move(storage.error()));
    return FileSystem(MpqFileSystem(std::move(*storage), NullListfile{}, std::move(overlay)), StorageKind::Mpq);
  }

  // Without a CSV the in-memory listfile still hands out ids from
  // custom_fdid_start, so added files never collide with the client's own.
  CsvListfile listfile(CsvListfileOptions{settings.custom_fdid_start});
  // A CSV that fails to load fails the whole open; the in-memory listfile is no fallback for it.
  // Loading also moves the id counter on: with a start of 1000000000 and a line for 1000000004
  // within the custom range, the next id tried is 1000000005 or higher.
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
  return visit_open(client, [&](auto& c) { return c.read_file(key); });
}

Expected<void> FileSystem::read_file_into(const FileKey& key, const ByteSink& sink) {
  return visit_open(client, [&](auto& c) { return c.read_file_into(key, sink); });
}

// On a closed filesystem the answer is false, the same as for a missing file.
bool FileSystem::exists(const FileKey& key) {
  return visit_open(client, [&](auto& c) { return c.exists(key); }, [] { return false; });
}

FileKey FileSystem::resolve(const FileKey& key) const {
  return visit_open(client, [&](const auto& c) { return c.resolve(key); }, [&] { return key; });
}

Expected<std::vector<std::string>> FileSystem::enumerate_paths() {
  return visit_open(client, [](auto& c) { return c.enumerate_paths(); });
}

Expected<FileDataID> FileSystem::add_file(std::string_view path, std::span<const std::byte> content) {
  return visit_open(client, [&](auto& c) { return c.add_file(path, content); });
}

Expected<FileDataID> FileSystem::stage_file(std::string_view path, std::span<const std::byte> content,
                                            Staging& batch) {
  return visit_open(client, [&](auto& c) { return c.stage_file(path, content, batch); });
}

Expected<void> FileSystem::commit_staged(Staging& batch) {
  // A batch staged before the close still holds temporary files: they go too.
  return visit_open(client, [&](auto& c) { return c.commit_staged(batch); },
                    [&]() -> Expected<void> {
                      // The batch cannot be committed any more, so its files are discarded, and
                      // whatever discard_staged() reports is added to the message after "; ".
                      Error error = filesystem_closed_error();
                      for (const auto& leftover : discard_staged(batch)) error.message += "; " + leftover;
                      return std::unexpected(std::move(error));
                    });
}

// Works on a closed filesystem too, because the batch itself carries the list of staged files.
// Being noexcept, it ends the process if anything inside throws.
std::vector<std::string> FileSystem::discard_staged(Staging& batch) noexcept {
  return visit_open(client, [&](auto& c) { return c.discard_staged(batch); },
                    [&] { return ProjectDirectory::discard(batch.files); });
}

Expected<void> FileSystem::register_path_as(std::string_view path, FileDataID id) {
  return visit_open(client, [&](auto& c) { return c.register_path_as(path, id); });
}

Expected<void> FileSystem::register_path_as(std::string_view path, FileDataID id, Staging& batch) {
  return visit_open(client, [&](auto& c) { return c.register_path_as(path, id, batch); });
}

Expected<void> FileSystem::ensure_fdid_kept(std::string_view path) const {
  return visit_open(client, [&](const auto& c) { return c.ensure_fdid_kept(path); });
}

// The client's own close() runs before emplace destroys it and makes the variant Closed. A second
// call finds Closed and does nothing more, so move assignment can call this in any state.
void FileSystem::close() {
  visit_open(client, [](auto& c) { c.close(); }, [] {});
  client.emplace<0>();
}

}  // namespace ostrel::fs
