// WMO round trips: the root and every group file it declares, each compared
// byte for byte with its rewrite.
#include "audit/compare.h"
#include "audit/drivers.h"
#include "audit/eras.h"
#include "core/format.h"
#include "formats/wmo/wmo.h"
#include "fs/file_system.h"

namespace ostrel::audit::detail {

namespace {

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

  // As stored: a root that compared equal already holds as many MOGI records.
  const u32 n = root.header.n_groups;
  bool by_fdid = false;
  if constexpr (Eras::groups_by_fdid) by_fdid = root.group_fdids.size() >= n;
  const auto group_key = [&](u32 i) {
    if constexpr (Eras::groups_by_fdid)
      if (by_fdid) return FileKey(FileDataID(root.group_fdids[i]));
    return FileKey(formats::wmo::wmo_group_file_name(path, i));
  };
  for (u32 i = 0; i < n; ++i) {
    const FileKey key = group_key(i);
    const auto group_bytes = fs.read_file(key);
    if (auto done = classify_read(report, format("group {} read", i), group_bytes)) return std::move(*done);
    formats::wmo::group::detail::WMOGroup<Eras::group> group;
    if (auto parsed = formats::detail::read_entity(group, *group_bytes); !parsed)
      return fail_report(report, format("group {} parse", i), std::move(parsed.error().message));
    collect_unknown_chunks(report, group);
    collect_unknown_chunks(report, group.body);
    if (auto failed = check_rewrite(group, *group_bytes, report, format("group {} ", i))) return std::move(*failed);
  }
  return report;
}

}  // namespace

OSTREL_AUDIT_VERSIONED_DRIVER(wmo)

}  // namespace ostrel::audit::detail
