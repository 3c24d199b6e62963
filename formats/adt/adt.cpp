/*
 * Reads, writes and checks map tiles held either in one monolithic file or split into root, tex0
 * and obj0 files. One compile-time table per client version ties a top-level chunk id to the file
 * kinds that carry it, its header offset and its codec. parse_file looks chunks up there by id,
 * while write_file walks the same table in order, so reading and writing stay in step. Terrain
 * chunks bypass the codecs and go through the tile's chunks vector, with an alpha budget shared
 * between them. Offsets are never kept from input: write_file lays out all chunks first and then
 * patches MCIN and MHDR. validate is a separate pass that neither of them calls.
 */
#include "formats/adt/adt.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/format.h"
#include "core/chunked_file.h"
#include "core/member_table.h"
#include "formats/adt/alpha_map.h"

namespace ostrel::formats::adt {

// Strips a trailing ".adt" in any letter case and returns other paths whole. A path that is just
// ".adt" gives an empty stem.
std::string split_file_stem(std::string_view root_path) {
  // Paths that did not come through normalisation may spell it ".ADT".
  if (root_path.size() > 3) {
    std::string_view tail = root_path.substr(root_path.size() - 4);
    bool is_adt = tail[0] == '.';
    // Setting bit 0x20 folds ASCII capitals to lower case: 'A' is 0x41 and becomes 0x61, 'a'. The
    // dot is compared exactly above, because folding would also let the byte 0x0E pass for it.
    for (std::size_t i = 1; i < 4 && is_adt; ++i) is_adt = (tail[i] | 0x20) == ".adt"[i];
    if (is_adt) return std::string(root_path.substr(0, root_path.size() - 4));
  }
  return std::string(root_path);
}

// The extension always comes out in lower case, so the stem of "x.ADT" joined with "_tex0" gives
// "x_tex0.adt".
std::string split_file_path(std::string_view stem, std::string_view suffix) {
  return fmt::format("{}{}.adt", stem, suffix);
}

namespace detail {

namespace cd = ostrel::formats::detail;
using chunks::LayerFlags;

namespace {

// Chunk ids lie in the file with their letters reversed, so MVER appears as the bytes REVM.
constexpr FourCCEndian endian = FourCCEndian::Reversed;
constexpr u32 id_MVER = fourcc("MVER"), id_MHDR = fourcc("MHDR"), id_MCIN = fourcc("MCIN"),
              id_MAMP = fourcc("MAMP"), id_MTEX = fourcc("MTEX"), id_MDID = fourcc("MDID"),
              id_MHID = fourcc("MHID"), id_MMDX = fourcc("MMDX"), id_MMID = fourcc("MMID"),
              id_MWMO = fourcc("MWMO"), id_MWID = fourcc("MWID"), id_MDDF = fourcc("MDDF"),
              id_MODF = fourcc("MODF"), id_MH2O = fourcc("MH2O"), id_MCNK = fourcc("MCNK"),
              id_MFBO = fourcc("MFBO"), id_MTXF = fourcc("MTXF"), id_MTXP = fourcc("MTXP");

// Clears the offsets but leaves the other fields, such as the flags that decide whether MFBO is
// written. An offset field added to the table must be cleared here too, or a stale value from the
// input would be written whenever its chunk is absent.
void zero_header_offsets(chunks::MHDRData& h) {
  h.mcin_offset = h.mtex_offset = h.mmdx_offset = h.mmid_offset = h.mwmo_offset = h.mwid_offset = 0;
  h.mddf_offset = h.modf_offset = h.mfbo_offset = h.mh2o_offset = h.mtxf_offset = 0;
}

// The `if constexpr` tests keep members that an era does not declare from being named at all, so
// this compiles for every version.
template <class C>
void validate_chunk_counts(const C& chunk, ValidationReport& report) {
  auto fixed = [&](std::size_t count, std::size_t required, const char* name) {
    // Zero passes because an empty array means the chunk does not carry that data; a partly filled
    // one is an error.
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

// Looks at the maps from both sides: first that each map present is full size, then that each
// layer asking for a map has one.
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
    // The map list may be shorter than the layer list, so the index is tested before the map is
    // looked at.
    if (k < chunk.alpha_maps.size() && !chunk.alpha_maps[k].empty()) continue;
    report.add_warning(fmt::format("layers[{}]", k),
                       "the layer blends through an alpha map it does not have; a blank map is written");
  }
}

// The top-level chunks of a tile in writing order: id, the file kinds that
// carry it, the MHDR offset that points at it, and its member with the
// member's era gate (a member of a mixin the era lacks leaves its row without
// codecs: the chunk is skipped on read and never written). MCNK is the
// walker's own: one per terrain chunk.
template <class T>
struct TileChunk {
  u32 id = 0;
  // Consulted only when writing. parse_file accepts a known chunk in whatever kind of file it
  // turns up.
  u32 kinds = 0;
  // Null where the header has no offset for the chunk, as with MAMP or MTXP.
  u32 chunks::MHDRData::*mhdr_field = nullptr;
  // Null makes parse_file step over the chunk without an error.
  Expected<> (*read)(T&, std::span<const std::byte>, u32 id, u64 offset) = nullptr;
  // Whether it is written; nullptr rows are never written.
  bool (*present)(const T&) = nullptr;
  // Must be set wherever `present` is, except for MCNK, which write_file handles before it would
  // call this.
  Expected<> (*write)(const T&, std::vector<std::byte>&) = nullptr;
  // The members it reads and writes, where the era has them.
  const void* (*member)(const T&) = nullptr;
};

using namespace file_kinds;

template <class T>
bool always(const T&) {
  return true;
}

// A chunk that holds its member through the member type's codec, when the
// era has the mixin `Owner` that declares it.
template <class T, class Owner, auto Member>
constexpr TileChunk<T> member_row(u32 id, u32 kinds, u32 chunks::MHDRData::*mhdr_field,
                                  bool (*present)(const T&)) {
  // The row keeps its id, kinds and header field even when the era lacks the member; the null
  // function pointers are what switch it off.
  TileChunk<T> row{id, kinds, mhdr_field};
  // is_base_of also holds when Owner is T itself, so rows for members common to all eras pass T
  // twice and always get their codecs.
  if constexpr (std::is_base_of_v<Owner, T>) {
    using Codec = DefaultCodec<std::remove_cvref_t<decltype(std::declval<T&>().*Member)>>;
    row.read = [](T& t, std::span<const std::byte> p, u32 id, u64 off) {
      return Codec::decode(t.*Member, p, id, off, endian);
    };
    row.present = present;
    row.write = [](const T& t, std::vector<std::byte>& out) { return Codec::encode(t.*Member, out); };
    row.member = [](const T& t) -> const void* { return &(t.*Member); };
  }
  return row;
}

// For chunks that are written even when their member is empty, such as MMDX or MDDF.
template <class T, class Owner, auto Member>
constexpr TileChunk<T> member_row(u32 id, u32 kinds, u32 chunks::MHDRData::*mhdr_field = nullptr) {
  return member_row<T, Owner, Member>(id, kinds, mhdr_field, &always<T>);
}

template <class T>
constexpr auto tile_chunk_table() {
  using Row = TileChunk<T>;
  using H = chunks::MHDRData;

  Row mver{id_MVER, every_kind};
  mver.read = [](T& t, std::span<const std::byte> p, u32 id, u64 off) { return cd::read_value(t.mver, p, id, off, endian); };
  mver.present = &always<T>;
  mver.member = [](const T& t) -> const void* { return &t.mver; };
  // Every supported client reads version 18, whatever the member holds.
  mver.write = [](const T&, std::vector<std::byte>& out) -> Expected<> {
    cd::append_value(out, u32{18});
    return {};
  };

  // Its offsets are derived on write, so none is kept from the file.
  Row mhdr{id_MHDR, mono | root};
  mhdr.read = [](T& t, std::span<const std::byte> p, u32 id, u64 off) -> Expected<> {
    auto r = cd::read_value(t.header, p, id, off, endian);
    if (r) zero_header_offsets(t.header);
    return r;
  };
  mhdr.present = &always<T>;
  mhdr.member = [](const T& t) -> const void* { return &t.header; };
  mhdr.write = [](const T& t, std::vector<std::byte>& out) -> Expected<> {
    // The member is const here and the offsets are not yet known, so a cleared copy holds the
    // place until write_file overwrites it.
    chunks::MHDRData h = t.header;
    zero_header_offsets(h);
    cd::append_value(out, h);
    return {};
  };

  // Never read: terrain chunks are taken in file order. Filled at the end.
  Row mcin{id_MCIN, mono, &H::mcin_offset};
  mcin.present = &always<T>;
  mcin.write = [](const T&, std::vector<std::byte>& out) -> Expected<> {
    // The added bytes are zero. write_file later fills only the first 8 of each 16-byte entry, so
    // the rest stay zero.
    out.resize(out.size() + T::max_chunks * 16);
    return {};
  };

  // Only a tile that can hold FileDataIDs may drop its texture names.
  auto names_textures = [](const T& t) {
    if constexpr (T::has_tex_fdids) return !t.uses_texture_fdids;
    return true;
  };
  // The exact opposite of names_textures, so a written file has either MTEX or the id chunks MDID
  // and MHID, never both.
  auto fdid_textures = [](const T& t) {
    if constexpr (T::has_tex_fdids) return t.uses_texture_fdids;
    return false;
  };
  Row mdid = member_row<T, ADTTexFdids, &ADTTexFdids::diffuse_texture_ids>(id_MDID, mono | tex0, nullptr, fdid_textures);
  if constexpr (T::has_tex_fdids)
    mdid.read = [](T& t, std::span<const std::byte> p, u32 id, u64 off) -> Expected<> {
      // Reading MDID is what switches the tile to texture ids. MHID goes through the plain codec
      // and leaves the flag as it was.
      auto r = cd::read_value(t.diffuse_texture_ids, p, id, off, endian);
      if (r) t.uses_texture_fdids = true;
      return r;
    };

  // Cells with attribute masks only are liquid data too.
  Row mh2o{id_MH2O, mono | root, &H::mh2o_offset};
  if constexpr (T::has_wotlk) {
    mh2o.read = [](T& t, std::span<const std::byte> p, u32, u64) { return t.water.read(p); };
    mh2o.present = [](const T& t) { return t.water.has_content(); };
    mh2o.write = [](const T& t, std::vector<std::byte>& out) { return t.water.write(out); };
    mh2o.member = [](const T& t) -> const void* { return &t.water; };
  }

  // The walker's: present while there are chunks.
  Row mcnk{id_MCNK, every_kind};
  mcnk.present = [](const T& t) { return !t.chunks.empty(); };
  mcnk.member = [](const T& t) -> const void* { return &t.chunks; };

  MemberTableBuilder<T, 24, Row> b;
  b.add(mver);
  b.add(mhdr);
  b.add(mcin);
  b.add(member_row<T, ADTSplit, &ADTSplit::mamp>(id_MAMP, mono | tex0));
  b.add(member_row<T, T, &T::textures>(id_MTEX, mono | tex0, &H::mtex_offset, names_textures));
  b.add(mdid);
  b.add(member_row<T, ADTTexFdids, &ADTTexFdids::height_texture_ids>(id_MHID, mono | tex0, nullptr,
                                                                     fdid_textures));
  b.add(member_row<T, T, &T::model_filenames>(id_MMDX, mono | obj0, &H::mmdx_offset));
  b.add(member_row<T, T, &T::model_name_offsets>(id_MMID, mono | obj0, &H::mmid_offset));
  b.add(member_row<T, T, &T::wmo_filenames>(id_MWMO, mono | obj0, &H::mwmo_offset));
  b.add(member_row<T, T, &T::wmo_name_offsets>(id_MWID, mono | obj0, &H::mwid_offset));
  b.add(member_row<T, T, &T::doodad_placements>(id_MDDF, mono | obj0, &H::mddf_offset));
  b.add(member_row<T, T, &T::wmo_placements>(id_MODF, mono | obj0, &H::modf_offset));
  b.add(mh2o);
  b.add(mcnk);
  // The has_mfbo flag alone decides MFBO; the writer neither sets nor clears it.
  b.add(member_row<T, ADTFlying, &ADTFlying::flying_bounds>(
      id_MFBO, mono | root, &H::mfbo_offset,
      [](const T& t) { return (t.header.flags & static_cast<u32>(chunks::MapHeaderFlags::has_mfbo)) != 0; }));
  // An empty list leaves the chunk out altogether, unlike the name and placement chunks, which are
  // written with no entries.
  b.add(member_row<T, ADTWotlk, &ADTWotlk::texture_flags>(id_MTXF, mono | tex0, &H::mtxf_offset, [](const T& t) {
    // The lambda is compiled for every era, so the member may be named only inside the constexpr
    // branch.
    if constexpr (T::has_wotlk) return !t.texture_flags.empty();
    return false;
  }));
  b.add(member_row<T, ADTSplit, &ADTSplit::texture_params>(id_MTXP, mono | tex0, nullptr, [](const T& t) {
    if constexpr (T::has_split) return !t.texture_params.empty();
    return false;
  }));
  return b;
}

template <class T>
inline constexpr auto tile_chunks = member_table<&tile_chunk_table<T>>;

}  // namespace

// The budget is sized from this one file. The overload below takes it by reference, so a caller
// can spend a single budget across several files.
template <ClientVersion V>
Expected<> ADT<V>::parse_file(std::span<const std::byte> data, FileKind kind) {
  AlphaBudget budget = AlphaBudget::for_bytes(data.size(), "tile");
  return parse_file(data, kind, budget);
}

// Reads one file into the object without clearing it first. The MCNK counter restarts at 0 on each
// call, so parsing root, tex0 and obj0 in turn merges the n-th MCNK of each into chunks[n]. An
// error returns at once and leaves in place what was read before it.
template <ClientVersion V>
Expected<> ADT<V>::parse_file(std::span<const std::byte> data, FileKind kind, AlphaBudget& budget,
                              ChunkWalk* walk) {
  const u64 length = data.size();
  // Too short for even one chunk header, so an empty file counts as success with nothing read.
  if (length < 8) return {};
  u64 off = 0;
  std::size_t n = 0;
  for (;;) {
    const u32 id = cd::load_u32(data, off);
    const u64 size = cd::load_u32(data, off + 4);
    // off + 8 <= length holds at the top of each pass, so the subtraction cannot wrap. With length
    // 100 and off 80, a size of 12 is the largest accepted.
    if (size > length - off - 8)
      return std::unexpected(
          adt_truncated_error(fmt::format("ADT chunk {} at {:#x} overruns the file", cd::fourcc_text(id), off)));
    const auto payload = data.subspan(off + 8, size);
    // Recorded before the payload is read, so unknown chunks and one that then fails to read are
    // in the walk as well.
    if (walk) walk->push_back({id, false, size});
    if (id == id_MCNK) {
      // A tile has 256; far more is a hostile file, not a tile.
      if (n >= max_parsed_chunks)
        return std::unexpected(cd::chunk_size_error(
            fmt::format("ADT file holds more than {} MCNK chunks", max_parsed_chunks)));
      // Grows only when this file has more chunks than the object already holds; a later split
      // file finds its entries there and fills them further.
      if (chunks.size() < n + 1) {
        // Reserving a full tile up front spares moving the chunks again and again as the vector
        // grows by one.
        if (chunks.capacity() < max_chunks) chunks.reserve(max_chunks);
        chunks.resize(n + 1);
      }
      if (auto r = chunks[n].read_from(payload, kind, alpha_format, budget, walk); !r) return r;
      ++n;
    } else {
      // An id that is not in the table is skipped silently.
      for (const auto& row : tile_chunks<ADT>)
        if (row.id == id) {
          if (row.read)
            if (auto r = row.read(*this, payload, id, off); !r) return r;
          break;
        }
    }
    const u64 next = off + 8 + size;
    // Fewer than 8 bytes left over are ignored. This test also keeps the bound that the size check
    // above relies on.
    if (next + 8 > length) return {};
    off = next;
  }
}

// The pointers lead into this object and last no longer than its members do. Rows without a
// member, such as MCIN or those the era lacks, are left out.
template <ClientVersion V>
std::vector<ChunkMemberAt> ADT<V>::chunk_members() const {
  std::vector<ChunkMemberAt> out;
  for (const auto& row : tile_chunks<ADT>)
    if (row.member) out.push_back({row.id, row.member(*this)});
  return out;
}

// An estimate from which write_file reserves its output, not an exact file size.
template <ClientVersion V>
std::size_t ADT<V>::held_bytes(FileKind kind) const {
  const bool mono = kind == FileKind::monolithic;
  // Allows an 8-byte chunk header for every table row, including rows this kind of file does not
  // carry.
  std::size_t n = 8 * tile_chunks<ADT>.size();
  if (mono || kind == FileKind::root) {
    n += sizeof(header);
    // Counted whether or not the header flag lets MFBO be written.
    if constexpr (has_flying) n += sizeof(this->flying_bounds);
    if constexpr (has_wotlk) n += this->water.payload_size();
  }
  if (mono) n += max_chunks * 16;
  if (mono || kind == FileKind::tex0) {
    n += textures.size();
    if constexpr (has_wotlk) n += 4 * this->texture_flags.size();
    if constexpr (has_split) n += 4 + sizeof(chunks::SMTextureParams) * this->texture_params.size();
    if constexpr (has_tex_fdids) n += 4 * (this->diffuse_texture_ids.size() + this->height_texture_ids.size());
  }
  if (mono || kind == FileKind::obj0)
    n += model_filenames.size() + wmo_filenames.size() + 4 * (model_name_offsets.size() + wmo_name_offsets.size()) +
         sizeof(common::SMDoodadDef) * doodad_placements.size() +
         sizeof(common::SMMapObjDef) * wmo_placements.size();
  for (const auto& c : chunks) n += 8 + c.held_bytes(kind);
  return n;
}

// Works in three stages: check limits, append the chunks while noting where each starts, then
// patch the offsets. The patching has to come last because a chunk's position is known only once
// everything before it has been written.
template <ClientVersion V>
Expected<std::vector<std::byte>> ADT<V>::write_file(FileKind kind, AlphaFormat alpha) const {
  // The position array below and the MCIN table both have exactly max_chunks entries, so a larger
  // tile would index past them. Parsing has its own limit, so a tile that was read successfully
  // can still be refused here.
  if (chunks.size() > max_chunks)
    return std::unexpected(cd::entity_state_error(
        fmt::format("a tile holds at most {} terrain chunks, this one has {}", max_chunks, chunks.size())));

  // The maps a write lays out are held to the budget a read of the tile
  // would have: layers that blend through maps they do not have get blank
  // ones, and those must not outgrow what the tile holds.
  AlphaBudget budget = AlphaBudget::for_bytes(held_bytes(), "tile");
  std::size_t estimate = held_bytes(kind);
  if (kind == FileKind::monolithic || kind == FileKind::tex0) {
    u64 texels = 0;
    // The sum runs across the whole tile: chunks with 3 and 2 blended layers count as 5 maps. The
    // error names the chunk at which the running total passes the budget, before any output is
    // made.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const std::size_t blended = chunks[i].blended_layers();
      texels += u64{blended} * alpha_map_texels;
      if (texels > budget.texels)
        return std::unexpected(cd::entity_state_error(fmt::format(
            "MCNK {}: alpha maps of {} layers would write more than the tile's decoding budget allows", i, blended)));
    }
    // Reserves one byte per texel.
    estimate += texels;
  }

  std::vector<std::byte> out;
  out.reserve(estimate);
  // One slot per table row is enough, since a row adds at most one position.
  std::array<std::pair<u32 chunks::MHDRData::*, std::size_t>, tile_chunks<ADT>.size()> positions{};
  std::size_t n_positions = 0;
  std::optional<std::size_t> mhdr_at;
  std::array<std::pair<std::size_t, std::size_t>, max_chunks> mcnk{};
  ChunkWriter w{&out};

  for (const auto& row : tile_chunks<ADT>) {
    // A row is written only if this kind of file carries it, the era has its member and the tile's
    // content calls for it.
    if (!(row.kinds & kind_bit(kind)) || !row.present || !row.present(*this)) continue;
    if (row.id == id_MCNK) {
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::size_t at = out.size();
        const std::size_t size_at = w.begin_chunk(id_MCNK);
        if (auto r = chunks[i].write_to(out, kind, alpha, budget); !r)
          return std::unexpected(wrap_error(fmt::format("MCNK {}", i), r.error()));
        if (auto r = w.end_chunk(size_at, id_MCNK, endian); !r) return std::unexpected(std::move(r.error()));
        // Taken from the start of the chunk header, so the size stored in MCIN includes those 8
        // bytes.
        mcnk[i] = {at, out.size() - at};
      }
      continue;
    }
    const std::size_t at = out.size();
    const std::size_t size_at = w.begin_chunk(row.id);
    if (auto r = row.write(*this, out); !r) return std::unexpected(std::move(r.error()));
    if (auto r = w.end_chunk(size_at, row.id, endian); !r) return std::unexpected(std::move(r.error()));
    if (row.id == id_MHDR) mhdr_at = at;
    if (row.mhdr_field) positions[n_positions++] = {row.mhdr_field, at};
  }
  // Must come before the patching below, whose casts to u32 would otherwise cut large positions
  // short without notice.
  if (out.size() > 0xFFFFFFFFull)
    return std::unexpected(
        cd::entity_state_error(fmt::format("an ADT file of {} bytes does not fit 32-bit offsets", out.size())));

  for (std::size_t p = 0; p < n_positions; ++p) {
    // MCIN is recognised by its header field. Split files never write it, so for them the loop
    // changes nothing.
    if (positions[p].first != &chunks::MHDRData::mcin_offset) continue;
    for (std::size_t i = 0; i < max_chunks; ++i) {
      // Skips the chunk header and i entries: entry 2 starts 8 + 32 = 40 bytes after the start of
      // MCIN.
      const std::size_t e = positions[p].second + 8 + i * 16;
      const bool written = i < chunks.size();
      // These offsets count from the start of the file, unlike those in MHDR. An entry with no
      // terrain chunk gets offset 0 and size 8.
      cd::store_u32(out, e, written ? static_cast<u32>(mcnk[i].first) : 0);
      cd::store_u32(out, e + 4, written ? static_cast<u32>(mcnk[i].second) : 8);
    }
  }
  // Unset for tex0 and obj0 files, which carry no MHDR.
  if (mhdr_at) {
    const std::size_t base = *mhdr_at + 8;
    chunks::MHDRData h = header;
    zero_header_offsets(h);
    // Offsets count from the MHDR payload, not from the file start. MVER takes 12 bytes, so MHDR
    // starts at 12 and its payload at 20; a chunk starting at 84 is stored as 64. Fields of chunks
    // that were not written stay 0.
    for (std::size_t p = 0; p < n_positions; ++p) h.*positions[p].first = static_cast<u32>(positions[p].second - base);
    std::memcpy(out.data() + base, &h, sizeof h);
  }
  return out;
}

// Collects problems instead of stopping at the first, and changes nothing in the tile.
template <ClientVersion V>
ValidationReport ADT<V>::validate() const {
  ValidationReport report;
  // A tile with no terrain chunks at all is accepted; a partial set is not.
  if (!chunks.empty() && chunks.size() != max_chunks)
    report.add_error("chunks", fmt::format("count {} != the {} chunks of a tile", chunks.size(), max_chunks));

  std::size_t texture_count = textures.entries().size();
  // Once the tile uses texture ids, layers index that list and the names no longer count. With 3
  // textures, the valid ids are 0 to 2.
  if constexpr (has_tex_fdids)
    if (this->uses_texture_fdids) texture_count = this->diffuse_texture_ids.size();

  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (report.issues.size() >= ValidationReport::max_issues) break;
    // Marks where this chunk's issues begin, so that the prefix added at the end of the pass goes
    // on them and not on those of earlier chunks.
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
    // With this flag, name_id is a FileDataID rather than an index into the name offsets, so a
    // range check would be meaningless.
    if (d.flags & static_cast<u16>(common::DoodadDefFlags::entry_is_fdid)) continue;
    if (d.name_id >= model_name_offsets.size())
      report.add_error(fmt::format("doodad_placements[{}]", i),
                       fmt::format("name_id {} out of range: {} holds {} entries", d.name_id, "model_name_offsets",
                                   model_name_offsets.size()));
  }
  // The same rule as for doodads, against the WMO name offsets.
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

// The member templates are defined in this source file, so a version missing from this list would
// fail to link wherever it is used.
template class ADT<versions::vanilla>;
template class ADT<versions::tbc>;
template class ADT<versions::wotlk>;
template class ADT<versions::cata>;
template class ADT<versions::bfa>;

}  // namespace detail
}  // namespace ostrel::formats::adt
