/*
 * Converts the payload of a terrain chunk to and from MapChunk through a table with one row per
 * sub-chunk id, built for each client era. read_from walks the payload in file order and hands
 * each sub-chunk it finds a reader for to that row. write_to follows the table's order, lets rows
 * stamp offsets and counts into a copy of the header, and writes that copy back last. MCLY and
 * MCAL are coupled in both directions: alpha maps are matched to layers by index and located by
 * offsets kept in the layer records. An AlphaBudget limits the alpha data handled either way.
 */
#include "formats/adt/map_chunk.h"

#include <algorithm>
#include <cstring>

#include "core/cpu_paths.h"
#if OSTREL_CPU_AVX2
#include <immintrin.h>
#endif

#include "core/format.h"
#include "core/member_table.h"

namespace ostrel::formats::adt::detail {

namespace cd = ostrel::formats::detail;
using chunks::LayerFlags;
using chunks::MapChunkFlags;
using chunks::SMChunk;

namespace {

constexpr std::size_t header_size = sizeof(SMChunk);
constexpr std::size_t normal_bytes = height_vertex_count * sizeof(chunks::MCNREntry);  // 435
constexpr std::size_t padded_normal_bytes = normal_bytes + 13;                          // 448
// One bit per texel: 4096 / 8 = 512 bytes.
constexpr std::size_t shadow_bytes = shadow_map_texels / 8;
constexpr FourCCEndian endian = FourCCEndian::Reversed;

bool has(u32 flags, MapChunkFlags f) { return (flags & static_cast<u32>(f)) != 0; }
bool has(u32 flags, LayerFlags f) { return (flags & static_cast<u32>(f)) != 0; }

// The other kinds start directly with their sub-chunks, so no header is read, stamped or written
// for them.
bool carries_header(FileKind kind) { return kind == FileKind::monolithic || kind == FileKind::root; }

// Clears the fields that describe a byte layout rather than content. read_from calls it after its
// walk, because rows still need these sizes and counts; write_to calls it before stamping, so
// fields of absent sub-chunks stay 0.
void zero_bookkeeping(SMChunk& h) {
  h.layer_count = h.doodad_ref_count = 0;
  h.layers_offset = h.refs_offset = h.alpha_offset = h.alpha_size = 0;
  h.shadow_offset = h.shadow_size = h.object_ref_count = 0;
  h.sound_emitters_offset = h.sound_emitter_count = h.liquid_offset = h.liquid_size = 0;
  h.vertex_colors_offset = h.vertex_lighting_offset = 0;
  // With high_res_holes these 8 bytes are the hole mask, not offsets.
  if (!has(h.flags, MapChunkFlags::high_res_holes)) h.heights_offset = h.normals_offset = 0;
}

// Repeats column 62 in column 63 and row 62 in row 63; the corner texel ends up equal to texel
// (62, 62).
void fix_shadow_edges(u8* t) {
  for (std::size_t y = 0; y < 64; ++y) t[y * 64 + 63] = t[y * 64 + 62];
  std::memcpy(t + 63 * 64, t + 62 * 64, 64);
}

// Texel t is bit t % 8 of byte t / 8, lowest bit first; `t` has room for
// all 4096 texels and n <= 512 bytes are spread. Byte tests the compiler can
// vectorize for any processor.
void spread_shadow_bits_portable(const u8* __restrict in, std::size_t n, u8* __restrict t) {
  // Texels come out as 0 or 1: the byte 5 sets texels 0 and 2 of its eight and clears the rest.
  static constexpr u8 bit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < 8; ++k) t[8 * j + k] = (in[j] & bit[k]) != 0;
}

// Byte j holds the lowest bits of texels 8j .. 8j + 7, texel 8j in bit 0.
[[gnu::always_inline]] inline void pack_shadow_bits_loop(const u8* __restrict t, u8* __restrict o) {
  for (std::size_t j = 0; j < shadow_bytes; ++j) {
    u8 b = 0;
    // Only the lowest bit of a texel counts, so a value of 2 is stored as 0. Texels 1, 0, 1
    // followed by five zeros give the byte 5.
    for (std::size_t k = 0; k < 8; ++k) b |= static_cast<u8>((t[8 * j + k] & 1) << k);
    o[j] = b;
  }
}

#if OSTREL_CPU_AVX2
// Eight shadow bytes at a time: each byte is copied to eight lanes, and each
// lane keeps its own bit.
[[gnu::target("avx2")]] void spread_shadow_bits_avx2(const u8* in, std::size_t n, u8* t) {
  // _mm_set_epi8 takes the highest lane first, so lane 0 tests bit 0 and lane 7 tests bit 7, then
  // the same again for lanes 8 to 15.
  const __m128i bits = _mm_set_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1);
  const __m128i one = _mm_set1_epi8(1);
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    // Loads exactly 8 bytes, so nothing past in + n is touched.
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + j));
    // Three rounds of interleaving a register with itself double the copies each time, 2, 4, then
    // 8. spread[0] ends up with eight copies of byte j followed by eight of byte j + 1, and
    // spread[3] holds the last two bytes.
    const __m128i pairs = _mm_unpacklo_epi8(x, x);
    const __m128i lo = _mm_unpacklo_epi16(pairs, pairs), hi = _mm_unpackhi_epi16(pairs, pairs);
    const __m128i spread[4] = {_mm_unpacklo_epi32(lo, lo), _mm_unpackhi_epi32(lo, lo), _mm_unpacklo_epi32(hi, hi),
                               _mm_unpackhi_epi32(hi, hi)};
    // The compare gives 0xFF where the lane's bit is set, and masking with 1 turns that into the
    // texel value. Four stores of 16 bytes cover the 64 texels of this round.
    for (std::size_t k = 0; k < 4; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 8 * j + 16 * k),
                       _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(spread[k], bits), bits), one));
  }
  // Handles the last 0 to 7 bytes. With n = 13 one round covers 8 bytes, and the loop spreads the
  // other 5 from texel 64 on; a full 512 bytes leave nothing over.
  spread_shadow_bits_portable(in + j, n - j, t + 8 * j);
}

// The plain loop compiled once more for processors with AVX2.
[[gnu::target("avx2")]] void pack_shadow_bits_avx2(const u8* __restrict t, u8* __restrict o) {
  // This relies on the loop being inlined: a real call would run code compiled without the avx2
  // target.
  pack_shadow_bits_loop(t, o);
}
#endif

// Picks the path at run time; both give the same texels, so callers need not know which one ran.
void spread_shadow_bits(const u8* in, std::size_t n, u8* t) {
#if OSTREL_CPU_AVX2
  if (cpu_path() == CpuPath::avx2) return spread_shadow_bits_avx2(in, n, t);
#endif
  spread_shadow_bits_portable(in, n, t);
}

void pack_shadow_bits(const u8* __restrict t, u8* __restrict o) {
#if OSTREL_CPU_AVX2
  if (cpu_path() == CpuPath::avx2) return pack_shadow_bits_avx2(t, o);
#endif
  pack_shadow_bits_loop(t, o);
}

Error longer_than_layout(std::string_view member, std::size_t count, std::size_t room) {
  return cd::entity_state_error(
      fmt::format("{} holds {} entries; its layout has room for {}", member, count, room));
}

// The sub-chunks of a terrain chunk in writing order: id, the file kinds that
// carry it, the member and its era gate (a member of a mixin the era lacks
// leaves its row without codecs: the sub-chunk is skipped on read and never
// written), and how it stamps the header.
template <class C>
struct SubChunk {
  // Shared by the rows during one read_from call. `fix` asks for the edge repair of shadow and
  // alpha maps, and `budget` is a reference so that what MCAL decodes is charged to the caller's
  // budget.
  struct ReadState {
    bool with_header;
    bool fix;
    AlphaFormat alpha;
    AlphaBudget& budget;
  };
  // Carries what one row leaves for a later one. layer_records is a position rather than a
  // pointer, because the buffer may move as it grows.
  struct WriteState {
    AlphaFormat alpha;
    AlphaBudget& budget;
    std::size_t layer_records = 0;  // where MCLY's entries went, for MCAL's offsets
  };

  u32 id = 0;
  // A mask of file kind bits. Only write_to tests it; read_from finds a row by id alone and
  // decodes a sub-chunk in whatever kind of file it turns up.
  u32 kinds = 0;
  // The bytes the sub-chunk occupies when not its declared size; nullptr:
  // the declared size. Applies whatever the era models.
  u64 (*length)(const C&, u64 declared, u64 room, bool with_header) = nullptr;
  // The u64 is where the sub-chunk's 8-byte header starts in the payload, while the span covers
  // only its contents.
  Expected<> (*read)(C&, std::span<const std::byte>, u64 at, ReadState&) = nullptr;
  // Whether it is written; nullptr rows are never written.
  bool (*present)(const C&) = nullptr;
  Expected<> (*write)(const C&, std::vector<std::byte>&, WriteState&) = nullptr;
  // Header bookkeeping from where it was written; nullptr: none.
  void (*stamp)(const C&, SMChunk&, u32 position, u32 size) = nullptr;
  // The members it reads and writes, where the era has them.
  std::array<const void* (*)(const C&), 2> members{};
};

using namespace file_kinds;

// An array sub-chunk that holds its member as stored, when the era has the
// mixin `Owner` that declares it.
template <class C, class Owner, auto Member, u32 Id>
constexpr SubChunk<C> array_row(u32 kinds, void (*stamp)(const C&, SMChunk&, u32, u32)) {
  SubChunk<C> row{Id, kinds};
  // For an era without Owner this branch is discarded, so the member pointer is never applied to a
  // class that lacks it.
  if constexpr (std::is_base_of_v<Owner, C>) {
    row.read = [](C& c, std::span<const std::byte> d, u64 at, typename SubChunk<C>::ReadState&) -> Expected<> {
      return cd::read_value(c.*Member, d, Id, at, endian);
    };
    row.present = [](const C& c) { return !(c.*Member).empty(); };
    row.write = [](const C& c, std::vector<std::byte>& out, typename SubChunk<C>::WriteState&) -> Expected<> {
      cd::append_values(out, c.*Member);
      return {};
    };
    row.stamp = stamp;
    row.members[0] = [](const C& c) -> const void* { return &(c.*Member); };
  }
  return row;
}

// The header's size field is the authority for MCAL and MCLQ: old files
// declare 0 there.
template <class C, u32 SMChunk::*Size>
u64 header_length(const C& c, u64 declared, u64 room, bool with_header) {
  // Without a header in this file, c.header says nothing about its sub-chunks.
  if (!with_header) return declared;
  const u64 s = c.header.*Size;
  // The header's size includes the 8 bytes of id and size: 812 stands for an MCLQ payload of 804.
  // A value from 1 to 7 counts as empty, and 0 falls back to the declared size.
  const u64 candidate = s == 0 ? declared : (s < 8 ? 0 : s - 8);
  // A size that would overrun the chunk is not believed. If the declared one overruns as well,
  // read_from refuses the sub-chunk.
  return candidate <= room ? candidate : declared;
}

template <class C>
constexpr auto sub_chunk_table() {
  using Row = SubChunk<C>;
  using RS = typename Row::ReadState;
  using WS = typename Row::WriteState;
  using Out = std::vector<std::byte>;
  Row mcnr{fourcc("MCNR"), mono | root};
  // 435 normal bytes are followed by 13 more that the declared size leaves out.
  mcnr.length = [](const C&, u64 declared, u64 room, bool) -> u64 {
    // Both conditions are needed: with 440 bytes left the tail cannot be there, and 435 stands.
    return declared == normal_bytes && padded_normal_bytes <= room ? padded_normal_bytes : declared;
  };
  // Always 145 normals, missing ones zero.
  mcnr.read = [](C& c, std::span<const std::byte> d, u64, RS&) -> Expected<> {
    // An alignment of 1 lets the payload be read in place through the cast pointer, at whatever
    // offset the sub-chunk starts.
    static_assert(alignof(chunks::MCNREntry) == 1);
    const auto* first = reinterpret_cast<const chunks::MCNREntry*>(d.data());
    if (d.size() >= normal_bytes) {
      c.normals.assign(first, first + height_vertex_count);
    } else {
      // A short payload is copied over zeroed entries, so the normals it lacks stay zero and
      // nothing is read past its end.
      chunks::MCNREntry staged[height_vertex_count] = {};
      if (!d.empty()) std::memcpy(static_cast<void*>(staged), d.data(), d.size());
      c.normals.assign(staged, staged + height_vertex_count);
    }
    if (d.size() >= padded_normal_bytes) std::memcpy(c.normals_padding.data(), d.data() + normal_bytes, 13);
    return {};
  };
  mcnr.present = [](const C& c) { return !c.normals.empty(); };
  // Always the 145 normals and the 13-byte tail: a shorter MCNR would make
  // the reader take the next sub-chunk's bytes for normals.
  mcnr.write = [](const C& c, Out& out, WS&) -> Expected<> {
    if (c.normals.size() > height_vertex_count)
      return std::unexpected(longer_than_layout("normals", c.normals.size(), height_vertex_count));
    cd::append_values(out, c.normals);
    // resize() fills with zero bytes: 100 normals are followed by 45 * 3 = 135 of them before the
    // tail.
    out.resize(out.size() + (height_vertex_count - c.normals.size()) * sizeof(chunks::MCNREntry));
    cd::append_bytes(out, c.normals_padding.data(), c.normals_padding.size());
    return {};
  };
  mcnr.stamp = [](const C& c, SMChunk& h, u32 pos, u32) {
    if (!has(h.flags, MapChunkFlags::high_res_holes)) h.normals_offset = pos;
  };
  mcnr.members = {[](const C& c) -> const void* { return &c.normals; },
                  [](const C& c) -> const void* { return &c.normals_padding; }};

  Row mclq{fourcc("MCLQ"), mono | root};
  mclq.length = &header_length<C, &SMChunk::liquid_size>;
  // Without the mixin the row keeps only its length function, which still lets the walk step over
  // the right number of bytes.
  if constexpr (std::is_base_of_v<MapChunkLegacyLiquid, C>) {
    mclq.read = [](C& c, std::span<const std::byte> d, u64, RS&) -> Expected<> {
      c.legacy_liquid.read(d);
      return {};
    };
    mclq.present = [](const C& c) { return !c.legacy_liquid.empty(); };
    mclq.write = [](const C& c, Out& out, WS&) { return c.legacy_liquid.write(out); };
    mclq.stamp = [](const C&, SMChunk& h, u32 pos, u32 size) {
      h.liquid_offset = pos;
      h.liquid_size = size;
    };
    mclq.members[0] = [](const C& c) -> const void* { return &c.legacy_liquid; };
  }

  Row mcse{fourcc("MCSE"), mono | root};
  // A payload that is not whole emitter records is kept as it is.
  mcse.read = [](C& c, std::span<const std::byte> d, u64, RS&) -> Expected<> {
    using E = typename C::SoundEmitter;
    if (d.size() % sizeof(E) == 0) {
      c.sound_emitters.resize(d.size() / sizeof(E));
      if (!d.empty()) std::memcpy(static_cast<void*>(c.sound_emitters.data()), d.data(), d.size());
    } else {
      c.sound_emitters_raw.assign(d.begin(), d.end());
    }
    return {};
  };
  mcse.present = [](const C& c) { return !c.sound_emitters.empty() || !c.sound_emitters_raw.empty(); };
  // Raw bytes stand in only while there is no decoded list to write.
  mcse.write = [](const C& c, Out& out, WS&) -> Expected<> {
    if (!c.sound_emitters.empty())
      cd::append_values(out, c.sound_emitters);
    else
      cd::append_bytes(out, c.sound_emitters_raw.data(), c.sound_emitters_raw.size());
    return {};
  };
  mcse.stamp = [](const C& c, SMChunk& h, u32 pos, u32) {
    h.sound_emitters_offset = pos;
    // For raw bytes this is the number of whole records they would hold; the division drops the
    // remainder.
    h.sound_emitter_count = static_cast<u32>(!c.sound_emitters.empty()
                                                 ? c.sound_emitters.size()
                                                 : c.sound_emitters_raw.size() / sizeof(typename C::SoundEmitter));
  };
  mcse.members = {[](const C& c) -> const void* { return &c.sound_emitters; },
                  [](const C& c) -> const void* { return &c.sound_emitters_raw; }};

  Row mcly{fourcc("MCLY"), mono | tex0};
  // A remainder shorter than a layer is ignored; the maps start empty again.
  mcly.read = [](C& c, std::span<const std::byte> d, u64, RS&) -> Expected<> {
    c.layers.resize(d.size() / sizeof(chunks::SMLayer));
    if (!c.layers.empty())
      std::memcpy(static_cast<void*>(c.layers.data()), d.data(), c.layers.size() * sizeof(chunks::SMLayer));
    // Keeps one slot per layer, so that an index means the same layer in both vectors.
    c.alpha_maps.assign(c.layers.size(), {});
    return {};
  };
  mcly.present = [](const C& c) { return !c.layers.empty(); };
  // Written with zero offsets, patched as MCAL is laid out.
  mcly.write = [](const C& c, Out& out, WS& s) -> Expected<> {
    s.layer_records = out.size();
    cd::append_values(out, c.layers);
    // Byte 8 of a layer record is its mcal_offset. If no layer blends, MCAL is not written and
    // these zeros remain.
    for (std::size_t k = 0; k < c.layers.size(); ++k)
      std::memset(out.data() + s.layer_records + k * sizeof(chunks::SMLayer) + 8, 0, 4);
    return {};
  };
  mcly.stamp = [](const C& c, SMChunk& h, u32 pos, u32) {
    h.layer_count = static_cast<u32>(c.layers.size());
    h.layers_offset = pos;
  };
  mcly.members[0] = [](const C& c) -> const void* { return &c.layers; };

  Row mcsh{fourcc("MCSH"), mono | tex0};
  mcsh.read = [](C& c, std::span<const std::byte> d, u64, RS& s) -> Expected<> {
    // Bytes past the 512 of a full map are ignored.
    const std::size_t n = std::min(d.size(), shadow_bytes);
    u8 t[shadow_map_texels];
    spread_shadow_bits(reinterpret_cast<const u8*>(d.data()), n, t);
    // The array starts uninitialized, so the texels that a short payload does not reach must be
    // cleared: 100 bytes fill 800 texels and leave 3296 to zero.
    if (n < shadow_bytes) std::memset(t + 8 * n, 0, shadow_map_texels - 8 * n);
    if (s.fix) fix_shadow_edges(t);
    c.shadow_map.assign(t, t + shadow_map_texels);
    return {};
  };
  mcsh.present = [](const C& c) { return !c.shadow_map.empty(); };
  mcsh.write = [](const C& c, Out& out, WS&) -> Expected<> {
    const std::size_t n = c.shadow_map.size();
    if (n > shadow_map_texels) return std::unexpected(longer_than_layout("shadow_map", n, shadow_map_texels));
    const std::size_t at = out.size();
    out.resize(at + shadow_bytes);
    // Taken after the resize, which may have moved the buffer.
    u8* o = reinterpret_cast<u8*>(out.data() + at);
    if (n == shadow_map_texels) {
      pack_shadow_bits(c.shadow_map.data(), o);
    } else {
      // Packing reads all 4096 texels, so a shorter map goes through a zeroed copy first.
      u8 t[shadow_map_texels] = {};
      std::memcpy(t, c.shadow_map.data(), n);
      pack_shadow_bits(t, o);
    }
    return {};
  };
  mcsh.stamp = [](const C&, SMChunk& h, u32 pos, u32 size) {
    h.shadow_offset = pos;
    h.shadow_size = size;
  };
  mcsh.members[0] = [](const C& c) -> const void* { return &c.shadow_map; };

  Row mcal{fourcc("MCAL"), mono | tex0};
  mcal.length = &header_length<C, &SMChunk::alpha_size>;
  // Each layer with use_alpha_map decodes from its offset to the end; the
  // maps follow the layers read before.
  mcal.read = [](C& c, std::span<const std::byte> d, u64, RS& s) -> Expected<> {
    const u64 n = d.size();
    // Only layers already read can get a map. MCLY resets alpha_maps, so an MCAL placed before it
    // would have its result discarded.
    c.alpha_maps.resize(c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
      const auto& l = c.layers[i];
      // An offset past the payload leaves the layer's map empty instead of failing the read.
      if (!has(l.flags, LayerFlags::use_alpha_map) || l.mcal_offset > n) continue;
      // Charged before decoding and per layer, since many layers may point at the same few bytes.
      if (!s.budget.take(alpha_map_texels))
        return std::unexpected(cd::chunk_size_error(fmt::format(
            "MCNK alpha maps of {} layers decode to more than the {} can hold", c.layers.size(), s.budget.scope)));
      c.alpha_maps[i] = decompress_alpha_map(s.alpha, d.data() + l.mcal_offset, n - l.mcal_offset,
                                             has(l.flags, LayerFlags::alpha_map_compressed), s.fix);
    }
    return {};
  };
  // The layer flags decide, not the maps held: a map whose layer does not set use_alpha_map is
  // never written.
  mcal.present = [](const C& c) { return c.blended_layers() != 0; };
  // Each layer points at the end of the payload so far; a layer that blends
  // through a map it does not have gets a blank one, so that its offset never
  // falls on the next layer's map.
  mcal.write = [](const C& c, Out& out, WS& s) -> Expected<> {
    static constexpr u8 blank[alpha_map_texels] = {};
    const std::size_t blended = c.blended_layers();
    // Takes one full map per blending layer, the amount mcal.read will ask for when the chunk is
    // loaded again, and does so before any map is appended.
    if (!s.budget.take(blended * alpha_map_texels))
      return std::unexpected(cd::entity_state_error(
          fmt::format("alpha maps of {} layers would write more than the {}'s decoding budget allows", blended,
                      s.budget.scope)));
    // Layer offsets count from the start of the MCAL payload, which is the base mcal.read adds
    // them to.
    const std::size_t mcal = out.size();
    for (std::size_t k = 0; k < c.layers.size(); ++k) {
      const auto& l = c.layers[k];
      const u32 offset = static_cast<u32>(std::min<std::size_t>(out.size() - mcal, 0xFFFFFFFFull));
      // Patches the record that mcly.write left in the buffer. It comes before the flag test, so a
      // layer without a map also receives the current position.
      std::memcpy(out.data() + s.layer_records + k * sizeof(chunks::SMLayer) + 8, &offset, 4);
      if (!has(l.flags, LayerFlags::use_alpha_map)) continue;
      // alpha_maps may be shorter than layers, hence the bounds test ahead of the access.
      const bool held = k < c.alpha_maps.size() && !c.alpha_maps[k].empty();
      const u8* map = held ? c.alpha_maps[k].data() : blank;
      const std::size_t count = held ? c.alpha_maps[k].size() : alpha_map_texels;
      if (count > alpha_map_texels)
        return std::unexpected(longer_than_layout(fmt::format("alpha_maps[{}]", k), count, alpha_map_texels));
      compress_alpha_map(s.alpha, map, count, has(l.flags, LayerFlags::alpha_map_compressed), out);
    }
    return {};
  };
  mcal.stamp = [](const C&, SMChunk& h, u32 pos, u32 size) {
    h.alpha_offset = pos;
    h.alpha_size = size;
  };
  mcal.members[0] = [](const C& c) -> const void* { return &c.alpha_maps; };

  Row mcrf{fourcc("MCRF"), mono};
  // With a header its count splits doodad from object references; a split
  // file's MCRF holds object references only.
  mcrf.read = [](C& c, std::span<const std::byte> d, u64, RS& s) -> Expected<> {
    const std::size_t n = d.size() / 4;
    // The count is capped by the references actually there. Ten references with a count of 4
    // become 4 doodads and 6 objects; with a count of 20 all ten are doodads. Bytes after the last
    // whole reference are dropped.
    const std::size_t k = s.with_header ? std::min<std::size_t>(n, c.header.doodad_ref_count) : 0;
    c.doodad_refs.resize(k);
    c.object_refs.resize(n - k);
    if (k) std::memcpy(c.doodad_refs.data(), d.data(), k * 4);
    if (n > k) std::memcpy(c.object_refs.data(), d.data() + k * 4, (n - k) * 4);
    return {};
  };
  mcrf.present = [](const C& c) { return !c.doodad_refs.empty() || !c.object_refs.empty(); };
  // Doodads must come first, as the doodad_ref_count set by the stamp is what the reader splits
  // the list by.
  mcrf.write = [](const C& c, Out& out, WS&) -> Expected<> {
    cd::append_values(out, c.doodad_refs);
    cd::append_values(out, c.object_refs);
    return {};
  };
  mcrf.stamp = [](const C& c, SMChunk& h, u32 pos, u32) {
    h.refs_offset = pos;
    h.doodad_ref_count = static_cast<u32>(c.doodad_refs.size());
    h.object_ref_count = static_cast<u32>(c.object_refs.size());
  };
  mcrf.members = {[](const C& c) -> const void* { return &c.doodad_refs; },
                  [](const C& c) -> const void* { return &c.object_refs; }};

  // The order of these calls is the order of writing. MCLY has to stay ahead of MCAL, whose writer
  // patches the layer records through WriteState. Reading does not depend on it, since rows are
  // looked up by id.
  MemberTableBuilder<C, 16, Row> b;
  b.add(array_row<C, C, &C::heights, fourcc("MCVT")>(mono | root, [](const C&, SMChunk& h, u32 pos, u32) {
    if (!has(h.flags, MapChunkFlags::high_res_holes)) h.heights_offset = pos;
  }));
  b.add(array_row<C, MapChunkColor, &MapChunkColor::vertex_colors, fourcc("MCCV")>(
      mono | root, [](const C&, SMChunk& h, u32 pos, u32) { h.vertex_colors_offset = pos; }));
  b.add(array_row<C, MapChunkCata, &MapChunkCata::vertex_lighting, fourcc("MCLV")>(
      mono | root, [](const C&, SMChunk& h, u32 pos, u32) { h.vertex_lighting_offset = pos; }));
  b.add(mcnr);
  b.add(mclq);
  b.add(mcse);
  b.add(mcly);
  b.add(mcsh);
  b.add(mcal);
  b.add(array_row<C, MapChunkCata, &MapChunkCata::material_ids, fourcc("MCMT")>(mono | tex0, nullptr));
  b.add(mcrf);
  // In obj0 files these two rows replace the combined MCRF, filling the same two vectors from
  // separate sub-chunks.
  b.add(array_row<C, C, &C::doodad_refs, fourcc("MCRD")>(obj0, nullptr));
  b.add(array_row<C, C, &C::object_refs, fourcc("MCRW")>(obj0, nullptr));
  return b;
}

template <class C>
inline constexpr auto sub_chunks = member_table<&sub_chunk_table<C>>;

}  // namespace

// Lists each sub-chunk id with the address of a member it fills. The addresses point into this
// object, so they hold only while it stays in place. A member may appear more than once:
// doodad_refs comes up under both MCRF and MCRD.
template <ClientVersion V>
std::vector<ChunkMemberAt> MapChunk<V>::chunk_members() const {
  std::vector<ChunkMemberAt> out;
  for (const auto& row : sub_chunks<MapChunk>)
    for (auto member : row.members)
      if (member) out.push_back({row.id, member(*this)});
  return out;
}

// Decides whether MCAL is written and how much budget it takes, so its test must match the one in
// mcal.write's loop.
template <ClientVersion V>
std::size_t MapChunk<V>::blended_layers() const {
  std::size_t n = 0;
  for (const auto& l : layers) n += has(l.flags, LayerFlags::use_alpha_map);
  return n;
}

// Sizes the object's contents for one kind of file. It is an estimate, not the written size:
// absent sub-chunks still count 8 header bytes, MCNR counts in full, and alpha maps count at their
// size in memory whatever form they are stored in.
template <ClientVersion V>
std::size_t MapChunk<V>::held_bytes(FileKind kind) const {
  std::size_t n = 8 * sub_chunks<MapChunk>.size();
  if (carries_header(kind)) {
    n += header_size + 4 * heights.size() + padded_normal_bytes + sizeof(SoundEmitter) * sound_emitters.size() +
         sound_emitters_raw.size();
    if constexpr (has_color) n += 4 * this->vertex_colors.size();
    if constexpr (has_cata) n += 4 * this->vertex_lighting.size();
    if constexpr (has_legacy_liquid)
      if (!this->legacy_liquid.empty()) n += MCLQData::written_size;
  }
  if (kind == FileKind::monolithic || kind == FileKind::tex0) {
    n += sizeof(chunks::SMLayer) * layers.size() + shadow_map.size() / 8;
    for (const auto& m : alpha_maps) n += m.size();
    if constexpr (has_cata) n += 4 * this->material_ids.size();
  }
  if (kind == FileKind::monolithic || kind == FileKind::obj0) n += 4 * (doodad_refs.size() + object_refs.size());
  return n;
}

// Gives the chunk a budget of its own, derived from its payload size. Use the other overload to
// let several chunks draw on one budget.
template <ClientVersion V>
Expected<> MapChunk<V>::read_from(std::span<const std::byte> payload, FileKind kind, AlphaFormat alpha) {
  AlphaBudget budget = AlphaBudget::for_bytes(payload.size(), "chunk");
  return read_from(payload, kind, alpha, budget);
}

// Fills the object as it walks, so an error part way leaves the sub-chunks decoded before it in
// place. Ids without a row are stepped over.
template <ClientVersion V>
Expected<> MapChunk<V>::read_from(std::span<const std::byte> payload, FileKind kind, AlphaFormat alpha,
                                  AlphaBudget& budget, ChunkWalk* walk) {
  using Row = SubChunk<MapChunk>;
  const u64 size = payload.size();
  const bool with_header = carries_header(kind);
  u64 p = 0;
  if (with_header) {
    if (size < header_size)
      return std::unexpected(
          adt_truncated_error(fmt::format("MCNK header needs {} bytes, got {}", header_size, size)));
    std::memcpy(static_cast<void*>(&header), payload.data(), header_size);
    p = header_size;
  }
  // A file without a header goes by the flags the object already holds, for instance from a root
  // file read into it before; zero_bookkeeping leaves the flags alone for that reason to work.
  typename Row::ReadState state{with_header, !has(header.flags, MapChunkFlags::do_not_fix_alpha_map), alpha, budget};

  // p never exceeds size, because n is checked against the room left, so the subtraction cannot
  // wrap. Fewer than 8 trailing bytes cannot hold a sub-chunk header and are ignored.
  while (size - p >= 8) {
    const u32 id = cd::load_u32(payload, p);
    const u64 declared = cd::load_u32(payload, p + 4);
    const u64 q = p + 8, room = size - q;
    const Row* row = nullptr;
    for (const Row& r : sub_chunks<MapChunk>)
      if (r.id == id) {
        row = &r;
        break;
      }
    // The row's length function is asked even if the era has no reader for it, as a wrong length
    // would misplace every sub-chunk that follows.
    const u64 n = row && row->length ? row->length(*this, declared, room, with_header) : declared;
    if (n > room)
      return std::unexpected(adt_truncated_error(
          fmt::format("MCNK sub-chunk {} overruns the chunk", cd::fourcc_text(id))));
    // Recorded before decoding and for unknown ids as well, with the length really used rather
    // than the declared one.
    if (walk) walk->push_back({id, true, n});
    if (row && row->read)
      if (auto r = row->read(*this, payload.subspan(q, n), p, state); !r) return r;
    p = q + n;
  }

  // mcal.read needed these offsets during the walk; afterwards they describe a layout that no
  // longer exists, and mcal.write computes new ones.
  for (auto& l : layers) l.mcal_offset = 0;
  // Not before the walk ends: MCLQ and MCAL take their lengths from the header, and MCRF its
  // split.
  if (with_header) zero_bookkeeping(header);
  return {};
}

template <ClientVersion V>
Expected<> MapChunk<V>::write_to(std::vector<std::byte>& out, FileKind kind, AlphaFormat alpha) const {
  AlphaBudget budget = AlphaBudget::for_bytes(held_bytes(), "chunk");
  return write_to(out, kind, alpha, budget);
}

// Appends the chunk's payload without the enclosing MCNK header. On an error the bytes appended so
// far remain in the buffer, so the caller has to discard them.
template <ClientVersion V>
Expected<> MapChunk<V>::write_to(std::vector<std::byte>& out, FileKind kind, AlphaFormat alpha,
                                 AlphaBudget& budget) const {
  using Row = SubChunk<MapChunk>;
  const std::size_t start = out.size();
  const bool with_header = carries_header(kind);
  // Bookkeeping comes only from this layout: a stale value held in memory
  // would point the client at bytes that are not there.
  SMChunk h = header;
  zero_bookkeeping(h);
  // The maps are always written in their full 64 x 64 form.
  h.flags |= static_cast<u32>(MapChunkFlags::do_not_fix_alpha_map);
  // Holds the place for now; the stamps below change only h, which is copied over these bytes at
  // the end.
  if (with_header) cd::append_value(out, h);

  typename Row::WriteState state{alpha, budget};
  ChunkWriter w{&out};
  for (const Row& row : sub_chunks<MapChunk>) {
    // A sub-chunk is written if this kind of file carries it, the era models it and the object has
    // something to put in it.
    if (!(row.kinds & kind_bit(kind)) || !row.present || !row.present(*this)) continue;
    const std::size_t at = out.size();
    const std::size_t size_at = w.begin_chunk(row.id);
    if (auto r = row.write(*this, out, state); !r) return r;
    if (auto r = w.end_chunk(size_at, row.id, endian); !r) return r;
    if (with_header && row.stamp) {
      // Offsets count from the MCNK chunk's own 8-byte header, which lies just before `start`. The
      // first sub-chunk after the header thus gets header_size + 8.
      const std::size_t pos = at - start + 8;
      if (pos > 0xFFFFFFFFull)
        return std::unexpected(cd::entity_state_error(
            fmt::format("MCNK sub-chunk {} lies beyond a 32-bit offset", cd::fourcc_text(row.id))));
      // The size passed includes the sub-chunk's 8 header bytes, which header_length takes off
      // again on reading.
      row.stamp(*this, h, static_cast<u32>(pos), static_cast<u32>(out.size() - at));
    }
  }
  // Addressed by position, since the buffer may have moved since the header was appended.
  if (with_header) std::memcpy(out.data() + start, &h, header_size);
  return {};
}

// The member templates are defined only in this file, so an era used elsewhere needs its
// instantiation here to link.
template class MapChunk<versions::vanilla>;
template class MapChunk<versions::wotlk>;
template class MapChunk<versions::cata>;

}  // namespace ostrel::formats::adt::detail
