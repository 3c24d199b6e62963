#include "core/string_block.h"

#include "core/format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel::formats {

namespace {

// Names are mostly short: a copy of up to 15 bytes as two overlapping loads
// and stores, instead of a library call per string.
inline void copy_name(char* to, const char* from, std::size_t n) {
  auto two = [&]<class W>(W) {
    W a, b;
    std::memcpy(&a, from, sizeof a);
    std::memcpy(&b, from + n - sizeof b, sizeof b);
    std::memcpy(to, &a, sizeof a);
    std::memcpy(to + n - sizeof b, &b, sizeof b);
  };
  if (n >= 16)
    std::memcpy(to, from, n);
  else if (n >= 8)
    two(u64{});
  else if (n >= 4)
    two(u32{});
  else if (n >= 2)
    two(u16{});
  else if (n == 1)
    *to = *from;
}

// The set bits of a 16-bit mask, inline: the baseline x86-64 target has no
// population-count instruction, and std::popcount becomes a library call.
inline std::size_t bits_set16(u32 x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}

#if defined(__SSE2__)
// One bit per byte of the sixteen at `p`, set where the byte is zero.
inline u32 zero_bits16(const unsigned char* p) {
  return static_cast<u32>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128())));
}
#endif

}  // namespace

Expected<> StringBlock::read(std::span<const std::byte> data) {
  entries_.clear();
  // Blocks come from chunk payloads, whose size is a u32 already.
  size_ = static_cast<u32>(data.size());
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  if (n == 0) return {};
  // The list is sized once, to the strings the block holds (a string starts
  // at each nonzero byte that follows a zero or the start), instead of
  // growing string by string; zeros are found sixteen bytes at a time.
  std::size_t starts = 0;
  u32 zero_before = 1;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const u32 zeros = zero_bits16(p + i);
    starts += bits_set16(~zeros & 0xFFFFu & ((zeros << 1) | zero_before));
    zero_before = zeros >> 15;
  }
#endif
  for (; i < n; ++i) {
    const u32 z = p[i] == 0;
    starts += (z ^ 1u) & zero_before;
    zero_before = z;
  }
  entries_.reserve(starts);
  const char* text = reinterpret_cast<const char*>(p);
  std::size_t start = 0;
  // Every zero ends the string since the one before it; empty pieces are
  // padding.
  auto zero_at = [&](std::size_t z) {
    if (z > start) {
      Entry& e = entries_.emplace_back();
      e.offset = static_cast<u32>(start);
      // The operation gets the length itself, not resize_and_overwrite's
      // count: libstdc++ 12 passes the grown capacity there.
      const std::size_t length = z - start;
      e.value.resize_and_overwrite(length, [&](char* to, std::size_t) {
        copy_name(to, text + start, length);
        return length;
      });
    }
    start = z + 1;
  };
  std::size_t base = 0;
#if defined(__SSE2__)
  for (; base + 16 <= n; base += 16)
    for (u32 mask = zero_bits16(p + base); mask; mask &= mask - 1)
      zero_at(base + static_cast<std::size_t>(std::countr_zero(mask)));
#endif
  for (; base < n; ++base)
    if (p[base] == 0) zero_at(base);
  // The block may end in an unterminated string.
  if (start < n) zero_at(n);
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
    copy_name(reinterpret_cast<char*>(out.data() + base + e.offset), e.value.data(), e.value.size());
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
