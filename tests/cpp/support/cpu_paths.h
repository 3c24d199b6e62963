#pragma once
// Runs a codec call under each processor path, to compare what they give.
#include <utility>

#include "core/cpu_paths.h"

namespace ostrel::test {

// What f() gives with the codecs on `path` (which the host must run).
template <class F>
auto on_cpu_path(CpuPath path, F&& f) {
  const ScopedCpuPath scope(path);
  return std::forward<F>(f)();
}

}  // namespace ostrel::test
