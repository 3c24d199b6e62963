/*
 * Looks up content keys in the decoded encoding table without unpacking it. Parsing checks the
 * header and records where the page index and pages lie; a lookup then picks one page by binary
 * search and walks its entries.
 */
#include "fs/casc/encoding.h"

#include <algorithm>
#include <cstring>

namespace ostrel::fs::casc {

Result<EncodingTable> EncodingTable::parse(std::vector<u8> decoded) {
  ByteCursor cur(decoded);
  u8 m0 = cur.u8_(), m1 = cur.u8_(), version = cur.u8_(), ckey_size = cur.u8_(), ekey_size = cur.u8_();
  u64 ce_page_kib = cur.be(2);
  cur.skip(2);  // spec page size
  u64 ce_pages = cur.u32be();
  cur.skip(4);  // spec page count
  cur.skip(1);
  u64 spec_block = cur.u32be();
  if (!cur.ok() || m0 != 'E' || m1 != 'N' || version != 1 || ckey_size != 16 || ekey_size != 16 || ce_page_kib == 0)
    return failure(native::bad_format);
  u64 page_size = ce_page_kib * 1024;
  // The fixed header is 22 bytes. With a 100-byte spec block and three pages, the index starts at
  // 122 and the pages at 122 + 96 = 218.
  u64 index_at = cur.offset() + spec_block;
  // 64-bit arithmetic: the counts come from the file.
  if (index_at > decoded.size() || ce_pages > (decoded.size() - index_at) / (32 + page_size))
    return failure(native::bad_format);
  EncodingTable table;
  // Offsets are stored instead of pointers, so they stay right when the table is moved or copied.
  table.index_at_ = static_cast<std::size_t>(index_at);
  table.pages_at_ = static_cast<std::size_t>(index_at + ce_pages * 32);
  table.page_size_ = static_cast<std::size_t>(page_size);
  table.page_count_ = static_cast<std::size_t>(ce_pages);
  table.data_ = std::move(decoded);
  return table;
}

std::optional<EncodingTable::Entry> EncodingTable::find(const Key16& ckey) const {
  // The last page whose first key is not above ckey.
  std::size_t lo = 0, hi = page_count_;
  // Ends with lo as the number of pages starting at or below ckey. For first keys 10, 20, 30 and
  // ckey 25, lo is 2 and page 1 is searched.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (std::memcmp(data_.data() + index_at_ + mid * 32, ckey.data(), 16) <= 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return std::nullopt;
  ByteCursor page(std::span<const u8>(data_.data() + pages_at_ + (lo - 1) * page_size_, page_size_));
  for (;;) {
    u8 key_count = page.u8_();
    if (!page.ok() || key_count == 0) return std::nullopt;
    u64 size = page.be(5);
    auto key = page.take(16);
    // All encoding keys are taken, though only the first is returned, to reach the next entry.
    auto ekeys = page.take(u64{16} * key_count);
    if (!page.ok()) return std::nullopt;
    int order = std::memcmp(key.data(), ckey.data(), 16);
    if (order == 0) {
      Entry e;
      e.content_size = size;
      std::memcpy(e.ekey.data(), ekeys.data(), 16);
      return e;
    }
    if (order > 0) return std::nullopt;  // pages are sorted
  }
}

}  // namespace ostrel::fs::casc
