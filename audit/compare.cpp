/*
 * Finds where two byte images first differ and words the result for a report. Both text functions
 * build on first_difference and pass on its empty result; the chunked one also walks the first
 * image to name the chunk at that position.
 */
#include "audit/compare.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"

namespace ostrel::audit::detail {

std::optional<u64> first_difference(std::span<const std::byte> first, std::span<const std::byte> second) {
  // The empty test comes first because memcmp must not get the null pointer an empty span may
  // hold.
  if (first.size() == second.size() &&
      (first.empty() || std::memcmp(first.data(), second.data(), first.size()) == 0))
    return std::nullopt;
  // Keeps mismatch within both images: for sizes 10 and 8 with equal leading bytes the result is
  // 8.
  const std::size_t n = std::min(first.size(), second.size());
  const auto at = std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(n), second.begin());
  return static_cast<u64>(at.first - first.begin());
}

std::optional<std::string> first_divergence_chunked(const std::vector<std::byte>& first,
                                                    const std::vector<std::byte>& second) {
  const auto p = first_difference(first, second);
  if (!p) return std::nullopt;
  std::string name = "<no chunk>";
  const u64 size = first.size();
  // Each step passes an 8-byte header and the size it states, so a chunk at 0 with size 4 ends at
  // 12 and position 12 belongs to the next one. A position that no walked chunk covers keeps <no
  // chunk>.
  for (u64 at = 0; at + 8 <= size;) {
    const u64 end = at + 8 + formats::detail::load_u32(first, static_cast<std::size_t>(at + 4));
    if (*p < end) {
      name = formats::detail::fourcc_text(formats::detail::load_u32(first, static_cast<std::size_t>(at)));
      break;
    }
    at = end;
  }
  return format("first divergence at {:#x} inside chunk {} (sizes {} vs {})", *p, name,
                first.size(), second.size());
}

std::optional<std::string> first_divergence(std::span<const std::byte> first, std::span<const std::byte> second) {
  const auto p = first_difference(first, second);
  if (!p) return std::nullopt;
  return format("first divergence at {:#x} (sizes {} vs {})", *p, first.size(), second.size());
}

void collect_unknown_chunks(RoundtripReport& report, const formats::ChunkExtras& extras, formats::FourCCEndian endian) {
  for (const auto& chunk : extras.unknown)
    report.unknown_chunks.push_back(formats::detail::fourcc_letters(chunk.id, endian));
}

}  // namespace ostrel::audit::detail
