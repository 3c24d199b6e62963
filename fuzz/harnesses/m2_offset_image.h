#pragma once
// The fixed point of an M2 offset image: what reads writes, the written
// bytes read again and write the same bytes. Routed blocks also take their
// external sequences' arrays from the input (as if it were their .anim
// data), write them to .anim buffers and read them back from those. What
// reads also validates without fault.
#include <string>

#include "formats/m2/m2_image.h"
#include "harness.h"

namespace ostrel::fuzz {

template <class T>
void offset_fixed_point(Input data, std::string_view what) {
  T first;
  if (!first.read(data)) return;
  first.validate();
  auto written = first.write();
  if (!written) finding(what, "the read block does not write: " + written.error().message);
  T second;
  if (auto r = second.read(*written); !r) finding(what, "the written bytes do not read back: " + r.error().message);
  auto rewritten = second.write();
  if (!rewritten) finding(what, "the re-read block does not write: " + rewritten.error().message);
  expect_same_bytes(*written, *rewritten, what);
}

// Sequence i's arrays: the image past the list, none for an alias, `external`
// when no bit of 0x130 keeps them in the image.
template <class S, class External>
formats::m2::OffsetReadContext sequence_source(const std::vector<S>& sequences, Input image, External external) {
  return {[&sequences, image, external](std::size_t i) -> Input {
    if (i >= sequences.size()) return image;
    const S& s = sequences[i];
    if (s.flags & 0x40) return {};
    if ((s.flags & 0x130) == 0) return external(s);
    return image;
  }};
}

template <class T, class SequencesOf>
void routed_fixed_point(Input data, SequencesOf sequences_of, std::string_view what) {
  using formats::m2::AnimBuffers;
  T first;
  std::size_t cursor = 0;
  if (!T::_read_members(first, data, cursor, data, sequence_source(sequences_of(first), data, [data](const auto&) {
        return data;
      })))
    return;
  first.validate();
  AnimBuffers buffers;
  auto written = first.write(buffers.sink(sequences_of(first)));
  if (!written) finding(what, "the read block does not write: " + written.error().message);
  auto from_buffers = [&buffers](const auto& s) -> Input {
    auto it = buffers.buffers.find({s.id, s.variation_index});
    return it == buffers.buffers.end() ? Input{} : Input(it->second);
  };
  T second;
  cursor = 0;
  if (auto r = T::_read_members(second, *written, cursor, *written,
                                sequence_source(sequences_of(second), *written, from_buffers));
      !r)
    finding(what, "the written bytes do not read back: " + r.error().message);
  AnimBuffers again;
  auto rewritten = second.write(again.sink(sequences_of(second)));
  if (!rewritten) finding(what, "the re-read block does not write: " + rewritten.error().message);
  expect_same_bytes(*written, *rewritten, what);
  if (again.buffers.size() != buffers.buffers.size()) finding(what, "the rewrite fills other .anim buffers");
  for (const auto& [key, bytes] : buffers.buffers) expect_same_bytes(bytes, again.buffers[key], what);
}

}  // namespace ostrel::fuzz
