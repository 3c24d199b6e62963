/*
 * Serves and compares the anim buffers that the M2 stability check keeps in memory between its two
 * writes.
 */
#include "audit/m2_check.h"

namespace ostrel::audit::detail {

std::function<std::span<const std::byte>(std::size_t)> anim_buffer_lookup(const AnimBufferMap& map,
                                                                           std::span<const std::byte> image) {
  // Holds the map by reference and the image as a span, so the map and the image's bytes must
  // outlive the returned function.
  return [&map, image](std::size_t index) -> std::span<const std::byte> {
    if (auto it = map.find(index); it != map.end()) return it->second;
    return image;
  };
}

std::optional<std::string> compare_anim_buffers(const AnimBufferMap& first, const AnimBufferMap& second) {
  for (const auto& [index, bytes] : first) {
    const auto other = second.find(index);
    if (other == second.end()) return format("anim {} missing from the rewrite", index);
    if (auto diff = first_divergence(bytes, other->second)) return format("anim {}: {}", index, *diff);
  }
  // The loop above cannot see extra keys: with 0 and 2 in the first map and 0, 2 and 5 in the
  // second, only this one reports 5.
  for (const auto& [index, bytes] : second)
    if (!first.contains(index)) return format("anim {} appeared only in the rewrite", index);
  return std::nullopt;
}

}  // namespace ostrel::audit::detail
