#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "core/prefault.h"

using namespace ostrel;

namespace {

// Which pages of [p, p + n) are in memory.
std::vector<bool> resident(std::byte* p, std::size_t n, std::size_t page) {
  std::vector<unsigned char> in(n / page);
  if (mincore(p, n, in.data()) != 0) ADD_FAILURE() << "mincore failed";
  return std::vector<bool>(in.begin(), in.end());
}

}  // namespace

// Only the pages wholly inside the range come in: the pages it shares with
// whatever lies beside it are not its to fault in, and nothing is written.
TEST(Prefault, BringsInWholePagesInsideTheRangeOnly) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t span = 2 * huge_page_bytes + 8 * page;
  void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool populates = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  munmap(probe, page);
  if (!populates) GTEST_SKIP() << "the kernel cannot populate ranges ahead";

  struct Case {
    std::size_t from, bytes;
  } cases[] = {
      {0, span},                              // whole
      {page + 100, prefault_bytes + 5},       // both ends inside a page
      {3 * page, huge_page_bytes + 2 * page}, // page-aligned, across a huge page
      {10, prefault_bytes - 20},              // too short: nothing
  };
  for (const auto& c : cases) {
    auto* p = static_cast<std::byte*>(mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(static_cast<void*>(p), MAP_FAILED);
    prefault_fill(p + c.from, c.bytes);
    const std::vector<bool> in = resident(p, span, page);
    const bool filled = c.bytes >= prefault_bytes;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const bool inside = i * page >= c.from && (i + 1) * page <= c.from + c.bytes;
      EXPECT_EQ(in[i], filled && inside) << "from " << c.from << " page " << i;
    }
    for (std::size_t i = 0; i < span; i += page / 4) ASSERT_EQ(p[i], std::byte{0});
    munmap(p, span);
  }
}
