/*
 * Hashes a byte string into two 32-bit values and, on top of that, turns a path into one 64-bit
 * lookup key. Input is assembled byte by byte in little-endian order, so the result depends
 * neither on the alignment of the data nor on the byte order of the machine.
 */
#include "fs/casc/name_hash.h"

#include <string>

namespace ostrel::fs::casc {

namespace {
constexpr u32 rot(u32 x, int k) { return (x << k) | (x >> (32 - k)); }

inline void mix(u32& a, u32& b, u32& c) {
  a -= c; a ^= rot(c, 4);  c += b;
  b -= a; b ^= rot(a, 6);  a += c;
  c -= b; c ^= rot(b, 8);  b += a;
  a -= c; a ^= rot(c, 16); c += b;
  b -= a; b ^= rot(a, 19); a += c;
  c -= b; c ^= rot(b, 4);  b += a;
}

inline void final_mix(u32& a, u32& b, u32& c) {
  c ^= b; c -= rot(b, 14);
  a ^= c; a -= rot(c, 11);
  b ^= a; b -= rot(a, 25);
  c ^= b; c -= rot(b, 16);
  a ^= c; a -= rot(c, 4);
  b ^= a; b -= rot(a, 14);
  c ^= b; c -= rot(b, 24);
}
}  // namespace

void hashlittle2(const void* key, std::size_t length, u32* pc, u32* pb) {
  const auto* k = static_cast<const u8*>(key);
  u32 a, b, c;
  a = b = c = 0xdeadbeefu + static_cast<u32>(length) + *pc;
  c += *pb;
  // Strictly greater: a last full 12 bytes must go through the switch and final_mix. A 24-byte key
  // takes one round here and then case 12.
  while (length > 12) {
    a += k[0] + (u32{k[1]} << 8) + (u32{k[2]} << 16) + (u32{k[3]} << 24);
    b += k[4] + (u32{k[5]} << 8) + (u32{k[6]} << 16) + (u32{k[7]} << 24);
    c += k[8] + (u32{k[9]} << 8) + (u32{k[10]} << 16) + (u32{k[11]} << 24);
    mix(a, b, c);
    length -= 12;
    k += 12;
  }
  switch (length) {
    case 12: c += u32{k[11]} << 24; [[fallthrough]];
    case 11: c += u32{k[10]} << 16; [[fallthrough]];
    case 10: c += u32{k[9]} << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += u32{k[7]} << 24; [[fallthrough]];
    case 7: b += u32{k[6]} << 16; [[fallthrough]];
    case 6: b += u32{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += u32{k[3]} << 24; [[fallthrough]];
    case 3: a += u32{k[2]} << 16; [[fallthrough]];
    case 2: a += u32{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    // Reached by an empty key alone, which returns the seeded state without a final mix.
    case 0:
      *pc = c;
      *pb = b;
      return;
  }
  final_mix(a, b, c);
  *pc = c;
  *pb = b;
}

u64 name_hash(std::string_view path) {
  std::string text(path);
  // "world/maps" and "WORLD\maps" both become "WORLD\MAPS" and so hash alike; bytes outside a-z
  // and the slash stay as they are.
  for (char& ch : text) {
    if (ch == '/') ch = '\\';
    else if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  u32 pc = 0, pb = 0;
  hashlittle2(text.data(), text.size(), &pc, &pb);
  return (u64{pc} << 32) | pb;
}

}  // namespace ostrel::fs::casc
