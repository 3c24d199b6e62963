#pragma once
// The one formatting entry point of the project: g++ 12 lacks std::format.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace ostrel {

using fmt::format;

// Bytes from a file may be anything; messages must stay valid UTF-8.
std::string escape_bytes(std::string_view bytes);

}  // namespace ostrel
