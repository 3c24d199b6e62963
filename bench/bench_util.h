#pragma once
// Timing helpers shared by the benchmarks: the best or the median of several
// rounds, and a hard stop when a fixture cannot be built.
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

// The wall time of one call of `f`. Its result goes to `check` and is freed
// outside the timed span, so verifying what was produced costs the
// measurement nothing.
template <class F, class Check>
double seconds_once(F&& f, Check&& check) {
  auto t0 = Clock::now();
  auto result = f();
  const double t = std::chrono::duration<double>(Clock::now() - t0).count();
  check(result);
  return t;
}

inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The median of `runs` calls of `f`, each checked as seconds_once does.
template <class F, class Check>
double median_seconds(int runs, F&& f, Check&& check) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(seconds_once(f, check));
  return median(std::move(times));
}

inline std::vector<std::byte> must(Expected<std::vector<std::byte>> r) {
  if (!r) {
    std::fprintf(stderr, "write failed: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

}  // namespace ostrel::bench
