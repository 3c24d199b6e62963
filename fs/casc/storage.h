#pragma once
// A local CASC storage: .build.info, the build configuration it names, the
// local index, the data archives, the encoding table and the root manifest.
// Not synchronised; the owner serialises every call on a storage and its
// files.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "fs/casc/crypto.h"
#include "fs/casc/encoding.h"
#include "fs/casc/io.h"
#include "fs/casc/local_index.h"
#include "fs/casc/native_error.h"
#include "fs/casc/root_manifest.h"

namespace ostrel::fs::casc {

struct OpenArgs {
  std::filesystem::path local_path;  // the directory with .build.info, or its Data directory
  std::string product;
  u32 locale_mask = 0;
};

class Storage;

// One opened file; valid while its storage lives.
class File {
 public:
  // The content size; corrupt data when the encoding table claims more than
  // the stored bytes can decode to.
  Result<u64> size() const;
  // Decodes the whole content into out, which must be exactly size() bytes;
  // returns the bytes written. Stored bytes that fail their checksums give
  // native::checksum_mismatch, with the block in *failed_block when given.
  Result<u64> read(std::span<std::byte> out, u64* failed_block = nullptr);
  // The encoding key the content is stored under.
  const Key16& encoding_key() const { return ekey_; }
  // The data archive that holds the content.
  std::filesystem::path archive_path() const;

 private:
  friend class Storage;
  File(Storage* storage, ArchiveLocation where, u64 content_size, const Key16& ekey)
      : storage_(storage), where_(where), content_size_(content_size), ekey_(ekey) {}
  std::unexpected<u32> implausible_size() const;
  Storage* storage_;
  ArchiveLocation where_;
  u64 content_size_;
  Key16 ekey_;
};

struct FoundFile {
  FileDataID id;
  bool available = false;  // stored locally: encoding and index know its content
};

class Storage {
 public:
  // found (when given) is set once the build configuration is read: from
  // there on a failure means the storage is there but damaged.
  static Result<std::unique_ptr<Storage>> open(const OpenArgs& args, bool* found = nullptr);

  // Only files stored locally open; one the root knows without local content
  // is not found.
  Result<File> open_file(FileDataID id, u32 locale_mask);
  // By the root's name hash; not found when the root has none for it.
  Result<File> open_file(std::string_view name, u32 locale_mask);

  // Whether the root names the id under any locale, stored locally or not.
  bool knows(FileDataID id) const { return root_->find(id, locale_mask_).has_value(); }
  // The id the root gives a name by its hash, stored locally or not.
  std::optional<FileDataID> find_name(std::string_view name) const;

  // Every FileDataID of the root, ascending, under the storage's locale mask.
  std::vector<FoundFile> find_files() const;

  Result<void> import_keys(std::string_view key_list) { return keys_.import(key_list); }
  void add_key(u64 name, const Key16& key) { keys_.add(name, key); }

  u32 locale_mask() const { return locale_mask_; }

  // What made the last failed size() or read() of a file fail, naming the
  // data archive (a missing or unreadable archive, an entry outside it, a
  // BLTE stream that does not decode); empty when that was not the archive.
  const std::string& failure_cause() const { return failure_cause_; }

 private:
  friend class File;
  Storage() = default;
  struct Located {
    ArchiveLocation where;
    u64 content_size;
    Key16 ekey;
  };
  std::optional<Located> locate(const Key16& ckey) const;
  // Reads the BLTE stream of one index entry.
  Result<std::vector<u8>> read_entry(const ArchiveLocation& where);
  // Decodes the stream stored under ekey at where, verifying its checksums.
  Result<u64> decode_entry(const ArchiveLocation& where, const Key16& ekey, std::span<u8> out, u64* failed_block);
  Result<const ReadOnlyFile*> archive(u32 number);
  // Corrupt data unless the entry lies inside its archive; only then does its
  // size bound what its content may claim.
  Result<void> check_in_archive(const ArchiveLocation& where);
  std::filesystem::path archive_path(u32 number) const;
  // failure(code) with the cause kept for failure_cause().
  std::unexpected<u32> damaged(u32 code, std::string cause);
  // read_at on archive `number`, the failure's cause kept.
  Result<void> read_archive(const ReadOnlyFile& file, u32 number, u64 offset, std::span<u8> out);
  // A buffer for content of a claimed size: refused (corrupt) beyond what the
  // entry at where can decode to, not enough memory when it cannot be had.
  Result<std::vector<u8>> content_buffer(const ArchiveLocation& where, u64 content_size);

  std::filesystem::path data_dir_;  // the Data directory
  u32 locale_mask_ = 0;
  KeyStore keys_;
  LocalIndex index_;
  std::optional<EncodingTable> encoding_;
  std::optional<RootManifest> root_;
  std::map<u32, ReadOnlyFile> archives_;
  std::string failure_cause_;
};

}  // namespace ostrel::fs::casc
