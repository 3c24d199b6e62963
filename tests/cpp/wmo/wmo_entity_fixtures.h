#pragma once
// Root and group files built byte by byte, and a small in-memory filesystem
// with the key completion and storing rules of the two client kinds.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "fs/file_batch.h"
#include "support/bytes.h"
#include "support/files.h"

namespace wmo_entity_test {

using ostrel::Error;
using ostrel::ErrorCode;
using ostrel::Expected;
using ostrel::FileDataID;
using ostrel::FileKey;
using ostrel::StorageKind;
using ostrel::u32;
using ostrel::test::Bytes;
using ByteVec = std::vector<std::byte>;

struct RootSpec {
  u32 mver = 17;
  u32 groups = 0;  // MOGI records, each without a name
  std::optional<std::vector<u32>> gfid{};
  bool unknown_chunk = false;
  std::size_t trailing = 0;
  std::uint16_t header_flags = 0;  // MOHD flags and LOD level count, its last two fields
  std::uint16_t num_lod = 0;
};

inline ByteVec root_file(const RootSpec& s) {
  Bytes f;
  f.chunk_reversed("MVER", Bytes().u32(s.mver));
  Bytes mohd;
  mohd.u32(0).u32(s.groups).zeros(52).u16(s.header_flags).u16(s.num_lod);
  f.chunk_reversed("MOHD", mohd);
  Bytes mogi;
  for (u32 i = 0; i < s.groups; ++i) mogi.u32(0).zeros(24).i32(-1);
  f.chunk_reversed("MOGI", mogi);
  if (s.unknown_chunk) f.chunk_reversed("ZZZZ", Bytes().text("kept"));
  if (s.gfid) {
    Bytes g;
    for (u32 id : *s.gfid) g.u32(id);
    f.chunk_reversed("GFID", g);
  }
  f.zeros(s.trailing);
  return f.data;
}

// A group file whose header carries `tag` as its unique id, and `vertices`
// zero vertices in MOVT.
inline ByteVec group_file(u32 tag, u32 mver = 17, std::size_t vertices = 0) {
  Bytes mogp;
  mogp.zeros(56).u32(tag).zeros(8);  // 68-byte header, unique_id at 56
  if (vertices) mogp.chunk_reversed("MOVT", Bytes().zeros(12 * vertices));
  Bytes f;
  f.chunk_reversed("MVER", Bytes().u32(mver));
  f.chunk_reversed("MOGP", mogp);
  return f.data;
}

struct FakeFs {
  StorageKind storage = StorageKind::Mpq;
  std::map<std::string, ByteVec> files;       // by normalised path
  std::map<u32, std::string> listfile;        // CASC only
  std::map<u32, ByteVec> storage_by_fdid;     // CASC files only the storage names
  u32 next_fdid = 1000000000;
  std::vector<std::string> reads;             // keys read, as text
  std::vector<std::string> stored;            // add_file paths, in order
  std::optional<std::string> refuse_path;     // add_file of this path fails

  StorageKind kind() const { return storage; }

  FileKey resolve(const FileKey& key) const {
    if (storage == StorageKind::Mpq) return key;
    FileKey k = key;
    if (k.fdid && !k.path) {
      if (auto it = listfile.find(k.fdid->value); it != listfile.end()) k.path = it->second;
    } else if (k.path && !k.fdid) {
      for (const auto& [id, p] : listfile)
        if (p == *k.path) k.fdid = FileDataID(id);
    }
    return k;
  }

  Expected<ByteVec> read_file(const FileKey& key) {
    FileKey k = resolve(key);
    reads.push_back(k.path ? *k.path : ostrel::format("#{}", k.fdid ? k.fdid->value : 0));
    if (k.path)
      if (auto it = files.find(*k.path); it != files.end()) return it->second;
    if (k.fdid)
      if (auto it = storage_by_fdid.find(k.fdid->value); it != storage_by_fdid.end()) return it->second;
    return ostrel::fail(ErrorCode::FileNotFound,
                        ostrel::format("'{}' was not found", k.path ? *k.path : std::string("?")), 2);
  }

  Expected<FileDataID> add_file(std::string_view path, std::span<const std::byte> content) {
    std::string p = ostrel::normalize_path(path);
    if (refuse_path && *refuse_path == p) return ostrel::fail(ErrorCode::IoError, "disk full", 28);
    files[p] = ByteVec(content.begin(), content.end());
    stored.push_back(p);
    return id_for(p);
  }

  // A save of several files: ids at once, storage together at the commit.
  std::map<std::string, ByteVec> staged;
  Expected<FileDataID> stage_file(std::string_view path, std::span<const std::byte> content,
                                  ostrel::fs::Staging& batch) {
    std::string p = ostrel::normalize_path(path);
    if (refuse_path && *refuse_path == p) return ostrel::fail(ErrorCode::IoError, "disk full", 28);
    staged[p] = ByteVec(content.begin(), content.end());
    batch.files.push_back({p, {}, {}, {}});
    return id_for(p);
  }
  Expected<void> commit_staged(ostrel::fs::Staging& batch) {
    for (const auto& f : batch.files) {
      files[f.key] = std::move(staged[f.key]);
      staged.erase(f.key);
      stored.push_back(f.key);
    }
    batch.files.clear();
    return {};
  }
  std::vector<std::string> discard_staged(ostrel::fs::Staging& batch) noexcept {
    for (const auto& f : batch.files) staged.erase(f.key);
    batch.files.clear();
    return {};
  }
  Expected<void> ensure_fdid_kept(std::string_view) const { return {}; }

  FileDataID id_for(const std::string& p) {
    if (storage == StorageKind::Mpq) return FileDataID(0);
    for (const auto& [id, known] : listfile)
      if (known == p) return FileDataID(id);
    listfile[next_fdid] = p;
    return FileDataID(next_fdid++);
  }
};

using ostrel::test::file_bytes;
using ostrel::test::put_file;
using ostrel::test::TempDir;

}  // namespace wmo_entity_test
