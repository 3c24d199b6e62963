/*
 * Decodes an MLIQ payload into a liquid grid and encodes it back. read takes the header first,
 * because the two grid dimensions decide how long the vertex and tile arrays are, then copies both
 * arrays in file order and keeps whatever follows them. write emits the same sequence but takes
 * the array lengths from the vectors, not from the dimensions, so code that changes one must
 * change the other.
 */
#include <cstring>

#include "core/chunk.h"
#include "core/format.h"
#include "formats/wmo/group_chunks.h"

namespace ostrel::formats::wmo::group::chunks {

namespace {
// Does no bounds check: at + sizeof(V) must lie within p, which read ensures by testing
// header_size first. The byte copy works at any alignment, where a pointer cast would not.
template <class V>
V load(std::span<const std::byte> p, std::size_t at) {
  V v;
  std::memcpy(&v, p.data() + at, sizeof v);
  return v;
}
}  // namespace

Expected<> MLIQData::read(std::span<const std::byte> payload) {
  if (payload.size() < header_size)
    return fail(ErrorCode::ChunkTruncated, fmt::format("MLIQ header needs {} bytes, got {}", header_size, payload.size()));
  // The vertex array follows the 2-byte material id unaligned, so the header
  // is taken field by field.
  verts_dim.x = load<i32>(payload, 0);
  verts_dim.y = load<i32>(payload, 4);
  tiles_dim.x = load<i32>(payload, 8);
  tiles_dim.y = load<i32>(payload, 12);
  base_coords.x = load<f32>(payload, 16);
  base_coords.y = load<f32>(payload, 20);
  base_coords.z = load<f32>(payload, 24);
  material_id = load<u16>(payload, 28);

  // Products of two i32 fit an i64 exactly.
  const i64 nv = static_cast<i64>(verts_dim.x) * static_cast<i64>(verts_dim.y);
  const i64 nt = static_cast<i64>(tiles_dim.x) * static_cast<i64>(tiles_dim.y);
  const u64 avail = payload.size() - header_size;
  // The order of the tests matters: dividing avail bounds nv before it is multiplied, so the
  // product on the next line cannot wrap and the subtraction cannot drop below zero.
  bool fits = nv >= 0 && nt >= 0 && static_cast<u64>(nv) <= avail / sizeof(SMOLVert) &&
              static_cast<u64>(nt) <= avail - static_cast<u64>(nv) * sizeof(SMOLVert);
  if (!fits) {
    const u64 need = static_cast<u64>(nt) + header_size + static_cast<u64>(nv) * sizeof(SMOLVert);
    return fail(ErrorCode::ChunkTruncated,
                fmt::format("MLIQ body needs {} bytes ({} verts, {} tiles), got {}", need, static_cast<u64>(nv),
                            static_cast<u64>(nt), static_cast<u64>(payload.size())));
  }
  const std::size_t vbytes = static_cast<std::size_t>(nv) * sizeof(SMOLVert);
  const std::size_t tbytes = static_cast<std::size_t>(nt);
  vertices.resize(static_cast<std::size_t>(nv));
  if (vbytes) std::memcpy(static_cast<void*>(vertices.data()), payload.data() + header_size, vbytes);
  tiles.resize(tbytes);
  if (tbytes) std::memcpy(static_cast<void*>(tiles.data()), payload.data() + header_size + vbytes, tbytes);
  // Bytes past the tiles are kept so that write can put them back.
  auto rest = payload.subspan(header_size + vbytes + tbytes);
  trailing.assign(rest.begin(), rest.end());
  return {};
}

Expected<> MLIQData::write(std::vector<std::byte>& out) const {
  using formats::detail::append_value;
  using formats::detail::append_values;
  append_value(out, verts_dim.x);
  append_value(out, verts_dim.y);
  append_value(out, tiles_dim.x);
  append_value(out, tiles_dim.y);
  append_value(out, base_coords.x);
  append_value(out, base_coords.y);
  append_value(out, base_coords.z);
  append_value(out, material_id);
  append_values(out, vertices);
  append_values(out, tiles);
  formats::detail::append_bytes(out, trailing.data(), trailing.size());
  return {};
}

}  // namespace ostrel::formats::wmo::group::chunks
