#pragma once
// The TACT key the CASC harnesses hold, so that encrypted blocks of the
// seeds decode and mutations of them reach past the cipher.
#include <array>
#include <cstdint>

namespace ostrel::fuzz {

inline constexpr std::uint64_t casc_key_name = 0xFA5C0DEC0FFEE001ull;
inline constexpr std::array<std::uint8_t, 16> casc_key{0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                                       0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};

}  // namespace ostrel::fuzz
