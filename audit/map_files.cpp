// Main WDT and WDL round trips: parsed with the bare chunk parser (no MVER
// test, no satellites), rewritten and compared byte for byte.
#include "audit/map_files.h"

#include "audit/drivers.h"
#include "audit/eras.h"
#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt_root.h"
#include "fs/file_system.h"

namespace ostrel::audit::detail {

namespace {

template <class Entity>
RoundtripReport roundtrip_map_file(fs::FileSystem& fs, const std::string& path) {
  RoundtripReport report;
  const auto bytes = fs.read_file(FileKey(path));
  if (auto done = classify_read(report, "read", bytes)) return std::move(*done);
  Entity entity;
  if (auto parsed = formats::detail::read_entity(entity, *bytes); !parsed)
    return fail_report(report, "parse", std::move(parsed.error().message));
  return rewrite_and_compare(entity, *bytes, report);
}

template <ClientVersion V>
RoundtripReport roundtrip_wdt(fs::FileSystem& fs, const std::string& path) {
  return roundtrip_map_file<formats::wdt::root::detail::WDTRoot<wdt_root_era<V>>>(fs, path);
}

template <ClientVersion V>
RoundtripReport roundtrip_wdl(fs::FileSystem& fs, const std::string& path) {
  return roundtrip_map_file<formats::wdl::detail::WDL<wdl_era<V>>>(fs, path);
}

}  // namespace

OSTREL_AUDIT_VERSIONED_DRIVER(wdt)
OSTREL_AUDIT_VERSIONED_DRIVER(wdl)

}  // namespace ostrel::audit::detail
