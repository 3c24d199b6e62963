// WMO round trips: the root and every group file it declares, then the
// groups of its further LOD levels, each compared byte for byte with its
// rewrite.
#include "audit/compare.h"
#include "audit/drivers.h"
#include "audit/eras.h"
#include "core/format.h"
#include "formats/wmo/wmo.h"
#include "fs/file_system.h"

namespace ostrel::audit::detail {

namespace {

// "{stem}_{:03}_lod{}.wmo": group `index` of LOD level `level`.
std::string lod_group_file_name(std::string_view root_path, u32 index, u32 level) {
  std::string name = formats::wmo::wmo_group_file_name(root_path, index);
  name.insert(name.size() - 4, format("_lod{}", level));
  return name;
}

template <ClientVersion V>
RoundtripReport roundtrip_wmo(fs::FileSystem& fs, const std::string& path) {
  using Eras = WmoEras<V>;
  RoundtripReport report;
  const auto bytes = fs.read_file(FileKey(path));
  if (auto done = classify_read(report, "root read", bytes)) return std::move(*done);
  formats::wmo::root::detail::WMORoot<Eras::root> root;
  if (auto parsed = formats::detail::read_entity(root, *bytes); !parsed)
    return fail_report(report, "root parse", std::move(parsed.error().message));
  collect_unknown_chunks(report, root);
  if (auto failed = check_rewrite(root, *bytes, report, "root ")) return std::move(*failed);

  // One group file read, parsed, rewritten and compared; `label` names it
  // in the stages ("group 3", "group 3 lod 1").
  auto audit_group = [&](const FileKey& key, const std::string& label) -> std::optional<RoundtripReport> {
    const auto group_bytes = fs.read_file(key);
    if (auto done = classify_read(report, format("{} read", label), group_bytes)) return done;
    formats::wmo::group::detail::WMOGroup<Eras::group> group;
    if (auto parsed = formats::detail::read_entity(group, *group_bytes); !parsed)
      return fail_report(report, format("{} parse", label), std::move(parsed.error().message));
    collect_unknown_chunks(report, group);
    collect_unknown_chunks(report, group.body);
    return check_rewrite(group, *group_bytes, report, format("{} ", label));
  };

  // As stored: a root that compared equal already holds as many MOGI records.
  const u32 n = root.header.n_groups;
  bool by_fdid = false;
  if constexpr (Eras::groups_by_fdid) by_fdid = root.group_fdids.size() >= n;
  for (u32 i = 0; i < n; ++i) {
    FileKey key(formats::wmo::wmo_group_file_name(path, i));
    if constexpr (Eras::groups_by_fdid)
      if (by_fdid) key = FileKey(FileDataID(root.group_fdids[i]));
    if (auto done = audit_group(key, format("group {}", i))) return std::move(*done);
  }

  // The groups of the further LOD levels: listed after the base run in the
  // GFID, one run per level (0 where a level has no file for a group), or
  // else beside the root by name, as far as the header counts levels and
  // the files exist.
  if constexpr (Eras::groups_by_fdid) {
    using formats::wmo::root::chunks::HeaderFlags;
    if (n > 0 && by_fdid) {
      const std::size_t levels = root.group_fdids.size() / n;
      for (std::size_t level = 1; level < levels; ++level)
        for (u32 i = 0; i < n; ++i) {
          const u32 id = root.group_fdids[level * n + i];
          if (id == 0) continue;
          if (auto done = audit_group(FileKey(FileDataID(id)), format("group {} lod {}", i, level)))
            return std::move(*done);
        }
    } else if (n > 0) {
      u32 levels = root.header.num_lod;
      if (levels == 0 && (root.header.flags & static_cast<u16>(HeaderFlags::default_max_lod)) != 0) levels = 3;
      for (u32 level = 1; level < levels; ++level)
        for (u32 i = 0; i < n; ++i) {
          const FileKey key(lod_group_file_name(path, i, level));
          if (!fs.exists(key)) continue;
          if (auto done = audit_group(key, format("group {} lod {}", i, level))) return std::move(*done);
        }
    }
  }
  return report;
}

}  // namespace

OSTREL_AUDIT_VERSIONED_DRIVER(wmo)

}  // namespace ostrel::audit::detail
