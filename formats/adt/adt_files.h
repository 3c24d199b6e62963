#pragma once
// Reading and saving a whole tile through a client filesystem. Written over
// any type with the filesystem's read_file, exists, resolve and add_file, so
// that the file routing can be exercised without a client installation.
#include <string_view>

#include "core/format.h"
#include "formats/adt/adt.h"
#include "fs/file_batch.h"

namespace ostrel::formats::adt::detail {

inline constexpr std::string_view parsed_split_suffixes[] = {"_tex0", "_obj0"};
inline constexpr FileKind parsed_split_kinds[] = {FileKind::tex0, FileKind::obj0};

template <ClientVersion V>
void mark_full_maps(ADT<V>& tile) {
  for (auto& c : tile.chunks) c.header.flags |= static_cast<u32>(chunks::MapChunkFlags::do_not_fix_alpha_map);
}

// One file that read_tile parsed, with the chunks the parse walked.
struct ParsedTileFile {
  FileKind kind;
  ChunkWalk walk;
};

// Reads into a fresh tile and replaces `tile` only once every file has been
// read and parsed, so that a failed read leaves it as it was. The files are
// read first: the alpha maps of all of them share one budget drawn from all
// their bytes. `parsed`, when given, receives each parsed file's walk, in
// reading order.
template <ClientVersion V, class Fs>
Expected<> read_tile(ADT<V>& tile, Fs& fs, const FileKey& key, AlphaFormat alpha,
                     std::vector<ParsedTileFile>* parsed = nullptr) {
  ADT<V> fresh;
  fresh.alpha_format = alpha;
  std::vector<std::pair<FileKind, std::vector<std::byte>>> files;

  if constexpr (!ADT<V>::has_split) {
    auto bytes = fs.read_file(key);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    files.emplace_back(FileKind::monolithic, std::move(*bytes));
  } else {
    const FileKey resolved = fs.resolve(key);
    if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "loading a split ADT needs the root file path");
    const std::string stem = split_file_stem(*resolved.path);

    auto root = fs.read_file(key);
    if (!root) return std::unexpected(std::move(root.error()));
    files.emplace_back(FileKind::root, std::move(*root));

    for (std::size_t i = 0; i < std::size(parsed_split_suffixes); ++i) {
      const std::string_view suffix = parsed_split_suffixes[i];
      const FileKey split(split_file_path(stem, suffix));
      if (!fs.exists(split)) continue;
      auto bytes = fs.read_file(split);
      if (!bytes) return std::unexpected(wrap_error(fmt::format("{} split file", suffix), bytes.error()));
      files.emplace_back(parsed_split_kinds[i], std::move(*bytes));
    }

    // Kept verbatim; only a file that is not there is no error.
    const std::pair<std::string_view, std::vector<std::byte>*> raw[] = {{"_obj1", &fresh.obj1_data},
                                                                        {"_lod", &fresh.lod_data}};
    for (const auto& [suffix, member] : raw) {
      const FileKey split(split_file_path(stem, suffix));
      if (!fs.exists(split)) continue;
      auto bytes = fs.read_file(split);
      if (!bytes) {
        if (bytes.error().code == ErrorCode::FileNotFound) continue;
        return std::unexpected(wrap_error(fmt::format("{} split file", suffix), bytes.error()));
      }
      *member = std::move(*bytes);
    }
  }

  u64 total = 0;
  for (const auto& f : files) total += f.second.size();
  AlphaBudget budget = AlphaBudget::for_bytes(total, "tile");
  fresh.chunks.resize(ADT<V>::max_chunks);
  for (const auto& [kind, bytes] : files) {
    ChunkWalk* walk = nullptr;
    if (parsed) walk = &parsed->emplace_back(ParsedTileFile{kind, {}}).walk;
    if (auto r = fresh.parse_file(bytes, kind, budget, walk); !r) return r;
  }
  mark_full_maps(fresh);
  tile = std::move(fresh);
  return {};
}

// The tile's files are saved together: a failure stores none of them.
template <ClientVersion V, class Fs>
Expected<> write_tile(const ADT<V>& tile, Fs& fs, const FileKey& key, AlphaFormat alpha) {
  if (auto writable = check_write_key(key); !writable) return writable;
  const FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving an ADT needs a path");
  return fs::save_as_one(fs, [&](auto& batch) -> Expected<> {
    auto store = [&](FileKind kind, std::string_view path) -> Expected<> {
      auto bytes = tile.write_file(kind, alpha);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      if (auto added = batch.add_file(path, *bytes); !added) return std::unexpected(std::move(added.error()));
      return {};
    };
    if constexpr (!ADT<V>::has_split) {
      return store(FileKind::monolithic, *resolved.path);
    } else {
      const std::string stem = split_file_stem(*resolved.path);
      if (auto r = store(FileKind::root, *resolved.path); !r) return r;
      if (auto r = store(FileKind::tex0, split_file_path(stem, "_tex0")); !r) return r;
      if (auto r = store(FileKind::obj0, split_file_path(stem, "_obj0")); !r) return r;
      const std::pair<std::string_view, const std::vector<std::byte>*> raw[] = {{"_obj1", &tile.obj1_data},
                                                                                {"_lod", &tile.lod_data}};
      for (const auto& [suffix, member] : raw) {
        if (member->empty()) continue;
        if (auto added = batch.add_file(split_file_path(stem, suffix), *member); !added)
          return std::unexpected(std::move(added.error()));
      }
      return {};
    }
  });
}

}  // namespace ostrel::formats::adt::detail
