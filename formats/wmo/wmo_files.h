#pragma once
// Reading and writing a whole WMO through a client filesystem. Written over
// any filesystem type with the operations of fs::FileSystem (read_file,
// resolve, add_file, kind), so that the two storage kinds share one road.
#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/chunked_file.h"
#include "core/format.h"
#include "formats/wmo/wmo.h"
#include "fs/file_batch.h"

namespace ostrel::formats::wmo::detail {

// Groups reserved ahead of reading: client WMOs list a few hundred at most,
// and a hostile MOGI count (32 file bytes per record, over a kilobyte per
// group in memory) must not size one huge allocation before any group file
// is seen. Beyond it the list grows with the group files actually read.
inline constexpr std::size_t group_reserve_budget = 1024;

inline Error wmo_group_error(std::size_t index, const Error& e) {
  return make_error(e.code, fmt::format("group {}: {}", index, e.message), e.native_error);
}

// Parses a root file into the root of `out`, which must be default-constructed.
template <ClientVersion V>
Expected<> parse_wmo_root(WMO<V>& out, std::span<const std::byte> bytes) {
  if (auto r = formats::detail::read_entity(out.root, bytes); !r) return r;
  return check_wmo_mver(out.root.mver, "root");
}

template <ClientVersion V>
Expected<typename WMO<V>::Group> parse_wmo_group(std::span<const std::byte> bytes, std::size_t index) {
  typename WMO<V>::Group group;
  if (auto r = formats::detail::read_entity(group, bytes); !r) return std::unexpected(wmo_group_error(index, r.error()));
  if (auto r = check_wmo_mver(group.mver, fmt::format("group {}", index)); !r) return std::unexpected(r.error());
  return group;
}

template <ClientVersion V, class FS>
Expected<> read_wmo_files(WMO<V>& entity, FS& fs, const FileKey& key) {
  WMO<V> fresh;
  {
    auto bytes = fs.read_file(key);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (auto r = parse_wmo_root(fresh, *bytes); !r) return r;
  }
  const std::size_t n = fresh.root.group_infos.size();

  // Group FileDataIDs exist from the era whose root has GFID on.
  constexpr bool has_gfid = std::is_base_of_v<root::detail::RootLegion, typename WMO<V>::Root>;
  bool by_fdid = false;
  if constexpr (has_gfid) by_fdid = fresh.root.group_fdids.size() >= n;
  std::string root_path;
  if (!by_fdid) {
    FileKey resolved = fs.resolve(key);
    if (!resolved.path)
      return fail(ErrorCode::PathNotResolvable,
                  "group files need the root path (no GFID chunk and the root key has no resolvable path)");
    root_path = std::move(*resolved.path);
  }

  fresh.groups.reserve(std::min(n, group_reserve_budget));
  for (std::size_t i = 0; i < n; ++i) {
    FileKey group_key;
    if (by_fdid) {
      if constexpr (has_gfid) group_key = FileKey(FileDataID(fresh.root.group_fdids[i]));
    } else {
      group_key = FileKey(wmo_group_file_name(root_path, i));
    }
    auto bytes = fs.read_file(group_key);
    if (!bytes) return std::unexpected(wmo_group_error(i, bytes.error()));
    auto group = parse_wmo_group<V>(*bytes, i);
    if (!group) return std::unexpected(std::move(group.error()));
    fresh.groups.push_back(std::move(*group));
  }
  entity = std::move(fresh);
  return {};
}

template <ClientVersion V, class FS>
Expected<> write_wmo_files(const WMO<V>& entity, FS& fs, const FileKey& key) {
  if (auto writable = check_write_key(key); !writable) return writable;
  FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving a WMO needs a path for the root key");
  const std::string& path = *resolved.path;
  const auto& root = entity.root;
  const auto& groups = entity.groups;
  if (root.group_infos.size() != groups.size())
    return fail(ErrorCode::InvalidEntityState,
                fmt::format("the MOGI group-info table holds {} records but {} group files are baked in \u2014 every "
                            "group needs its info record",
                            root.group_infos.size(), groups.size()));

  // Serialise everything first: a failure must leave nothing half-written.
  auto root_bytes = root.write();
  if (!root_bytes) return std::unexpected(std::move(root_bytes.error()));
  std::vector<std::vector<std::byte>> group_bytes;
  group_bytes.reserve(groups.size());
  for (const auto& g : groups) {
    auto bytes = g.write();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    group_bytes.push_back(std::move(*bytes));
  }

  // The root and its groups are saved together: a failure stores none of
  // them, so no root ever stands beside groups of another write.
  return fs::save_as_one(fs, [&](auto& batch) -> Expected<> {
    auto store_groups = [&](std::vector<u32>* ids) -> Expected<> {
      for (std::size_t i = 0; i < group_bytes.size(); ++i) {
        // The root names each group it lists by FileDataID.
        auto id = ids ? batch.add_linked_file(wmo_group_file_name(path, i), group_bytes[i])
                      : batch.add_file(wmo_group_file_name(path, i), group_bytes[i]);
        if (!id) return std::unexpected(wmo_group_error(i, id.error()));
        if (ids) ids->push_back(id->value);
        std::vector<std::byte>().swap(group_bytes[i]);
      }
      return {};
    };

    // A root that lists its groups by FileDataID must list the ones the
    // groups were stored under, or it would load the client's own groups.
    if constexpr (std::is_base_of_v<root::detail::RootLegion, typename WMO<V>::Root>) {
      if (batch.kind() == StorageKind::Casc && !groups.empty()) {
        std::vector<u32> ids;
        ids.reserve(groups.size());
        if (auto r = store_groups(&ids); !r) return r;
        const auto& listed = root.group_fdids;
        const bool same = listed.size() >= ids.size() && std::equal(ids.begin(), ids.end(), listed.begin());
        if (!same) {
          auto relisted = root;
          if (relisted.group_fdids.size() < ids.size()) relisted.group_fdids.resize(ids.size());
          std::copy(ids.begin(), ids.end(), relisted.group_fdids.begin());
          root_bytes = relisted.write();
          if (!root_bytes) return std::unexpected(std::move(root_bytes.error()));
        }
        if (auto r = batch.add_file(path, *root_bytes); !r) return std::unexpected(std::move(r.error()));
        return {};
      }
    }

    if (auto r = batch.add_file(path, *root_bytes); !r) return std::unexpected(std::move(r.error()));
    return store_groups(nullptr);
  });
}

template <ClientVersion V>
Expected<> read_wmo_buffers(WMO<V>& entity, std::span<const std::byte> source,
                            std::span<const std::span<const std::byte>> group_files) {
  WMO<V> fresh;
  if (auto r = parse_wmo_root(fresh, source); !r) return r;
  fresh.groups.reserve(group_files.size());
  for (std::size_t i = 0; i < group_files.size(); ++i) {
    auto group = parse_wmo_group<V>(group_files[i], i);
    if (!group) return std::unexpected(std::move(group.error()));
    fresh.groups.push_back(std::move(*group));
  }
  entity = std::move(fresh);
  return {};
}

}  // namespace ostrel::formats::wmo::detail
