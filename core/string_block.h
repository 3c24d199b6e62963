#pragma once
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace ostrel::formats {

// Zero-terminated strings addressed by byte offset; an unchanged block writes
// back byte-identical, padding included.
class StringBlock {
 public:
  struct Entry {
    u32 offset = 0;
    std::string value;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  StringBlock() = default;
  StringBlock(const StringBlock&) = default;
  StringBlock& operator=(const StringBlock&) = default;
  // A moved-from block is empty, size included, so that it writes nothing
  // rather than a block of zeros.
  StringBlock(StringBlock&& o) noexcept : entries_(std::move(o.entries_)), size_(std::exchange(o.size_, 0)) {}
  StringBlock& operator=(StringBlock&& o) noexcept {
    entries_ = std::move(o.entries_);
    size_ = std::exchange(o.size_, 0);
    return *this;
  }

  Expected<> read(std::span<const std::byte> data);
  Expected<> write(std::vector<std::byte>& out) const;
  // The check write() makes: every entry lies inside the block.
  Expected<> check() const;
  std::string_view at(u32 offset) const;
  u32 add(std::string_view text);

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  u32 size() const { return size_; }
  void set_size(u32 s) { size_ = s; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const StringBlock&, const StringBlock&) = default;

 private:
  std::vector<Entry> entries_;
  u32 size_ = 0;
};

}  // namespace ostrel::formats
