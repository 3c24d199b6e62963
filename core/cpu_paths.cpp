#include "core/cpu_paths.h"

#include <atomic>

namespace ostrel {

namespace {

// -1 until the first codec call or selection.
constinit std::atomic<int> selected{-1};

}  // namespace

bool cpu_path_supported(CpuPath path) noexcept {
  switch (path) {
    case CpuPath::portable:
      return true;
    case CpuPath::avx2:
#if OSTREL_CPU_AVX2
      // Static initialisers may run before the compiler's own processor probe.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
  }
  return false;
}

CpuPath best_cpu_path() noexcept {
  return cpu_path_supported(CpuPath::avx2) ? CpuPath::avx2 : CpuPath::portable;
}

CpuPath cpu_path() noexcept {
  int p = selected.load(std::memory_order_relaxed);
  if (p < 0) {
    // A selection made meanwhile wins.
    const int best = static_cast<int>(best_cpu_path());
    p = selected.compare_exchange_strong(p, best, std::memory_order_relaxed) ? best : p;
  }
  return static_cast<CpuPath>(p);
}

bool select_cpu_path(CpuPath path) noexcept {
  if (!cpu_path_supported(path)) return false;
  selected.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

}  // namespace ostrel
