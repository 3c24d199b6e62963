#pragma once
// The texts of the compare stages and the list of unmodelled chunks.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audit/report.h"
#include "core/chunked_file.h"
#include "core/format.h"

namespace ostrel::audit::detail {

// The first differing index below the smaller size, or that size when one
// image is a prefix of the other; empty when both are equal.
std::optional<u64> first_difference(std::span<const std::byte> first, std::span<const std::byte> second);

// "first divergence at {:#x} inside chunk {} (sizes {} vs {})", the chunk
// being the one of `first` (byte-reversed framing) that holds the position.
std::optional<std::string> first_divergence_chunked(const std::vector<std::byte>& first,
                                                    const std::vector<std::byte>& second);

// Writes a byte-reversed chunked entity and compares the result with the
// bytes it was parsed from. A failure is set on `report` at "<prefix>write"
// or "<prefix>compare" (its unknown chunks kept) and returned moved out of it.
template <class T>
std::optional<RoundtripReport> check_rewrite(const T& entity, const std::vector<std::byte>& file_bytes,
                                             RoundtripReport& report, std::string_view prefix = {}) {
  const auto rewrite = entity.write();
  if (!rewrite) return fail_report(report, format("{}write", prefix), rewrite.error().message);
  if (auto diff = first_divergence_chunked(file_bytes, *rewrite))
    return fail_report(report, format("{}compare", prefix), *diff);
  return std::nullopt;
}

// "first divergence at {:#x} (sizes {} vs {})".
std::optional<std::string> first_divergence(std::span<const std::byte> first, std::span<const std::byte> second);

// One entry per preserved chunk, in order, each id's letters in reading
// order for the byte order its chunks are framed in ...
void collect_unknown_chunks(RoundtripReport& report, const formats::ChunkExtras& extras, formats::FourCCEndian endian);
// ... which an entity's traits declare.
template <formats::ChunkedEntity T>
void collect_unknown_chunks(RoundtripReport& report, const T& entity) {
  collect_unknown_chunks(report, entity, formats::ChunkTraits<T>::endian);
}

}  // namespace ostrel::audit::detail
