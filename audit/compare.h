#pragma once
// The texts of the compare stages and the list of unmodelled chunks.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audit/report.h"
#include "core/chunked_file.h"

namespace ostrel::audit::detail {

// The first differing index below the smaller size, or that size when one
// image is a prefix of the other; empty when both are equal.
std::optional<u64> first_difference(std::span<const std::byte> first, std::span<const std::byte> second);

// "first divergence at {:#x} inside chunk {} (sizes {} vs {})", the chunk
// being the one of `first` (byte-reversed framing) that holds the position.
std::optional<std::string> first_divergence_chunked(const std::vector<std::byte>& first,
                                                    const std::vector<std::byte>& second);

// "first divergence at {:#x} (sizes {} vs {})".
std::optional<std::string> first_divergence(std::span<const std::byte> first, std::span<const std::byte> second);

// One entry per preserved chunk, in order: ids of byte-reversed files
// (most significant byte first) ...
void collect_unknown_chunks(RoundtripReport& report, const formats::ChunkExtras& extras);
// ... and of chunked M2 and skeleton files (least significant byte first).
void collect_unknown_chunks_forward(RoundtripReport& report, const formats::ChunkExtras& extras);

}  // namespace ostrel::audit::detail
