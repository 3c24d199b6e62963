// The round-trip audit of one file. The input is two selector bytes and then
// the file's bytes:
//   byte 0: the file's role (value mod 8): a WMO root that is its own group
//           0, a main WDT, a WDL, a BLP, a model that is its own skin view,
//           a tile and its split files beside a WDT of 4-bit alpha maps, the
//           same beside a WDT of 8-bit alpha maps, and a model with a skin
//           view and a skeleton of their own
//   byte 1: the release audited (value mod 12): each targeted release, then
//           3.3.5.1, which no era names exactly
// The bytes are laid out as the role's files in a loose-file client that is
// opened once and whose files are overwritten in place. The last role cuts
// them into sections instead (fuzz::sections): the model, its view 0 and its
// skeleton, served from a project directory over a CASC client whose listfile
// names them as FileDataIDs 1, 2 and 3, so that a chunked model finds its
// skin and skeleton by FileDataID and a monolithic one its view by name. The
// audit must never throw, report within its contract, and keep every text
// valid UTF-8.
#include <array>
#include <string>
#include <string_view>

#include "audit/report.h"
#include "casc/storage_builder.h"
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

struct Role {
  std::string_view audited;                // the key audited
  std::array<std::string_view, 3> files;  // the files that hold the input (empty: none)
  bool sectioned = false;                  // each file its own section, in the CASC client
};

constexpr Role roles[] = {
    {"w\\x.wmo", {"w/x.wmo", "w/x_000.wmo"}},
    {"m\\m.wdt", {"m/m.wdt"}},
    {"m\\m.wdl", {"m/m.wdl"}},
    {"x.blp", {"x.blp"}},
    {"x.m2", {"x.m2", "x00.skin"}},
    {"t\\t_1_1.adt", {"t/t_1_1.adt", "t/t_1_1_tex0.adt", "t/t_1_1_obj0.adt"}},
    {"u\\u_1_1.adt", {"u/u_1_1.adt", "u/u_1_1_tex0.adt", "u/u_1_1_obj0.adt"}},
    // FileDataIDs 1, 2, 3 in the CASC client's listfile.
    {"y\\y.m2", {"y/y.m2", "y/y00.skin", "y/y.skel"}, true},
};

constexpr std::array<ClientVersion, targeted_versions.size() + 1> releases = [] {
  std::array<ClientVersion, targeted_versions.size() + 1> out{};
  for (std::size_t i = 0; i < targeted_versions.size(); ++i) out[i] = targeted_versions[i];
  out.back() = {3, 3, 5, 1};
  return out;
}();

// The client's archive member, a directory of loose files: every file of
// every role is there from the start (a loose directory is listed once, when
// the client opens), and only the files of the role at hand are rewritten.
struct Client {
  std::filesystem::path member = fuzz::scratch_dir() / "audit-client" / "Data" / "common.MPQ";
  fs::FileSystem files = open();

  fs::FileSystem open() const {
    for (const auto& role : roles)
      if (!role.sectioned)
        for (std::string_view path : role.files)
          if (!path.empty()) fuzz::put_file(member / path, {});
    fuzz::put_file(member / "t/t.wdt", map_wdt(0));
    fuzz::put_file(member / "u/u.wdt", map_wdt(0x4));
    const auto client = member.parent_path().parent_path();
    std::filesystem::create_directories(client / "Data" / "enUS");
    auto opened = fs::FileSystem::open({.client_path = client, .version = versions::wotlk});
    if (!opened) fuzz::finding("audit client", opened.error().message);
    return std::move(*opened);
  }
};

// The CASC client of the sectioned role: an empty storage, a listfile naming
// the role's files, and a project directory holding them, which shadows the
// storage. As with the loose
// files, they are there from the start (the directory is indexed when the
// client opens) and rewritten in place.
struct CascClient {
  std::filesystem::path dir = fuzz::scratch_dir() / "audit-casc";
  std::filesystem::path project = dir / "project";
  fs::FileSystem files = open();

  fs::FileSystem open() const {
    casc_fixture::StorageSpec spec;
    spec.root_form = casc_fixture::RootForm::HeaderV1;
    spec.name_hashes = false;
    const auto storage = casc_fixture::build_storage(dir / "client", spec).root;
    std::string listfile;
    u32 fdid = 0;
    for (const auto& role : roles)
      if (role.sectioned)
        for (std::string_view path : role.files) {
          fuzz::put_file(project / path, {});
          listfile += fmt::format("{};{}\n", ++fdid, path);
        }
    fuzz::put_file(dir / "listfile.csv", std::as_bytes(std::span(listfile)));
    auto opened = fs::FileSystem::open({.client_path = storage,
                                        .version = versions::legion,
                                        .project_directory = project,
                                        .listfile_csv = dir / "listfile.csv"});
    if (!opened) fuzz::finding("audit CASC client", opened.error().message);
    return std::move(*opened);
  }
};

}  // namespace

OSTREL_FUZZ_HARNESS(audit) {
  if (data.size() < 2) return;
  const Role& role = roles[static_cast<u8>(data[0]) % std::size(roles)];
  const ClientVersion release = releases[static_cast<u8>(data[1]) % releases.size()];
  const fuzz::Input file = data.subspan(2);
  if (role.sectioned) {
    static CascClient client;
    const auto parts = fuzz::sections(file, role.files.size());
    for (std::size_t i = 0; i < role.files.size(); ++i)
      fuzz::put_file(client.project / role.files[i], i < parts.size() ? parts[i] : fuzz::Input{});
    check(Auditor::roundtrip(client.files, role.audited, release), role.audited);
    return;
  }
  static Client client;
  for (std::string_view path : role.files)
    if (!path.empty()) fuzz::put_file(client.member / path, file);
  check(Auditor::roundtrip(client.files, role.audited, release), role.audited);
}
