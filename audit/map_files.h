#pragma once
#include <vector>

#include "audit/compare.h"
#include "audit/report.h"

namespace ostrel::audit::detail {

// The tail of the byte-perfect map-file round trips: collect the entity's
// unmodelled chunks, write it, compare with the bytes it was parsed from.
// Map files frame their chunks byte-reversed, as the compare reads them.
// Updates `report` in place and returns it.
template <class T>
RoundtripReport rewrite_and_compare(const T& entity, const std::vector<std::byte>& file_bytes,
                                    RoundtripReport& report) {
  collect_unknown_chunks(report, entity, formats::FourCCEndian::Reversed);
  if (auto failed = check_rewrite(entity, file_bytes, report)) return std::move(*failed);
  return report;
}

}  // namespace ostrel::audit::detail
