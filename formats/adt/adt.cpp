#include "formats/adt/adt.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/format.h"
#include "formats/adt/alpha_map.h"

namespace ostrel::formats::adt {

std::string split_file_stem(std::string_view root_path) {
  // Paths that did not come through normalisation may spell it ".ADT".
  if (root_path.size() > 3) {
    std::string_view tail = root_path.substr(root_path.size() - 4);
    bool is_adt = tail[0] == '.';
    for (std::size_t i = 1; i < 4 && is_adt; ++i) is_adt = (tail[i] | 0x20) == ".adt"[i];
    if (is_adt) return std::string(root_path.substr(0, root_path.size() - 4));
  }
  return std::string(root_path);
}

std::string split_file_path(std::string_view stem, std::string_view suffix) {
  return fmt::format("{}{}.adt", stem, suffix);
}

namespace detail {

namespace cd = ostrel::formats::detail;
using chunks::LayerFlags;

namespace {

constexpr FourCCEndian endian = FourCCEndian::Reversed;
constexpr u32 id_MVER = fourcc("MVER"), id_MHDR = fourcc("MHDR"), id_MCIN = fourcc("MCIN"),
              id_MAMP = fourcc("MAMP"), id_MTEX = fourcc("MTEX"), id_MDID = fourcc("MDID"),
              id_MHID = fourcc("MHID"), id_MMDX = fourcc("MMDX"), id_MMID = fourcc("MMID"),
              id_MWMO = fourcc("MWMO"), id_MWID = fourcc("MWID"), id_MDDF = fourcc("MDDF"),
              id_MODF = fourcc("MODF"), id_MH2O = fourcc("MH2O"), id_MCNK = fourcc("MCNK"),
              id_MFBO = fourcc("MFBO"), id_MTXF = fourcc("MTXF"), id_MTXP = fourcc("MTXP");

void zero_header_offsets(chunks::MHDRData& h) {
  h.mcin_offset = h.mtex_offset = h.mmdx_offset = h.mmid_offset = h.mwmo_offset = h.mwid_offset = 0;
  h.mddf_offset = h.modf_offset = h.mfbo_offset = h.mh2o_offset = h.mtxf_offset = 0;
}

template <class C>
void validate_chunk_counts(const C& chunk, ValidationReport& report) {
  auto fixed = [&](std::size_t count, std::size_t required, const char* name) {
    if (count != 0 && count != required)
      report.add_error(name, fmt::format("count {} != required {}", count, required));
  };
  if constexpr (C::has_color) fixed(chunk.vertex_colors.size(), height_vertex_count, "vertex_colors");
  if constexpr (C::has_cata) fixed(chunk.vertex_lighting.size(), height_vertex_count, "vertex_lighting");
  fixed(chunk.heights.size(), height_vertex_count, "heights");
  fixed(chunk.normals.size(), height_vertex_count, "normals");
  check_count_multiple(chunk.alpha_maps.size(), 1, chunk.layers.size(), "alpha_maps", "layers", report);
  fixed(chunk.shadow_map.size(), shadow_map_texels, "shadow_map");
}

template <class C>
void validate_alpha_maps(const C& chunk, ValidationReport& report) {
  for (std::size_t k = 0; k < chunk.alpha_maps.size(); ++k) {
    std::size_t n = chunk.alpha_maps[k].size();
    if (n != 0 && n != alpha_map_texels)
      report.add_error(fmt::format("alpha_maps[{}]", k),
                       fmt::format("decoded alpha map holds {} texels, not {}", n, alpha_map_texels));
  }
  if (!chunk.alpha_maps.empty() && !chunk.alpha_maps[0].empty())
    report.add_warning("alpha_maps[0]", "layer 0 is the opaque base layer; its alpha map is ignored");
  for (std::size_t k = 0; k < chunk.layers.size(); ++k) {
    if (!(chunk.layers[k].flags & static_cast<u32>(LayerFlags::use_alpha_map))) continue;
    if (k < chunk.alpha_maps.size() && !chunk.alpha_maps[k].empty()) continue;
    report.add_warning(fmt::format("layers[{}]", k),
                       "the layer blends through an alpha map it does not have; a blank map is written");
  }
}

}  // namespace

template <ClientVersion V>
Expected<> ADT<V>::parse_file(std::span<const std::byte> data, FileKind kind) {
  const u64 length = data.size();
  if (length < 8) return {};
  u64 off = 0;
  std::size_t n = 0;
  for (;;) {
    const u32 id = cd::load_u32(data, off);
    const u64 size = cd::load_u32(data, off + 4);
    if (size > length - off - 8)
      return std::unexpected(
          adt_truncated_error(fmt::format("ADT chunk {} at {:#x} overruns the file", cd::fourcc_text(id), off)));
    const auto payload = data.subspan(off + 8, size);
    const u64 next = off + 8 + size;
    Expected<> r;
    switch (id) {
      case id_MVER: r = cd::read_value(mver, payload, id, off, endian); break;
      case id_MHDR:
        r = cd::read_value(header, payload, id, off, endian);
        if (r) zero_header_offsets(header);
        break;
      case id_MTEX: r = textures.read(payload); break;
      case id_MMDX: r = model_filenames.read(payload); break;
      case id_MMID: r = cd::read_value(model_name_offsets, payload, id, off, endian); break;
      case id_MWMO: r = wmo_filenames.read(payload); break;
      case id_MWID: r = cd::read_value(wmo_name_offsets, payload, id, off, endian); break;
      case id_MDDF: r = cd::read_value(doodad_placements, payload, id, off, endian); break;
      case id_MODF: r = cd::read_value(wmo_placements, payload, id, off, endian); break;
      case id_MCNK:
        // A tile has 256; far more is a hostile file, not a tile.
        if (n >= max_parsed_chunks)
          return std::unexpected(cd::chunk_size_error(
              fmt::format("ADT file holds more than {} MCNK chunks", max_parsed_chunks)));
        if (chunks.size() < n + 1) {
          if (chunks.capacity() < max_chunks) chunks.reserve(max_chunks);
          chunks.resize(n + 1);
        }
        r = chunks[n].read_from(payload, kind, alpha_format);
        if (r) ++n;
        break;
      case id_MFBO:
        if constexpr (has_flying) r = cd::read_value(this->flying_bounds, payload, id, off, endian);
        break;
      case id_MH2O:
        if constexpr (has_wotlk) r = this->water.read(payload);
        break;
      case id_MTXF:
        if constexpr (has_wotlk) r = cd::read_value(this->texture_flags, payload, id, off, endian);
        break;
      case id_MAMP:
        if constexpr (has_split) r = cd::read_value(this->mamp, payload, id, off, endian);
        break;
      case id_MTXP:
        if constexpr (has_split) r = cd::read_value(this->texture_params, payload, id, off, endian);
        break;
      case id_MDID:
        if constexpr (has_tex_fdids) {
          r = cd::read_value(this->diffuse_texture_ids, payload, id, off, endian);
          if (r) this->uses_texture_fdids = true;
        }
        break;
      case id_MHID:
        if constexpr (has_tex_fdids) r = cd::read_value(this->height_texture_ids, payload, id, off, endian);
        break;
      default: break;
    }
    if (!r) return r;
    if (next + 8 > length) return {};
    off = next;
  }
}

template <ClientVersion V>
Expected<std::vector<std::byte>> ADT<V>::write_file(FileKind kind, AlphaFormat alpha) const {
  if (chunks.size() > max_chunks)
    return std::unexpected(cd::entity_state_error(
        fmt::format("a tile holds at most {} terrain chunks, this one has {}", max_chunks, chunks.size())));

  const bool mono = kind == FileKind::monolithic;
  const bool with_header = mono || kind == FileKind::root;
  const bool with_textures = mono || kind == FileKind::tex0;
  const bool with_objects = mono || kind == FileKind::obj0;
  bool fdid_textures = false;
  if constexpr (has_tex_fdids) fdid_textures = this->uses_texture_fdids;

  // One allocation for the whole file in the common case.
  std::size_t estimate = 8192 + textures.size() + model_filenames.size() + wmo_filenames.size() +
                         4 * (model_name_offsets.size() + wmo_name_offsets.size()) +
                         36 * doodad_placements.size() + 64 * wmo_placements.size();
  for (const auto& c : chunks)
    estimate += 1024 + 4 * c.heights.size() + 3 * c.normals.size() + 16 * c.layers.size() +
                alpha_map_texels * c.alpha_maps.size() + 4 * (c.doodad_refs.size() + c.object_refs.size()) +
                sizeof(typename Chunk::SoundEmitter) * c.sound_emitters.size() + c.sound_emitters_raw.size() +
                c.shadow_map.size() / 8 + 8 * c.normals.size();
  if constexpr (has_wotlk) estimate += 3072 + this->water.cells.size() * 1024;
  std::vector<std::byte> out;
  out.reserve(estimate);
  std::optional<Error> pending;
  std::array<std::pair<u32, std::size_t>, chunk_order.size()> positions{};
  std::size_t n_positions = 0;
  std::optional<std::size_t> mhdr_at, mcin_at;
  std::array<std::pair<std::size_t, std::size_t>, max_chunks> mcnk{};
  ChunkWriter w{&out};

  auto emit = [&](u32 id, auto&& body) {
    const std::size_t at = out.size();
    const std::size_t size_at = w.begin_chunk(id);
    if (auto r = body(); !r) pending = r.error();
    if (auto r = w.end_chunk(size_at, id, endian); !r) pending = r.error();
    if (id == id_MHDR) mhdr_at = at;
    else if (id == id_MCIN) mcin_at = at;
    else if (id != id_MVER && id != id_MCNK) positions[n_positions++] = {id, at};
  };
  auto block = [&](const StringBlock& b) { return [&] { return b.write(out); }; };
  auto values = [&](const auto& v) {
    return [&]() -> Expected<> {
      cd::append_values(out, v);
      return {};
    };
  };
  auto value = [&](const auto& v) {
    return [&]() -> Expected<> {
      cd::append_value(out, v);
      return {};
    };
  };

  for (u32 id : chunk_order) {
    switch (id) {
      case id_MVER: emit(id, value(u32{18})); break;
      case id_MHDR:
        if (with_header) {
          chunks::MHDRData h = header;
          zero_header_offsets(h);
          emit(id, value(h));
        }
        break;
      case id_MCIN:
        if (mono)
          emit(id, [&]() -> Expected<> {
            out.resize(out.size() + max_chunks * 16, std::byte{0});
            return {};
          });
        break;
      case id_MAMP:
        if constexpr (has_split)
          if (with_textures) emit(id, value(this->mamp));
        break;
      case id_MTEX:
        // Only a tile that can hold FileDataIDs may drop its texture names.
        if (with_textures && !fdid_textures) emit(id, block(textures));
        break;
      case id_MDID:
        if constexpr (has_tex_fdids)
          if (with_textures && fdid_textures) emit(id, values(this->diffuse_texture_ids));
        break;
      case id_MHID:
        if constexpr (has_tex_fdids)
          if (with_textures && fdid_textures) emit(id, values(this->height_texture_ids));
        break;
      case id_MMDX: if (with_objects) emit(id, block(model_filenames)); break;
      case id_MMID: if (with_objects) emit(id, values(model_name_offsets)); break;
      case id_MWMO: if (with_objects) emit(id, block(wmo_filenames)); break;
      case id_MWID: if (with_objects) emit(id, values(wmo_name_offsets)); break;
      case id_MDDF: if (with_objects) emit(id, values(doodad_placements)); break;
      case id_MODF: if (with_objects) emit(id, values(wmo_placements)); break;
      case id_MH2O:
        // Cells with attribute masks only are liquid data too.
        if constexpr (has_wotlk)
          if (with_header && this->water.has_content()) emit(id, [&] { return this->water.write(out); });
        break;
      case id_MCNK:
        for (std::size_t i = 0; i < chunks.size(); ++i) {
          const std::size_t at = out.size();
          emit(id, [&] { return chunks[i].write_to(out, kind, alpha); });
          mcnk[i] = {at, out.size() - at};
        }
        break;
      case id_MFBO:
        if constexpr (has_flying)
          if (with_header && (header.flags & static_cast<u32>(chunks::MapHeaderFlags::has_mfbo)))
            emit(id, value(this->flying_bounds));
        break;
      case id_MTXF:
        if constexpr (has_wotlk)
          if (with_textures && !this->texture_flags.empty()) emit(id, values(this->texture_flags));
        break;
      case id_MTXP:
        if constexpr (has_split)
          if (with_textures && !this->texture_params.empty()) emit(id, values(this->texture_params));
        break;
      default: break;
    }
  }
  if (pending) return std::unexpected(std::move(*pending));
  if (out.size() > 0xFFFFFFFFull)
    return std::unexpected(
        cd::entity_state_error(fmt::format("an ADT file of {} bytes does not fit 32-bit offsets", out.size())));

  if (mcin_at) {
    for (std::size_t i = 0; i < max_chunks; ++i) {
      const std::size_t e = *mcin_at + 8 + i * 16;
      const bool written = i < chunks.size();
      cd::store_u32(out, e, written ? static_cast<u32>(mcnk[i].first) : 0);
      cd::store_u32(out, e + 4, written ? static_cast<u32>(mcnk[i].second) : 8);
    }
  }
  if (mhdr_at) {
    const std::size_t base = *mhdr_at + 8;
    auto rel = [&](u32 id) -> u32 {
      for (std::size_t i = 0; i < n_positions; ++i)
        if (positions[i].first == id) return static_cast<u32>(positions[i].second - base);
      return 0;
    };
    chunks::MHDRData h = header;
    h.mcin_offset = mcin_at ? static_cast<u32>(*mcin_at - base) : 0;
    h.mtex_offset = rel(id_MTEX);
    h.mmdx_offset = rel(id_MMDX);
    h.mmid_offset = rel(id_MMID);
    h.mwmo_offset = rel(id_MWMO);
    h.mwid_offset = rel(id_MWID);
    h.mddf_offset = rel(id_MDDF);
    h.modf_offset = rel(id_MODF);
    h.mfbo_offset = rel(id_MFBO);
    h.mh2o_offset = rel(id_MH2O);
    h.mtxf_offset = rel(id_MTXF);
    std::memcpy(out.data() + base, &h, sizeof h);
  }
  return out;
}

template <ClientVersion V>
ValidationReport ADT<V>::validate() const {
  ValidationReport report;
  if (!chunks.empty() && chunks.size() != max_chunks)
    report.add_error("chunks", fmt::format("count {} != the {} chunks of a tile", chunks.size(), max_chunks));

  std::size_t texture_count = textures.entries().size();
  if constexpr (has_tex_fdids)
    if (this->uses_texture_fdids) texture_count = this->diffuse_texture_ids.size();

  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (report.issues.size() >= ValidationReport::max_issues) break;
    const std::size_t first = report.issues.size();
    const Chunk& c = chunks[i];
    validate_chunk_counts(c, report);
    validate_alpha_maps(c, report);
    for (std::size_t k = 0; k < c.layers.size(); ++k)
      if (c.layers[k].texture_id >= texture_count)
        report.add_error(fmt::format("layers[{}]", k), fmt::format("texture_id {} out of range: {} textures",
                                                                    c.layers[k].texture_id, texture_count));
    check_index_range(std::span<const u32>(c.doodad_refs), doodad_placements.size(), "doodad_refs",
                      "doodad_placements", report);
    check_index_range(std::span<const u32>(c.object_refs), wmo_placements.size(), "object_refs", "wmo_placements",
                      report);
    prefix_issue_paths(report, first, fmt::format("chunks[{}]", i));
  }

  for (std::size_t i = 0; i < doodad_placements.size(); ++i) {
    if (report.issues.size() >= ValidationReport::max_issues) break;
    const auto& d = doodad_placements[i];
    if (d.flags & static_cast<u16>(common::DoodadDefFlags::entry_is_fdid)) continue;
    if (d.name_id >= model_name_offsets.size())
      report.add_error(fmt::format("doodad_placements[{}]", i),
                       fmt::format("name_id {} out of range: {} holds {} entries", d.name_id, "model_name_offsets",
                                   model_name_offsets.size()));
  }
  for (std::size_t i = 0; i < wmo_placements.size(); ++i) {
    if (report.issues.size() >= ValidationReport::max_issues) break;
    const auto& m = wmo_placements[i];
    if (m.flags & static_cast<u16>(common::MapObjDefFlags::entry_is_fdid)) continue;
    if (m.name_id >= wmo_name_offsets.size())
      report.add_error(fmt::format("wmo_placements[{}]", i),
                       fmt::format("name_id {} out of range: {} holds {} entries", m.name_id, "wmo_name_offsets",
                                   wmo_name_offsets.size()));
  }
  return report;
}

template class ADT<versions::vanilla>;
template class ADT<versions::tbc>;
template class ADT<versions::wotlk>;
template class ADT<versions::cata>;
template class ADT<versions::bfa>;

}  // namespace detail
}  // namespace ostrel::formats::adt
