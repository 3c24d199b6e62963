/*
 * Models the payload of the MOGP chunk as one struct template whose fields depend on the era.
 * Optional fields live in small base structs that WMOGroupBody inherits from the era that
 * introduced them, and body_table asks which bases are present to decide which chunk ids the era
 * knows. ChunkTraits then hands that table, together with the header as prelude, to the chunk
 * engine, which reads and writes the body. A new field therefore needs a member, a row in
 * body_table and an id in body_fresh_order.
 */
#pragma once
// The WMO group body (the MOGP payload): a 68-byte header prelude followed
// by sub-chunks, one entity per group era, built on the chunk engine.
#include <span>
#include <type_traits>
#include <vector>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "core/member_table.h"
#include "core/validation.h"
#include "formats/wmo/group_chunks.h"

namespace ostrel::formats::wmo::group {

struct WMOGroupBodyBase {};

namespace detail {

using common::C2Vector;
using common::C3Vector;
using common::C4Plane;
using common::CArgb;
using common::CImVector;

// Each of these structs holds the chunks that one step adds. wmo_files and the tables test for
// such bases by type, so code for an older era cannot name a field it lacks.
struct GroupBodyCata {
  std::vector<chunks::RenderBatchOverride> batch_overrides;
  ChunkBlob tangents;
  std::vector<chunks::ShadowBatch> shadow_batches;
};
struct GroupBodyMop {
  std::vector<CArgb> ambient_color_override;
};
struct GroupBodyWod {
  std::vector<C4Plane> terrain_cut_planes;
};
struct GroupBodyLegion {
  ChunkBlob prepass_batches;
  ChunkBlob spot_lights;
  std::vector<chunks::PointLight> point_lights;
};
struct GroupBody81 {
  std::vector<chunks::LightSet> spot_light_sets;
  std::vector<chunks::LightSet> point_light_sets;
  std::vector<chunks::LightSet> point_light_anim_sets;
  std::vector<chunks::PointLightAnim> point_light_anims;
};
struct GroupBody83 {
  std::vector<u16> particulate_refs;
};
// These fields join the older ones and do not replace them. A body of this era has both the 16-bit
// indices (MOVI) and the 32-bit large_indices (MOVX), so code that walks the triangles has to
// consider both.
struct GroupBody90 {
  std::vector<u32> large_indices;
  std::vector<u16> ambient_volume_refs;
  std::vector<u16> box_volume_refs;
  std::vector<u16> fog_volume_refs;
  std::vector<u16> new_light_refs;
};
// As with the indices, polys2 (MPY2) stands beside polys (MOPY), and both keep their own row in
// the table.
struct GroupBody100 {
  std::vector<u32> query_face_start;
  std::vector<chunks::Poly2> polys2;
  std::vector<u32> query_faces;
};

// A field group that is not present becomes absent<M>, not one common empty type, because a class
// may not name the same direct base twice, and a vanilla body has eight absent groups.
template <bool Present, class M>
using feature = std::conditional_t<Present, M, absent<M>>;

// The header has only two layouts, so the eight group eras are folded onto them: bfa uses the
// vanilla header, dragonflight the shadowlands one.
template <ClientVersion V>
using group_header_t =
    chunks::detail::SMOGroupHeader<(V >= versions::shadowlands) ? versions::shadowlands : versions::vanilla>;
// The batch layout splits earlier than the header: a bfa body combines legion batches with a
// vanilla header.
template <ClientVersion V>
using batch_t = chunks::detail::SMOBatch<(V >= versions::legion) ? versions::legion : versions::vanilla>;

// Eras: 1.12.1 (to 3.3.5), 4.3.4, 5.4.8, 6.2.4, 7.3.5, 8.3.7, 9.2.7, 10.2.7 (and 11.2.7).
template <ClientVersion V>
struct WMOGroupBody : ChunkedFile<WMOGroupBody<V>>,
                      WMOGroupBodyBase,
                      feature<(V >= versions::cata), GroupBodyCata>,
                      feature<(V >= versions::mop), GroupBodyMop>,
                      feature<(V >= versions::wod), GroupBodyWod>,
                      feature<(V >= versions::legion), GroupBodyLegion>,
                      feature<(V >= versions::bfa), GroupBody81>,
                      feature<(V >= versions::bfa), GroupBody83>,
                      feature<(V >= versions::shadowlands), GroupBody90>,
                      feature<(V >= versions::dragonflight), GroupBody100> {
  static constexpr ClientVersion version = V;

  group_header_t<V> header;
  std::vector<chunks::SMOPoly> polys;
  std::vector<u16> indices;
  std::vector<C3Vector> vertices;
  std::vector<C3Vector> normals;
  RepeatedChunk<std::vector<C2Vector>, 4> texcoords;
  std::vector<batch_t<V>> batches;
  std::vector<u16> light_refs;
  std::vector<u16> doodad_refs;
  std::vector<chunks::CAaBspNode> bsp_nodes;
  std::vector<u16> bsp_face_indices;
  RepeatedChunk<std::vector<CImVector>, 2> vertex_colors;
  std::vector<CImVector> vertex_colors2;
  chunks::MLIQData liquid;
  std::vector<u16> trans_batch_indices;

  // An MOGP payload; the body is replaced only when it parses.
  Expected<> read(std::span<const std::byte> data) { return formats::detail::read_replacing(*this, data); }

  // Defined with the WMO validation.
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }
};

}  // namespace detail
}  // namespace ostrel::formats::wmo::group

namespace ostrel::formats {

namespace wmo::group::detail {

// One list serves all eras. The vanilla table has rows for 14 of these ids, legion for 22 and
// dragonflight for all 35. The order is stated apart from body_table because the rows there follow
// the declaration order of the members, which puts MORB before MOPY.
inline constexpr std::array<std::string_view, 35> body_fresh_order{
    "MOGX", "MOPY", "MPY2", "MOVI", "MOVX", "MOVT", "MONR", "MOTV", "MOBA", "MOQG", "MOLR", "MODR",
    "MOBN", "MOBR", "MOCV", "MOC2", "MLIQ", "MORI", "MORB", "MOTA", "MOBS", "MDAL", "MOPL", "MOPB",
    "MOLS", "MOLP", "MLSS", "MLSP", "MLSK", "MOP2", "MPVR", "MAVR", "MBVR", "MFVR", "MNLR"};

// Adapts MLIQData, which parses and serialises itself, to the interface of a table row. The chunk
// id, offset and tag order that decode receives are not needed for that and stay unnamed.
struct LiquidCodec {
  static Expected<> decode(chunks::MLIQData& m, std::span<const std::byte> p, u32, std::size_t, FourCCEndian) {
    return m.read(p);
  }
  static Expected<> encode(const chunks::MLIQData& m, std::vector<std::byte>& out) { return m.write(out); }
  static bool empty(const chunks::MLIQData& m) { return m.empty(); }
  static std::size_t size(const chunks::MLIQData& m) {
    // Has to stay in step with the parts MLIQData holds. Tiles and trailing data count one byte
    // per element: 81 vertices, 64 tiles and no trailing bytes give header_size + 81 *
    // sizeof(SMOLVert) + 64.
    return chunks::MLIQData::header_size + m.vertices.size() * sizeof(chunks::SMOLVert) + m.tiles.size() +
           m.trailing.size();
  }
};

// Builds the table at compile time. Rows are added in declaration order, first the base structs as
// WMOGroupBody lists them and then its own members, so a new row must go where its member stands.
template <ClientVersion V>
constexpr auto body_table() {
  using T = WMOGroupBody<V>;
  MemberTableBuilder<T> b(body_fresh_order);
#define OSTREL_WMO_ROW(member, id) b.add(single_row<T, &T::member>(id))
  if constexpr (std::is_base_of_v<GroupBodyCata, T>) {
    OSTREL_WMO_ROW(batch_overrides, "MORB");
    OSTREL_WMO_ROW(tangents, "MOTA");
    OSTREL_WMO_ROW(shadow_batches, "MOBS");
  }
  if constexpr (std::is_base_of_v<GroupBodyMop, T>) OSTREL_WMO_ROW(ambient_color_override, "MDAL");
  if constexpr (std::is_base_of_v<GroupBodyWod, T>) OSTREL_WMO_ROW(terrain_cut_planes, "MOPL");
  if constexpr (std::is_base_of_v<GroupBodyLegion, T>) {
    OSTREL_WMO_ROW(prepass_batches, "MOPB");
    OSTREL_WMO_ROW(spot_lights, "MOLS");
    OSTREL_WMO_ROW(point_lights, "MOLP");
  }
  if constexpr (std::is_base_of_v<GroupBody81, T>) {
    OSTREL_WMO_ROW(spot_light_sets, "MLSS");
    OSTREL_WMO_ROW(point_light_sets, "MLSP");
    OSTREL_WMO_ROW(point_light_anim_sets, "MLSK");
    OSTREL_WMO_ROW(point_light_anims, "MOP2");
  }
  if constexpr (std::is_base_of_v<GroupBody83, T>) OSTREL_WMO_ROW(particulate_refs, "MPVR");
  if constexpr (std::is_base_of_v<GroupBody90, T>) {
    OSTREL_WMO_ROW(large_indices, "MOVX");
    OSTREL_WMO_ROW(ambient_volume_refs, "MAVR");
    OSTREL_WMO_ROW(box_volume_refs, "MBVR");
    OSTREL_WMO_ROW(fog_volume_refs, "MFVR");
    OSTREL_WMO_ROW(new_light_refs, "MNLR");
  }
  if constexpr (std::is_base_of_v<GroupBody100, T>) {
    OSTREL_WMO_ROW(query_face_start, "MOGX");
    OSTREL_WMO_ROW(polys2, "MPY2");
    OSTREL_WMO_ROW(query_faces, "MOQG");
  }
  // In a vanilla body no feature rows precede this, so the header takes the first slot and polys
  // the second. Without the skip each later row would be one slot too low.
  b.skip();  // the header prelude takes a slot but owns no chunk
  OSTREL_WMO_ROW(polys, "MOPY");
  OSTREL_WMO_ROW(indices, "MOVI");
  OSTREL_WMO_ROW(vertices, "MOVT");
  OSTREL_WMO_ROW(normals, "MONR");
  // The 4 repeats the capacity of the RepeatedChunk member, as the 2 does for MOCV below; change
  // both places together.
  b.add(repeated_row<T, &T::texcoords>("MOTV", 4));
  OSTREL_WMO_ROW(batches, "MOBA");
  OSTREL_WMO_ROW(light_refs, "MOLR");
  OSTREL_WMO_ROW(doodad_refs, "MODR");
  OSTREL_WMO_ROW(bsp_nodes, "MOBN");
  OSTREL_WMO_ROW(bsp_face_indices, "MOBR");
  b.add(repeated_row<T, &T::vertex_colors>("MOCV", 2));
  OSTREL_WMO_ROW(vertex_colors2, "MOC2");
  b.add(single_row<T, &T::liquid, LiquidCodec>("MLIQ"));
  OSTREL_WMO_ROW(trans_batch_indices, "MORI");
#undef OSTREL_WMO_ROW
  return b;
}

}  // namespace wmo::group::detail

template <ClientVersion V>
struct ChunkTraits<wmo::group::detail::WMOGroupBody<V>> {
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  // The header has no chunk tag of its own, so it is named as a prelude, to be handled ahead of
  // the sub-chunks.
  static constexpr auto prelude = &wmo::group::detail::WMOGroupBody<V>::header;
  static constexpr auto members = member_table<&wmo::group::detail::body_table<V>>;
};

}  // namespace ostrel::formats
