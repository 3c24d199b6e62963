#pragma once
// One layer's MCAL bytes to the 64 x 64 edit surface and back.
#include <cstddef>
#include <vector>

#include "core/chunk.h"
#include "formats/adt/adt_common.h"

namespace ostrel::formats::adt {

inline constexpr std::size_t alpha_map_texels = 4096;

// Always 4096 texels: missing input is zero, surplus input is ignored.
// `fix` repeats column 62 and row 62 into column and row 63.
std::vector<u8> decompress_alpha_map(AlphaFormat format, const std::byte* data, std::size_t size, bool compressed,
                                     bool fix);

// Appends one layer's bytes to the MCAL payload `out`. Every form codes
// exactly 4096 texels (a shorter map is padded with zeros, a longer one cut),
// so the next layer's offset always lands where the reader expects it.
void compress_alpha_map(AlphaFormat format, const u8* texels, std::size_t count, bool compressed,
                        std::vector<std::byte>& out);

}  // namespace ostrel::formats::adt
