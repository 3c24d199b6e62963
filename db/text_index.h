#pragma once
// The first value stored for each byte string, in one flat open-addressed
// table: the writers look up hundreds of thousands of texts and keys per
// table, and a node per entry would cost an allocation each. The keys are
// not copied; each must stay alive and unchanged while the index lives.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace ostrel::db::detail {

class TextIndex {
 public:
  explicit TextIndex(std::size_t expected = 0) { rehash(std::bit_ceil(std::max<std::size_t>(16, 2 * expected))); }

  // The value the key already has, with false; or the key takes `value`, with true.
  std::pair<u32, bool> try_emplace(std::string_view key, u32 value) {
    if (2 * (used_ + 1) > slots_.size()) rehash(2 * slots_.size());
    const u64 h = std::hash<std::string_view>{}(key);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (!s.data) {
        s = Slot{key.data() ? key.data() : empty, static_cast<u32>(key.size()), static_cast<u32>(h >> 32), value};
        ++used_;
        return {value, true};
      }
      if (s.tag == static_cast<u32>(h >> 32) && std::string_view(s.data, s.size) == key) return {s.value, false};
    }
  }

  // The key's value, or nullptr.
  const u32* find(std::string_view key) const {
    const u64 h = std::hash<std::string_view>{}(key);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (!s.data) return nullptr;
      if (s.tag == static_cast<u32>(h >> 32) && std::string_view(s.data, s.size) == key) return &s.value;
    }
  }

 private:
  // The key, its length, the high half of its hash and the value. An
  // empty key points at `empty`, so a null pointer marks a free slot.
  struct Slot {
    const char* data = nullptr;
    u32 size = 0;
    u32 tag = 0;
    u32 value = 0;
  };
  static constexpr char empty[1] = {};

  void rehash(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (!s.data) continue;
      std::size_t i = std::hash<std::string_view>{}(std::string_view(s.data, s.size)) & (slots_.size() - 1);
      while (slots_[i].data) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace ostrel::db::detail
