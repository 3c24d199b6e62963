#include "formats/blp/palette_codec.h"

#include <algorithm>
#include <cstring>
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

namespace {

// The palette as RGBA words (red in the low byte), made once per decode.
// Alpha is the same in every word.
struct PaletteTables {
  u32 words[256];
};

// Palette words of `count` indices, with the 8-bit alpha of each pixel in the
// top byte when `alpha` is given.
void look_up(const PaletteTables& t, const u8* index, const u8* alpha, u32* px, u64 count) {
  if (alpha) {
    for (u64 i = 0; i < count; ++i) px[i] = t.words[index[i]] | (u32(alpha[i]) << 24);
  } else {
    for (u64 i = 0; i < count; ++i) px[i] = t.words[index[i]];
  }
}

}  // namespace

Expected<std::vector<u8>> PaletteCodec::decode(std::span<const std::byte> payload, const Palette& palette, u32 width,
                                               u32 height) const {
  auto out = RgbaOutput::make(width, height);
  if (!out) return std::unexpected(std::move(out.error()));
  const u64 n = out->size() / 4;
  std::span<const std::byte> plane = payload.size() > n ? payload.subspan(n) : std::span<const std::byte>{};
  // Pixels past the index plane stay transparent black; those the alpha
  // plane does not reach keep their colour with alpha 0.
  const u64 covered = std::min<u64>(n, payload.size());
  u64 with_alpha = covered;
  switch (alpha_depth) {
    case 1: with_alpha = std::min<u64>(covered, u64(plane.size()) * 8); break;
    case 4: with_alpha = std::min<u64>(covered, u64(plane.size()) * 2); break;
    case 8: with_alpha = std::min<u64>(covered, plane.size()); break;
    default: break;
  }
  // The palette as RGBA words (red in the low byte), alpha 255 where the
  // texture has no alpha plane.
  const u32 opaque = (alpha_depth == 1 || alpha_depth == 4 || alpha_depth == 8) ? 0 : 0xFF000000u;
  PaletteTables tables;
  for (int k = 0; k < 256; ++k)
    tables.words[k] = u32(palette[k].r) | (u32(palette[k].g) << 8) | (u32(palette[k].b) << 16) | opaque;

  const auto* index = reinterpret_cast<const u8*>(payload.data());
  const auto* a = reinterpret_cast<const u8*>(plane.data());
  constexpr u64 band = 512;  // 2 KB: stays in the first-level cache
  u32 px[band];
  for (u64 start = 0; start < covered; start += band) {
    const u64 count = std::min(band, covered - start);
    const u64 lit = with_alpha > start ? std::min(count, with_alpha - start) : 0;
    // 8-bit alpha goes in with the lookup; the other depths are unpacked after it.
    const bool bytes = alpha_depth == 8 && lit == count;
    look_up(tables, index + start, bytes ? a + start : nullptr, px, count);
    switch (bytes ? 0 : alpha_depth) {
      case 1:
        for (u64 i = 0; i < lit; ++i) {
          const u64 p = start + i;
          px[i] |= ((a[p >> 3] >> (p & 7)) & 1) ? 0xFF000000u : 0;
        }
        break;
      case 4:
        for (u64 i = 0; i < lit; ++i) {
          const u64 p = start + i;
          px[i] |= u32(((a[p >> 1] >> (4 * (p & 1))) & 0xF) * 17) << 24;
        }
        break;
      case 8:
        for (u64 i = 0; i < lit; ++i) px[i] |= u32(a[start + i]) << 24;
        break;
      default:
        break;
    }
    out->append_words(px, count);
  }
  return std::move(*out).finish();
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
