#pragma once
// One layer's MCAL bytes to the 64 x 64 edit surface and back, and the
// budget that keeps what a tile decodes within reach of its size.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/chunk.h"
#include "formats/adt/adt_common.h"

namespace ostrel::formats::adt {

inline constexpr std::size_t alpha_map_texels = 4096;

// Layers may share their bytes and a map decodes from no input at all, so
// the texels one read may produce are held to what its input can back: four
// maps for free, then 32 texels per input byte. Every map the writer lays out
// costs at least 144 bytes (its layer entry and a 128-byte run-length map),
// so whatever the writer produces reads back within the budget.
struct AlphaBudget {
  static constexpr u64 free_texels = 4 * alpha_map_texels;
  static constexpr u64 texels_per_byte = 32;

  u64 texels = 0;
  // What the input is called in the refusal: "chunk" or "tile".
  std::string_view scope;

  static AlphaBudget for_bytes(u64 bytes, std::string_view scope) {
    return {free_texels + texels_per_byte * bytes, scope};
  }
  // Takes n texels; false once the budget cannot cover them.
  bool take(u64 n) {
    if (n > texels) return false;
    texels -= n;
    return true;
  }
};

// Always 4096 texels: missing input is zero, surplus input is ignored.
// `fix` repeats column 62 and row 62 into column and row 63.
std::vector<u8> decompress_alpha_map(AlphaFormat format, const std::byte* data, std::size_t size, bool compressed,
                                     bool fix);

// Appends one layer's bytes to the MCAL payload `out`. Every form codes
// exactly 4096 texels (a shorter map is padded with zeros), so the next
// layer's offset always lands where the reader expects it; the callers never
// pass a longer map.
void compress_alpha_map(AlphaFormat format, const u8* texels, std::size_t count, bool compressed,
                        std::vector<std::byte>& out);

}  // namespace ostrel::formats::adt
