#pragma once
// Reading and saving a whole tile through a client filesystem. Written over
// any type with the filesystem's read_file, exists, resolve and add_file, so
// that the file routing can be exercised without a client installation.
#include <string_view>

#include "core/format.h"
#include "formats/adt/adt.h"

namespace ostrel::formats::adt::detail {

inline constexpr std::string_view parsed_split_suffixes[] = {"_tex0", "_obj0"};
inline constexpr FileKind parsed_split_kinds[] = {FileKind::tex0, FileKind::obj0};

template <ClientVersion V>
void mark_full_maps(ADT<V>& tile) {
  for (auto& c : tile.chunks) c.header.flags |= static_cast<u32>(chunks::MapChunkFlags::do_not_fix_alpha_map);
}

template <ClientVersion V, class Fs>
Expected<> read_tile(ADT<V>& tile, Fs& fs, const FileKey& key, AlphaFormat alpha) {
  tile = ADT<V>{};
  tile.alpha_format = alpha;

  if constexpr (!ADT<V>::has_split) {
    auto bytes = fs.read_file(key);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    tile.chunks.resize(ADT<V>::max_chunks);
    if (auto r = tile.parse_file(*bytes, FileKind::monolithic); !r) return r;
  } else {
    const FileKey resolved = fs.resolve(key);
    if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "loading a split ADT needs the root file path");
    const std::string stem = split_file_stem(*resolved.path);

    auto root = fs.read_file(key);
    if (!root) return std::unexpected(std::move(root.error()));
    tile.chunks.resize(ADT<V>::max_chunks);
    if (auto r = tile.parse_file(*root, FileKind::root); !r) return r;

    for (std::size_t i = 0; i < std::size(parsed_split_suffixes); ++i) {
      const std::string_view suffix = parsed_split_suffixes[i];
      const FileKey split(split_file_path(stem, suffix));
      if (!fs.exists(split)) continue;
      auto bytes = fs.read_file(split);
      if (!bytes) return std::unexpected(wrap_error(fmt::format("{} split file", suffix), bytes.error()));
      if (auto r = tile.parse_file(*bytes, parsed_split_kinds[i]); !r) return r;
    }

    // Kept verbatim; only a file that is not there is no error.
    const std::pair<std::string_view, std::vector<std::byte>*> raw[] = {{"_obj1", &tile.obj1_data},
                                                                        {"_lod", &tile.lod_data}};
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
  mark_full_maps(tile);
  return {};
}

template <ClientVersion V, class Fs>
Expected<> write_tile(const ADT<V>& tile, Fs& fs, const FileKey& key, AlphaFormat alpha) {
  const FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving an ADT needs a path");
  auto store = [&](FileKind kind, std::string_view path) -> Expected<> {
    auto bytes = tile.write_file(kind, alpha);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto added = fs.add_file(path, *bytes); !added) return std::unexpected(std::move(added.error()));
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
      if (auto added = fs.add_file(split_file_path(stem, suffix), *member); !added)
        return std::unexpected(std::move(added.error()));
    }
    return {};
  }
}

}  // namespace ostrel::formats::adt::detail
