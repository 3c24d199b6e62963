#include "formats/blp/palette_codec.h"

#include <algorithm>
#include <unordered_map>

#include "core/format.h"
#include "formats/blp/blp_types.h"

namespace ostrel::formats::blp::detail {

namespace {

constexpr u32 color_key(const u8* p) { return (u32(p[0]) << 16) | (u32(p[1]) << 8) | u32(p[2]); }

struct ColorCount {
  u8 c[3];  // r, g, b
  u32 count;
};

struct Box {
  std::size_t begin, end;
};

}  // namespace

u8 PaletteCodec::unpack_alpha(std::span<const std::byte> plane, u64 pixel) const {
  switch (alpha_depth) {
    case 1: {
      u64 at = pixel / 8;
      if (at >= plane.size()) return 0;
      return ((static_cast<unsigned>(plane[at]) >> (pixel % 8)) & 1) ? 255 : 0;
    }
    case 4: {
      u64 at = pixel / 2;
      if (at >= plane.size()) return 0;
      unsigned v = static_cast<unsigned>(plane[at]);
      return u8(((pixel % 2) ? (v >> 4) : (v & 0xF)) * 17);
    }
    case 8:
      return pixel < plane.size() ? static_cast<u8>(plane[pixel]) : u8(0);
    default:
      return 255;
  }
}

void PaletteCodec::pack_alpha(u8 alpha, std::span<std::byte> plane, u64 pixel) const {
  switch (alpha_depth) {
    case 1:
      if (alpha >= 128) plane[pixel / 8] |= std::byte(1u << (pixel % 8));
      break;
    case 4: {
      unsigned v = (alpha + 8u) / 17u;
      plane[pixel / 2] |= std::byte((pixel % 2) ? (v << 4) : v);
      break;
    }
    case 8:
      plane[pixel] = std::byte(alpha);
      break;
    default:
      break;
  }
}

u8 PaletteCodec::nearest_index(const Palette& palette, u8 r, u8 g, u8 b) {
  int best = -1;
  u8 index = 0;
  for (int k = 0; k < 256; ++k) {
    int dr = int(palette[k].r) - r, dg = int(palette[k].g) - g, db = int(palette[k].b) - b;
    int d = dr * dr + dg * dg + db * db;
    if (best < 0 || d < best) {
      best = d;
      index = u8(k);
      if (d == 0) break;
    }
  }
  return index;
}

Expected<std::vector<u8>> PaletteCodec::decode(std::span<const std::byte> payload, const Palette& palette, u32 width,
                                               u32 height) const {
  auto buffer = zeroed_rgba(width, height);
  if (!buffer) return buffer;
  std::vector<u8>& out = *buffer;
  const u64 n = out.size() / 4;
  std::span<const std::byte> plane = payload.size() > n ? payload.subspan(n) : std::span<const std::byte>{};
  const u64 covered = std::min<u64>(n, payload.size());
  u8* dst = out.data();
  const auto* index = reinterpret_cast<const u8*>(payload.data());
  for (u64 i = 0; i < covered; ++i, dst += 4) {
    const auto& e = palette[index[i]];
    dst[0] = e.r;
    dst[1] = e.g;
    dst[2] = e.b;
  }
  // Alpha in a second pass, one loop per depth; pixels the plane does not
  // reach keep alpha 0.
  const auto* a = reinterpret_cast<const u8*>(plane.data());
  switch (alpha_depth) {
    case 1: {
      const u64 n1 = std::min<u64>(covered, u64(plane.size()) * 8);
      for (u64 i = 0; i < n1; ++i) out[4 * i + 3] = ((a[i >> 3] >> (i & 7)) & 1) ? 255 : 0;
      break;
    }
    case 4: {
      const u64 n4 = std::min<u64>(covered, u64(plane.size()) * 2);
      for (u64 i = 0; i < n4; ++i) out[4 * i + 3] = u8(((a[i >> 1] >> (4 * (i & 1))) & 0xF) * 17);
      break;
    }
    case 8: {
      const u64 n8 = std::min<u64>(covered, plane.size());
      for (u64 i = 0; i < n8; ++i) out[4 * i + 3] = a[i];
      break;
    }
    default:
      for (u64 i = 0; i < covered; ++i) out[4 * i + 3] = 255;
      break;
  }
  return buffer;
}

Expected<std::vector<std::byte>> PaletteCodec::encode(std::span<const u8> rgba, const Palette& palette, u32 width,
                                                      u32 height) const {
  if (auto ok = check_rgba_input(rgba.size(), width, height); !ok) return std::unexpected(std::move(ok.error()));
  const u64 n = u64(width) * height;
  std::vector<std::byte> out(n + plane_bytes(n, alpha_depth));
  std::span<std::byte> plane = std::span(out).subspan(n);
  std::unordered_map<u32, u8> chosen;
  for (u64 i = 0; i < n; ++i) {
    const u8* p = rgba.data() + 4 * i;
    u32 key = color_key(p);
    auto it = chosen.find(key);
    if (it == chosen.end()) it = chosen.emplace(key, nearest_index(palette, p[0], p[1], p[2])).first;
    out[i] = std::byte(it->second);
    pack_alpha(p[3], plane, i);
  }
  return out;
}

Palette PaletteCodec::build_palette(std::span<const u8> rgba) const {
  Palette palette{};
  const std::size_t n = rgba.size() / 4;
  if (n == 0) return palette;
  std::unordered_map<u32, u32> counts;
  for (std::size_t i = 0; i < n; ++i) ++counts[color_key(rgba.data() + 4 * i)];

  if (counts.size() <= 256) {
    std::size_t k = 0;
    for (const auto& [key, count] : counts) {
      palette[k].b = u8(key & 0xFF);
      palette[k].g = u8((key >> 8) & 0xFF);
      palette[k].r = u8(key >> 16);
      ++k;
    }
    return palette;
  }

  std::vector<ColorCount> entries;
  entries.reserve(counts.size());
  for (const auto& [key, count] : counts) entries.push_back({{u8(key >> 16), u8((key >> 8) & 0xFF), u8(key & 0xFF)}, count});
  std::vector<Box> boxes{{0, entries.size()}};
  boxes.reserve(256);
  while (boxes.size() < 256) {
    int best_range = -1;
    std::size_t best_box = 0;
    int best_channel = 0;
    for (std::size_t bi = 0; bi < boxes.size(); ++bi) {
      const Box& box = boxes[bi];
      if (box.end - box.begin < 2) continue;
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (std::size_t e = box.begin; e < box.end; ++e)
        for (int c = 0; c < 3; ++c)
          lo[c] = std::min<int>(lo[c], entries[e].c[c]), hi[c] = std::max<int>(hi[c], entries[e].c[c]);
      for (int c = 0; c < 3; ++c)
        if (hi[c] - lo[c] > best_range) best_range = hi[c] - lo[c], best_box = bi, best_channel = c;
    }
    if (best_range <= 0) break;
    Box box = boxes[best_box];
    std::size_t mid = box.begin + (box.end - box.begin) / 2;
    std::nth_element(entries.begin() + std::ptrdiff_t(box.begin), entries.begin() + std::ptrdiff_t(mid),
                     entries.begin() + std::ptrdiff_t(box.end),
                     [c = best_channel](const ColorCount& a, const ColorCount& b) { return a.c[c] < b.c[c]; });
    boxes[best_box].end = mid;
    boxes.push_back({mid, box.end});
  }
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    u64 sum[3] = {0, 0, 0}, total = 0;
    for (std::size_t e = boxes[k].begin; e < boxes[k].end; ++e) {
      for (int c = 0; c < 3; ++c) sum[c] += u64(entries[e].c[c]) * entries[e].count;
      total += entries[e].count;
    }
    if (total == 0) continue;
    palette[k].r = u8(sum[0] / total);
    palette[k].g = u8(sum[1] / total);
    palette[k].b = u8(sum[2] / total);
  }
  return palette;
}

}  // namespace ostrel::formats::blp::detail
