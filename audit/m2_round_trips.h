#pragma once
// The M2 round trips of the eleven releases, split over two translation
// units: the monolithic eras (to 6.2.4) and the chunked ones (from 7.3.5).
#include <string>

#include "audit/report.h"
#include "formats/m2/satellite_paths.h"
#include "fs/file_system.h"

namespace ostrel::audit::detail {

template <ClientVersion V>
RoundtripReport roundtrip_m2_monolithic(fs::FileSystem& fs, const std::string& path);
template <ClientVersion V>
RoundtripReport roundtrip_m2_chunked(fs::FileSystem& fs, const std::string& path);

template <ClientVersion V>
RoundtripReport roundtrip_m2(fs::FileSystem& fs, const std::string& path) {
  if constexpr (V < versions::legion)
    return roundtrip_m2_monolithic<V>(fs, path);
  else
    return roundtrip_m2_chunked<V>(fs, path);
}

// The model file read and classified, then the model read from its bytes
// with its satellites: encrypted content anywhere is a skip, any other
// failure ends the round trip at "read". An optional satellite the read went
// on without counts the same way: the round trip would not hold its data.
template <class Model>
std::optional<RoundtripReport> read_model(fs::FileSystem& fs, const FileKey& key, Model& model,
                                          RoundtripReport& report) {
  const auto bytes = fs.read_file(key);
  if (auto done = classify_read(report, "read", bytes)) return done;
  auto read = model._read_files(fs, key, *bytes);
  if (read) {
    const auto unloaded = model._unloaded_satellites();
    for (const auto& u : unloaded)
      if (u.code == ErrorCode::EncryptedContent) return skipped("encrypted");
    read = formats::m2::check_satellites_loaded("model", unloaded);
  }
  if (read) return std::nullopt;
  if (read.error().code == ErrorCode::EncryptedContent) return skipped("encrypted");
  return fail_report(report, "read", std::move(read.error().message));
}

}  // namespace ostrel::audit::detail
