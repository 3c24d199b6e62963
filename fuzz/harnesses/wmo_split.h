#pragma once
// The files of a WMO given as one input: the root file followed by its group
// files, each starting with its MVER chunk. A new file begins at every MVER
// found while walking the chunk headers.
#include <vector>

#include "core/chunk.h"
#include "harness.h"

namespace ostrel::fuzz {

inline std::vector<Input> split_wmo_files(Input data) {
  constexpr u32 mver = formats::fourcc("MVER");
  std::vector<Input> files;
  std::size_t start = 0, pos = 0;
  while (data.size() - pos >= 8) {
    const u32 id = formats::detail::load_u32(data, pos);
    const u64 size = formats::detail::load_u32(data, pos + 4);
    if (id == mver && pos > start) {
      files.push_back(data.subspan(start, pos - start));
      start = pos;
    }
    if (size > data.size() - pos - 8) break;
    pos += 8 + static_cast<std::size_t>(size);
  }
  files.push_back(data.subspan(start));
  return files;
}

}  // namespace ostrel::fuzz
