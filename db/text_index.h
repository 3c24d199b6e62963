#pragma once
// The first value stored for each byte string, in one flat open-addressed
// table: the writers look up hundreds of thousands of texts and keys per
// table, and a node per entry would cost an allocation each. The keys are
// not copied; each must stay alive and unchanged while the index lives.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace ostrel::db::detail {

// A 64-bit hash of a byte string, mixed so that its low bits (the slot) and
// its high bits (the tag) both depend on every byte; eight bytes a step, as
// the texts and keys hashed here are mostly short.
[[gnu::always_inline]] inline u64 text_hash(std::string_view s) {
  constexpr u64 m = 0x9E3779B97F4A7C15ull;
  u64 h = (s.size() + 1) * m;
  const char* p = s.data();
  std::size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    u64 v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * m;
    h ^= h >> 32;
  }
  if (n > 0) {
    u64 v = 0;
    std::memcpy(&v, p, n);
    h = (h ^ v) * m;
    h ^= h >> 32;
  }
  h *= m;
  return h ^ (h >> 29);
}

class TextIndex {
 public:
  explicit TextIndex(std::size_t expected = 0) {
    rehash(std::bit_ceil(std::max<std::size_t>(16, 2 * expected)));
    entries_.reserve(expected);
  }

  // The value the key already has, with false; or the key takes `value`, with true.
  std::pair<u32, bool> try_emplace(std::string_view key, u32 value) { return try_emplace(key, value, text_hash(key)); }
  // The same, with the key's text_hash computed by the caller.
  [[gnu::always_inline]] std::pair<u32, bool> try_emplace(std::string_view key, u32 value, u64 h) {
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(2 * slots_.size());
    const u32 tag = static_cast<u32>(h >> 32);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (s.entry == 0) {
        entries_.push_back(Entry{key.data(), static_cast<u32>(key.size()), value, h});
        s = Slot{tag, static_cast<u32>(entries_.size())};
        return {value, true};
      }
      if (s.tag == tag) {
        const Entry& e = entries_[s.entry - 1];
        if (std::string_view(e.data, e.size) == key) return {e.value, false};
      }
    }
  }

  // The key's value, or nullptr.
  const u32* find(std::string_view key) const {
    const u64 h = text_hash(key);
    const u32 tag = static_cast<u32>(h >> 32);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.entry == 0) return nullptr;
      if (s.tag == tag) {
        const Entry& e = entries_[s.entry - 1];
        if (std::string_view(e.data, e.size) == key) return &e.value;
      }
    }
  }

  // Asks for the slot a key of hash `h` starts at: a large index is mostly
  // out of the cache, and a batch of lookups can wait for their slots together.
  void prefetch(u64 h) const { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }

 private:
  // Slots are small, so that the table a lookup lands in stays mostly in
  // the cache: the high half of the key's hash, and its entry's place + 1
  // (0: free). Entries keep the keys in the order they came, with their
  // hash for growing.
  struct Slot {
    u32 tag = 0;
    u32 entry = 0;
  };
  struct Entry {
    const char* data = nullptr;
    u32 size = 0;
    u32 value = 0;
    u64 hash = 0;
  };

  void rehash(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      std::size_t i = entries_[k].hash & (capacity - 1);
      while (slots_[i].entry) i = (i + 1) & (capacity - 1);
      slots_[i] = Slot{static_cast<u32>(entries_[k].hash >> 32), static_cast<u32>(k + 1)};
    }
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
};

}  // namespace ostrel::db::detail
