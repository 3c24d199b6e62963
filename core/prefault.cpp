#include "core/prefault.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ostrel {

void prefault_range(void* p, std::size_t n) noexcept {
#if defined(__linux__)
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(p), last = first + n;
  const std::uintptr_t huge_begin = (first + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
  const std::uintptr_t huge_end = last / huge_page_bytes * huge_page_bytes;
  if (huge_begin < huge_end) madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // Whole pages only: a page the range shares with its neighbours may hold
  // memory in use, and is in already if so. Pages already in (memory the
  // heap hands out again) are left: faulting them in again costs as much as
  // the faults it saves. Where the kernel lacks a call (before 5.14), it
  // fails and the fill faults as it would have.
  const std::uintptr_t begin = (first + page - 1) / page * page, end = last / page * page;
  constexpr std::size_t batch = 1024;
  unsigned char in[batch];
  for (std::uintptr_t at = begin; at < end;) {
    const std::size_t pages = std::min<std::size_t>(batch, (end - at) / page);
    if (mincore(reinterpret_cast<void*>(at), pages * page, in) != 0) return;
    for (std::size_t i = 0; i < pages;) {
      if (in[i] & 1) {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < pages && !(in[j] & 1)) ++j;
      madvise(reinterpret_cast<void*>(at + i * page), (j - i) * page, MADV_POPULATE_WRITE);
      i = j;
    }
    at += pages * page;
  }
#endif
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace ostrel
