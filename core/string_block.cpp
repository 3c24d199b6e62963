#include "core/string_block.h"

#include "core/format.h"

#include <algorithm>
#include <cstring>

namespace ostrel::formats {

Expected<> StringBlock::read(std::span<const std::byte> data) {
  entries_.clear();
  // Blocks come from chunk payloads, whose size is a u32 already.
  size_ = static_cast<u32>(data.size());
  const char* p = reinterpret_cast<const char*>(data.data());
  std::size_t pos = 0, n = data.size();
  // The list is sized once, to the strings the block holds (a string starts
  // at each nonzero byte that follows a zero or the start), instead of
  // growing string by string.
  std::size_t starts = 0;
  for (std::size_t i = 0; i < n; ++i) starts += p[i] != 0 && (i == 0 || p[i - 1] == 0);
  entries_.reserve(starts);
  while (pos < n) {
    if (p[pos] == 0) {
      ++pos;
      continue;
    }
    const void* z = std::memchr(p + pos, 0, n - pos);
    std::size_t end = z ? static_cast<std::size_t>(static_cast<const char*>(z) - p) : n;
    entries_.push_back(Entry{static_cast<u32>(pos), std::string(p + pos, end - pos)});
    pos = end + 1;
  }
  return {};
}

Expected<> StringBlock::check() const {
  // Entries edited to lie outside the block would write past it.
  for (const auto& e : entries_)
    if (static_cast<u64>(e.offset) + e.value.size() > size_)
      return fail(ErrorCode::InvalidEntityState,
                  fmt::format("string block entry at offset {} ({} bytes) lies outside the {}-byte block", e.offset,
                              e.value.size(), size_));
  return {};
}

Expected<> StringBlock::write(std::vector<std::byte>& out) const {
  if (auto ok = check(); !ok) return ok;
  std::size_t base = out.size();
  out.resize(base + size_);
  for (const auto& e : entries_)
    if (!e.value.empty()) std::memcpy(out.data() + base + e.offset, e.value.data(), e.value.size());
  return {};
}

std::string_view StringBlock::at(u32 offset) const {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), offset,
                             [](u32 off, const Entry& e) { return off < e.offset; });
  if (it == entries_.begin()) return {};
  --it;
  u32 d = offset - it->offset;
  if (d < it->value.size()) return std::string_view(it->value).substr(d);
  return {};
}

u32 StringBlock::add(std::string_view text) {
  // A read blob may end in an unterminated string; terminate it first so the
  // new string does not run into it on re-read.
  if (!entries_.empty()) {
    const auto& last = entries_.back();
    if (static_cast<u64>(last.offset) + last.value.size() == size_) ++size_;
  }
  u32 old = size_;
  entries_.push_back(Entry{old, std::string(text)});
  size_ += static_cast<u32>(text.size() + 1);
  return old;
}

}  // namespace ostrel::formats
