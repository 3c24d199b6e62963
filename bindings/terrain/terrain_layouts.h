/*
 * Specialises two compile-time traits for terrain records, which the container templates consult
 * when a Vector class is built for an element type. flat_record_layout lists a record's fields as
 * name and array-interface type, and vector_without_equality opts a Vector class out of comparing
 * by value. The traits are independent: a record may have either one or both. A translation unit
 * that instantiates a container for one of these records must include this header first, because a
 * specialisation declared after the primary template has been used makes the program ill-formed. A
 * change to a record's fields in the formats headers has to be mirrored in its layout here.
 */
#pragma once
// Container traits of the ADT, WDL and WDT records: the array-interface
// layouts of the flat ones, and the records whose Vector classes compare by
// identity although the records compare in C++.
#include <type_traits>
#include <vector>

#include "bindings/quorlin/flat_layout.h"
#include "bindings/quorlin/containers_common.h"
#include "formats/adt/adt_records.h"
#include "formats/adt/liquid.h"
#include "formats/adt/map_chunk.h"
#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt.h"

namespace quorlin {

// The element types by their own names, for the vector registration files.
namespace terrain_records {
namespace v = ostrel::versions;
using ostrel::formats::adt::LiquidInstance;
using ostrel::formats::adt::MapChunk;
using ostrel::formats::adt::MapChunkLiquid;
using namespace ostrel::formats::adt::chunks;
using namespace ostrel::formats::wdl::chunks;
using namespace ostrel::formats::wdt::fogs::chunks;
using namespace ostrel::formats::wdt::lights::chunks;
using namespace ostrel::formats::wdt::mpv::chunks;
using namespace ostrel::formats::wdt::occlusion::chunks;
using namespace ostrel::formats::wdt::root::chunks;
}  // namespace terrain_records

// An entry holds no offset, so a field's position follows from the order and widths before it. The
// type strings give byte order, kind and size: "<f4" is a little-endian 4-byte float and "<i4" a
// signed 4-byte integer. Here the fields sit at 0, 4 and 8, for 12 bytes in all.
template <>
struct flat_record_layout<terrain_records::LightAnimation> {
  static constexpr FieldLayout fields[] = {{"amplitude", "<f4"}, {"frequency", "<f4"}, {"function", "<i4"}};
};
template <>
struct flat_record_layout<terrain_records::LodDoodadFade> {
  static constexpr FieldLayout fields[] = {{"fade_start", "<f4"}, {"fade_end", "<f4"}};
};
// Eight unsigned 4-byte fields make 32 bytes. They all have the same type, so two swapped names
// would still give a valid layout but label the wrong values.
template <>
struct flat_record_layout<terrain_records::MapFileDataIDs> {
  static constexpr FieldLayout fields[] = {{"root_adt", "<u4"},    {"obj0_adt", "<u4"},     {"obj1_adt", "<u4"},
                                           {"tex0_adt", "<u4"},    {"lod_adt", "<u4"},      {"map_texture", "<u4"},
                                           {"map_texture_n", "<u4"}, {"minimap_texture", "<u4"}};
};
// Mixed widths: tile_x at 0, tile_y at 2, offset at 4 and size at 8, for 12 bytes. The two 2-byte
// fields together fill one 4-byte slot, so no gap arises before offset.
template <>
struct flat_record_layout<terrain_records::OcclusionIndex> {
  static constexpr FieldLayout fields[] = {{"tile_x", "<u2"}, {"tile_y", "<u2"}, {"offset", "<u4"}, {"size", "<u4"}};
};
template <>
struct flat_record_layout<terrain_records::SceneLivingDef> {
  static constexpr FieldLayout fields[] = {{"unk_0", "<u4"},        {"unk_1", "<u4"},        {"unk_2", "<u4"},
                                           {"unk_3", "<u4"},        {"time_start_0", "<u4"}, {"time_start_1", "<u4"},
                                           {"time_end_0", "<u4"},   {"time_end_1", "<u4"}};
};
// Signedness differs between neighbours: object_index is unsigned while the three other 2-byte
// fields are signed. The four occupy bytes 8 to 15, so unk_4 starts at 16 and the record ends at
// 32.
template <>
struct flat_record_layout<terrain_records::SkyScene> {
  static constexpr FieldLayout fields[] = {{"sky_scene_id", "<u4"},    {"unk_1", "<u4"},        {"condition_index", "<i2"},
                                           {"condition_count", "<i2"}, {"object_index", "<u2"}, {"object_count", "<i2"},
                                           {"unk_4", "<u4"},           {"unk_5", "<u4"},        {"unk_6", "<u4"},
                                           {"unk_7", "<u4"}};
};
template <>
struct flat_record_layout<terrain_records::SkySceneCondition> {
  static constexpr FieldLayout fields[] = {{"unk_0", "<u4"}, {"unk_1", "<u4"}, {"condition_type", "<u4"},
                                           {"unk_3", "<u4"}, {"unk_4", "<u4"}, {"unk_5", "<u4"},
                                           {"condition_value", "<u4"}};
};
template <>
struct flat_record_layout<terrain_records::SkySceneObjectParams> {
  static constexpr FieldLayout fields[] = {{"unk_0", "<f4"}, {"unk_1", "<f4"}};
};
// "|u1" marks a single byte, for which byte order has no meaning. filler has to be listed even
// though it is a filler: the four bytes put height at offset 4, and without it every later
// position would shift by one.
template <>
struct flat_record_layout<terrain_records::SLVert> {
  static constexpr FieldLayout fields[] = {
      {"depth", "|u1"}, {"flow0", "|u1"}, {"flow1", "|u1"}, {"filler", "|u1"}, {"height", "<f4"}};
};
template <>
struct flat_record_layout<terrain_records::SMAreaInfo> {
  static constexpr FieldLayout fields[] = {{"flags", "<u4"}, {"async_id", "<u4"}};
};
// effect_id is the only signed field, so a stored 0xFFFFFFFF reads as -1 there but as 4294967295
// in the other three.
template <>
struct flat_record_layout<terrain_records::SMLayer> {
  static constexpr FieldLayout fields[] = {
      {"texture_id", "<u4"}, {"flags", "<u4"}, {"offset_in_mcal", "<u4"}, {"effect_id", "<i4"}};
};
template <>
struct flat_record_layout<terrain_records::SMTextureFlags> {
  static constexpr FieldLayout fields[] = {{"flags", "<u4"}};
};
// The padding entry keeps the element size at 16 bytes; dropping it would describe 12-byte
// elements and misplace everything after the first one.
template <>
struct flat_record_layout<terrain_records::SMTextureParams> {
  static constexpr FieldLayout fields[] = {
      {"flags", "<u4"}, {"height_scale", "<f4"}, {"height_offset", "<f4"}, {"padding", "<u4"}};
};
template <>
struct flat_record_layout<terrain_records::UVMapEntry> {
  static constexpr FieldLayout fields[] = {{"x", "<u2"}, {"y", "<u2"}};
};

// Each specialisation matches exactly one element type. LightAnimation has both traits, while
// SMLayer, SMTextureFlags, SMTextureParams, SLVert and UVMapEntry have a layout above but no entry
// here.
template <>
struct vector_without_equality<terrain_records::LightAnimation> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::LodDoodadFade> : std::true_type {};
// Has no flat layout in this header, which shows that opting out of equality doesn't depend on
// one.
template <>
struct vector_without_equality<terrain_records::LodExtent> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::LodMapObjDef> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::MapFileDataIDs> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::MapPointLight> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::MapPointLight3> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::MapPointLightLegacy> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::MapSpotLight> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::OcclusionIndex> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::ParticulateBounds> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::ParticulatePoint> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::SMAreaInfo> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::SceneLivingDef> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::SkyScene> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::SkySceneCondition> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::SkySceneObject> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::SkySceneObjectParams> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::TileHeights> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::TileHoles> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::TileOcean> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::VolumetricFog> : std::true_type {};
template <>
struct vector_without_equality<terrain_records::VolumetricFogExtra> : std::true_type {};
// The element type here is itself a vector, which is a different type from ParticulateBounds, so
// the specialisation for the plain record doesn't cover it. The same holds for the
// ParticulatePoint pair.
template <>
struct vector_without_equality<std::vector<terrain_records::ParticulateBounds>> : std::true_type {};
template <>
struct vector_without_equality<std::vector<terrain_records::ParticulatePoint>> : std::true_type {};

}  // namespace quorlin
