#pragma once
// The root manifest: FileDataID (and name hash) to content key, in blocks
// that share locale and content flags. Forms understood:
//   legacy (6.x to 8.1): blocks of {count, content flags, locale flags},
//     FileDataID deltas, then {content key, name hash} records;
//   "TSFM" with total and named counts (8.2 on): the same block header, then
//     deltas, content keys, and name hashes unless the block says none;
//   "TSFM" with header size and version 1 (10.1.7 on): as before;
//   version 2 (11.x): block header {count, locale flags, three content
//     flag fields}.
#include <optional>
#include <vector>

#include "core/types.h"
#include "fs/casc/bytes.h"
#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

namespace content_flags {
inline constexpr u32 load_on_windows = 0x8;
inline constexpr u32 load_on_mac = 0x10;
inline constexpr u32 low_violence = 0x80;
inline constexpr u32 no_name_hash = 0x10000000;
}  // namespace content_flags

class RootManifest {
 public:
  static Result<RootManifest> parse(std::vector<u8> decoded);

  // The content key chosen for id under locale_mask, or none when the root
  // does not know the id. Among the entries of one id, those of a block that
  // matches the locale mask win over the rest (the fallback when none
  // matches); then regular content over low-violence content, then content
  // that is not Mac-only; then manifest order.
  std::optional<Key16> find(FileDataID id, u32 locale_mask) const;
  // The FileDataID that carries this name hash (the first in manifest order).
  // Not safe to call concurrently with itself.
  std::optional<FileDataID> find_name(u64 hash) const;
  bool has_name_hashes() const { return !names_.empty(); }

  // Every id once, ascending, with the content key chosen for the mask.
  template <class Fn>
  void for_each(u32 locale_mask, Fn&& fn) const {
    for (std::size_t i = 0; i < entries_.size();) {
      std::size_t j = i;
      while (j < entries_.size() && entries_[j].id == entries_[i].id) ++j;
      fn(FileDataID(entries_[i].id), key_of(choose(i, j, locale_mask)));
      i = j;
    }
  }
  std::size_t entry_count() const { return entries_.size(); }

 private:
  struct Block {
    u32 locale_flags;
    u32 content_flags;
  };
  struct Entry {
    u32 id;
    u32 block;
    u32 ckey_at;  // offset of the content key in data_
  };
  struct Name {
    u64 hash;
    u32 id;
  };
  Result<void> parse_blocks(std::size_t at, bool interleaved, int header_form);
  std::size_t choose(std::size_t first, std::size_t last, u32 locale_mask) const;
  Key16 key_of(std::size_t entry) const;

  std::vector<u8> data_;
  std::vector<Block> blocks_;
  std::vector<Entry> entries_;  // by id, then manifest order
  mutable std::vector<Name> names_;  // manifest order until the first name lookup sorts it by hash
  mutable bool names_sorted_ = false;
};

}  // namespace ostrel::fs::casc
