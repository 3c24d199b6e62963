/*
 * Builds two large M2 roots in memory, one for Legion and one for vanilla. Each builder calls
 * fill_common first, because that sizes the bone list whose tracks it then fills in a loop. The
 * Legion tracks hold one inner key array per sequence, while the vanilla tracks hold all keys in a
 * single flat array.
 */
#pragma once
// The large M2 bodies of the image and validation benchmarks: 150 bones whose
// tracks hold 30 keys for each of 300 sequences (200 of them routed to .anim
// buffers in the Legion body), 40,000 vertices and 20 particle emitters.
#include <cstddef>

#include "formats/m2/root.h"

namespace ostrel::bench::m2_bodies {

using namespace ostrel::formats::m2;
using ostrel::formats::common::C3Vector;

inline constexpr std::size_t bones = 150, sequences = 300, routed = 200, keys = 30, emitters = 20,
                             vertex_count = 40000;

template <class Root>
inline void fill_common(Root& r) {
  r.name = "bench";
  r.vertices.resize(vertex_count);
  for (std::size_t i = 0; i < vertex_count; ++i) r.vertices[i].pos = {float(i), 1, 2};
  r.particle_emitters.resize(emitters);
  for (auto& p : r.particle_emitters) p.geometry_model_filename = "spells/particle.m2";
  r.bones.resize(bones);
}

// Timestamps restart at 0 in each sequence and step by 33, so 30 keys run from 0 to 957.
template <class Track, class Value>
inline void per_sequence(Track& t, Value v) {
  t.timestamps.assign(sequences, std::vector<u32>(keys));
  t.values.assign(sequences, std::vector<Value>(keys, v));
  for (auto& ts : t.timestamps)
    for (std::size_t k = 0; k < keys; ++k) ts[k] = static_cast<u32>(k * 33);
}

inline root::M2Root<versions::legion> legion_body() {
  root::M2Root<versions::legion> r;
  fill_common(r);
  r.sequences.resize(sequences);
  for (std::size_t i = 0; i < sequences; ++i) {
    r.sequences[i].id = static_cast<u16>(i);
    // 0x20 keeps a sequence's keys in the image, so sequences 0 to 199 go to .anim buffers and 200
    // to 299 stay.
    r.sequences[i].flags = i < routed ? 0 : 0x20;
  }
  for (auto& b : r.bones) {
    per_sequence(b.translation, C3Vector{1, 2, 3});
    per_sequence(b.rotation, root::record::M2CompQuat{});
    per_sequence(b.scale, C3Vector{1, 1, 1});
  }
  return r;
}

// Time runs on across sequences without restarting: 300 * 30 gives 9000 keys, the last at 8999 *
// 33 = 296967. The interpolation ranges, one per sequence, keep their default values.
template <class Track, class Value>
inline void flat_timeline(Track& t, Value v) {
  t.interpolation_ranges.resize(sequences);
  t.timestamps.resize(sequences * keys);
  t.values.assign(sequences * keys, v);
  for (std::size_t k = 0; k < t.timestamps.size(); ++k) t.timestamps[k] = static_cast<u32>(k * 33);
}

inline root::M2Root<versions::vanilla> vanilla_body() {
  root::M2Root<versions::vanilla> r;
  fill_common(r);
  r.sequences.resize(sequences);
  for (auto& b : r.bones) {
    flat_timeline(b.translation, C3Vector{1, 2, 3});
    flat_timeline(b.rotation, formats::common::C4Quaternion{});
    flat_timeline(b.scale, C3Vector{1, 1, 1});
  }
  return r;
}

}  // namespace ostrel::bench::m2_bodies
