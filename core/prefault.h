#pragma once
// Large buffers about to be written whole. The kernel faults fresh memory in
// one 4 KiB page at a time as it is first written, and on a large copy those
// faults cost more than the copy. The pages of such a range not yet in are
// faulted in ahead by a few calls instead, each 2 MiB span wholly inside it
// and wholly fresh advised for a transparent huge page first. The memory is
// the same without it; it only comes in sooner, and only where it is about
// to be written.
#include <cstddef>

namespace ostrel {

inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
// Below this a fill faults in few enough pages that the call costs as much.
inline constexpr std::size_t prefault_bytes = std::size_t{256} << 10;

// Faults in [p, p + n) ahead of a fill.
void prefault_range(void* p, std::size_t n) noexcept;

inline void prefault_fill(void* p, std::size_t n) noexcept {
  if (n >= prefault_bytes) prefault_range(p, n);
}

}  // namespace ostrel
