/*
 * Builds an in-memory table from the .idx files of a directory and answers lookups in it by binary
 * search. load picks the highest version per bucket, feeds each chosen file through add_file, and
 * calls finish once at the end. find relies on the order finish sets up, so a record added
 * afterwards would make its results meaningless.
 */
#include "fs/casc/local_index.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#include "fs/casc/io.h"

namespace ostrel::fs::casc {

namespace {
constexpr std::size_t entry_size = index_key_size + 5 + 4;

// "BBVVVVVVVV.idx": bucket and version in hexadecimal.
std::optional<std::pair<u32, u32>> parse_index_name(const std::string& name) {
  // Ten hex digits must precede the extension: "0500000012.idx" gives bucket 5 and version 0x12,
  // while any other length or a non-hex character makes the file one to pass over, not an error.
  if (name.size() != 14 || name.substr(10) != ".idx") return std::nullopt;
  u32 bucket = 0, version = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    int d = hex_digit(name[i]);
    if (d < 0) return std::nullopt;
    (i < 2 ? bucket : version) = ((i < 2 ? bucket : version) << 4) | static_cast<u32>(d);
  }
  return std::pair{bucket, version};
}
}  // namespace

Result<LocalIndex> LocalIndex::load(const std::filesystem::path& data_dir) {
  std::map<u32, std::pair<u32, std::filesystem::path>> newest;  // bucket -> (version, file)
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir, ec), end;
  if (ec) return failure(native::not_found);
  for (; it != end; it.increment(ec)) {
    if (ec) return failure(native::io_error);
    auto parsed = parse_index_name(it->path().filename().string());
    if (!parsed || !it->is_regular_file(ec)) continue;
    auto [bucket, version] = *parsed;
    auto found = newest.find(bucket);
    if (found == newest.end() || found->second.first < version) newest[bucket] = {version, it->path()};
  }
  if (newest.empty()) return failure(native::not_found);

  LocalIndex index;
  for (auto& [bucket, entry] : newest) {
    auto image = read_whole_file(entry.second, max_index_file_size);
    // One unreadable or malformed file fails the whole load, so a caller never gets an index that
    // lacks a bucket without notice.
    if (!image) return std::unexpected(image.error());
    if (auto added = index.add_file(*image); !added) return std::unexpected(added.error());
  }
  index.finish();
  return index;
}

Result<void> LocalIndex::add_file(std::span<const u8> image) {
  ByteCursor cur(image);
  u32 header_hash_size = cur.u32le();
  cur.skip(4);  // header hash
  u32 version = static_cast<u32>(cur.le(2));
  cur.skip(2);  // bucket, extra bytes
  u8 size_bytes = cur.u8_(), offset_bytes = cur.u8_(), key_bytes = cur.u8_(), offset_bits = cur.u8_();
  // The entry loop below assumes exactly these field widths. Keeping offset_bits within 1 to 32
  // lets the offset fit a u32 and leaves at least 8 of the 40 packed bits for the archive number.
  if (!cur.ok() || version != 7 || size_bytes != 4 || offset_bytes != 5 || key_bytes != index_key_size ||
      offset_bits == 0 || offset_bits > 32 || header_hash_size < 0x10 || header_hash_size > image.size())
    return failure(native::bad_format);
  // The entry block follows the hashed header, padded to 16 bytes, and its
  // own size and hash.
  u64 block_at = ((8 + u64{header_hash_size} + 15) & ~u64{15});
  // A header size of 0x10 gives (8 + 16 + 15) & ~15 = 32, so the entry block starts at byte 32.
  ByteCursor block(image);
  if (!block.skip(block_at)) return failure(native::bad_format);
  u32 entries_size = block.u32le();
  block.skip(4);
  if (!block.ok() || entries_size % entry_size != 0 || entries_size > block.remaining())
    return failure(native::bad_format);
  std::size_t count = entries_size / entry_size;
  records_.reserve(records_.size() + count);
  // With offset_bits 30, a packed value of 0x80000010 splits into archive 2 and offset 0x10.
  u64 offset_mask = (u64{1} << offset_bits) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    Record r;
    r.high = block.be(8);
    r.low = block.u8_();
    u64 packed = block.be(5);
    r.location.archive = static_cast<u32>(packed >> offset_bits);
    r.location.offset = static_cast<u32>(packed & offset_mask);
    r.location.size = block.u32le();
    records_.push_back(r);
  }
  return {};
}

void LocalIndex::finish() {
  auto less = [](const Record& a, const Record& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; };
  // The sort has to be stable: std::unique keeps the first of equal keys, which is then the one
  // added earliest.
  std::stable_sort(records_.begin(), records_.end(), less);
  // A key listed twice keeps its first entry.
  auto same = [](const Record& a, const Record& b) { return a.high == b.high && a.low == b.low; };
  records_.erase(std::unique(records_.begin(), records_.end(), same), records_.end());
}

std::optional<ArchiveLocation> LocalIndex::find(const Key16& ekey) const {
  u64 high = 0;
  for (int i = 0; i < 8; ++i) high = (high << 8) | ekey[i];
  u8 low = ekey[8];
  // The key is split just as in Record, so the search compares in the order finish sorted by.
  // Bytes of ekey past the ninth play no part in the match.
  auto it = std::lower_bound(records_.begin(), records_.end(), std::pair{high, low},
                             [](const Record& r, const std::pair<u64, u8>& k) {
                               return r.high != k.first ? r.high < k.first : r.low < k.second;
                             });
  if (it == records_.end() || it->high != high || it->low != low) return std::nullopt;
  return it->location;
}

}  // namespace ostrel::fs::casc
