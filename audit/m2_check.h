#pragma once
// The stability check of M2 offset images (model bodies, skeleton blocks):
// write, reparse the written image, write again, and require both images and
// the in-memory anim buffers of both writes to be equal. The buffers stand
// in for .anim files: they are keyed by sequence index and never written.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audit/compare.h"
#include "audit/report.h"
#include "core/format.h"
#include "formats/m2/offset_image.h"
#include "formats/m2/root_records.h"

namespace ostrel::audit::detail {

// Ordered by index; nodes never move, so a buffer handed to the writer stays
// valid while later sequences are inserted.
using AnimBufferMap = std::map<std::size_t, std::vector<std::byte>>;

// The write side: the buffer of sequence `index` in `map`, created on first
// use, or null (the image) for an index past the table or a sequence whose
// flags keep its track data in the image (the writers' own mask). Reads only
// the table's size and each record's flags.
template <class Sequence>
std::function<std::vector<std::byte>*(std::size_t)> anim_buffer_router(AnimBufferMap& map,
                                                                         const std::vector<Sequence>& table) {
  return [&map, &table](std::size_t index) -> std::vector<std::byte>* {
    using formats::m2::root::record::sequence_in_image_mask;
    if (index >= table.size() || (table[index].flags & sequence_in_image_mask) != 0) return nullptr;
    return &map[index];
  };
}

// The read side: the bytes of `map`'s entry for the index (even an empty
// one), else the whole first image.
std::function<std::span<const std::byte>(std::size_t)> anim_buffer_lookup(const AnimBufferMap& map,
                                                                           std::span<const std::byte> image);

// The first difference between the buffers of two writes: an index missing
// from the rewrite, unequal buffers, then an index only the rewrite made.
std::optional<std::string> compare_anim_buffers(const AnimBufferMap& first, const AnimBufferMap& second);

// Both writes route by the same designated table, never by the reparsed
// block's own sequences. A failure is set on `report` (its unknown chunks
// kept) and returned moved out of it.
template <class Block, class Sequence>
std::optional<RoundtripReport> check_offset_block(const Block& block, std::string_view label,
                                                  const std::vector<Sequence>& table, RoundtripReport& report) {
  using formats::m2::OffsetReadContext;
  using formats::m2::OffsetWriteContext;
  AnimBufferMap first_buffers;
  const auto first = block.write(OffsetWriteContext{anim_buffer_router(first_buffers, table)});
  if (!first) return fail_report(report, format("{} write", label), first.error().message);

  Block reparsed;
  std::size_t cursor = 0;
  const OffsetReadContext lookup{anim_buffer_lookup(first_buffers, *first)};
  if (auto read = Block::_read_members(reparsed, *first, cursor, *first, lookup); !read)
    return fail_report(report, format("{} reparse", label), std::move(read.error().message));

  AnimBufferMap second_buffers;
  const auto second = reparsed.write(OffsetWriteContext{anim_buffer_router(second_buffers, table)});
  if (!second) return fail_report(report, format("{} rewrite", label), second.error().message);

  if (auto diff = first_divergence(*first, *second)) return fail_report(report, format("{} compare", label), *diff);
  if (auto diff = compare_anim_buffers(first_buffers, second_buffers))
    return fail_report(report, format("{} anim compare", label), *diff);
  return std::nullopt;
}

// Each skin view written, reparsed into a fresh skin, written again and
// compared; skins take no anim buffers. `label` names them in the stages
// ("skin 1 write", "lod skin 0 compare").
template <class Skin>
std::optional<RoundtripReport> check_skin_views(const std::vector<Skin>& skins, RoundtripReport& report,
                                                std::string_view label = "skin") {
  for (std::size_t i = 0; i < skins.size(); ++i) {
    const auto first = skins[i].write();
    if (!first) return fail_report(report, format("{} {} write", label, i), first.error().message);
    Skin reparsed;
    if (auto read = reparsed.read(*first); !read)
      return fail_report(report, format("{} {} reparse", label, i), std::move(read.error().message));
    const auto second = reparsed.write();
    if (!second) return fail_report(report, format("{} {} rewrite", label, i), second.error().message);
    if (auto diff = first_divergence(*first, *second))
      return fail_report(report, format("{} {} compare", label, i), *diff);
  }
  return std::nullopt;
}

}  // namespace ostrel::audit::detail
