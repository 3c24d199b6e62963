#pragma once
// The fixed points every image kind must reach: read(write(x)) == x, the
// second write byte-identical to the first, and two writes of one entity
// alike; with per-sequence routing, the second read sees the buffers the
// write filled.
#include <gtest/gtest.h>

#include "formats/m2/m2_image.h"
#include "m2_bytes.h"

namespace ostrel::m2_test {

// An entity without routing: written, read back, written again.
template <class T>
void expect_fixed_point(const T& x, const char* what) {
  SCOPED_TRACE(what);
  auto w1 = x.write();
  ASSERT_TRUE(w1) << w1.error().message;
  T y;
  auto r = y.read(*w1);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(y == x);
  auto w2 = y.write();
  ASSERT_TRUE(w2);
  EXPECT_EQ(*w2, *w1);
  EXPECT_EQ(*x.write(), *w1);
}

// The entity read from bytes reaches the fixed point.
template <class T>
void expect_fixed_point_of(std::span<const std::byte> bytes, const char* what) {
  T x;
  auto r = x.read(bytes);
  ASSERT_TRUE(r) << what << ": " << r.error().message;
  expect_fixed_point(x, what);
}

// A block whose per-sequence arrays follow a sequence list: its own
// (`sequences_of` a member of the block) or another block's.
template <class T, class SequencesOf>
void expect_routed_fixed_point(const T& x, SequencesOf sequences_of, const char* what) {
  SCOPED_TRACE(what);
  formats::m2::AnimBuffers first;
  auto w1 = x.write(first.sink(sequences_of(x)));
  ASSERT_TRUE(w1) << w1.error().message;
  T y;
  std::size_t cursor = 0;
  auto r = T::_read_members(y, *w1, cursor, *w1, model_read_context(sequences_of(y), *w1, first.buffers));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(y == x);
  formats::m2::AnimBuffers second;
  auto w2 = y.write(second.sink(sequences_of(y)));
  ASSERT_TRUE(w2);
  EXPECT_EQ(*w2, *w1);
  EXPECT_TRUE(second.buffers == first.buffers);
  formats::m2::AnimBuffers again;
  EXPECT_EQ(*x.write(again.sink(sequences_of(x))), *w1);
}

inline constexpr auto own_sequences = [](const auto& block) -> const auto& { return block.sequences; };

}  // namespace ostrel::m2_test
