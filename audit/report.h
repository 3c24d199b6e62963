#pragma once
// The outcome of one file's round trip, the audit's entry, and the two report
// builders every round trip shares.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/types.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::audit {

// A plain value: a sweep gathers these without exception handling.
struct RoundtripReport {
  bool ok = true;
  std::string stage;
  std::string error;
  std::vector<std::string> unknown_chunks;

  friend bool operator==(const RoundtripReport&, const RoundtripReport&) = default;
};

class Auditor {
 public:
  // Never throws for anything a file or a version can do.
  static RoundtripReport roundtrip(fs::FileSystem& fs, std::string_view path, ClientVersion version);
};

namespace detail {

// {ok, "skipped:" + reason}; a new report, whatever the caller had gathered.
RoundtripReport skipped(std::string_view reason);

// What one file read means for the round trip: an empty optional to go on
// with the bytes; a skip for an empty or encrypted file; otherwise the
// caller's report moved out as a failure at `stage`, keeping its chunks.
std::optional<RoundtripReport> classify_read(RoundtripReport& report, std::string stage,
                                             const std::expected<std::vector<std::byte>, Error>& result);

// The caller's report moved out as a failure at `stage`.
RoundtripReport fail_report(RoundtripReport& report, std::string stage, std::string error);

// Where Auditor::roundtrip sends a normalised key.
enum class AuditedFormat { none, wmo, m2, adt, wdt, wdl, blp };

struct Route {
  AuditedFormat format = AuditedFormat::none;
  std::string_view skip_reason;  // set when format is none
};

Route route_for_key(std::string_view key);

}  // namespace detail
}  // namespace ostrel::audit
