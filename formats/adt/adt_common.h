#pragma once
// Enums and helpers shared by the ADT readers and writers.
#include <string>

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

// The layout of uncompressed alpha maps: the tile cannot tell it from its
// own bytes, so every read and write takes it from the caller.
enum class AlphaFormat : u32 {
  lowres_4bit = 0,
  highres_8bit = 1,
};

// The plain loops of the map codecs are compiled once more for the wider
// vector units of newer processors and chosen when the library loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OSTREL_ADT_WIDE_LOOPS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define OSTREL_ADT_WIDE_LOOPS
#endif

inline Error adt_truncated_error(std::string message) {
  return make_error(ErrorCode::ChunkTruncated, std::move(message));
}

}  // namespace ostrel::formats::adt
