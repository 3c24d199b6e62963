#pragma once
// Timing helpers shared by the benchmarks: the best of several rounds, and
// a hard stop when a fixture cannot be built.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/error.h"

namespace ostrel::bench {

using Clock = std::chrono::steady_clock;

template <class F>
double best_seconds(int rounds, F&& f) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

inline std::vector<std::byte> must(Expected<std::vector<std::byte>> r) {
  if (!r) {
    std::fprintf(stderr, "write failed: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

}  // namespace ostrel::bench
