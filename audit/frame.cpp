/*
 * Builds the failure reports of runs that end without one of their own: those that threw, and
 * those whose version matched no release.
 */
#include "audit/drivers.h"
#include "core/format.h"

namespace ostrel::audit::detail {

RoundtripReport exception_report(const char* text) noexcept {
  try {
    RoundtripReport r;
    r.ok = false;
    r.stage = "exception";
    // A long text allocates here and can throw; the handler then starts over with a fresh report.
    r.error = text;
    return r;
  } catch (...) {
    // Both texts fit the inline buffer: nothing here allocates.
    RoundtripReport r;
    r.ok = false;
    r.stage = "exception";
    r.error = "std::bad_alloc";
    return r;
  }
}

RoundtripReport unrecognized_version(ClientVersion version) {
  RoundtripReport r;
  r.ok = false;
  r.stage = "dispatch";
  r.error = format("unrecognized client version {}.{}.{} (build {}) \u2014 not one of the targeted releases",
                   version.major, version.minor, version.patch, version.build);
  return r;
}

}  // namespace ostrel::audit::detail
