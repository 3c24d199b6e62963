#pragma once
// Builds the per-era member tables of the WMO entities from their mixins'
// rows. Slots are handed out in declaration order (the first member after
// the three ChunkExtras lists is slot 3), so an absent mixin takes none.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/chunked_file.h"

namespace ostrel::formats::wmo::detail {

template <class T, std::size_t Cap = 48>
struct TableBuilder {
  std::array<ChunkMember<T>, Cap> rows{};
  std::size_t n = 0;
  i32 next_slot = 3;

  // The slot of the next data member in declaration order.
  constexpr i32 slot() { return next_slot++; }
  constexpr void add(const ChunkMember<T>& m) { rows[n++] = m; }
};

template <std::size_t N, class T, std::size_t Cap>
constexpr std::array<ChunkMember<T>, N> finish(const TableBuilder<T, Cap>& b) {
  std::array<ChunkMember<T>, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = b.rows[i];
  return out;
}

// Position of an id in an order that every era's fresh order is a
// subsequence of; ids outside it go last.
template <std::size_t N>
constexpr i32 rank_in(const std::array<std::string_view, N>& order, u32 id) {
  for (std::size_t i = 0; i < N; ++i) {
    const auto& s = order[i];
    const u32 v = (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u32(u8(s[3]));
    if (v == id) return static_cast<i32>(i);
  }
  return static_cast<i32>(N);
}

template <class T>
constexpr i32 slot_of(u32 id) {
  for (const auto& m : ChunkTraits<T>::members)
    if (m.id == id) return m.slot;
  return -1;
}

using formats::detail::read_replacing;

}  // namespace ostrel::formats::wmo::detail

// The chunk walks of one entity, declared `extern` beside the entity and
// instantiated once in chunk_io.cpp (empty prefix), both inside
// ostrel::formats::detail.
#define OSTREL_WMO_CHUNK_WALKS(PREFIX, E) OSTREL_CHUNK_WALKS(PREFIX, E)
