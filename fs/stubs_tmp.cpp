// Temporary bodies; replaced by the real storage, listfile and overlay.
#include "fs/listfile.h"
#include "fs/mpq_storage.h"
#include "fs/project_directory.h"

namespace ostrel::fs {

// Only custom_fdid_start is taken from options. register_path fails without advancing it, so with
// a start of 5000 next_custom_fdid() keeps returning 5000.
CsvListfile::CsvListfile(CsvListfileOptions options) : next_custom(options.custom_fdid_start) {}
CsvListfile::CsvListfile(CsvListfile&& other) : file(std::move(other.file)), by_path(std::move(other.by_path)), by_id(std::move(other.by_id)), next_custom(other.next_custom) {}
CsvListfile& CsvListfile::operator=(CsvListfile&& other) { file = std::move(other.file); by_path = std::move(other.by_path); by_id = std::move(other.by_id); next_custom = other.next_custom; return *this; }
Expected<CsvListfile> CsvListfile::load(const std::filesystem::path&, CsvListfileOptions) { return fail(ErrorCode::NotImplemented, "listfile not built yet"); }
// Lookups have no way to return an error, so they answer as if nothing were known: nullopt, false
// and a size of 0.
std::optional<FileDataID> CsvListfile::path_to_fdid(std::string_view) const { return std::nullopt; }
std::optional<std::string> CsvListfile::fdid_to_path(FileDataID) const { return std::nullopt; }
bool CsvListfile::contains(std::string_view) const { return false; }
std::size_t CsvListfile::size() const { return 0; }
Expected<FileDataID> CsvListfile::register_path(std::string_view) { return fail(ErrorCode::NotImplemented, "listfile not built yet"); }
Expected<void> CsvListfile::save() const { return fail(ErrorCode::NotImplemented, "listfile not built yet"); }
u64 CsvListfile::next_custom_fdid() const { return next_custom; }

// Written by hand because std::shared_mutex cannot be moved: the new object gets a fresh lock of
// its own. No lock is taken here, so the caller must keep other threads away from o.
ProjectDirectory::ProjectDirectory(ProjectDirectory&& o) : root(std::move(o.root)), index(std::move(o.index)) {}
ProjectDirectory& ProjectDirectory::operator=(ProjectDirectory&& o) { root = std::move(o.root); index = std::move(o.index); return *this; }
// The default constructor is private and this is the only factory, so while it fails no outside
// code gets a ProjectDirectory to call the other methods on.
Expected<ProjectDirectory> ProjectDirectory::open(std::filesystem::path) { return fail(ErrorCode::NotImplemented, "project directory not built yet"); }
std::optional<std::filesystem::path> ProjectDirectory::resolve(std::string_view) const { return std::nullopt; }
bool ProjectDirectory::exists(std::string_view) const { return false; }
std::size_t ProjectDirectory::size() const { return 0; }
Expected<std::vector<std::byte>> ProjectDirectory::read(std::string_view) const { return fail(ErrorCode::NotImplemented, "project directory not built yet"); }
Expected<void> ProjectDirectory::write(std::string_view, std::span<const std::byte>) { return fail(ErrorCode::NotImplemented, "project directory not built yet"); }
void ProjectDirectory::rescan() {}
// Binds to rvalues only: a caller with a named string must std::move it and not count on its
// content afterwards.
Error io_error(std::string&& message) { return make_error(ErrorCode::IoError, std::move(message)); }

MpqStorage::MpqStorage(MpqStorage&& o) noexcept : options(std::move(o.options)), chain(std::move(o.chain)) {}
MpqStorage& MpqStorage::operator=(MpqStorage&& o) noexcept { options = std::move(o.options); chain = std::move(o.chain); return *this; }
MpqStorage::~MpqStorage() = default;
Expected<MpqStorage> MpqStorage::open(Options) { return fail(ErrorCode::NotImplemented, "MPQ storage not built yet"); }
// Succeeds without touching chain, so success here does not mean that read_file will work: that
// still returns StorageNotOpen.
Expected<void> MpqStorage::open_chain() { return {}; }
Expected<std::vector<std::byte>> MpqStorage::read_file(const FileKey&) { return fail(ErrorCode::StorageNotOpen, "MPQ storage is not open"); }
bool MpqStorage::exists(const FileKey&) { return false; }
// An error, not an empty list, keeps an unopened storage distinct from one with no files.
Expected<std::vector<std::string>> MpqStorage::enumerate_paths() { return fail(ErrorCode::StorageNotOpen, "MPQ storage is not open"); }
void MpqStorage::close() {}

}  // namespace ostrel::fs
