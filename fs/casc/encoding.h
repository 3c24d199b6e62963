#pragma once
// The encoding table: content key to encoding key and content size. Pages
// stay as decoded and are searched on demand, so opening scans nothing.
#include <cstring>
#include <optional>
#include <vector>

#include "fs/casc/bytes.h"
#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

class EncodingTable {
 public:
  struct Entry {
    u64 content_size = 0;
    Key16 ekey{};  // the first encoding key of the content
  };

  static Result<EncodingTable> parse(std::vector<u8> decoded);
  std::optional<Entry> find(const Key16& ckey) const;
  // Every entry in table order; fn(ckey, entry). Returns false (after the
  // entries walked so far) when the table is not in ascending key order.
  template <class Fn>
  bool for_each_in_order(Fn&& fn) const;
  std::size_t page_count() const { return page_count_; }

 private:
  std::vector<u8> data_;
  std::size_t index_at_ = 0;  // page index: first key and checksum per page
  std::size_t pages_at_ = 0;
  std::size_t page_size_ = 0;
  std::size_t page_count_ = 0;
};

template <class Fn>
bool EncodingTable::for_each_in_order(Fn&& fn) const {
  std::optional<Key16> previous;
  for (std::size_t p = 0; p < page_count_; ++p) {
    ByteCursor page(std::span<const u8>(data_.data() + pages_at_ + p * page_size_, page_size_));
    for (;;) {
      u8 key_count = page.u8_();
      if (!page.ok() || key_count == 0) break;
      Entry e;
      e.content_size = page.be(5);
      Key16 ckey = page.key16();
      auto ekeys = page.take(u64{16} * key_count);
      if (!page.ok()) break;
      std::memcpy(e.ekey.data(), ekeys.data(), 16);
      if (previous && std::memcmp(previous->data(), ckey.data(), 16) >= 0) return false;
      previous = ckey;
      fn(ckey, e);
    }
  }
  return true;
}

}  // namespace ostrel::fs::casc
