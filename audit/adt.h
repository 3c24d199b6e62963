#pragma once
#include <string>
#include <string_view>

#include "core/types.h"
#include "formats/adt/adt_common.h"

namespace ostrel::audit::detail {

// The map's WDT next to a tile: "{dir}\{map}.wdt", the map being the last
// component of the tile's directory; empty when the path has none.
std::string wdt_path_for_tile(std::string_view tile_path);

// 8-bit alpha maps when the WDT's MPHD flags hold 0x4 or 0x80; the era plays
// no part.
formats::adt::AlphaFormat alpha_format_for(u32 mphd_flags);

}  // namespace ostrel::audit::detail
