/*
 * Describes the fog satellite for three eras as one template whose vectors come from conditional
 * base classes. For a given version each base is either the real member struct or a placeholder,
 * and fogs_table adds a chunk under the same condition, so members and table stay in step.
 * ChunkTraits publishes that table to the generic chunk code, which read calls after resetting the
 * object.
 */
#pragma once
// The _fogs.wdt satellite: volumetric fogs and, from 11.0 on, their extensions.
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

namespace ostrel::formats::wdt::fogs {

namespace chunks {

// The unk_ suffixes are hexadecimal byte offsets: color and intensity fill 24 bytes, so unk_18
// sits at 0x18, and position ends at 0x28.
struct VolumetricFog {
  common::C3Vector color;
  std::array<f32, 3> intensity{};
  f32 unk_18 = 0;
  common::C3Vector position;
  f32 unk_28 = 0;
  common::C4Vector rotation;
  std::array<f32, 3> radius{};
  std::array<i32, 4> animation_periods{};
  u32 flags = 0;
  u32 model_fdid = 0;
  u32 fog_level = 0;
  u32 id = 0;
  friend bool operator==(const VolumetricFog&, const VolumetricFog&) = default;
};

// Here the suffixes count fields instead: unk_3 is the fourth field and starts at byte 72.
struct VolumetricFogExtra {
  u32 unk_0 = 1;
  std::array<f32, 16> unk_1{};
  u32 fog_id = 0;
  std::array<u32, 6> unk_3{};
  friend bool operator==(const VolumetricFogExtra&, const VolumetricFogExtra&) = default;
};

static_assert(sizeof(VolumetricFog) == 104 && sizeof(VolumetricFogExtra) == 96);

}  // namespace chunks

struct WDTFogsBase {
  // Even an empty base needs this, because a defaulted == in the derived struct also compares its
  // bases and would otherwise be deleted.
  friend constexpr bool operator==(const WDTFogsBase&, const WDTFogsBase&) = default;
};

namespace detail {

struct FogsBfa {
  std::vector<chunks::VolumetricFog> fogs;
  friend bool operator==(const FogsBfa&, const FogsBfa&) = default;
};

struct FogsTww {
  std::vector<chunks::VolumetricFogExtra> fog_extras;
  friend bool operator==(const FogsTww&, const FogsTww&) = default;
};

template <ClientVersion V>
inline constexpr bool fogs_bfa = V >= versions::bfa;
template <ClientVersion V>
inline constexpr bool fogs_tww = V >= versions::the_war_within;

// The placeholder names the struct it replaces, which keeps the two bases distinct when both are
// absent at 7.3.5; C++ rejects the same direct base twice.
template <ClientVersion V>
struct WDTFogs : ChunkedFile<WDTFogs<V>>,
                 WDTFogsBase,
                 std::conditional_t<fogs_bfa<V>, FogsBfa, absent<FogsBfa>>,
                 std::conditional_t<fogs_tww<V>, FogsTww, absent<FogsTww>> {
  static_assert(wdt::fogs_eras.has_era(V), "WDTFogs eras are 7.3.5, 8.3.7 and 11.2.7");

  // Files that carry VFEX are version 2.
  u32 mver = fogs_tww<V> ? 2 : 1;

  // The reset clears lists left from an earlier file, and it happens even when parsing then fails.
  Expected<> read(std::span<const std::byte> data) {
    *this = WDTFogs{};
    return formats::detail::read_entity(*this, data);
  }
  ValidationReport validate() const { return {}; }
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const WDTFogs&, const WDTFogs&) = default;
};

}  // namespace detail
}  // namespace ostrel::formats::wdt::fogs

namespace ostrel::formats::wdt::fogs::detail {

// MVER goes first in fresh files.
inline constexpr std::array<std::string_view, 3> fogs_fresh_order{"MVER", "VFOG", "VFEX"};

template <ClientVersion V>
constexpr auto fogs_table() {
  using T = WDTFogs<V>;
  MemberTableBuilder<T, 3> b(fogs_fresh_order);
  // The test must be if constexpr: without the FogsBfa base, T has no fogs member to point to.
  if constexpr (fogs_bfa<V>) b.add(single_row<T, &T::fogs>("VFOG"));
  if constexpr (fogs_tww<V>) b.add(single_row<T, &T::fog_extras>("VFEX"));
  b.add(single_row<T, &T::mver>("MVER", true));
  return b;
}

}  // namespace ostrel::formats::wdt::fogs::detail

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::wdt::fogs::detail::WDTFogs<V>> {
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr auto members = member_table<&wdt::fogs::detail::fogs_table<V>>;
};
