#pragma once
// Realistic M2 bodies laid out byte by byte with the tests' image builder,
// independently of the writer they are measured against: a 3.3.5 (or, with
// `legion`, a 7.3.5) MD20 image of `bones` bones whose translation, rotation
// and scale tracks hold a few keys in each of `sequences` sequences (some
// entries empty, as unanimated bones are), plus a sequence lookup, a key-bone
// lookup and `vertex_count` vertices. Payloads follow in the order and at
// the 16-byte alignment of the canonical layout, so an unchanged rewrite
// gives back the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "m2/m2_bytes.h"

namespace ostrel::bench::m2_body_bytes {

using m2_test::Buffer;
using m2_test::Image;

struct Shape {
  std::size_t bones = 0;
  std::size_t sequences = 0;
  std::size_t vertex_count = 0;
  bool legion = false;
};

// Header offsets of the members filled (3.3.5 to 7.3.5 share them).
constexpr std::size_t header_size = 304, name_at = 8, flags_at = 16, sequences_at = 28, sequence_lookups_at = 36,
                      bones_at = 44, key_bone_lookups_at = 52, vertices_at = 60;
constexpr std::size_t sequence_size = 64, bone_size = 88, vertex_size = 48, track_at[3] = {16, 36, 56};
constexpr std::size_t value_size[3] = {12, 8, 12};  // C3Vector, M2CompQuat, C3Vector

// Keys per (bone, track, sequence): 0 to 8 for translation and rotation, 0
// to 2 for scale, from a fixed pseudo-random sequence.
struct Keys {
  std::uint32_t seed = 12345;
  std::uint32_t next(std::size_t track) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 24) % (track == 2 ? 3u : 9u);
  }
};

// One per-sequence table over `counts` arrays of `width`-byte elements: the
// table, then each non-empty array; empty entries stay {0, 0}.
inline std::uint32_t sequence_table(Image& img, const std::vector<std::uint32_t>& counts, std::size_t width,
                                    std::uint32_t salt) {
  const std::uint32_t table = img.zeros(counts.size() * 8);
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] == 0) continue;
    std::vector<std::byte> bytes(counts[s] * width);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>((salt + s * 7 + i) & 0x7F);
    if (width == 4)  // timestamps, increasing
      for (std::uint32_t k = 0; k < counts[s]; ++k) {
        const std::uint32_t t = k * 33;
        std::memcpy(bytes.data() + 4 * k, &t, 4);
      }
    img.slot(table + 8 * s, counts[s], img.add(bytes.data(), bytes.size()));
  }
  return table;
}

inline Buffer body(const Shape& shape) {
  Image img(header_size);
  img.u32(0, 0x3032444D).u32(4, shape.legion ? 274 : 264).u32(flags_at, 0);
  img.text(name_at, "creature\\bench\\bench");

  // Every sequence keeps its arrays in the image (0x20).
  const std::uint32_t seqs = img.zeros(shape.sequences * sequence_size);
  for (std::size_t i = 0; i < shape.sequences; ++i) {
    const std::size_t at = seqs + i * sequence_size;
    img.u16(at, static_cast<std::uint16_t>(i)).u32(at + 4, 1000 + 10 * static_cast<std::uint32_t>(i));
    img.u32(at + 12, 0x20).u16(at + 60, 0xFFFF);
  }
  img.slot(sequences_at, static_cast<std::uint32_t>(shape.sequences), seqs);
  {
    std::vector<std::int16_t> lookup(shape.sequences);
    for (std::size_t i = 0; i < lookup.size(); ++i) lookup[i] = static_cast<std::int16_t>(i);
    img.slot(sequence_lookups_at, static_cast<std::uint32_t>(lookup.size()),
             img.add(lookup.data(), lookup.size() * 2));
  }

  const std::uint32_t bones = img.zeros(shape.bones * bone_size);
  img.slot(bones_at, static_cast<std::uint32_t>(shape.bones), bones);
  Keys keys;
  for (std::size_t b = 0; b < shape.bones; ++b) {
    const std::size_t at = bones + b * bone_size;
    img.u32(at, 0xFFFFFFFF).u16(at + 8, static_cast<std::uint16_t>(b == 0 ? 0xFFFF : (b - 1) / 2));
    img.f32(at + 76, static_cast<float>(b));
    for (std::size_t t = 0; t < 3; ++t) {
      const std::size_t track = at + track_at[t];
      std::vector<std::uint32_t> counts(shape.sequences);
      for (auto& c : counts) c = keys.next(t);
      img.u16(track, 1).u16(track + 2, 0xFFFF);
      const auto n = static_cast<std::uint32_t>(shape.sequences);
      img.slot(track + 4, n, sequence_table(img, counts, 4, static_cast<std::uint32_t>(b)));
      img.slot(track + 12, n, sequence_table(img, counts, value_size[t], static_cast<std::uint32_t>(b + t)));
    }
  }
  {
    std::vector<std::int16_t> lookup(27, -1);
    lookup[0] = 0;
    img.slot(key_bone_lookups_at, static_cast<std::uint32_t>(lookup.size()),
             img.add(lookup.data(), lookup.size() * 2));
  }

  const std::uint32_t vertices = img.zeros(shape.vertex_count * vertex_size);
  for (std::size_t i = 0; i < shape.vertex_count; ++i) {
    const std::size_t at = vertices + i * vertex_size;
    img.f32(at, static_cast<float>(i)).f32(at + 4, 1).f32(at + 8, 2).u8(at + 12, 255);
    img.f32(at + 24, 0).f32(at + 28, 0).f32(at + 32, 1).f32(at + 40, 0.5f);
  }
  img.slot(vertices_at, static_cast<std::uint32_t>(shape.vertex_count), vertices);
  return std::move(img.data);
}

// The body as a 7.3.5 chunked file holds it: one MD21 chunk around it.
inline Buffer chunked(const Buffer& md20) {
  Buffer out(8 + md20.size());
  const std::uint32_t size = static_cast<std::uint32_t>(md20.size());
  std::memcpy(out.data(), "MD21", 4);
  std::memcpy(out.data() + 4, &size, 4);
  std::memcpy(out.data() + 8, md20.data(), md20.size());
  return out;
}

}  // namespace ostrel::bench::m2_body_bytes
