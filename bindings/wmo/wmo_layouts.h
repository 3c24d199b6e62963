#pragma once
// Container traits of the WMO records and entities: the array-interface
// layouts of the flat records, and the group entities whose Vector classes
// compare by identity. Included wherever their Vector classes are registered.
#include <type_traits>

#include "bindings/quorlin/flat_layout.h"
#include "bindings/quorlin/containers_common.h"
#include "formats/wmo/group_chunks.h"
#include "formats/wmo/root_chunks.h"

namespace ostrel::formats::wmo::group::detail {
template <ClientVersion V>
struct WMOGroup;
}  // namespace ostrel::formats::wmo::group::detail

namespace quorlin {

namespace wmo_group = ostrel::formats::wmo::group;
namespace wmo_group_chunks = ostrel::formats::wmo::group::chunks;
namespace wmo_root_chunks = ostrel::formats::wmo::root::chunks;

template <>
struct flat_record_layout<wmo_group_chunks::CAaBspNode> {
  static constexpr FieldLayout fields[] = {{"flags", "<u2"},   {"neg_child", "<i2"},  {"pos_child", "<i2"},
                                           {"n_faces", "<u2"}, {"face_start", "<u4"}, {"plane_dist", "<f4"}};
};
template <>
struct flat_record_layout<wmo_root_chunks::GroupInfo2> {
  static constexpr FieldLayout fields[] = {{"flags2", "<u4"}, {"lod_index", "<u4"}};
};
template <>
struct flat_record_layout<wmo_group_chunks::LightSet> {
  static constexpr FieldLayout fields[] = {{"offset", "<u4"}, {"count", "<u4"}};
};
template <>
struct flat_record_layout<wmo_group_chunks::Poly2> {
  static constexpr FieldLayout fields[] = {{"flags", "<u2"}, {"material_id", "<u2"}};
};
template <>
struct flat_record_layout<wmo_root_chunks::PortalExtra> {
  static constexpr FieldLayout fields[] = {
      {"portal_index", "<u4"}, {"unknown_1", "<u4"}, {"unknown_2", "<u4"}, {"unknown_3", "<u4"}};
};
template <>
struct flat_record_layout<wmo_group_chunks::RenderBatchOverride> {
  static constexpr FieldLayout fields[] = {{"start_index", "<u4"}, {"index_count", "<u2"}, {"padding", "<u2"}};
};
template <>
struct flat_record_layout<wmo_group_chunks::SMOLTile> {
  static constexpr FieldLayout fields[] = {{"flags", "|u1"}};
};
template <>
struct flat_record_layout<wmo_group_chunks::SMOLVert> {
  static constexpr FieldLayout fields[] = {
      {"flow1", "|u1"}, {"flow2", "|u1"}, {"flow1_pct", "|u1"}, {"filler", "|u1"}, {"height", "<f4"}};
};
template <>
struct flat_record_layout<wmo_group_chunks::SMOPoly> {
  static constexpr FieldLayout fields[] = {{"flags", "|u1"}, {"material_id", "|u1"}};
};
template <>
struct flat_record_layout<wmo_root_chunks::SMOPortalRef> {
  static constexpr FieldLayout fields[] = {
      {"portal_index", "<u2"}, {"group_index", "<u2"}, {"side", "<i2"}, {"filler", "<u2"}};
};
template <>
struct flat_record_layout<wmo_root_chunks::SMOVisibleBlock> {
  static constexpr FieldLayout fields[] = {{"first_vertex", "<u2"}, {"count", "<u2"}};
};

// The only == that reaches a group is its ChunkExtras base, which looks at
// the round-trip state and none of the members: two different groups would
// compare equal, and remove() could drop the wrong one.
template <ostrel::ClientVersion V>
struct vector_without_equality<wmo_group::detail::WMOGroup<V>> : std::true_type {};

}  // namespace quorlin
