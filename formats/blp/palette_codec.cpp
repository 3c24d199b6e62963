#include "formats/blp/palette_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <tuple>
#include <utility>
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
  int range;    // of the box's widest channel; -1 for a box that cannot split
  int channel;  // the first channel of that range
};

// The widest channel of entries [begin, end), red before green before blue.
Box measured(const std::vector<ColorCount>& entries, std::size_t begin, std::size_t end) {
  if (end - begin < 2) return {begin, end, -1, 0};
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (std::size_t e = begin; e < end; ++e)
    for (int c = 0; c < 3; ++c)
      lo[c] = std::min<int>(lo[c], entries[e].c[c]), hi[c] = std::max<int>(hi[c], entries[e].c[c]);
  Box box{begin, end, hi[0] - lo[0], 0};
  for (int c = 1; c < 3; ++c)
    if (hi[c] - lo[c] > box.range) box.range = hi[c] - lo[c], box.channel = c;
  return box;
}

// Open addressing from colour keys to 32-bit values, at most half full. A
// slot holds the key plus one in its high half (0: empty) and the value in
// its low half. Its room is cleared when it is made, so it starts as large as
// the colours a sample of the pixels suggests, not as the pixels: an image of
// a few colours would otherwise clear 16 MB for them. Where most of the
// sample's colours are distinct it starts with room for every pixel to have
// a colour of its own, up to a 1024 x 1024 image, as it is likely to hold
// nearly that many; otherwise it grows four-fold while small as it fills.
class ColorTable {
 public:
  explicit ColorTable(std::span<const u8> rgba) {
    const u64 pixels = rgba.size() / 4;
    const auto [sampled, distinct] = sample_colours(rgba);
    const u64 room = 4 * distinct > sampled ? 2 * pixels : 8 * distinct;
    resize(std::bit_ceil(std::clamp<u64>(room, 16, u64(1) << 21)));
  }

  // The value of `key`; a key not there yet is given the value make() gives.
  template <class Make>
  u32 find(u32 key, Make&& make) {
    for (u64 i = home(key);; i = (i + 1) & mask_) {
      const u64 s = slots_[i];
      if (s >> 32 == key + 1) return u32(s);
      if (s == 0) {
        const u32 value = make();
        slots_[i] = u64(key + 1) << 32 | value;
        if (++size_ > slots_.size() / 2) grow();
        return value;
      }
    }
  }
  // Colours a few pixels ahead are looked up while this one is worked on,
  // where the slots would not stay in the cache anyway.
  bool far() const { return slots_.size() > far_slots; }
  void prefetch(u32 key) const { __builtin_prefetch(slots_.data() + home(key), 1); }

 private:
  static constexpr u64 sample_size = 1024;  // pixels
  static constexpr u64 far_slots = u64(1) << 15;  // 256 KB

  // How many pixels were sampled and their distinct colours: every pixel of
  // a small image, else sample_size pixels spread by the golden ratio, so
  // that no row or column pattern lines up with them.
  static std::pair<u64, u64> sample_colours(std::span<const u8> rgba) {
    const u64 pixels = rgba.size() / 4;
    const u64 count = std::min(pixels, sample_size);
    std::array<u32, 2 * sample_size> seen{};  // keys plus one; 0: empty
    u64 distinct = 0;
    for (u64 k = 0; k < count; ++k) {
      const u64 at = count == pixels ? k : u64(((unsigned __int128)(k * 0x9E3779B97F4A7C15ull) * pixels) >> 64);
      const u32 key = color_key(rgba.data() + 4 * at) + 1;
      for (u32 i = (key * 0x9E3779B1u) >> 21;; i = (i + 1) % seen.size()) {
        if (seen[i] == key) break;
        if (seen[i] == 0) {
          seen[i] = key;
          ++distinct;
          break;
        }
      }
    }
    return {count, distinct};
  }
  u64 home(u32 key) const { return (u64(key) * 0x9E3779B97F4A7C15ull) >> shift_; }
  void resize(u64 slots) {
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    shift_ = 64 - std::countr_zero(slots);
  }
  void grow() {
    const std::vector<u64> old = std::move(slots_);
    resize((old.size() < (u64(1) << 20) ? 4 : 2) * old.size());
    for (const u64 s : old)
      if (s != 0) {
        u64 i = home(u32(s >> 32) - 1);
        while (slots_[i] != 0) i = (i + 1) & mask_;
        slots_[i] = s;
      }
  }

  std::vector<u64> slots_;
  u64 mask_ = 0, size_ = 0;
  int shift_ = 0;
};

// A distinct colour as its key in the high half and its pixel count in the low.
constexpr u32 key_of(u64 color) { return u32(color >> 32); }

constexpr u64 lookahead = 16;  // pixels

// Puts `items` (distinct colours, in the order they first appear) in the
// order in which a std::unordered_map<u32, u32> given their keys in turn
// lists them. Counting the pixels in that map gave this order, which decides
// the palette of an image of at most 256 colours and the side of a median cut
// that colours equal in its channel land on; every palette keeps it. With
// libstdc++ the map is replayed without building it. Its list keeps each
// bucket's nodes together: a new node goes first in its bucket or, in an
// empty bucket, first in the list, and growing relinks the list, in its
// order, the same way. So after each growth, and at the end, the list is the
// list before followed by the keys added, grouped by bucket in the order of
// each bucket's first node and in order within a bucket, then reversed. The
// map's own growth policy says when it grows.
void list_as_the_map_does(std::vector<u64>& items) {
  const u32 m = u32(items.size());
#if defined(__GLIBCXX__)
  constexpr u32 none = ~u32{0};
  std::vector<u64> list, regrouped;
  list.reserve(m);
  regrouped.reserve(m);
  std::vector<u32> group_of, group_at, group_start;
  // The list of the first `listed` items becomes that of the first `upto`
  // in `buckets` buckets.
  u32 listed = 0;
  auto regroup = [&](u32 buckets, u32 upto) {
    list.insert(list.end(), items.begin() + listed, items.begin() + upto);
    listed = upto;
    group_of.assign(buckets, none);
    group_at.resize(upto);
    group_start.clear();
    for (u32 i = 0; i < upto; ++i) {
      const u32 b = key_of(list[i]) % buckets;
      if (group_of[b] == none) group_of[b] = u32(group_start.size()), group_start.push_back(0);
      ++group_start[group_at[i] = group_of[b]];
    }
    u32 at = 0;
    for (u32& start : group_start) at += std::exchange(start, at);
    regrouped.resize(upto);
    for (u32 i = 0; i < upto; ++i) regrouped[upto - 1 - group_start[group_at[i]]++] = list[i];
    list.swap(regrouped);
  };
  std::__detail::_Prime_rehash_policy policy;
  std::size_t buckets = 1;
  for (u32 n = 0; n < m; ++n)
    if (const auto [grow, count] = policy._M_need_rehash(buckets, n, 1); grow) {
      regroup(u32(buckets), n);
      buckets = count;
    }
  regroup(u32(buckets), m);
  items.swap(list);
#else
  std::unordered_map<u32, u32> map;
  for (u32 i = 0; i < m; ++i) map.emplace(key_of(items[i]), i);
  std::vector<u64> listed;
  listed.reserve(m);
  for (const auto& [key, i] : map) listed.push_back(items[i]);
  items.swap(listed);
#endif
}

// The nearest palette entry of many colours. The colour cube is cut into
// cells of `side` levels a side, and a cell keeps the entries that can be
// nearest to one of its colours: those no farther from the cell than the
// entry whose farthest corner of the cell is nearest. Searching just these
// gives what the search of all 256 gives, ties included: an entry at the
// least distance from a colour is no farther from its cell than that least
// distance, which is at most the farthest-corner bound. Finding a cell's
// entries costs about as much as a few dozen searches of all 256, so in an
// image of too few pixels to give most cells many colours the first colours
// asked for in a cell are searched among all 256, and only a cell asked for
// more often keeps its entries: a small image pays for no cell it barely
// uses, a large one for nothing it would not use.
class NearestSearch {
 public:
  NearestSearch(const Palette& palette, u64 pixels)
      : searched_whole_(pixels >= 16 * u64(cell_count) ? 0 : 4) {
    for (int k = 0; k < 256; ++k) r_[k] = palette[k].r, g_[k] = palette[k].g, b_[k] = palette[k].b;
  }

  u8 find(u8 r, u8 g, u8 b) {
    const u32 cell = (u32(r / side) * per_axis + g / side) * per_axis + b / side;
    if (asked_[cell] < searched_whole_) {
      ++asked_[cell];
      return nearest_of_all(r, g, b);
    }
    if (cells_.empty()) cells_.assign(cell_count, {0, 0});
    auto [begin, end] = cells_[cell];
    if (begin == end) std::tie(begin, end) = cells_[cell] = candidates(r / side, g / side, b / side);
    // Distance and index in one word: the least word is the nearest entry
    // with the lowest index.
    u32 best = ~u32{0};
    for (u32 k = begin; k < end; ++k) {
      const u32 e = pool_[k];
      const int dr = int(e & 0xFF) - r, dg = int((e >> 8) & 0xFF) - g, db = int((e >> 16) & 0xFF) - b;
      best = std::min(best, u32(dr * dr + dg * dg + db * db) << 8 | e >> 24);
    }
    return u8(best);
  }

 private:
  static constexpr int side = 16, per_axis = 256 / side, cell_count = per_axis * per_axis * per_axis;

  // The same word over every entry, in a loop without branches.
  u8 nearest_of_all(u8 r, u8 g, u8 b) const {
    u32 best = ~u32{0};
    for (int k = 0; k < 256; ++k) {
      const int dr = r_[k] - r, dg = g_[k] - g, db = b_[k] - b;
      best = std::min(best, u32(dr * dr + dg * dg + db * db) << 8 | u32(k));
    }
    return u8(best);
  }

  // The entries kept for a cell, appended to the pool as words r | g << 8 |
  // b << 16 | index << 24; never empty.
  std::pair<u32, u32> candidates(int cr, int cg, int cb) {
    const int lo[3] = {cr * side, cg * side, cb * side};
    const int* v[3] = {r_, g_, b_};
    int near[256] = {}, far[256] = {};
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 256; ++k) {
        const int below = lo[c] - v[c][k], above = v[c][k] - (lo[c] + side - 1);
        const int out = std::max(0, std::max(below, above)), span = std::max(-below, -above);
        near[k] += out * out, far[k] += span * span;
      }
    int bound = far[0];
    for (int k = 1; k < 256; ++k) bound = std::min(bound, far[k]);
    const u32 begin = u32(pool_.size());
    for (int k = 0; k < 256; ++k)
      if (near[k] <= bound) pool_.push_back(u32(r_[k]) | u32(g_[k]) << 8 | u32(b_[k]) << 16 | u32(k) << 24);
    return {begin, u32(pool_.size())};
  }

  const u8 searched_whole_;  // colours of a cell searched among all 256 entries
  int r_[256], g_[256], b_[256];
  std::array<u8, cell_count> asked_{};      // colours of each cell searched among all entries so far
  std::vector<std::pair<u32, u32>> cells_;  // [begin, end) in pool_; made when a cell first keeps its entries
  std::vector<u32> pool_;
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

namespace {

// pack_alpha of every pixel into a plane that starts all zero, a whole plane
// byte at a time.
void pack_alpha_plane(u8 depth, const u8* rgba, std::span<std::byte> plane, u64 n) {
  const auto alpha = [&](u64 i) { return rgba[4 * i + 3]; };
  switch (depth) {
    case 1:
      for (u64 j = 0; j < plane.size(); ++j) {
        unsigned bits = 0;
        for (u64 i = 8 * j, end = std::min(n, 8 * j + 8); i < end; ++i) bits |= unsigned(alpha(i) >= 128) << (i % 8);
        plane[j] = std::byte(bits);
      }
      break;
    case 4: {
      const auto nibble = [](u8 a) { return (a + 8u) / 17u; };
      for (u64 j = 0; j < n / 2; ++j) plane[j] = std::byte(nibble(alpha(2 * j)) | nibble(alpha(2 * j + 1)) << 4);
      if (n % 2) plane[n / 2] = std::byte(nibble(alpha(n - 1)));
      break;
    }
    case 8:
      for (u64 i = 0; i < n; ++i) plane[i] = std::byte(alpha(i));
      break;
    default:
      break;
  }
}

}  // namespace

Expected<std::vector<std::byte>> PaletteCodec::encode(std::span<const u8> rgba, const Palette& palette, u32 width,
                                                      u32 height) const {
  if (auto ok = check_rgba_input(rgba.size(), width, height); !ok) return std::unexpected(std::move(ok.error()));
  const u64 n = u64(width) * height;
  std::vector<std::byte> out(n + plane_bytes(n, alpha_depth));
  // Each distinct colour is searched once; a run of one colour looks it up once.
  ColorTable chosen(rgba.first(4 * n));
  NearestSearch search(palette, n);
  u32 last = ~u32{0};
  u8 index = 0;
  bool far = chosen.far();
  for (u64 i = 0; i < n; ++i) {
    const u8* p = rgba.data() + 4 * i;
    if (far && i + lookahead < n) chosen.prefetch(color_key(p + 4 * lookahead));
    const u32 key = color_key(p);
    if (key != last) {
      index = u8(chosen.find(key, [&] { return search.find(p[0], p[1], p[2]); }));
      last = key;
      far = chosen.far();
    }
    out[i] = std::byte(index);
  }
  pack_alpha_plane(alpha_depth, rgba.data(), std::span(out).subspan(n), n);
  return out;
}

Palette PaletteCodec::build_palette(std::span<const u8> rgba) const {
  Palette palette{};
  const std::size_t n = rgba.size() / 4;
  if (n == 0) return palette;
  // The distinct colours in the order they first appear, with their pixel counts.
  ColorTable ids(rgba.first(4 * n));
  std::vector<u32> keys, counts;
  u32 last = ~u32{0}, id = 0;
  bool far = ids.far();
  for (std::size_t i = 0; i < n; ++i) {
    if (far && i + lookahead < n) ids.prefetch(color_key(rgba.data() + 4 * (i + lookahead)));
    const u32 key = color_key(rgba.data() + 4 * i);
    if (key != last) {
      id = ids.find(key, [&] {
        keys.push_back(key);
        counts.push_back(0);
        return u32(keys.size() - 1);
      });
      last = key;
      far = ids.far();
    }
    ++counts[id];
  }
  std::vector<u64> colors(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) colors[k] = u64(keys[k]) << 32 | counts[k];
  list_as_the_map_does(colors);

  if (colors.size() <= 256) {
    for (std::size_t k = 0; k < colors.size(); ++k) {
      const u32 key = key_of(colors[k]);
      palette[k].b = u8(key & 0xFF);
      palette[k].g = u8((key >> 8) & 0xFF);
      palette[k].r = u8(key >> 16);
    }
    return palette;
  }

  std::vector<ColorCount> entries;
  entries.reserve(colors.size());
  for (const u64 c : colors) {
    const u32 key = key_of(c);
    entries.push_back({{u8(key >> 16), u8((key >> 8) & 0xFF), u8(key & 0xFF)}, u32(c)});
  }
  // Each box's widest channel is measured once, when the box is made.
  std::vector<Box> boxes{measured(entries, 0, entries.size())};
  boxes.reserve(256);
  while (boxes.size() < 256) {
    std::size_t best_box = 0;
    for (std::size_t bi = 1; bi < boxes.size(); ++bi)
      if (boxes[bi].range > boxes[best_box].range) best_box = bi;
    if (boxes[best_box].range <= 0) break;
    const Box box = boxes[best_box];
    std::size_t mid = box.begin + (box.end - box.begin) / 2;
    std::nth_element(entries.begin() + std::ptrdiff_t(box.begin), entries.begin() + std::ptrdiff_t(mid),
                     entries.begin() + std::ptrdiff_t(box.end),
                     [c = box.channel](const ColorCount& a, const ColorCount& b) { return a.c[c] < b.c[c]; });
    boxes[best_box] = measured(entries, box.begin, mid);
    boxes.push_back(measured(entries, mid, box.end));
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
