#pragma once
// External animation buffers: while a body or skeleton part is written, the
// per-sequence arrays of every sequence kept in an .anim file collect in one
// buffer per (animation id, variation).
#include <compare>
#include <map>

#include "formats/m2/root_records.h"

namespace ostrel::formats::m2 {

// The identity of one .anim file: a sequence's id and variation index.
struct SequenceKey {
  u16 anim_id = 0;
  u16 sub_anim_id = 0;
  friend constexpr bool operator==(const SequenceKey&, const SequenceKey&) = default;
  friend constexpr auto operator<=>(const SequenceKey&, const SequenceKey&) = default;
};

template <class S>
concept RoutedSequence = std::is_same_v<S, root::record::detail::M2Sequence<versions::wotlk>> ||
                         std::is_same_v<S, root::record::detail::M2Sequence<versions::wod>>;

struct AnimBuffers {
  // Ordered by key; map nodes never move, so the buffers handed out stay put.
  std::map<SequenceKey, ByteBuffer> buffers;

  // A writing context over `sequences`: sequence i's arrays go to the buffer
  // of its key unless it is beyond the list or any bit of 0x170 keeps it in
  // the image. This and `sequences` must outlive the context.
  template <RoutedSequence S>
  OffsetWriteContext sink(const std::vector<S>& sequences) {
    return OffsetWriteContext{[this, &sequences](std::size_t i) -> ByteBuffer* {
      if (i >= sequences.size()) return nullptr;
      const S& s = sequences[i];
      if ((s.flags & root::record::sequence_in_image_mask) != 0) return nullptr;
      return &buffers[SequenceKey{s.id, s.variation_index}];
    }};
  }

  friend bool operator==(const AnimBuffers&, const AnimBuffers&) = default;
};

}  // namespace ostrel::formats::m2
