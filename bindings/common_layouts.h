/*
 * Specializes two compile-time traits of the Python binding layer for the shared records, and must
 * be included before those traits are first used for these types. Field rows follow memory order.
 */
#pragma once
// Container traits of the shared records: array-interface layouts of the
// flat ones, and the placements whose Vector classes compare by identity.
#include "bindings/quorlin/flat_layout.h"
#include "bindings/quorlin/containers_common.h"
#include "core/common_records.h"

namespace quorlin {

namespace common = ostrel::formats::common;

template <>
struct flat_record_layout<common::C2Vector> {
  // "<f4" is a little-endian 4-byte float, so y starts at byte 4 of 8.
  static constexpr FieldLayout fields[] = {{"x", "<f4"}, {"y", "<f4"}};
};
template <>
struct flat_record_layout<common::C3Vector> {
  static constexpr FieldLayout fields[] = {{"x", "<f4"}, {"y", "<f4"}, {"z", "<f4"}};
};
template <>
struct flat_record_layout<common::C4Vector> {
  static constexpr FieldLayout fields[] = {{"x", "<f4"}, {"y", "<f4"}, {"z", "<f4"}, {"w", "<f4"}};
};
template <>
struct flat_record_layout<common::C4Quaternion> {
  static constexpr FieldLayout fields[] = {{"x", "<f4"}, {"y", "<f4"}, {"z", "<f4"}, {"w", "<f4"}};
};
template <>
struct flat_record_layout<common::CArgb> {
  static constexpr FieldLayout fields[] = {{"r", "|u1"}, {"g", "|u1"}, {"b", "|u1"}, {"a", "|u1"}};
};
template <>
struct flat_record_layout<common::CImVector> {
  // Blue comes first, unlike CArgb: bytes 1, 2, 3, 4 mean b=1, g=2, r=3, a=4.
  static constexpr FieldLayout fields[] = {{"b", "|u1"}, {"g", "|u1"}, {"r", "|u1"}, {"a", "|u1"}};
};
template <>
struct flat_record_layout<common::fixed16> {
  // Arrays expose the raw signed integer, not the scaled float.
  static constexpr FieldLayout fields[] = {{"value", "<i2"}};
};

template <>
struct vector_without_equality<common::SMMapObjDef> : std::true_type {};
template <>
struct vector_without_equality<common::SMDoodadDef> : std::true_type {};

}  // namespace quorlin
