#pragma once
// Timing helpers shared by the benchmarks. `compare` runs a measured path and
// its baseline in one process, checks what each round produced once its clock
// has stopped, and reports the medians; the ratio of the two is the figure a
// benchmark prints last for each case.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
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

[[noreturn]] inline void fail_bench(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

inline std::vector<std::byte> must(Expected<std::vector<std::byte>> r) {
  if (!r) {
    std::fprintf(stderr, "write failed: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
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

// The median of `runs` calls of `f`, each checked as seconds_once does.
template <class F, class Check>
double median_seconds(int runs, F&& f, Check&& check) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(seconds_once(f, check));
  return median(std::move(times));
}

struct Medians {
  double measured = 0;  // seconds per round
  double baseline = 0;
  int rounds = 0;
  // Minor page faults per round: memory the kernel had to map and zero.
  double measured_faults = 0;
  double baseline_faults = 0;
  // Above 1: the measured path is faster than its baseline.
  double ratio() const { return baseline / measured; }
};

// `measured` and `baseline` each return what they produced; `check` must
// accept every result, or the benchmark stops. Results are checked and
// released after the clock has stopped, for both sides alike. The sides take
// turns in blocks of rounds: a block mostly sees its own side's heap state
// (not memory the other side has just handed back or had trimmed), and a
// neighbour's burst of load on this shared machine falls on both sides.
inline long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

template <class F, class C>
void time_rounds(int rounds, F&& f, C&& check, const char* what, std::vector<double>& t, long& faults) {
  const long f0 = minor_faults();
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    auto r = f();
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!check(r)) fail_bench(what);
  }
  faults += minor_faults() - f0;
}

template <class M, class B, class C>
Medians compare_in_blocks(int rounds, int blocks, M&& measured, B&& baseline, C&& check) {
  const int per_block = std::max(1, rounds / blocks);
  std::vector<double> tm, tb;
  long fm = 0, fb = 0;
  for (int b = 0; b < blocks; ++b) {
    time_rounds(per_block, baseline, check, "the baseline produced wrong bytes", tb, fb);
    time_rounds(per_block, measured, check, "the measured path produced wrong bytes", tm, fm);
  }
  Medians m;
  m.rounds = per_block * blocks;
  m.baseline = median(tb);
  m.measured = median(tm);
  m.baseline_faults = static_cast<double>(fb) / m.rounds;
  m.measured_faults = static_cast<double>(fm) / m.rounds;
  return m;
}

template <class M, class B, class C>
Medians compare(int rounds, M&& measured, B&& baseline, C&& check) {
  return compare_in_blocks(rounds, 5, measured, baseline, check);
}

// The sides take turns round by round instead (B M B M ...): for a baseline
// that allocates nothing, such as a copy into a warm buffer, so that each of
// its rounds finds the caches as the measured side left them, and not as its
// own previous round did.
template <class M, class B, class C>
Medians compare_in_turns(int rounds, M&& measured, B&& baseline, C&& check) {
  return compare_in_blocks(rounds, rounds, measured, baseline, check);
}

// Two lines per case; the ratio is the last.
inline void report(const char* name, std::size_t bytes, const Medians& m, const char* measured_what,
                   const char* baseline_what) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%s: %.2f MB; %s %.1f MB/s, %s %.1f MB/s (medians of %d rounds; page faults per round %.0f and %.0f)\n",
              name, mb, measured_what, mb / m.measured, baseline_what, mb / m.baseline, m.rounds, m.measured_faults,
              m.baseline_faults);
  std::printf("%s: ratio %.3f\n", name, m.ratio());
  std::fflush(stdout);
}

// The baseline of a rewrite: the same bytes copied once into memory
// allocated for them, as a write allocates its output.
inline std::vector<std::byte> copy_of(const std::vector<std::byte>& bytes) {
  return std::vector<std::byte>(bytes.begin(), bytes.end());
}

// Chunked file bytes laid out by hand, so that a fixture never comes from the
// writer it is measured against. Ids are given in reading order and stored
// reversed, as the WMO and map files store them. The buffer is reserved once
// and grows in place, so building a fixture hands no large block back to the
// allocator: the heap the measured rounds start from is not shaped by it.
struct ChunkBytes {
  std::vector<std::byte> bytes;
  u32 seed = 1;

  explicit ChunkBytes(std::size_t capacity) { bytes.reserve(capacity); }

  // Starts a chunk whose payload the following calls append; returns the
  // offset of its header.
  std::size_t begin(std::string_view id) {
    const std::size_t at = bytes.size();
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<std::byte>(id[static_cast<std::size_t>(i)]));
    bytes.resize(at + 8);
    return at;
  }
  std::size_t end(std::size_t at) {
    const u32 n = static_cast<u32>(bytes.size() - at - 8);
    std::memcpy(bytes.data() + at + 4, &n, 4);
    return at;
  }
  template <class T>
  std::size_t value(std::string_view id, const T& v) {
    const std::size_t at = begin(id);
    raw(&v, sizeof v);
    return end(at);
  }
  // A payload of n pattern bytes.
  std::size_t filled(std::string_view id, std::size_t n) {
    const std::size_t at = begin(id);
    pattern(n);
    return end(at);
  }
  // Zero-terminated strings back to back, the block padded with zeros to a
  // multiple of 4 bytes as client files pad theirs.
  std::size_t strings(std::string_view id, const std::vector<std::string>& names) {
    const std::size_t at = begin(id);
    for (const auto& s : names) raw(s.c_str(), s.size() + 1);
    while ((bytes.size() - at) % 4) bytes.push_back(std::byte{0});
    return end(at);
  }
  void raw(const void* data, std::size_t n) {
    auto b = static_cast<const std::byte*>(data);
    bytes.insert(bytes.end(), b, b + n);
  }
  void pattern(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      bytes.push_back(static_cast<std::byte>(seed >> 24));
    }
  }
};

}  // namespace ostrel::bench
