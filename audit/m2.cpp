// M2 round trips. The model files are not readable yet: a model is read for
// presence, then reported as not audited.
#include "audit/drivers.h"
#include "fs/file_system.h"

namespace ostrel::audit::detail {

namespace {

template <ClientVersion V>
RoundtripReport roundtrip_m2(fs::FileSystem& fs, const std::string& path) {
  RoundtripReport report;
  const auto bytes = fs.read_file(FileKey(path));
  if (auto done = classify_read(report, "read", bytes)) return std::move(*done);
  return fail_report(report, "read", "M2 model files cannot be read by this build yet");
}

}  // namespace

OSTREL_AUDIT_VERSIONED_DRIVER(m2)

}  // namespace ostrel::audit::detail
