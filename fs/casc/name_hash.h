#pragma once
#include <cstddef>
#include <string_view>

#include "core/types.h"

namespace ostrel::fs::casc {

// Bob Jenkins' lookup3 hashlittle2: *pc and *pb are seeds in, hashes out.
void hashlittle2(const void* key, std::size_t length, u32* pc, u32* pb);

// The root manifest's name hash of a client path: hashlittle2 over the path
// upper-cased with backslash separators, primary hash in the high half.
u64 name_hash(std::string_view path);

}  // namespace ostrel::fs::casc
