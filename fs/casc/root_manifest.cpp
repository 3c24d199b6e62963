/*
 * Turns a decoded root manifest into flat tables and picks one content key per file id and locale.
 * parse detects the layout and hands it to parse_blocks, which records blocks, entries and name
 * hashes in manifest order; parse then orders the entries by id. Lookups take the run of entries
 * with equal id and let choose rank it by the flags of each entry's block. Entries hold offsets
 * into the manifest bytes, not copies of the keys, so those bytes must stay unchanged as long as
 * the object lives.
 */
#include "fs/casc/root_manifest.h"

#include <algorithm>
#include <cstring>

namespace ostrel::fs::casc {

namespace {
enum HeaderForm { legacy_header = 0, v1_header = 1, v2_header = 2 };
}

Result<RootManifest> RootManifest::parse(std::vector<u8> decoded) {
  if (decoded.size() > 0xFFFFFFFFull) return failure(native::bad_format);  // offsets are kept in 32 bits
  RootManifest root;
  root.data_ = std::move(decoded);
  ByteCursor cur(root.data_);
  bool tsfm = root.data_.size() >= 4 && root.data_[0] == 'T' && root.data_[1] == 'S' && root.data_[2] == 'F' &&
              root.data_[3] == 'M';
  Result<void> parsed;
  if (!tsfm) {
    parsed = root.parse_blocks(0, true, legacy_header);
  } else {
    cur.skip(4);
    u32 first = cur.u32le(), second = cur.u32le();
    if (!cur.ok()) return failure(native::bad_format);
    // The later header starts with its own size and a small version where
    // the earlier one has its two file counts.
    if (first == 24 && (second == 1 || second == 2)) {
      if (root.data_.size() < 24) return failure(native::bad_format);
      parsed = root.parse_blocks(24, false, second == 2 ? v2_header : v1_header);
    } else {
      if (root.data_.size() < 12) return failure(native::bad_format);
      parsed = root.parse_blocks(12, false, v1_header);
    }
  }
  if (!parsed) return std::unexpected(parsed.error());

  auto by_id = [](const Entry& a, const Entry& b) { return a.id < b.id; };
  // Stability keeps entries of one id in manifest order, which choose uses to break ties.
  // Manifests already in order skip the sort.
  if (!std::is_sorted(root.entries_.begin(), root.entries_.end(), by_id))
    std::stable_sort(root.entries_.begin(), root.entries_.end(), by_id);
  return root;
}

Result<void> RootManifest::parse_blocks(std::size_t at, bool interleaved, int header_form) {
  ByteCursor cur(std::span<const u8>(data_).subspan(at));
  // A rough lower bound of the entries keeps the reservation within the file.
  entries_.reserve(cur.remaining() / 20);
  while (cur.remaining() > 0) {
    u64 count = cur.u32le();
    u32 locale = 0, content = 0;
    if (header_form == v2_header) {
      locale = cur.u32le();
      u32 c1 = cur.u32le(), c2 = cur.u32le();
      u32 c3 = cur.u8_();
      // The third field is a single byte moved up to bit 17, so a value of 1 there becomes 0x20000
      // in the merged flags.
      content = c1 | c2 | (c3 << 17);
    } else {
      content = cur.u32le();
      locale = cur.u32le();
    }
    if (!cur.ok()) return failure(native::bad_format);
    // Interleaved records carry a hash whatever the flags say; the flag counts only where hashes
    // form an array of their own.
    bool names = interleaved || !(content & content_flags::no_name_hash);
    u64 record = 4 + 16 + (names ? 8 : 0);
    // Dividing the remaining bytes bounds count before it is multiplied or used as an offset, so
    // every position computed below lies inside data_.
    if (count > cur.remaining() / record) return failure(native::bad_format);
    u32 block = static_cast<u32>(blocks_.size());
    blocks_.push_back({locale, content});

    std::size_t deltas_at = at + cur.offset();
    std::size_t keys_at = deltas_at + static_cast<std::size_t>(count) * 4;
    std::size_t hashes_at = keys_at + static_cast<std::size_t>(count) * 16;
    cur.skip(count * record);

    // Each id is the previous one plus one plus its delta, in 32-bit
    // arithmetic: a delta may step back, or up to the top of the id space.
    u32 id = 0xFFFFFFFFu;
    // Starting from 0xFFFFFFFF makes the first id equal its delta: deltas 5, 0, 2 give ids 5, 6,
    // 9.
    for (std::size_t i = 0; i < count; ++i) {
      ByteCursor d(std::span<const u8>(data_).subspan(deltas_at + i * 4, 4));
      id = id + 1 + d.u32le();
      // Interleaved keys lie 24 bytes apart, each followed by its 8-byte hash; otherwise the keys
      // are packed at 16 and the hashes come after all of them.
      std::size_t key_at = interleaved ? keys_at + i * 24 : keys_at + i * 16;
      entries_.push_back({static_cast<u32>(id), block, static_cast<u32>(key_at)});
      if (names) {
        std::size_t hash_at = interleaved ? key_at + 16 : hashes_at + i * 8;
        ByteCursor h(std::span<const u8>(data_).subspan(hash_at, 8));
        names_.push_back({h.le(8), static_cast<u32>(id)});
      }
    }
  }
  return {};
}

// Returns the index of the lowest-ranked entry in [first, last), which must not be empty. The
// weights 4, 2, 1 make an earlier criterion outweigh all later ones together: a low-violence,
// Mac-only entry in a matching locale ranks 3 and still beats a plain one in another locale at 4.
std::size_t RootManifest::choose(std::size_t first, std::size_t last, u32 locale_mask) const {
  std::size_t best = first;
  int best_rank = 1 << 30;
  for (std::size_t i = first; i < last; ++i) {
    const Block& b = blocks_[entries_[i].block];
    int rank = 0;
    if (!(b.locale_flags & locale_mask)) rank += 4;
    if (b.content_flags & content_flags::low_violence) rank += 2;
    if ((b.content_flags & content_flags::load_on_mac) && !(b.content_flags & content_flags::load_on_windows))
      rank += 1;
    // Strictly less, so the first of equally ranked entries wins.
    if (rank < best_rank) {
      best_rank = rank;
      best = i;
    }
  }
  return best;
}

Key16 RootManifest::key_of(std::size_t entry) const {
  Key16 k;
  std::memcpy(k.data(), data_.data() + entries_[entry].ckey_at, 16);
  return k;
}

std::optional<Key16> RootManifest::find(FileDataID id, u32 locale_mask) const {
  // The probe's block and key offset are dummies, since the comparison looks at the id alone.
  auto range = std::equal_range(entries_.begin(), entries_.end(), Entry{id.value, 0, 0},
                                [](const Entry& a, const Entry& b) { return a.id < b.id; });
  if (range.first == range.second) return std::nullopt;
  return key_of(choose(static_cast<std::size_t>(range.first - entries_.begin()),
                static_cast<std::size_t>(range.second - entries_.begin()), locale_mask));
}

std::optional<FileDataID> RootManifest::find_name(u64 hash) const {
  // Sorted on first use: most opens never look a name up.
  if (!names_sorted_) {
    // The stable sort followed by unique leaves the first id in manifest order for a hash that
    // occurs more than once.
    std::stable_sort(names_.begin(), names_.end(), [](const Name& a, const Name& b) { return a.hash < b.hash; });
    names_.erase(std::unique(names_.begin(), names_.end(), [](const Name& a, const Name& b) { return a.hash == b.hash; }),
                 names_.end());
    names_sorted_ = true;
  }
  auto it = std::lower_bound(names_.begin(), names_.end(), hash, [](const Name& n, u64 h) { return n.hash < h; });
  if (it == names_.end() || it->hash != hash) return std::nullopt;
  return FileDataID(it->id);
}

}  // namespace ostrel::fs::casc
