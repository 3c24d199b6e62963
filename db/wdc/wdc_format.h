#pragma once
// The bytes of WDC1, WDC3, WDC4 and WDC5 files, and WdcImage: the parsed,
// bounds-checked view of one such file over the caller's bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "db/record_cells.h"

namespace ostrel::db::wdc {

enum class StorageType : u32 {
  none = 0,
  bitpacked = 1,
  common = 2,
  pallet = 3,
  pallet_array = 4,
  bitpacked_signed = 5,
};

inline constexpr u16 flag_sparse = 0x1;
inline constexpr u16 flag_id_keyed_relationships = 0x2;  // WDC4 and WDC5 only
inline constexpr u16 flag_id_list = 0x4;

// Header of WDC3 and WDC4 (72 bytes); WDC5 puts its 132-byte prelude after the
// magic and WDC1 has a layout of its own. The image keeps every flavour in
// this shape.
struct WdcHeader {
  static constexpr std::size_t byte_size = 72;
  u32 magic = 0;
  u32 record_count = 0;
  u32 field_count = 0;
  u32 record_size = 0;
  u32 string_table_size = 0;
  u32 table_hash = 0;
  u32 layout_hash = 0;
  u32 min_id = 0;
  u32 max_id = 0;
  u32 locale = 0;
  u16 flags = 0;
  u16 id_index = 0;
  u32 total_field_count = 0;
  u32 bitpacked_data_offset = 0;
  u32 lookup_column_count = 0;
  u32 field_storage_info_size = 0;
  u32 common_data_size = 0;
  u32 pallet_data_size = 0;
  u32 section_count = 0;
};

struct Wdc1Header {
  static constexpr std::size_t byte_size = 84;
  u32 magic = 0;
  u32 record_count = 0;
  u32 field_count = 0;
  u32 record_size = 0;
  u32 string_table_size = 0;
  u32 table_hash = 0;
  u32 layout_hash = 0;
  u32 min_id = 0;
  u32 max_id = 0;
  u32 locale = 0;
  u32 copy_table_size = 0;
  u16 flags = 0;
  u16 id_index = 0;
  u32 total_field_count = 0;
  u32 bitpacked_data_offset = 0;
  u32 lookup_column_count = 0;
  u32 offset_map_offset = 0;
  u32 id_list_size = 0;
  u32 field_storage_info_size = 0;
  u32 common_data_size = 0;
  u32 pallet_data_size = 0;
  u32 relationship_data_size = 0;
};

// WDC5: magic, version, schema string, then WdcHeader from record_count on.
inline constexpr std::size_t wdc5_prelude_size = 132;
inline constexpr std::size_t wdc5_header_size = 4 + wdc5_prelude_size + (WdcHeader::byte_size - 4);

struct WdcSectionHeader {
  static constexpr std::size_t byte_size = 40;
  u64 key_hash = 0;
  u32 file_offset = 0;
  u32 record_count = 0;
  u32 string_table_size = 0;
  u32 offset_records_end = 0;
  u32 id_list_size = 0;
  u32 relationship_data_size = 0;
  u32 offset_map_id_count = 0;
  u32 copy_table_count = 0;
};

struct FieldStructure {
  static constexpr std::size_t byte_size = 4;
  i16 size = 0;  // 32 minus the bit width for packed fields, else 0
  u16 offset = 0;
};

struct FieldStorageInfo {
  static constexpr std::size_t byte_size = 24;
  u16 offset_bits = 0;
  u16 size_bits = 0;
  u32 additional_data_size = 0;
  StorageType storage_type = StorageType::none;
  u32 val1 = 0;
  u32 val2 = 0;
  u32 val3 = 0;
};

#pragma pack(push, 1)
struct OffsetMapEntry {
  u32 offset = 0;
  u16 size = 0;
};
#pragma pack(pop)
static_assert(sizeof(OffsetMapEntry) == 6);

struct CopyTableEntry {
  u32 new_id = 0;
  u32 source_id = 0;
};

struct RelationshipEntry {
  u32 foreign_id = 0;
  u32 record_key = 0;
};

// Little-endian field access shared by the image, the reader and the writer;
// inline, as the reader's per-value loops call them.
inline u16 load_u16(std::span<const std::byte> bytes, std::size_t pos) {
  return db::detail::load_as<u16>(bytes.data() + pos);
}
inline u32 load_u32(std::span<const std::byte> bytes, std::size_t pos) {
  return db::detail::load_as<u32>(bytes.data() + pos);
}
inline u64 load_u64(std::span<const std::byte> bytes, std::size_t pos) {
  return db::detail::load_as<u64>(bytes.data() + pos);
}
// The low `width` bits at bit `bit` of `bytes`; false when they pass its end.
inline bool read_bits(std::span<const std::byte> bytes, u64 bit, u32 width, u64& out) {
  const u64 first = bit / 8;
  const u32 shift = static_cast<u32>(bit % 8);
  const u64 n = (u64(width) + shift + 7) / 8;  // 9 at most
  if (first + n > bytes.size()) return false;
  u64 v = 0;
  if (n <= 8) {
    // Within one 8-byte word: one load, as the reader's words are loaded.
    std::memcpy(&v, bytes.data() + first, n);
    v >>= shift;
  } else {
    unsigned __int128 wide = 0;
    for (u64 i = 0; i < n; ++i) wide |= static_cast<unsigned __int128>(u8(bytes[first + i])) << (8 * i);
    v = static_cast<u64>(wide >> shift);
  }
  out = width >= 64 ? v : v & ((u64{1} << width) - 1);
  return true;
}
// The 8-byte window of a record (of 8 bytes or more) that one load reads bit
// `bit` onward through: at the bit's byte, moved back to end at the
// record's end when it would pass it, and the bit's place within it.
struct BitWindow {
  u32 byte = 0;
  u64 shift = 0;
};
inline BitWindow bit_window(u64 bit, u32 record_size) {
  const auto byte = static_cast<u32>(std::min<u64>(bit / 8, record_size - 8));
  return {byte, bit - 8 * u64(byte)};
}
void append_u16(std::vector<std::byte>& out, u16 v);
void append_u32(std::vector<std::byte>& out, u32 v);
void append_u64(std::vector<std::byte>& out, u64 v);

void append_header(std::vector<std::byte>& out, const Wdc1Header& h);
// The 72 bytes of WDC3/WDC4, or with a prelude the 204 bytes of WDC5.
void append_header(std::vector<std::byte>& out, const WdcHeader& h, std::span<const std::byte> wdc5_prelude);
void append_section_header(std::vector<std::byte>& out, const WdcSectionHeader& s);
void append_field_structure(std::vector<std::byte>& out, const FieldStructure& f);
void append_storage_info(std::vector<std::byte>& out, const FieldStorageInfo& f);

struct WdcSection {
  WdcSectionHeader header;
  bool encrypted = false;
  std::span<const std::byte> records;
  std::span<const std::byte> strings;
  std::span<const std::byte> id_list;
  std::span<const std::byte> copy_table;
  std::span<const std::byte> offset_map;
  std::span<const std::byte> offset_map_ids;
  std::span<const std::byte> relationships;
  std::vector<u32> encrypted_ids;
  u32 string_file_offset = 0;
};

// Refers to the caller's bytes, which must outlive it; owns only the tables it
// built. The WDC1 section views point into the image's own vectors, so the
// image moves but is never copied.
class WdcImage {
 public:
  WdcImage() = default;
  WdcImage(WdcImage&&) noexcept = default;
  WdcImage& operator=(WdcImage&&) noexcept = default;
  WdcImage(const WdcImage&) = delete;
  WdcImage& operator=(const WdcImage&) = delete;
  ~WdcImage() = default;

  static Expected<WdcImage> parse(std::span<const std::byte> file);
  static Expected<WdcImage> parse_wdc1(std::span<const std::byte> file);
  static Expected<WdcImage> parse_wdc3(std::span<const std::byte> file, u32 magic);

  std::vector<u32> field_additional_offsets() const;
  u64 field_raw(u64 field, u32 element, u32 count, std::span<const std::byte> record, u32 id,
                const std::vector<u32>& additional_offsets) const;
  u32 elem_bit_width(u64 field, u32 count) const;
  u32 pallet_value(u32 block_offset, u32 index, u32 element, u32 count) const;
  u32 common_value(u32 block_offset, u32 block_size, u32 id, u32 default_value) const;

  u32 magic = 0;
  WdcHeader header;
  u32 version = 5;
  std::array<std::byte, 128> schema_string{};
  bool field_relative_strings = false;
  std::span<const std::byte> file;
  std::vector<FieldStructure> fields;
  std::vector<FieldStorageInfo> storage;
  std::span<const std::byte> pallet;
  std::span<const std::byte> common;
  std::vector<WdcSection> sections;
  std::vector<OffsetMapEntry> wdc1_offset_map;
  std::vector<u32> wdc1_offset_map_ids;
};

}  // namespace ostrel::db::wdc
