#include "formats/adt/map_chunk.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "formats/adt/alpha_map.h"

namespace ostrel::formats::adt::detail {

namespace cd = ostrel::formats::detail;
using chunks::LayerFlags;
using chunks::MapChunkFlags;

namespace {

constexpr u32 id_MCVT = fourcc("MCVT"), id_MCCV = fourcc("MCCV"), id_MCLV = fourcc("MCLV"),
              id_MCNR = fourcc("MCNR"), id_MCLQ = fourcc("MCLQ"), id_MCSE = fourcc("MCSE"),
              id_MCLY = fourcc("MCLY"), id_MCSH = fourcc("MCSH"), id_MCAL = fourcc("MCAL"),
              id_MCMT = fourcc("MCMT"), id_MCRF = fourcc("MCRF"), id_MCRD = fourcc("MCRD"),
              id_MCRW = fourcc("MCRW");

constexpr std::size_t header_size = sizeof(chunks::SMChunk);
constexpr std::size_t normal_bytes = height_vertex_count * sizeof(chunks::MCNREntry);  // 435
constexpr std::size_t padded_normal_bytes = normal_bytes + 13;                          // 448
constexpr FourCCEndian endian = FourCCEndian::Reversed;
// Four maps for free, then 64 decoded texels per payload byte: more than the
// densest run-length map needs.
constexpr u64 alpha_budget_maps = 4;
constexpr u64 alpha_budget_factor = 64;

bool has(u32 flags, MapChunkFlags f) { return (flags & static_cast<u32>(f)) != 0; }
bool has(u32 flags, LayerFlags f) { return (flags & static_cast<u32>(f)) != 0; }

bool carries_header(FileKind kind) { return kind == FileKind::monolithic || kind == FileKind::root; }
bool carries_textures(FileKind kind) { return kind == FileKind::monolithic || kind == FileKind::tex0; }

void zero_bookkeeping(chunks::SMChunk& h) {
  h.layer_count = h.doodad_ref_count = 0;
  h.layers_offset = h.refs_offset = h.alpha_offset = h.alpha_size = 0;
  h.shadow_offset = h.shadow_size = h.object_ref_count = 0;
  h.sound_emitters_offset = h.sound_emitter_count = h.liquid_offset = h.liquid_size = 0;
  h.vertex_colors_offset = h.vertex_lighting_offset = 0;
  // With high_res_holes these 8 bytes are the hole mask, not offsets.
  if (!has(h.flags, MapChunkFlags::high_res_holes)) h.heights_offset = h.normals_offset = 0;
}

// Byte b as eight texels of 0 or 1, lowest bit first.
constexpr auto spread_bits = [] {
  std::array<u64, 256> t{};
  for (u64 b = 0; b < 256; ++b)
    for (u64 k = 0; k < 8; ++k) t[b] |= ((b >> k) & 1) << (8 * k);
  return t;
}();

std::vector<u8> decode_shadow_map(std::span<const std::byte> data, bool fix) {
  std::vector<u8> t(shadow_map_texels, 0);
  const std::size_t bytes = std::min<std::size_t>(shadow_map_texels / 8, data.size());
  const u8* in = reinterpret_cast<const u8*>(data.data());
  u8* o = t.data();
  for (std::size_t j = 0; j < bytes; ++j) std::memcpy(o + j * 8, &spread_bits[in[j]], 8);
  if (fix) {
    for (std::size_t y = 0; y < 64; ++y) t[y * 64 + 63] = t[y * 64 + 62];
    std::memcpy(t.data() + 63 * 64, t.data() + 62 * 64, 64);
  }
  return t;
}

struct Written {
  u32 id;
  u32 position;
  u32 size;
};

}  // namespace

template <ClientVersion V>
Expected<> MapChunk<V>::read_from(std::span<const std::byte> payload, FileKind kind, AlphaFormat alpha) {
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
  const bool fix = !has(header.flags, MapChunkFlags::do_not_fix_alpha_map);
  // Layers may share their bytes, a map decodes from no input at all and
  // MCAL may repeat, so what one chunk can make us decode is held to one
  // budget for the whole payload.
  u64 budget = alpha_budget_maps * alpha_map_texels + alpha_budget_factor * size;

  while (size - p >= 8) {
    const u32 id = cd::load_u32(payload, p);
    const u64 declared = cd::load_u32(payload, p + 4);
    const u64 q = p + 8;
    auto fits = [&](u64 len) { return len <= size - q; };
    u64 n = declared;
    bool chosen = false;
    if (id == id_MCNR && declared == normal_bytes && fits(padded_normal_bytes)) {
      n = padded_normal_bytes;
      chosen = true;
    } else if (with_header && (id == id_MCAL || id == id_MCLQ)) {
      // The header's size is the authority here: old files declare 0.
      const u64 s = id == id_MCAL ? header.alpha_size : header.liquid_size;
      const u64 candidate = s == 0 ? declared : (s < 8 ? 0 : s - 8);
      if (fits(candidate)) {
        n = candidate;
        chosen = true;
      }
    }
    if (!chosen && !fits(declared))
      return std::unexpected(adt_truncated_error(
          fmt::format("MCNK sub-chunk {} overruns the chunk", cd::fourcc_text(id))));

    const auto data = payload.subspan(q, n);
    Expected<> r;
    if (id == id_MCVT) {
      r = cd::read_value(heights, data, id, p, endian);
    } else if (id == id_MCNR) {
      normals.assign(height_vertex_count, chunks::MCNREntry{});
      if (n) std::memcpy(static_cast<void*>(normals.data()), data.data(), std::min<u64>(n, normal_bytes));
      if (n >= padded_normal_bytes) std::memcpy(normals_padding.data(), data.data() + normal_bytes, 13);
    } else if (id == id_MCCV) {
      if constexpr (has_color) r = cd::read_value(this->vertex_colors, data, id, p, endian);
    } else if (id == id_MCLV) {
      if constexpr (has_cata) r = cd::read_value(this->vertex_lighting, data, id, p, endian);
    } else if (id == id_MCMT) {
      if constexpr (has_cata) r = cd::read_value(this->material_ids, data, id, p, endian);
    } else if (id == id_MCLY) {
      layers.resize(n / sizeof(chunks::SMLayer));
      if (!layers.empty())
        std::memcpy(static_cast<void*>(layers.data()), data.data(), layers.size() * sizeof(chunks::SMLayer));
      alpha_maps.assign(layers.size(), {});
    } else if (id == id_MCAL) {
      alpha_maps.resize(layers.size());
      for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& l = layers[i];
        if (!has(l.flags, LayerFlags::use_alpha_map) || l.mcal_offset > n) continue;
        if (budget < alpha_map_texels)
          return std::unexpected(cd::chunk_size_error(fmt::format(
              "MCNK alpha maps of {} layers decode to more than the chunk can hold", layers.size())));
        budget -= alpha_map_texels;
        alpha_maps[i] = decompress_alpha_map(alpha, data.data() + l.mcal_offset, n - l.mcal_offset,
                                             has(l.flags, LayerFlags::alpha_map_compressed), fix);
      }
    } else if (id == id_MCSH) {
      shadow_map = decode_shadow_map(data, fix);
    } else if (id == id_MCRF) {
      const std::size_t c = n / 4;
      const std::size_t k = with_header ? std::min<std::size_t>(c, header.doodad_ref_count) : 0;
      doodad_refs.resize(k);
      object_refs.resize(c - k);
      if (k) std::memcpy(doodad_refs.data(), data.data(), k * 4);
      if (c > k) std::memcpy(object_refs.data(), data.data() + k * 4, (c - k) * 4);
    } else if (id == id_MCRD) {
      r = cd::read_value(doodad_refs, data, id, p, endian);
    } else if (id == id_MCRW) {
      r = cd::read_value(object_refs, data, id, p, endian);
    } else if (id == id_MCSE) {
      if (n % sizeof(SoundEmitter) == 0) {
        sound_emitters.resize(n / sizeof(SoundEmitter));
        if (n) std::memcpy(static_cast<void*>(sound_emitters.data()), data.data(), n);
      } else {
        sound_emitters_raw.assign(data.begin(), data.end());
      }
    } else if (id == id_MCLQ) {
      if constexpr (has_legacy_liquid) this->legacy_liquid.read(data);
    }
    if (!r) return r;
    p = q + n;
  }

  for (auto& l : layers) l.mcal_offset = 0;
  if (with_header) zero_bookkeeping(header);
  return {};
}

template <ClientVersion V>
Expected<> MapChunk<V>::write_to(std::vector<std::byte>& out, FileKind kind, AlphaFormat alpha) const {
  const std::size_t start = out.size();
  const bool with_header = carries_header(kind);
  const bool with_textures = carries_textures(kind);
  if (with_header) cd::append_value(out, header);

  std::array<Written, 12> table{};
  std::size_t recorded = 0;
  ChunkWriter w{&out};
  auto sub = [&](u32 id, bool record, auto&& body) -> Expected<> {
    const std::size_t at = out.size();
    const std::size_t size_at = w.begin_chunk(id);
    body();
    if (auto r = w.end_chunk(size_at, id, endian); !r) return r;
    if (record) {
      const std::size_t pos = at - start + 8;
      if (pos > 0xFFFFFFFFull)
        return std::unexpected(cd::entity_state_error(
            fmt::format("MCNK sub-chunk {} lies beyond a 32-bit offset", cd::fourcc_text(id))));
      table[recorded++] = Written{id, static_cast<u32>(pos), static_cast<u32>(out.size() - at)};
    }
    return {};
  };
  auto find = [&](u32 id) -> const Written* {
    for (std::size_t i = 0; i < recorded; ++i)
      if (table[i].id == id) return &table[i];
    return nullptr;
  };

  Expected<> r;
  if (with_header) {
    if (!heights.empty() && r) r = sub(id_MCVT, true, [&] { cd::append_values(out, heights); });
    if constexpr (has_color)
      if (!this->vertex_colors.empty() && r)
        r = sub(id_MCCV, true, [&] { cd::append_values(out, this->vertex_colors); });
    if constexpr (has_cata)
      if (!this->vertex_lighting.empty() && r)
        r = sub(id_MCLV, true, [&] { cd::append_values(out, this->vertex_lighting); });
    // Always the 145 normals and the 13-byte tail: a shorter MCNR would make
    // the reader take the next sub-chunk's bytes for normals.
    if (!normals.empty() && r)
      r = sub(id_MCNR, true, [&] {
        const std::size_t have = std::min(normals.size(), height_vertex_count);
        cd::append_bytes(out, normals.data(), have * sizeof(chunks::MCNREntry));
        out.resize(out.size() + (height_vertex_count - have) * sizeof(chunks::MCNREntry), std::byte{0});
        cd::append_bytes(out, normals_padding.data(), normals_padding.size());
      });
    if constexpr (has_legacy_liquid)
      if (!this->legacy_liquid.empty() && r) r = sub(id_MCLQ, true, [&] { (void)this->legacy_liquid.write(out); });
    // Raw bytes stand in only while there is no decoded list to write.
    if ((!sound_emitters.empty() || !sound_emitters_raw.empty()) && r)
      r = sub(id_MCSE, true, [&] {
        if (!sound_emitters.empty())
          cd::append_values(out, sound_emitters);
        else
          cd::append_bytes(out, sound_emitters_raw.data(), sound_emitters_raw.size());
      });
  }
  if (with_textures) {
    // MCLY goes out with zero offsets, patched as MCAL is laid out below.
    std::size_t layer_records = 0;
    if (!layers.empty() && r)
      r = sub(id_MCLY, true, [&] {
        layer_records = out.size();
        cd::append_values(out, layers);
        for (std::size_t k = 0; k < layers.size(); ++k)
          std::memset(out.data() + layer_records + k * sizeof(chunks::SMLayer) + 8, 0, 4);
      });
    if (!shadow_map.empty() && r)
      r = sub(id_MCSH, true, [&] {
        const std::size_t base = out.size();
        out.resize(base + shadow_map_texels / 8, std::byte{0});
        u8* o = reinterpret_cast<u8*>(out.data() + base);
        const u8* t = shadow_map.data();
        const std::size_t n = std::min(shadow_map.size(), shadow_map_texels);
        const std::size_t whole = n / 8;
        for (std::size_t j = 0; j < whole; ++j) {
          u64 eight;
          std::memcpy(&eight, t + j * 8, 8);
          // Gathers the low bit of each byte, byte 0 into bit 0.
          o[j] = static_cast<u8>(((eight & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
        }
        for (std::size_t i = whole * 8; i < n; ++i) o[i / 8] |= static_cast<u8>((t[i] & 1) << (i % 8));
      });
    if (!layers.empty() && r) {
      // Each layer points at the end of the payload so far; a layer that blends
      // through a map it does not have gets a blank one, so that its offset
      // never falls on the next layer's map.
      static const std::vector<u8> zero_map(alpha_map_texels, 0);
      const std::size_t at = out.size();
      const std::size_t size_at = w.begin_chunk(id_MCAL);
      const std::size_t mcal = out.size();
      for (std::size_t k = 0; k < layers.size(); ++k) {
        const auto& l = layers[k];
        const u32 offset = static_cast<u32>(std::min<std::size_t>(out.size() - mcal, 0xFFFFFFFFull));
        std::memcpy(out.data() + layer_records + k * sizeof(chunks::SMLayer) + 8, &offset, 4);
        if (!has(l.flags, LayerFlags::use_alpha_map)) continue;
        const std::vector<u8>& map = (k < alpha_maps.size() && !alpha_maps[k].empty()) ? alpha_maps[k] : zero_map;
        compress_alpha_map(alpha, map.data(), map.size(), has(l.flags, LayerFlags::alpha_map_compressed), out);
      }
      if (out.size() == mcal) {
        out.resize(at);
      } else if (r = w.end_chunk(size_at, id_MCAL, endian); r) {
        table[recorded++] = Written{id_MCAL, static_cast<u32>(at - start + 8), static_cast<u32>(out.size() - at)};
      }
    }
    if constexpr (has_cata)
      if (!this->material_ids.empty() && r) r = sub(id_MCMT, true, [&] { cd::append_values(out, this->material_ids); });
  }
  if (kind == FileKind::monolithic) {
    if ((!doodad_refs.empty() || !object_refs.empty()) && r)
      r = sub(id_MCRF, true, [&] {
        cd::append_values(out, doodad_refs);
        cd::append_values(out, object_refs);
      });
  } else if (kind == FileKind::obj0) {
    if (!doodad_refs.empty() && r) r = sub(id_MCRD, false, [&] { cd::append_values(out, doodad_refs); });
    if (!object_refs.empty() && r) r = sub(id_MCRW, false, [&] { cd::append_values(out, object_refs); });
  }
  if (!r) return r;

  if (with_header) {
    // Bookkeeping comes only from this layout: a stale value held in memory
    // would point the client at bytes that are not there.
    chunks::SMChunk h = header;
    zero_bookkeeping(h);
    // The maps are always written in their full 64 x 64 form.
    h.flags |= static_cast<u32>(MapChunkFlags::do_not_fix_alpha_map);
    const bool hole_mask = has(h.flags, MapChunkFlags::high_res_holes);
    if (auto e = find(id_MCVT); e && !hole_mask) h.heights_offset = e->position;
    if (auto e = find(id_MCNR); e && !hole_mask) h.normals_offset = e->position;
    if (auto e = find(id_MCLY)) {
      h.layer_count = static_cast<u32>(layers.size());
      h.layers_offset = e->position;
    }
    if (auto e = find(id_MCRF)) {
      h.refs_offset = e->position;
      h.doodad_ref_count = static_cast<u32>(doodad_refs.size());
      h.object_ref_count = static_cast<u32>(object_refs.size());
    }
    if (auto e = find(id_MCAL)) {
      h.alpha_offset = e->position;
      h.alpha_size = e->size;
    }
    if (auto e = find(id_MCSH)) {
      h.shadow_offset = e->position;
      h.shadow_size = e->size;
    }
    if (auto e = find(id_MCSE)) {
      h.sound_emitters_offset = e->position;
      h.sound_emitter_count = static_cast<u32>(
          !sound_emitters.empty() ? sound_emitters.size() : sound_emitters_raw.size() / sizeof(SoundEmitter));
    }
    if (auto e = find(id_MCLQ)) {
      h.liquid_offset = e->position;
      h.liquid_size = e->size;
    }
    if (auto e = find(id_MCCV)) h.vertex_colors_offset = e->position;
    if (auto e = find(id_MCLV)) h.vertex_lighting_offset = e->position;
    std::memcpy(out.data() + start, &h, header_size);
  }
  return {};
}

template class MapChunk<versions::vanilla>;
template class MapChunk<versions::wotlk>;
template class MapChunk<versions::cata>;

}  // namespace ostrel::formats::adt::detail
