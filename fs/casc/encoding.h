#pragma once
// The encoding table: content key to encoding key and content size. Pages
// stay as decoded and are searched on demand, so opening scans nothing.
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
  std::size_t page_count() const { return page_count_; }

 private:
  std::vector<u8> data_;
  std::size_t index_at_ = 0;  // page index: first key and checksum per page
  std::size_t pages_at_ = 0;
  std::size_t page_size_ = 0;
  std::size_t page_count_ = 0;
};

}  // namespace ostrel::fs::casc
