#pragma once
// The fake clients the audit tests read through: a 3.3.5 MPQ client whose
// chain member is a loose-file directory (one client answers audits under
// every release, since the audit takes its version apart from the
// filesystem's), and CASC storages made with the storage builder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "audit/report.h"
#include "casc/storage_builder.h"
#include "core/format.h"
#include "fs/file_system.h"
#include "support/bytes.h"
#include "wmo/wmo_entity_fixtures.h"

namespace ostrel::audit {
// gtest finds it beside the type.
inline void PrintTo(const RoundtripReport& r, std::ostream* os) {
  *os << "{" << (r.ok ? "true" : "false") << ", \"" << r.stage << "\", \"" << r.error << "\", [";
  for (const auto& c : r.unknown_chunks) *os << c << " ";
  *os << "]}";
}
}  // namespace ostrel::audit

namespace audit_test {

using ostrel::ClientVersion;
using ostrel::ErrorCode;
using ostrel::FileDataID;
using ostrel::FileKey;
using ostrel::u32;
using ostrel::u64;
using ostrel::audit::Auditor;
using ostrel::audit::RoundtripReport;
using ostrel::fs::FileSystem;
using ostrel::test::Bytes;
using ByteVec = std::vector<std::byte>;
namespace v = ostrel::versions;
namespace fx = casc_fixture;

inline RoundtripReport report(bool ok, std::string stage, std::string error = {},
                              std::vector<std::string> chunks = {}) {
  return RoundtripReport{ok, std::move(stage), std::move(error), std::move(chunks)};
}

// A main WDT: MVER, MPHD with its flags (unless left out), MAIN with one
// record, then further chunks.
struct WdtSpec {
  u32 flags = 0;
  bool mphd = true;
  u32 mver = 18;
  std::vector<std::pair<std::string, Bytes>> chunks{};
};
inline ByteVec main_wdt(const WdtSpec& spec) {
  Bytes b;
  b.chunk_reversed("MVER", Bytes().u32(spec.mver));
  if (spec.mphd) b.chunk_reversed("MPHD", Bytes().u32(spec.flags).zeros(28));
  b.chunk_reversed("MAIN", Bytes().u32(1).u32(0));
  for (const auto& [id, payload] : spec.chunks) b.chunk_reversed(id, payload);
  return b.data;
}

// Content for a file stored encrypted. CASC stores equal contents once, so
// every such file gets bytes of its own.
inline ByteVec sealed(u32 fdid) { return Bytes().text("sealed").u32(fdid).data; }

class MpqClient {
 public:
  MpqClient() {
    std::filesystem::create_directories(dir_ / "client/Data/common.MPQ");
    std::filesystem::create_directories(dir_ / "client/Data/enUS");
  }
  // A loose file under its client path, written with '/' for the directory.
  void put(std::string_view path, std::span<const std::byte> bytes) {
    wmo_entity_test::put_file(dir_ / "client/Data/common.MPQ" / ostrel::to_native_relative(path), bytes);
  }
  FileSystem open() const {
    auto opened = FileSystem::open({.client_path = dir_ / "client", .version = v::wotlk});
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
  }

 private:
  wmo_entity_test::TempDir dir_;
};

// A CASC client: stored files with FileDataIDs, a listfile naming them.
class CascClient {
 public:
  struct File {
    u32 fdid;
    std::string path;  // empty: the listfile does not name it
    ByteVec bytes;
    bool encrypted = false;
  };

  explicit CascClient(std::vector<File> files) {
    const auto name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fx::scratch_dir(std::string("audit-") + name);
    tmp_.emplace(fx::scratch_dir(std::string("audit-") + name + "-tmp"));
    fx::StorageSpec spec;
    spec.root_form = fx::RootForm::HeaderV1;
    spec.name_hashes = false;
    std::ofstream listfile(dir_ / "listfile.csv");
    for (const auto& f : files) {
      fx::FileSpec stored;
      stored.fdid = f.fdid;
      fx::Bytes content(f.bytes.size());
      if (!f.bytes.empty()) std::memcpy(content.data(), f.bytes.data(), f.bytes.size());
      if (f.encrypted) {
        fx::Chunk c;
        c.mode = 'S';
        c.plain = std::move(content);
        c.key_name = 0xFACE0000u + f.fdid;
        stored.chunks = {std::move(c)};
      } else {
        stored.chunks = {fx::raw(std::move(content))};
      }
      spec.files.push_back(std::move(stored));
      if (!f.path.empty()) listfile << f.fdid << ';' << f.path << '\n';
    }
    root_ = fx::build_storage(dir_ / "client", spec).root;
  }

  FileSystem open() const {
    auto opened =
        FileSystem::open({.client_path = root_, .version = v::shadowlands, .listfile_csv = dir_ / "listfile.csv"});
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
  }

 private:
  std::filesystem::path dir_, root_;
  std::optional<fx::ScopedTmpdir> tmp_;
};


}  // namespace audit_test
