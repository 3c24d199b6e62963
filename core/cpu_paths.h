#pragma once
// The processor-specific paths of the pixel and terrain codecs. Each codec
// has a portable path, which every machine runs, and on x86 one for
// processors with AVX2; both give the same bytes. The process takes the best
// path its host runs; the tests and fuzz harnesses select each in turn to
// compare them. A codec reads the selection once per call.
#include <utility>

#include "core/types.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define OSTREL_CPU_AVX2 1
#else
#define OSTREL_CPU_AVX2 0
#endif

namespace ostrel {

enum class CpuPath : u8 { portable, avx2 };

// Whether this host can run `path`.
bool cpu_path_supported(CpuPath path) noexcept;
// The best path this host runs.
CpuPath best_cpu_path() noexcept;

// The path the codecs take.
CpuPath cpu_path() noexcept;

// Makes every later codec call take `path`; false, and nothing changed, when
// the host cannot run it. For tests and fuzz harnesses only.
bool select_cpu_path(CpuPath path) noexcept;

// Selects a path for its scope (where the host runs it) and restores the
// one before.
class ScopedCpuPath {
 public:
  explicit ScopedCpuPath(CpuPath path) noexcept : before_(cpu_path()) { select_cpu_path(path); }
  ~ScopedCpuPath() { select_cpu_path(before_); }
  ScopedCpuPath(const ScopedCpuPath&) = delete;
  ScopedCpuPath& operator=(const ScopedCpuPath&) = delete;

 private:
  CpuPath before_;
};

// What f() gives with the codecs on `path` (where the host runs it).
template <class F>
auto with_cpu_path(CpuPath path, F&& f) {
  const ScopedCpuPath scope(path);
  return std::forward<F>(f)();
}

}  // namespace ostrel
