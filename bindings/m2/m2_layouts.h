/*
 * Describes flat M2 records to Python's array interface by specializing flat_record_layout, one
 * field list per record type. Each entry pairs a field name with a type string: '<' means
 * little-endian, '|' a single byte with no byte order, then the kind (u, i or f) and the size in
 * bytes. No offsets are given, so a field's place follows from the order and sizes before it, and
 * a list must match the C++ struct exactly.
 */
#pragma once
// Container traits of the M2 records: the array-interface layouts of the
// flat ones, and the element types by short names for the vector
// registration files.
#include "bindings/quorlin/flat_layout.h"
#include "formats/m2/bone_file.h"
#include "formats/m2/chunk_payloads.h"
#include "formats/m2/m2_chunked_file.h"
#include "formats/m2/root.h"
#include "formats/m2/skeleton.h"
#include "formats/m2/skin.h"

namespace quorlin {

namespace m2_records {
namespace v = ostrel::versions;
using namespace ostrel::formats::m2::root::record;
using namespace ostrel::formats::m2::root::record::detail;
using namespace ostrel::formats::m2::skin;
using namespace ostrel::formats::m2::skin::detail;
using namespace ostrel::formats::m2::chunked::record;
using ostrel::formats::m2::bone::BoneFile;
using ostrel::formats::m2::detail::SkelParentData;
}  // namespace m2_records

// A specialization has to be visible before its first use, so a unit that works with vectors of
// these records must include this header first.
template <>
struct flat_record_layout<m2_records::AnimFileEntry> {
  // The offsets come out as 0, 2 and 4, for 8 bytes per entry.
  static constexpr FieldLayout fields[] = {{"anim_id", "<u2"}, {"sub_anim_id", "<u2"}, {"file_id", "<u4"}};
};

template <>
struct flat_record_layout<m2_records::M2Batch> {
  // Two single bytes and eleven u16 make 24 bytes. priority_plane is signed, so the byte 0xFF
  // reads as -1, not 255.
  static constexpr FieldLayout fields[] = {
      {"flags", "|u1"},          {"priority_plane", "|i1"},           {"shader_id", "<u2"},
      {"skin_section_index", "<u2"}, {"geoset_index", "<u2"},         {"color_index", "<u2"},
      {"material_index", "<u2"},  {"material_layer", "<u2"},          {"texture_count", "<u2"},
      {"texture_combo_index", "<u2"}, {"texture_coord_combo_index", "<u2"}, {"texture_weight_combo_index", "<u2"},
      {"texture_transform_combo_index", "<u2"}};
};
template <>
struct flat_record_layout<m2_records::M2CompQuat> {
  // The components are the raw stored values and must stay signed: the stored bits 0xFFFF mean -1,
  // which decompresses to 1.0, whereas an unsigned 65535 would take the wrong branch of that
  // formula.
  static constexpr FieldLayout fields[] = {{"x", "<i2"}, {"y", "<i2"}, {"z", "<i2"}, {"w", "<i2"}};
};
template <>
struct flat_record_layout<m2_records::M2ExtendedParticleSimple> {
  static constexpr FieldLayout fields[] = {{"z_source", "<f4"}, {"color_mult", "<f4"}, {"alpha_mult", "<f4"}};
};
template <>
struct flat_record_layout<m2_records::M2Loop> {
  static constexpr FieldLayout fields[] = {{"timestamp", "<u4"}};
};
template <>
struct flat_record_layout<m2_records::M2Material> {
  static constexpr FieldLayout fields[] = {{"flags", "<u2"}, {"blending_mode", "<u2"}};
};
template <>
struct flat_record_layout<m2_records::M2Range> {
  static constexpr FieldLayout fields[] = {{"minimum", "<u4"}, {"maximum", "<u4"}};
};
template <>
struct flat_record_layout<m2_records::M2SequenceFallback> {
  static constexpr FieldLayout fields[] = {{"fallback_animation_id", "<i2"}, {"flags", "<i2"}};
};
template <>
struct flat_record_layout<m2_records::M2ShadowBatch> {
  static constexpr FieldLayout fields[] = {{"flags", "|u1"},      {"flags2", "|u1"},   {"unknown1", "<u2"},
                                           {"submesh_id", "<u2"}, {"texture_id", "<u2"}, {"color_id", "<u2"},
                                           {"transparency_id", "<u2"}};
};
template <>
struct flat_record_layout<m2_records::M2SplineKey<float>> {
  // The float key has three plain scalars and so fits a flat list. The vector key gets no layout
  // here.
  static constexpr FieldLayout fields[] = {{"value", "<f4"}, {"in_tan", "<f4"}, {"out_tan", "<f4"}};
};
template <>
struct flat_record_layout<m2_records::M2Vec2FP69> {
  // Raw 6.9 fixed point with nine fraction bits: divide by 512, so 768 stands for 1.5.
  static constexpr FieldLayout fields[] = {{"x", "<u2"}, {"y", "<u2"}};
};

}  // namespace quorlin
