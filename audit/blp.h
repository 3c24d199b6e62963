#pragma once
#include <array>
#include <string>

#include "core/types.h"

namespace ostrel::audit::detail {

// The region of a BLP2 file that holds position p, by the layout recorded
// from the file read: "header", "palette", "mip {}" or "gap/tail".
std::string blp_region(u64 p, const std::array<u32, 16>& offsets, const std::array<u32, 16>& sizes);

}  // namespace ostrel::audit::detail
