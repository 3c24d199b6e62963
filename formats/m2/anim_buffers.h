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
    // Every track asks again for every sequence: each answer is looked up
    // once (map nodes never move).
    return OffsetWriteContext{
        [this, &sequences, known = std::vector<ByteBuffer*>()](std::size_t i) mutable -> ByteBuffer* {
          if (i >= sequences.size()) return nullptr;
          const S& s = sequences[i];
          if ((s.flags & root::record::sequence_in_image_mask) != 0) return nullptr;
          if (known.empty()) known.resize(sequences.size());
          if (!known[i]) known[i] = &buffers[SequenceKey{s.id, s.variation_index}];
          return known[i];
        }};
  }

  // Writes `block` at the end of `out` (its offsets counted from where it
  // starts), the arrays of `sequences` routed as sink() routes them. The
  // image and every buffer it sends to are sized first, so that each is
  // allocated once; `room` more bytes are kept free after the image.
  template <class T, RoutedSequence S>
  Expected<> write(const T& block, const std::vector<S>& sequences, ByteBuffer& out, std::size_t room = 0) {
    std::vector<u8> routed(sequences.size());
    for (std::size_t i = 0; i < sequences.size(); ++i)
      routed[i] = (sequences[i].flags & root::record::sequence_in_image_mask) == 0;
    const detail::WriteLayout layout = detail::measure_image(block, routed);
    std::map<SequenceKey, std::size_t> sent;
    for (std::size_t i = 0; i < sequences.size(); ++i)
      if (layout.sent[i]) sent[SequenceKey{sequences[i].id, sequences[i].variation_index}] += layout.sent[i];
    // Only keys the write sends bytes to, which it would create anyway.
    for (const auto& [key, n] : sent) {
      ByteBuffer& b = buffers[key];
      b.reserve(b.size() + 15 + n);
    }
    out.reserve(out.size() + layout.image + room);
    return detail::write_image_into(block, sink(sequences), out);
  }

  friend bool operator==(const AnimBuffers&, const AnimBuffers&) = default;
};

}  // namespace ostrel::formats::m2
