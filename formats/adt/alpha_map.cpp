#include "formats/adt/alpha_map.h"

#include <algorithm>
#include <cstring>

namespace ostrel::formats::adt {

namespace cd = ostrel::formats::detail;

namespace {

constexpr std::size_t side = 64;

void fix_last_column_and_row(std::vector<u8>& t) {
  for (std::size_t y = 0; y < side; ++y) t[y * side + 63] = t[y * side + 62];
  std::memcpy(t.data() + 63 * side, t.data() + 62 * side, side);
}

void decode_rle(const u8* in, std::size_t size, std::vector<u8>& out) {
  std::size_t i = 0;
  while (i < size && out.size() < alpha_map_texels) {
    u8 c = in[i++];
    std::size_t n = c & 0x7F;
    if (c & 0x80) {
      if (i == size) break;
      u8 v = in[i++];
      n = std::min(n, alpha_map_texels - out.size());
      out.insert(out.end(), n, v);
    } else {
      n = std::min({n, size - i, alpha_map_texels - out.size()});
      out.insert(out.end(), in + i, in + i + n);
      i += n;
    }
  }
  out.resize(alpha_map_texels, 0);
}

void encode_rle_row(const u8* row, std::vector<std::byte>& out) {
  auto put = [&](u8 b) { out.push_back(static_cast<std::byte>(b)); };
  auto put_copy = [&](std::size_t s, std::size_t end) {
    put(static_cast<u8>(end - s));
    cd::append_bytes(out, row + s, end - s);
  };
  std::size_t x = 0;
  std::ptrdiff_t pending = -1;
  while (x < 63) {
    std::size_t r = 1;
    while (x + r < side && row[x + r] == row[x]) ++r;
    if (r >= 3) {
      if (pending >= 0) {
        put_copy(static_cast<std::size_t>(pending), x);
        pending = -1;
      }
      put(static_cast<u8>(0x80 | r));
      put(row[x]);
      x += r;
    } else {
      if (pending < 0) pending = static_cast<std::ptrdiff_t>(x);
      x += 1;
    }
  }
  if (x == 63) {
    if (pending < 0) pending = 63;
    put_copy(static_cast<std::size_t>(pending), side);
  }
}

}  // namespace

std::vector<u8> decompress_alpha_map(AlphaFormat format, const std::byte* data, std::size_t size, bool compressed,
                                     bool fix) {
  const u8* in = reinterpret_cast<const u8*>(data);
  std::vector<u8> out;
  if (compressed) {
    out.reserve(alpha_map_texels);
    decode_rle(in, size, out);
  } else if (format == AlphaFormat::highres_8bit) {
    out.assign(alpha_map_texels, 0);
    if (std::size_t n = std::min(size, alpha_map_texels)) std::memcpy(out.data(), in, n);
  } else {
    out.assign(alpha_map_texels, 0);
    std::size_t n = std::min(size, alpha_map_texels / 2);
    for (std::size_t j = 0; j < n; ++j) {
      out[2 * j] = static_cast<u8>((in[j] & 0x0F) * 17);
      out[2 * j + 1] = static_cast<u8>((in[j] >> 4) * 17);
    }
  }
  if (fix) fix_last_column_and_row(out);
  return out;
}

void compress_alpha_map(AlphaFormat format, const u8* texels, std::size_t count, bool compressed,
                        std::vector<std::byte>& out) {
  // A map of another size than 4096 is coded as if padded with zero texels.
  const u8* map = texels;
  std::vector<u8> padded;
  if (count != alpha_map_texels) {
    padded.assign(alpha_map_texels, 0);
    if (std::size_t n = std::min(count, alpha_map_texels)) std::memcpy(padded.data(), texels, n);
    map = padded.data();
  }
  if (compressed) {
    for (std::size_t y = 0; y < side; ++y) encode_rle_row(map + y * side, out);
  } else if (format == AlphaFormat::highres_8bit) {
    cd::append_bytes(out, map, alpha_map_texels);
  } else {
    std::size_t base = out.size();
    out.resize(base + alpha_map_texels / 2);
    for (std::size_t j = 0; j < alpha_map_texels / 2; ++j)
      out[base + j] = static_cast<std::byte>((map[2 * j + 1] & 0xF0) | (map[2 * j] >> 4));
  }
}

}  // namespace ostrel::formats::adt
