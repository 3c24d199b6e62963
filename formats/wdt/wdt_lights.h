/*
 * Models the light satellite for three eras, with point lights in one of three record types. The
 * 6.2.4 era has only legacy records; from Legion on these give way to point lights, spot lights,
 * texture ids and animations, and Shadowlands adds a second point light list beside the first.
 * Conditional bases decide which vectors exist, lights_table lists the matching chunks, and
 * ChunkTraits hands the table to the generic code behind read.
 */
#pragma once
// The _lgt.wdt satellite: freely placed point and spot lights of a map.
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

namespace ostrel::formats::wdt::lights {

namespace chunks {

// The tile pair comes before the color here and the color type differs from the later records, so
// converting to MapPointLight has to go field by field, not by copying bytes.
struct MapPointLightLegacy {
  u32 id = 0;
  u16 tile_x = 0;
  u16 tile_y = 0;
  common::CArgb color;
  common::C3Vector position;
  std::array<f32, 3> unknown{};
  friend bool operator==(const MapPointLightLegacy&, const MapPointLightLegacy&) = default;
};

struct MapPointLight {
  u32 id = 0;
  common::CImVector color;
  common::C3Vector position;
  f32 attenuation_start = 0;
  f32 attenuation_end = 0;
  f32 intensity = 0;
  common::C3Vector rotation;
  u16 tile_x = 0;
  u16 tile_y = 0;
  // The indices are signed and start at -1, because 0 would already select the first entry of a
  // list.
  i16 mlta_index = -1;
  i16 texture_index = -1;
  friend bool operator==(const MapPointLight&, const MapPointLight&) = default;
};

// The first 52 bytes match MapPointLight; flags and scale_half bring the stride to 56, so the two
// kinds cannot share an array.
struct MapPointLight3 {
  u32 id = 0;
  common::CImVector color;
  common::C3Vector position;
  f32 attenuation_start = 0;
  f32 attenuation_end = 0;
  f32 intensity = 0;
  common::C3Vector rotation;
  u16 tile_x = 0;
  u16 tile_y = 0;
  i16 mlta_index = -1;
  i16 texture_index = -1;
  u16 flags = 0;
  // The bits 0x3800 have sign 0, exponent 14 and mantissa 0, which gives 2^(14-15) = 0.5; 1.0
  // would be 0x3C00. The field holds raw bits, so decode it before doing arithmetic.
  u16 scale_half = 0x3800;  // 0.5 as an IEEE half
  friend bool operator==(const MapPointLight3&, const MapPointLight3&) = default;
};

// Three extra floats follow rotation, which moves tile_x from byte 44 in MapPointLight to byte 56
// here.
struct MapSpotLight {
  u32 id = 0;
  common::CImVector color;
  common::C3Vector position;
  f32 attenuation_start = 0;
  f32 attenuation_end = 0;
  f32 intensity = 0;
  common::C3Vector rotation;
  f32 spotlight_radius = 0;
  f32 inner_angle = 0;
  f32 outer_angle = 0;
  u16 tile_x = 0;
  u16 tile_y = 0;
  i16 mlta_index = -1;
  i16 texture_index = -1;
  friend bool operator==(const MapSpotLight&, const MapSpotLight&) = default;
};

struct LightAnimation {
  f32 amplitude = 0;
  f32 frequency = 0;
  i32 function = 0;
  friend bool operator==(const LightAnimation&, const LightAnimation&) = default;
};

// The sizes guard the record strides: a field that is added, widened or padded by accident stops
// the build.
static_assert(sizeof(MapPointLightLegacy) == 36 && sizeof(MapPointLight) == 52 && sizeof(MapPointLight3) == 56);
static_assert(sizeof(MapSpotLight) == 64 && sizeof(LightAnimation) == 12);

}  // namespace chunks

struct WDTLightsBase {
  friend constexpr bool operator==(const WDTLightsBase&, const WDTLightsBase&) = default;
};

namespace detail {

struct LightsWod {
  std::vector<chunks::MapPointLightLegacy> legacy_point_lights;
  friend bool operator==(const LightsWod&, const LightsWod&) = default;
};

struct LightsLegion {
  std::vector<chunks::MapPointLight> point_lights;
  std::vector<chunks::MapSpotLight> spot_lights;
  std::vector<u32> texture_fdids;
  std::vector<chunks::LightAnimation> light_animations;
  friend bool operator==(const LightsLegion&, const LightsLegion&) = default;
};

struct LightsSL {
  std::vector<chunks::MapPointLight3> point_lights_v3;
  friend bool operator==(const LightsSL&, const LightsSL&) = default;
};

// This one tests equality because the legacy list ends with its era, while the >= conditions below
// stay true for later ones. At 9.2.7 the three give false, true, true.
template <ClientVersion V>
inline constexpr bool lights_wod = V == versions::wod;
template <ClientVersion V>
inline constexpr bool lights_legion = V >= versions::legion;
template <ClientVersion V>
inline constexpr bool lights_sl = V >= versions::shadowlands;

// At 9.2.7 the object has both point_lights and point_lights_v3. They are separate chunks, so code
// that counts or edits point lights must look at both.
template <ClientVersion V>
struct WDTLights : ChunkedFile<WDTLights<V>>,
                   WDTLightsBase,
                   std::conditional_t<lights_wod<V>, LightsWod, absent<LightsWod>>,
                   std::conditional_t<lights_legion<V>, LightsLegion, absent<LightsLegion>>,
                   std::conditional_t<lights_sl<V>, LightsSL, absent<LightsSL>> {
  static_assert(wdt::lights_eras.has_era(V), "WDTLights eras are 6.2.4, 7.3.5 and 9.2.7");

  // The lights format moved from version 18 to 20 within Legion.
  u32 mver = V >= versions::legion ? 20 : 18;

  // After the reset mver is back at the default of its era, 18 or 20, before any chunk is parsed.
  Expected<> read(std::span<const std::byte> data) {
    *this = WDTLights{};
    return formats::detail::read_entity(*this, data);
  }
  ValidationReport validate() const { return {}; }
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const WDTLights&, const WDTLights&) = default;
};

}  // namespace detail
}  // namespace ostrel::formats::wdt::lights

namespace ostrel::formats::wdt::lights::detail {

// MVER goes first in fresh files, and MPL3 follows MPL2 although it is
// declared last.
inline constexpr std::array<std::string_view, 7> lights_fresh_order{"MVER", "MPLT", "MPL2", "MPL3",
                                                                    "MSLT", "MTEX", "MLTA"};

template <ClientVersion V>
constexpr auto lights_table() {
  using T = WDTLights<V>;
  // Six slots suffice for seven known tags because MPLT never occurs together with the others
  // except MVER: 6.2.4 fills two slots, 7.3.5 five and 9.2.7 six. The order list may therefore
  // name tags that an era lacks.
  MemberTableBuilder<T, 6> b(lights_fresh_order);
  if constexpr (lights_wod<V>) b.add(single_row<T, &T::legacy_point_lights>("MPLT"));
  if constexpr (lights_legion<V>) {
    b.add(single_row<T, &T::point_lights>("MPL2"));
    b.add(single_row<T, &T::spot_lights>("MSLT"));
    b.add(single_row<T, &T::texture_fdids>("MTEX"));
    b.add(single_row<T, &T::light_animations>("MLTA"));
  }
  if constexpr (lights_sl<V>) b.add(single_row<T, &T::point_lights_v3>("MPL3"));
  b.add(single_row<T, &T::mver>("MVER", true));
  return b;
}

}  // namespace ostrel::formats::wdt::lights::detail

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::wdt::lights::detail::WDTLights<V>> {
  // Tags are stored back to front, so MPL2 appears in the file as the bytes 2LPM.
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr auto members = member_table<&wdt::lights::detail::lights_table<V>>;
};
