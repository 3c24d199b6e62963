#pragma once
// Writes or parses a chunked entity, turning a failure into a test failure
// that shows the error's message.
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <vector>

namespace ostrel::test {

template <class E>
std::vector<std::byte> written(const E& entity) {
  auto r = entity.write();
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : std::vector<std::byte>{};
}

template <class E>
E parsed(std::span<const std::byte> data) {
  E entity;
  auto r = entity.read(data);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return entity;
}

}  // namespace ostrel::test
