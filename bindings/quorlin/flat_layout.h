#pragma once
// Which container elements export to NumPy, and as what: the field table of
// a flat record and the set of exported number types. Kept apart from the
// export code itself so that registering a container needs no ndarray
// machinery.
//
// A record is flat when it specialises flat_record_layout:
//
//   template <> struct quorlin::flat_record_layout<my::Rec> {
//     static constexpr FieldLayout fields[] = {{"a", "<u4"}, {"b", "<f4"}};
//   };
//
// The specialisation must be visible where the container is registered.
#include <cstdint>
#include <type_traits>

namespace quorlin {

struct FieldLayout {
  const char* name;
  const char* typestr;  // "|u1", "|i1", "<u2", "<i2", "<u4", "<i4", "<f4"
};

template <class T>
struct flat_record_layout;  // specialised per flat record

template <class T>
concept FlatRecord = requires { flat_record_layout<T>::fields; };

template <class T>
concept ExportedNumber = std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> ||
                         std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int16_t> ||
                         std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::int8_t> ||
                         std::is_same_v<T, std::uint8_t>;

}  // namespace quorlin
