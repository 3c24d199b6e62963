/*
 * Loads and saves a BLP by file key, moving whole files between the file system and the in-memory
 * read and write overloads and stopping at the first error.
 */
#include "formats/blp/blp.h"
#include "fs/file_system.h"

namespace ostrel::formats::blp {

Expected<> BLP::read(fs::FileSystem& fs, const FileKey& key) {
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return read(*bytes);
}

Expected<> BLP::write(fs::FileSystem& fs, const FileKey& key) const {
  if (auto writable = check_write_key(key); !writable) return writable;
  const FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving a BLP needs a path for the file key");
  // Encoding completes before add_file is called, so a texture that fails to encode adds no file.
  auto bytes = write();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto added = fs.add_file(*resolved.path, *bytes);
  if (!added) return std::unexpected(std::move(added.error()));
  return {};
}

}  // namespace ostrel::formats::blp
