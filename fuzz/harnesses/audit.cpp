// The round-trip audit over one input: the bytes are laid out as the file of
// every audited format in a loose-file client (a WMO root that is its own
// group 0, a main WDT, a WDL, a BLP, a model that is its own skin view, a
// tile and its split files next to WDTs of both alpha-map depths) and each is
// audited under every targeted release and one other version. The audit must
// never throw, report within its contract, and keep every text valid UTF-8.
#include <string>
#include <string_view>

#include "audit/report.h"
#include "core/chunk.h"
#include "fs/file_system.h"
#include "harness.h"

using namespace ostrel;
using ostrel::audit::Auditor;
using ostrel::audit::RoundtripReport;

namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

void check(const RoundtripReport& r, std::string_view path) {
  const std::string what = fmt::format("audit of {}", path);
  if (r.stage == "exception") fuzz::finding(what, "the round trip threw: " + r.error);
  if (!valid_utf8(r.stage) || !valid_utf8(r.error)) fuzz::finding(what, "a report text is not UTF-8");
  for (const auto& c : r.unknown_chunks)
    if (!valid_utf8(c)) fuzz::finding(what, "a chunk name is not UTF-8");
  if (r.ok && r.stage.starts_with("skipped:") && (!r.error.empty() || !r.unknown_chunks.empty()))
    fuzz::finding(what, "a skip carries an error or chunks");
  if (!r.ok && (r.stage.empty() || r.error.empty())) fuzz::finding(what, "a failure without stage or error");
}

// MVER, MPHD with the given flags, an empty MAIN.
std::vector<std::byte> map_wdt(u32 flags) {
  const u32 words[] = {formats::fourcc("MVER"), 4, 18, formats::fourcc("MPHD"), 32, flags, 0, 0, 0, 0, 0, 0, 0,
                       formats::fourcc("MAIN"), 0};
  const auto bytes = std::as_bytes(std::span(words));
  return {bytes.begin(), bytes.end()};
}

constexpr std::string_view audited[] = {"w\\x.wmo", "m\\m.wdt", "m\\m.wdl", "x.m2", "t\\t_1_1.adt", "u\\u_1_1.adt"};

}  // namespace

OSTREL_FUZZ_HARNESS(audit) {
  const auto client = fuzz::scratch_dir() / "audit-client";
  const auto member = client / "Data" / "common.MPQ";
  for (std::string_view path : {"w/x.wmo", "w/x_000.wmo", "m/m.wdt", "m/m.wdl", "x.blp", "x.m2", "x00.skin",
                                "t/t_1_1.adt", "t/t_1_1_tex0.adt", "t/t_1_1_obj0.adt", "u/u_1_1.adt",
                                "u/u_1_1_tex0.adt", "u/u_1_1_obj0.adt"})
    fuzz::put_file(member / path, data);
  fuzz::put_file(member / "t/t.wdt", map_wdt(0));
  fuzz::put_file(member / "u/u.wdt", map_wdt(0x4));
  std::filesystem::create_directories(client / "Data" / "enUS");
  auto opened = fs::FileSystem::open({.client_path = client, .version = versions::wotlk});
  if (!opened) fuzz::finding("audit client", opened.error().message);
  fs::FileSystem& files = *opened;

  check(Auditor::roundtrip(files, "x.blp", versions::wotlk), "x.blp");
  for (const ClientVersion& release : targeted_versions)
    for (std::string_view path : audited) check(Auditor::roundtrip(files, path, release), path);
  for (std::string_view path : audited) check(Auditor::roundtrip(files, path, {3, 3, 5, 1}), path);
}
