#pragma once
// The format-driver frame: one static driver per audited format, the match
// of a client version against the targeted releases, and the exception
// capture around each round trip.
#include <exception>
#include <string>
#include <utility>

#include "audit/report.h"

namespace ostrel::audit::detail {

struct FormatDrivers {
  static RoundtripReport wmo(fs::FileSystem& fs, const std::string& key, ClientVersion version);
  static RoundtripReport m2(fs::FileSystem& fs, const std::string& key, ClientVersion version);
  static RoundtripReport adt(fs::FileSystem& fs, const std::string& key, ClientVersion version);
  static RoundtripReport wdt(fs::FileSystem& fs, const std::string& key, ClientVersion version);
  static RoundtripReport wdl(fs::FileSystem& fs, const std::string& key, ClientVersion version);
  static RoundtripReport blp(fs::FileSystem& fs, const std::string& key);
};

// {false, "exception", text}. When even that cannot be built (memory is
// exhausted), {false, "exception", "std::bad_alloc"}: both texts fit a
// string's inline buffer, so that report allocates nothing.
RoundtripReport exception_report(const char* text) noexcept;

// Runs f() and turns anything it throws into a new report; whatever the run
// had gathered is dropped with it.
template <class F>
RoundtripReport capture(F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    return exception_report(e.what());
  } catch (...) {
    return exception_report("unknown exception");
  }
}

// {false, "dispatch", ...} for a version that is none of the releases.
RoundtripReport unrecognized_version(ClientVersion version);

// Calls run.template operator()<V>() for the targeted release V equal to
// `version` on all four fields, else gives the dispatch failure. The walk is
// unrolled at compile time over targeted_versions, once for every driver.
template <class Run>
RoundtripReport for_targeted_release(ClientVersion version, Run&& run) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    RoundtripReport out;
    const bool matched = ((version == targeted_versions[I] &&
                           (out = run.template operator()<targeted_versions[I]>(), true)) ||
                          ...);
    return matched ? std::move(out) : unrecognized_version(version);
  }(std::make_index_sequence<targeted_versions.size()>{});
}

// A versioned driver: the release match outside, the capture inside.
#define OSTREL_AUDIT_VERSIONED_DRIVER(format)                                                                   \
  RoundtripReport FormatDrivers::format(fs::FileSystem& fs, const std::string& key, ClientVersion version) {    \
    return for_targeted_release(version, [&]<ClientVersion V>() {                                               \
      return capture([&] { return roundtrip_##format<V>(fs, key); });                                           \
    });                                                                                                         \
  }

}  // namespace ostrel::audit::detail
