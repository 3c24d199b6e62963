/*
 * Chooses how a file is audited from its name alone and hands it to the driver of that format.
 * Auditor::roundtrip normalizes the path, has route_for_key turn the key into a format or a skip
 * reason, and then calls one driver or returns a skip report. The drivers in turn use the report
 * helpers defined here, so their skips and failures have the same shape.
 */
#include <array>

#include "audit/drivers.h"
#include "audit/report.h"
#include "core/format.h"

namespace ostrel::audit {

namespace detail {

namespace {

constexpr std::array<std::string_view, 8> aux_wdt_suffixes{"_occ", "_lgt", "_fogs", "_mpv",
                                                           "_tex", "_wmo", "_psd", "_pd4"};
constexpr std::array<std::string_view, 4> adt_split_suffixes{"_tex0", "_tex1", "_obj0", "_obj1"};

// True for an empty string as well, so wmo_route checks the text after _lod for emptiness first.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

Route skip(std::string_view reason) { return Route{AuditedFormat::none, reason}; }

Route wmo_route(std::string_view stem) {
  if (stem.size() <= 3) return Route{AuditedFormat::wmo, {}};
  // castle_012 is skipped as a group: the fourth character from the end is '_' and 012 are digits.
  // The size check above keeps size() - 4 from wrapping.
  if (stem[stem.size() - 4] == '_' && all_digits(stem.substr(stem.size() - 3))) return skip("wmo-group");
  // castle_lod1 is skipped, while castle_lod has no level after it and is audited.
  if (const auto lod = stem.rfind("_lod"); lod != std::string_view::npos) {
    const std::string_view level = stem.substr(lod + 4);
    if (!level.empty() && all_digits(level)) return skip("wmo-lod");
  }
  return Route{AuditedFormat::wmo, {}};
}

Route adt_route(std::string_view stem) {
  if (stem.size() >= 5)
    for (std::string_view suffix : adt_split_suffixes)
      if (stem.ends_with(suffix)) return skip("adt-split-file");
  if (stem.size() >= 4 && stem.ends_with("_lod")) return skip("adt-split-file");
  return Route{AuditedFormat::adt, {}};
}

}  // namespace

// The endings are compared case-sensitively, so the key must already be in lower case.
Route route_for_key(std::string_view key) {
  if (key.size() < 3) return skip("unknown-format");
  if (key.size() == 3) return key == ".m2" ? Route{AuditedFormat::m2, {}} : skip("unknown-format");
  // Cut for the four-character endings; for .m2 it drops one character too many, but that branch
  // does not use it. Shorter keys have returned by now, as the subtraction would wrap for them.
  const std::string_view stem = key.substr(0, key.size() - 4);
  if (key.ends_with(".wmo")) return wmo_route(stem);
  if (key.ends_with(".m2")) return Route{AuditedFormat::m2, {}};
  if (key.ends_with(".mdx") || key.ends_with(".mdl")) return skip("mdx");
  if (key.ends_with(".wdt")) {
    for (std::string_view suffix : aux_wdt_suffixes)
      if (stem.ends_with(suffix)) return skip("aux-wdt");
    return Route{AuditedFormat::wdt, {}};
  }
  if (key.ends_with(".wdl")) return Route{AuditedFormat::wdl, {}};
  if (key.ends_with(".blp")) return Route{AuditedFormat::blp, {}};
  if (key.ends_with(".adt")) return adt_route(stem);
  return skip("unknown-format");
}

// Leaves ok at its default, so only the stage text marks the skip.
RoundtripReport skipped(std::string_view reason) {
  RoundtripReport r;
  r.stage = format("skipped:{}", reason);
  return r;
}

// Moves the report out, with the chunks gathered so far, so the caller must not rely on its own
// object afterwards.
RoundtripReport fail_report(RoundtripReport& report, std::string stage, std::string error) {
  report.ok = false;
  report.stage = std::move(stage);
  report.error = std::move(error);
  return std::move(report);
}

// An empty optional tells the driver to go on; otherwise the value is its final result. Skips
// return a new report, and only the other failures fill and move out the one passed in.
std::optional<RoundtripReport> classify_read(RoundtripReport& report, std::string stage,
                                             const std::expected<std::vector<std::byte>, Error>& result) {
  if (result) {
    if (result->empty()) return skipped("empty-file");
    return std::nullopt;
  }
  if (result.error().code == ErrorCode::EncryptedContent) return skipped("encrypted");
  return fail_report(report, std::move(stage), result.error().message);
}

}  // namespace detail

RoundtripReport Auditor::roundtrip(fs::FileSystem& fs, std::string_view path, ClientVersion version) {
  using detail::AuditedFormat;
  using detail::FormatDrivers;
  const std::string key = normalize_path(path);
  const detail::Route route = detail::route_for_key(key);
  switch (route.format) {
    case AuditedFormat::wmo:
      return FormatDrivers::wmo(fs, key, version);
    case AuditedFormat::m2:
      return FormatDrivers::m2(fs, key, version);
    case AuditedFormat::adt:
      return FormatDrivers::adt(fs, key, version);
    case AuditedFormat::wdt:
      return FormatDrivers::wdt(fs, key, version);
    case AuditedFormat::wdl:
      return FormatDrivers::wdl(fs, key, version);
    case AuditedFormat::blp:
      return FormatDrivers::blp(fs, key);
    case AuditedFormat::none:
      break;
  }
  return detail::skipped(route.skip_reason);
}

}  // namespace ostrel::audit
