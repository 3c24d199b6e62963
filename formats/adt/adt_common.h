#pragma once
// Enums and helpers shared by the ADT readers and writers.
#include <string>
#include <vector>

#include "core/error.h"

namespace ostrel::formats::adt {

enum class FileKind : u32 {
  monolithic = 0,
  root = 1,
  tex0 = 2,
  obj0 = 3,
  obj1 = 4,
  lod = 5,
};

// Which files of a split tile a chunk table's row belongs to, as bits.
namespace file_kinds {
constexpr u32 kind_bit(FileKind k) { return 1u << static_cast<u32>(k); }
constexpr u32 mono = kind_bit(FileKind::monolithic), root = kind_bit(FileKind::root),
              tex0 = kind_bit(FileKind::tex0), obj0 = kind_bit(FileKind::obj0),
              every_kind = mono | root | tex0 | obj0 | kind_bit(FileKind::obj1) | kind_bit(FileKind::lod);
}  // namespace file_kinds

// The layout of uncompressed alpha maps: the tile cannot tell it from its
// own bytes, so every read and write takes it from the caller.
enum class AlphaFormat : u32 {
  lowres_4bit = 0,
  highres_8bit = 1,
};

// One chunk a parse walked: its id and payload size; `nested` for the
// sub-chunks of an MCNK. A walk lists them in file order, each MCNK's
// sub-chunks right after it, so that the chunks of a file can be compared
// with those of its rewrite.
struct WalkedChunk {
  u32 id = 0;
  bool nested = false;
  u64 size = 0;
};
using ChunkWalk = std::vector<WalkedChunk>;

inline Error adt_truncated_error(std::string message) {
  return make_error(ErrorCode::ChunkTruncated, std::move(message));
}

}  // namespace ostrel::formats::adt
