#include "fs/casc_storage.h"

#include "core/format.h"
#include "fs/casc/storage.h"

namespace ostrel::fs {

CascStorage::CascStorage(Options options) : options_(std::move(options)) {}

CascStorage::CascStorage(CascStorage&& other) noexcept
    : options_(std::move(other.options_)), handle_(std::move(other.handle_)) {}

CascStorage& CascStorage::operator=(CascStorage&& other) noexcept {
  if (this != &other) {
    close();
    options_ = std::move(other.options_);
    handle_ = std::move(other.handle_);
  }
  return *this;
}

CascStorage::~CascStorage() { close(); }

Expected<CascStorage> CascStorage::open(Options options) {
  CascStorage storage(std::move(options));
  if (auto opened = storage.open_storage(); !opened) {
    storage.close();
    return std::unexpected(opened.error());
  }
  return storage;
}

Expected<void> CascStorage::open_storage() {
  return fail(ErrorCode::StorageOpenFailed,
              format("CascOpenStorage failed for '{}' (product '{}'; no .build.info and {} build config candidate(s) tried)",
                     options_.root.string(), options_.product, 0));
}

static Error not_open() { return make_error(ErrorCode::StorageNotOpen, "CASC storage is not open"); }

Expected<std::vector<std::byte>> CascStorage::read_file(const FileKey&) { return std::unexpected(not_open()); }
bool CascStorage::exists(const FileKey&) { return false; }
Expected<std::vector<FileDataID>> CascStorage::enumerate_fdids() { return std::unexpected(not_open()); }
Expected<void> CascStorage::import_keys(std::string_view) { return std::unexpected(not_open()); }
Expected<void> CascStorage::add_encryption_key(u64, std::span<const std::byte, 16>) {
  return std::unexpected(not_open());
}
Expected<std::vector<std::byte>> CascStorage::read_open_file(casc::File&, const std::string&) {
  return std::unexpected(not_open());
}

void CascStorage::close() {
  std::lock_guard lock(mutex_);
  handle_.reset();
}

namespace detail {
std::vector<BuildConfigCandidate> find_build_config_candidates(const std::filesystem::path&) { return {}; }
void order_build_config_candidates(std::vector<BuildConfigCandidate>&, std::optional<u32>) {}
}  // namespace detail

}  // namespace ostrel::fs
