/*
 * Defines the main map file for three eras, with the FileDataID table and the MANM blob coming
 * from conditional bases. Reading only resets and parses; validate then collects version and table
 * size errors in a report, which ensure_valid turns into an Expected. root_table ties chunk tags
 * to members and ChunkTraits passes it to the generic chunk code. The template bodies live here,
 * but extern declarations make other source files link to the one instantiation in wdt_root.cpp.
 */
#pragma once
// The main .wdt file of a map: header flags, the 64x64 tile table, from 8.1
// on the per-tile FileDataIDs, and the global map object of WMO-only maps.
#include <array>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "core/member_table.h"
#include "core/validation.h"
#include "formats/wdt/wdt_eras.h"

namespace ostrel::formats::wdt::root::chunks {

// The header stores its flags as a plain u32 and a scoped enum does not convert implicitly, so
// cast an enumerator before masking. A value of 0x204, for example, is adt_has_big_alpha plus
// has_maid.
enum class MapHeaderFlags : u32 {
  uses_global_map_obj = 0x1,
  adt_has_mccv = 0x2,
  adt_has_big_alpha = 0x4,
  adt_has_doodadrefs_sorted_by_size_cat = 0x8,
  adt_has_mclv = 0x10,
  adt_has_upside_down_ground = 0x20,
  unk_0x40 = 0x40,
  adt_has_height_texturing = 0x80,
  load_lod_adt = 0x100,
  has_maid = 0x200,
  unk_0x400 = 0x400,
  unk_0x800 = 0x800,
  unk_0x1000 = 0x1000,
  unk_0x2000 = 0x2000,
  unk_0x4000 = 0x4000,
  unk_0x8000 = 0x8000,
};

enum class AreaInfoFlags : u32 {
  has_adt = 0x1,
  all_water = 0x2,
  loaded = 0x4,
};

struct WDTHeaderBase {
  friend constexpr bool operator==(const WDTHeaderBase&, const WDTHeaderBase&) = default;
};

// Neither this record nor MapFileDataIDs holds coordinates: the position in the 64x64 table is
// what identifies the tile, so erasing or sorting records would reassign them.
struct SMAreaInfo {
  u32 flags = 0;
  u32 async_id = 0;
  friend bool operator==(const SMAreaInfo&, const SMAreaInfo&) = default;
};

struct MapFileDataIDs {
  u32 root_adt = 0;
  u32 obj0_adt = 0;
  u32 obj1_adt = 0;
  u32 tex0_adt = 0;
  u32 lod_adt = 0;
  u32 map_texture = 0;
  u32 map_texture_n = 0;
  u32 minimap_texture = 0;
  friend bool operator==(const MapFileDataIDs&, const MapFileDataIDs&) = default;
};

static_assert(sizeof(SMAreaInfo) == 8 && sizeof(MapFileDataIDs) == 32);

}  // namespace ostrel::formats::wdt::root::chunks

namespace ostrel::formats::wdt::root::chunks::detail {

// The primary template is only declared, so a version without a specialization fails to compile;
// WDTRoot maps its own version to one of the two below.
template <ClientVersion V>
struct SMMapHeader;

template <>
struct SMMapHeader<versions::vanilla> : WDTHeaderBase {
  u32 flags = 0;
  u32 something = 0;
  std::array<u32, 6> unused{};
  friend bool operator==(const SMMapHeader&, const SMMapHeader&) = default;
};

// Both layouts take 32 bytes, so a size check cannot tell them apart: lgt_fdid lies where the
// older header has something, and the other ids cover unused.
template <>
struct SMMapHeader<versions::bfa> : WDTHeaderBase {
  u32 flags = 0;
  u32 lgt_fdid = 0;
  u32 occ_fdid = 0;
  u32 fogs_fdid = 0;
  u32 mpv_fdid = 0;
  u32 tex_fdid = 0;
  u32 wdl_fdid = 0;
  u32 pd4_fdid = 0;
  friend bool operator==(const SMMapHeader&, const SMMapHeader&) = default;
};

static_assert(sizeof(SMMapHeader<versions::vanilla>) == 32 && sizeof(SMMapHeader<versions::bfa>) == 32);

}  // namespace ostrel::formats::wdt::root::chunks::detail

namespace ostrel::formats::wdt::root {

struct WDTRootBase {
  friend constexpr bool operator==(const WDTRootBase&, const WDTRootBase&) = default;
};

namespace detail {

struct Root81 {
  std::vector<chunks::MapFileDataIDs> map_fdids;
  friend bool operator==(const Root81&, const Root81&) = default;
};

struct Root90 {
  // The payload is held as a blob, with no record type to interpret it.
  ChunkBlob map_anima;
  friend bool operator==(const Root90&, const Root90&) = default;
};

template <ClientVersion V>
inline constexpr bool root_has_maid = V >= versions::bfa;
template <ClientVersion V>
inline constexpr bool root_has_manm = V >= versions::shadowlands;

template <ClientVersion V>
struct WDTRoot : ChunkedFile<WDTRoot<V>>,
                 WDTRootBase,
                 std::conditional_t<root_has_maid<V>, Root81, absent<Root81>>,
                 std::conditional_t<root_has_manm<V>, Root90, absent<Root90>> {
  static_assert(wdt::root_eras.has_era(V), "WDTRoot eras are 1.12.1, 8.3.7 and 9.2.7");
  using Header = chunks::detail::SMMapHeader<(V >= versions::bfa ? versions::bfa : versions::vanilla)>;

  u32 mver = 18;
  // Three root eras share two header layouts; at 9.2.7 this is the bfa one.
  Header header{};
  // Holds no records by default; validation accepts that or exactly 4096.
  std::vector<chunks::SMAreaInfo> tiles;
  StringBlock global_wmo_name;
  std::vector<common::SMMapObjDef> global_wmo;

  // Replaces the contents with the parsed file; the version is not checked.
  Expected<> read(std::span<const std::byte> data);
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const WDTRoot&, const WDTRoot&) = default;
};

}  // namespace detail
}  // namespace ostrel::formats::wdt::root

namespace ostrel::formats::wdt::root::detail {

// MAID goes after MAIN in fresh files, MANM last.
inline constexpr std::array<std::string_view, 7> root_fresh_order{"MVER", "MPHD", "MAIN", "MAID",
                                                                  "MWMO", "MODF", "MANM"};

template <ClientVersion V>
constexpr auto root_table() {
  using T = WDTRoot<V>;
  // The seven slots are all used at 9.2.7, while 8.3.7 fills six and 1.12.1 five. The members of
  // the era bases are added first, ahead of MVER, so a fresh file relies on root_fresh_order for
  // its layout. Slots shift between eras, so look them up by tag.
  MemberTableBuilder<T, 7> b(root_fresh_order);
  if constexpr (root_has_maid<V>) b.add(single_row<T, &T::map_fdids>("MAID"));
  if constexpr (root_has_manm<V>) b.add(single_row<T, &T::map_anima>("MANM"));
  b.add(single_row<T, &T::mver>("MVER", true));
  b.add(single_row<T, &T::header>("MPHD", true));
  b.add(single_row<T, &T::tiles>("MAIN", true));
  b.add(single_row<T, &T::global_wmo_name>("MWMO"));
  b.add(single_row<T, &T::global_wmo>("MODF"));
  return b;
}

}  // namespace ostrel::formats::wdt::root::detail

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::wdt::root::detail::WDTRoot<V>> {
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr auto members = member_table<&wdt::root::detail::root_table<V>>;
};

namespace ostrel::formats::wdt::root::detail {

// The required version is 18 in all three eras. Because read does not enforce it, a file with
// another version can still be loaded and inspected.
template <ClientVersion V>
void check_wdt_root_mver(const WDTRoot<V>& root, ValidationReport& report) {
  if (root.mver != 18) report.add_error("mver", fmt::format("value {} != required {}", root.mver, 18));
}

template <ClientVersion V>
void validate_wdt_root_tables(const WDTRoot<V>& root, ValidationReport& report) {
  // An empty table passes, so a default-constructed root validates without errors; 4095 records do
  // not.
  if (!root.tiles.empty() && root.tiles.size() != 4096)
    report.add_error("tiles", fmt::format("the MAIN table holds {} records, not 64*64", root.tiles.size()));
  // Below 8.x the map_fdids member does not exist, so this block must be discarded at compile
  // time.
  if constexpr (root_has_maid<V>) {
    if (!root.map_fdids.empty() && root.map_fdids.size() != 4096)
      report.add_error("map_fdids", fmt::format("the MAID table holds {} records, not 64*64", root.map_fdids.size()));
  }
  if (root.global_wmo.size() > 1)
    report.add_error("global_wmo",
                     fmt::format("{} global WMO placements; a map has at most one", root.global_wmo.size()));
}

// Old contents are dropped before parsing starts, so a failed read does not bring them back. Read
// into a separate object if they must survive.
template <ClientVersion V>
Expected<> WDTRoot<V>::read(std::span<const std::byte> data) {
  *this = WDTRoot{};
  return formats::detail::read_entity(*this, data);
}

// Both checks run whatever the first one finds: version 17 with 100 tiles and two placements
// yields three errors in one report.
template <ClientVersion V>
ValidationReport WDTRoot<V>::validate() const {
  ValidationReport report;
  check_wdt_root_mver(*this, report);
  validate_wdt_root_tables(*this, report);
  return report;
}

// These suppress implicit instantiation, so a new era needs its line here, its definition in
// wdt_root.cpp and an entry in the walks macro; leaving out the definition shows up as a link
// error.
extern template struct WDTRoot<versions::vanilla>;
extern template struct WDTRoot<versions::bfa>;
extern template struct WDTRoot<versions::shadowlands>;

}  // namespace ostrel::formats::wdt::root::detail

// The chunk walks of the three eras, instantiated once in wdt_root.cpp.
#define OSTREL_WDT_ROOT_WALKS(PREFIX)                                                  \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdt::root::detail::WDTRoot<ostrel::versions::vanilla>) \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdt::root::detail::WDTRoot<ostrel::versions::bfa>)     \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdt::root::detail::WDTRoot<ostrel::versions::shadowlands>)

namespace ostrel::formats::detail {
// The prefix turns the walks into declarations; wdt_root.cpp passes an empty one to the same macro
// to define them.
OSTREL_WDT_ROOT_WALKS(extern)
}  // namespace ostrel::formats::detail
