#include "core/prefault.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ostrel {

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
void prefault_range(void* p, std::size_t n) noexcept {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Whole pages only: a page the range shares with its neighbours may hold
  // memory in use, and is in already if so.
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (first + page - 1) / page * page, end = (first + n) / page * page;
  unsigned char in[huge_page_bytes / 4096];
  // One huge page's span at a time. Pages already in (memory the heap hands
  // out again) are left: populating them costs time and saves no fault, and
  // a span holding any cannot become a huge page. Where a call fails (a
  // kernel before 5.14), the fill faults as it would have.
  for (std::uintptr_t at = begin; at < end;) {
    const std::uintptr_t stop = std::min(end, (at / huge_page_bytes + 1) * huge_page_bytes);
    const std::size_t pages = (stop - at) / page;
    if (pages > sizeof in || mincore(reinterpret_cast<void*>(at), stop - at, in) != 0) return;
    if (stop - at == huge_page_bytes && std::none_of(in, in + pages, [](unsigned char c) { return c & 1; }))
      madvise(reinterpret_cast<void*>(at), huge_page_bytes, MADV_HUGEPAGE);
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
    at = stop;
  }
}
#else
void prefault_range(void*, std::size_t) noexcept {}
#endif

}  // namespace ostrel
