#pragma once
// The local index: the newest .idx file of each bucket under Data/data maps
// the first bytes of an encoding key to its place in a data.NNN archive.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "fs/casc/bytes.h"
#include "fs/casc/native_error.h"

namespace ostrel::fs::casc {

inline constexpr std::size_t index_key_size = 9;

struct ArchiveLocation {
  u32 archive = 0;  // NNN of data.NNN
  u32 offset = 0;   // of the entry header
  u32 size = 0;     // entry header plus BLTE stream
};

class LocalIndex {
 public:
  static Result<LocalIndex> load(const std::filesystem::path& data_dir);
  // Parses one .idx image and appends its entries.
  Result<void> add_file(std::span<const u8> image);
  // Sorts; must be called after the last add_file.
  void finish();

  std::optional<ArchiveLocation> find(const Key16& ekey) const;
  std::size_t size() const { return records_.size(); }

 private:
  // The nine key bytes as a big-endian u64 and one more byte, so that
  // integer comparison orders them as the bytes.
  struct Record {
    u64 high;
    u8 low;
    ArchiveLocation location;
  };
  std::vector<Record> records_;
};

}  // namespace ostrel::fs::casc
