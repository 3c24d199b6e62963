#pragma once
// Shared pieces of the M2 validation tests: tracks broken so that their one
// finding shows their layout, and reports pre-filled up to the cap.
#include <string>

#include "core/validation.h"
#include "formats/m2/root_records.h"

namespace ostrel::m2_test {

// A flat track gives "values" / "count 1 != timestamps count 0", a
// per-sequence one "values[0]" / "count 1 != timestamps[0] count 0", a ramp
// "keys" / "count 1 != timestamps count 0". Other members stay as they are.
template <class T, ClientVersion E>
void break_track(formats::m2::root::record::detail::M2Track<T, E>& t) {
  if constexpr (E < versions::wotlk) {
    t.values.resize(1);
  } else {
    t.timestamps = {{}};
    t.values = {{T{}}};
  }
}
template <class T>
void break_track(formats::m2::root::record::FBlock<T>& b) {
  b.keys.resize(1);
}
template <class M>
void break_track(M&) {}

// The path suffix and message that break_track's finding has in era E.
template <ClientVersion E>
std::string broken_suffix() {
  return E < versions::wotlk ? ".values" : ".values[0]";
}
template <ClientVersion E>
std::string broken_message() {
  return E < versions::wotlk ? "count 1 != timestamps count 0" : "count 1 != timestamps[0] count 0";
}

// A report holding n placeholder errors at path "d".
inline formats::ValidationReport filled_report(std::size_t n) {
  formats::ValidationReport r;
  for (std::size_t i = 0; i < n; ++i) r.add_error("d", "d");
  return r;
}

}  // namespace ostrel::m2_test
