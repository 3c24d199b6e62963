#pragma once
// The main .wdt file of a map: header flags, the 64x64 tile table, from 8.1
// on the per-tile FileDataIDs, and the global map object of WMO-only maps.
#include <array>
#include <span>
#include <type_traits>
#include <vector>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "core/validation.h"

namespace ostrel::formats::wdt::root::chunks {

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

template <ClientVersion V>
struct SMMapHeader;

template <>
struct SMMapHeader<versions::vanilla> : WDTHeaderBase {
  u32 flags = 0;
  u32 something = 0;
  std::array<u32, 6> unused{};
  friend bool operator==(const SMMapHeader&, const SMMapHeader&) = default;
};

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
  static_assert(V == versions::vanilla || V == versions::bfa || V == versions::shadowlands,
                "WDTRoot eras are 1.12.1, 8.3.7 and 9.2.7");
  using Header = chunks::detail::SMMapHeader<(V >= versions::bfa ? versions::bfa : versions::vanilla)>;

  u32 mver = 18;
  Header header{};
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

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::wdt::root::detail::WDTRoot<V>> {
  using T = ostrel::formats::wdt::root::detail::WDTRoot<V>;
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  // Slots follow declaration order (mixins first); fresh order puts MAID
  // after MAIN and MANM last.
  static constexpr auto members = [] {
    if constexpr (V == versions::vanilla) {
      return std::array<ChunkMember<T>, 5>{{
          single<T, &T::mver>(fourcc("MVER"), 3, true, 1),
          single<T, &T::header>(fourcc("MPHD"), 4, true, 2),
          single<T, &T::tiles>(fourcc("MAIN"), 5, true, 3),
          single<T, &T::global_wmo_name>(fourcc("MWMO"), 6, false, 5),
          single<T, &T::global_wmo>(fourcc("MODF"), 7, false, 6),
      }};
    } else if constexpr (V == versions::bfa) {
      return std::array<ChunkMember<T>, 6>{{
          single<T, &T::map_fdids>(fourcc("MAID"), 3, false, 4),
          single<T, &T::mver>(fourcc("MVER"), 4, true, 1),
          single<T, &T::header>(fourcc("MPHD"), 5, true, 2),
          single<T, &T::tiles>(fourcc("MAIN"), 6, true, 3),
          single<T, &T::global_wmo_name>(fourcc("MWMO"), 7, false, 5),
          single<T, &T::global_wmo>(fourcc("MODF"), 8, false, 6),
      }};
    } else {
      return std::array<ChunkMember<T>, 7>{{
          single<T, &T::map_fdids>(fourcc("MAID"), 3, false, 4),
          single<T, &T::map_anima>(fourcc("MANM"), 4, false, 7),
          single<T, &T::mver>(fourcc("MVER"), 5, true, 1),
          single<T, &T::header>(fourcc("MPHD"), 6, true, 2),
          single<T, &T::tiles>(fourcc("MAIN"), 7, true, 3),
          single<T, &T::global_wmo_name>(fourcc("MWMO"), 8, false, 5),
          single<T, &T::global_wmo>(fourcc("MODF"), 9, false, 6),
      }};
    }
  }();
};

namespace ostrel::formats::wdt::root::detail {

template <ClientVersion V>
void check_wdt_root_mver(const WDTRoot<V>& root, ValidationReport& report) {
  if (root.mver != 18) report.add_error("mver", fmt::format("value {} != required {}", root.mver, 18));
}

template <ClientVersion V>
void validate_wdt_root_tables(const WDTRoot<V>& root, ValidationReport& report) {
  if (!root.tiles.empty() && root.tiles.size() != 4096)
    report.add_error("tiles", fmt::format("the MAIN table holds {} records, not 64*64", root.tiles.size()));
  if constexpr (root_has_maid<V>) {
    if (!root.map_fdids.empty() && root.map_fdids.size() != 4096)
      report.add_error("map_fdids", fmt::format("the MAID table holds {} records, not 64*64", root.map_fdids.size()));
  }
  if (root.global_wmo.size() > 1)
    report.add_error("global_wmo",
                     fmt::format("{} global WMO placements; a map has at most one", root.global_wmo.size()));
}

template <ClientVersion V>
Expected<> WDTRoot<V>::read(std::span<const std::byte> data) {
  *this = WDTRoot{};
  return formats::detail::read_entity(*this, data);
}

template <ClientVersion V>
ValidationReport WDTRoot<V>::validate() const {
  ValidationReport report;
  check_wdt_root_mver(*this, report);
  validate_wdt_root_tables(*this, report);
  return report;
}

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
OSTREL_WDT_ROOT_WALKS(extern)
}  // namespace ostrel::formats::detail
