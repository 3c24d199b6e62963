// The satellite submodules of formats.wdt: fogs, lights, mpv and occlusion,
// each with its entity classes and a chunks submodule of records.
#include <nanobind/nanobind.h>

#include <string>

#include "bindings/ostrel_py/bound_members.h"
#include "bindings/ostrel_py/entity_io.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/copy.h"
#include "bindings/quorlin/members.h"
#include "bindings/quorlin/module.h"
#include "bindings/terrain/terrain_binding.h"
#include "formats/wdt/wdt.h"
#include "formats/wdt/wdt_eras.h"

namespace ostrel_py::terrain {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wdt_satellites {

namespace fogs = ostrel::formats::wdt::fogs;
namespace lights = ostrel::formats::wdt::lights;
namespace mpv = ostrel::formats::wdt::mpv;
namespace occlusion = ostrel::formats::wdt::occlusion;
using ostrel::ClientVersion;
using quorlin::group;
using quorlin::Member;
using quorlin::MemberGroup;
using quorlin::value;
using quorlin::view;
using quorlin::view_set;
namespace v = ostrel::versions;

// One satellite era: copy protocol, the four entity methods, its attributes.
template <class E, class Base>
void fill_satellite_era(nb::class_<E, Base>& cls, std::span<const MemberGroup> groups) {
  // E is the concrete era class and Base its family class, both deduced from cls. The fog and
  // light registrars reach this code through fill_era_classes, while the mpv and occlusion
  // registrars call it directly on their single class. The same groups span feeds the binding step
  // and the check after it, so a field is described in one table and nowhere else.
  quorlin::def_copy_protocol<E>(cls);
  def_read_method<E>("read", cls);
  def_write_method<E>(cls);
  def_validate_methods<E>(cls);
  quorlin::def_members(cls, groups);
  // Runs after def_members and gets the very same groups, wrapped in a one-element list, so the
  // check looks at what was just bound. When E gains a field, add its row to one of the tables
  // instead of binding it by hand here, or this call is not told about it.
  require_members_bound<E>(cls, {groups});
}


// ---- occlusion --------------------------------------------------------------

using occlusion::chunks::OcclusionIndex;
using Occlusion = occlusion::detail::WDTOcclusion<v::wod>;

// In the tables below, value rows bind single values, while view and view_set rows bind vectors,
// lists and other compound fields. Each row pairs a member pointer with its Python name, so
// renaming the C++ field leaves the Python name alone. One heightmap is 289 + 256 = 545 int16
// values of two bytes, so grids packed from the start of the block begin at offsets 0, 1090, 2180
// and so on.
constexpr Member occlusion_index_rows[] = {
    value<&OcclusionIndex::tile_x>("tile_x", "The tile x coordinate."),
    value<&OcclusionIndex::tile_y>("tile_y", "The tile y coordinate."),
    value<&OcclusionIndex::offset>("offset",
                                   "Byte offset of this tile's heightmap inside the MAOH payload. Stored as-is: MAOH "
                                   "round-trips verbatim, so offsets stay valid; keep them consistent when editing."),
    value<&OcclusionIndex::size>("size", "Byte size of the heightmap; always (17*17 + 16*16) * 2 = 1090."),
};
// The two lists are joined by byte offsets, so they have to be edited together. Offsets count
// bytes while the grids hold int16 values: offset 1090 is value 545 of the block. Dropping the
// first of three packed grids moves the other two down by 1090 bytes, so their offsets 1090 and
// 2180 have to become 0 and 1090.
constexpr Member occlusion_rows[] = {
    value<&Occlusion::mver>("mver", "The file format version; 18 like the main WDT."),
    view<&Occlusion::indices>("indices",
                              "The tile index (MAOI): one record per tile with occlusion\n"
                              "data, locating its heightmap inside heights. Empty for\n"
                              "WMO-only maps."),
    view<&Occlusion::heights>("heights",
                              "The packed heightmap block (MAOH): the tiles' interleaved\n"
                              "17x17 + 16x16 int16 grids back to back, addressed by the\n"
                              "index records' offsets (same layout as the WDL MARE\n"
                              "payload). Empty for WMO-only maps."),
};

// ---- fogs -------------------------------------------------------------------

using fogs::chunks::VolumetricFog;
using fogs::chunks::VolumetricFogExtra;
using fogs::detail::FogsBfa;
using fogs::detail::FogsTww;
using fogs::detail::WDTFogs;

// The id in the last row is the key that VolumetricFogExtra::fog_id refers to, so giving a fog a
// new id also means updating its extension record, or the two no longer match. Color runs r, g, b
// here, unlike the b, g, r, a order of the newer light records.
constexpr Member fog_rows[] = {
    view_set<&VolumetricFog::color>("color", "Fog color as r, g, b floats; 1.0 equals 255."),
    view_set<&VolumetricFog::intensity>("intensity", "Radius-related intensities."),
    value<&VolumetricFog::unk_18>("unk_18", "Unknown; 0 to 5000 in shipped files."),
    view_set<&VolumetricFog::position>("position", "Position, in server coordinates."),
    value<&VolumetricFog::unk_28>("unk_28", "Unknown; 0 in files, set to 1.0 on loading."),
    view_set<&VolumetricFog::rotation>("rotation", "Rotation quaternion."),
    view_set<&VolumetricFog::radius>("radius", "Fog start radii."),
    view_set<&VolumetricFog::animation_periods>("animation_periods",
                                                "Animation periods, used to derive the animation coefficients."),
    value<&VolumetricFog::flags>("flags", "Flags."),
    value<&VolumetricFog::model_fdid>(
        "model_fdid", "FileDataID of the volume model (one M2Batch only); 0 falls back to spells/errorcube.m2."),
    value<&VolumetricFog::fog_level>("fog_level",
                                     "Fog level, 0 to 2 (inclusive against the client's volumeFogLevel setting)."),
    value<&VolumetricFog::id>("id", "Globally unique fog id."),
};
// An extension finds its fog by fog_id and not by list position: with fogs of id 7 and 9, a lone
// extension holding fog_id 9 belongs to the second fog. The extension is optional, so a fog
// without a matching record is normal.
constexpr Member fog_extra_rows[] = {
    value<&VolumetricFogExtra::unk_0>("unk_0", "Unknown; defaults to 1."),
    view_set<&VolumetricFogExtra::unk_1>("unk_1", "Unknown floats; the first three carry values, the rest are 1."),
    value<&VolumetricFogExtra::fog_id>("fog_id", "The VFOG entry this record extends (its id field)."),
    view_set<&VolumetricFogExtra::unk_3>("unk_3", "Unknown; defaults to 0."),
};
// This table and the next name fields declared on the plain structs FogsBfa and FogsTww, so one
// copy of each serves whichever V is being bound and neither has to be a template.
constexpr Member fogs_bfa_rows[] = {view<&FogsBfa::fogs>("fogs", "The volumetric fogs (VFOG, 8.0+).")};
constexpr Member fogs_tww_rows[] = {
    view<&FogsTww::fog_extras>("fog_extras",
                               "The VFOG extension records (VFEX, 11.0+, format version 2), matched to fogs by id.")};
// mver is reached through WDTFogs<V>, so its member pointer has a different type for each V and
// the table has to be a template. The number goes with the content: extension records belong to
// version 2 files, so a version 1 file should not carry fog_extras.
template <ClientVersion V>
constexpr Member fogs_own_rows[] = {value<&WDTFogs<V>::mver>(
    "mver", "The file format version: 1 since Legion 7.2.5, 2 since 11.0.0.54935 (adds VFEX).")};
// The same three groups are listed for each V, older eras included. The table makes no choice by
// era itself: group receives both the era type and the struct that declares the fields, so any
// decision that depends on the era lies there. The last group names no second type because its
// rows point into the era class directly.
template <ClientVersion V>
constexpr MemberGroup fogs_groups[] = {
    group<WDTFogs<V>, FogsBfa>(fogs_bfa_rows),
    group<WDTFogs<V>, FogsTww>(fogs_tww_rows),
    group<WDTFogs<V>>(fogs_own_rows<V>),
};

// ---- mpv --------------------------------------------------------------------

using mpv::chunks::ParticulateBounds;
using mpv::chunks::ParticulatePoint;
using Particulates = mpv::detail::WDTParticulates<v::bfa>;

// The -0.0 seen in unk_8 compares equal to 0.0 but has its sign bit set, so overwriting it with a
// plain zero changes the stored bits even though == sees no difference.
constexpr Member point_rows[] = {
    view_set<&ParticulatePoint::unk_0>("unk_0", "Unknown 2D vector; components in [-1, 1]."),
    value<&ParticulatePoint::unk_8>("unk_8", "Unknown; only -0.0 observed."),
    value<&ParticulatePoint::unk_c>("unk_c", "Unknown."),
};
// point_count tells how much of point_indices is in use: with a count of 3, entries 0 to 2 matter
// and the rest are filler. Consecutive entries chain through complete, so values of 0, 0, 1
// describe one volume spread over three entries. The indices are local to a group and refer to the
// point_groups element at the same position as this bounds array.
constexpr Member bounds_rows[] = {
    value<&ParticulateBounds::point_count>("point_count", "Number of engaged point indices."),
    view_set<&ParticulateBounds::bounds>("bounds", "The volume's bounds."),
    view_set<&ParticulateBounds::point_indices>("point_indices", "Indices into the group's PVPD points."),
    value<&ParticulateBounds::complete>("complete",
                                        "Whether this entry is complete; if 0 it joins the next entry (same bounds)."),
};
// The three lists run in parallel, so adding, removing or reordering a volume group has to be done
// at the same position in each of them. The payloads in volume_data are opaque and their layout
// follows mver, so a new mver does not convert them: a 0xF5C record is 3932 bytes and a 0xFE8
// record 4072, and the two are not interchangeable.
constexpr Member particulates_rows[] = {
    value<&Particulates::mver>(
        "mver", "The _mpv format version, 1 to 4; the PVMI record size is keyed on it (0xF5C / 0xFE8 / 0x10D8)."),
    view_set<&Particulates::volume_data>("volume_data",
                                         "One PVMI payload per volume group. The record layout is keyed\n"
                                         "on the file's own version payload, not the client build, so\n"
                                         "it is kept opaque."),
    view<&Particulates::point_groups>("point_groups", "One PVPD point array per volume group."),
    view<&Particulates::bound_groups>("bound_groups",
                                      "One PVBD bounds array per volume group; reading a PVBD finalizes the group."),
};

// ---- lights -----------------------------------------------------------------

using lights::chunks::LightAnimation;
using lights::chunks::MapPointLight;
using lights::chunks::MapPointLight3;
using lights::chunks::MapPointLightLegacy;
using lights::chunks::MapSpotLight;
using lights::detail::LightsLegion;
using lights::detail::LightsSL;
using lights::detail::LightsWod;
using lights::detail::WDTLights;

// These texts are shared by the light tables below, so a wording change reaches each record that
// has the field. The tile and position texts serve all four light records, the others the three
// records that came after the WoD one.
constexpr const char* tile_x_doc = "The ADT tile x coordinate.";
constexpr const char* tile_y_doc = "The ADT tile y coordinate.";
// Red is the third component in this order, not the first, so a color copied from a fog needs its
// first and third components swapped.
constexpr const char* light_color_doc = "Light color (b, g, r, a); alpha 0 means fully opaque.";
constexpr const char* position_doc = "Light position.";
constexpr const char* attenuation_end_doc = "How far the light spreads.";
constexpr const char* intensity_doc = "Light intensity.";
// Zero is a valid index and selects the first animation, so a light without animation needs -1 and
// must not be left at 0.
constexpr const char* mlta_doc = "Index into MLTA, or -1 when unanimated.";

// This record has no separate attenuation, intensity or animation fields, and its loosely
// understood parameters are exposed together as unknown. It keeps its own color text because the
// shared one states a component order that is not claimed for this record.
constexpr Member legacy_light_rows[] = {
    value<&MapPointLightLegacy::id>("id", "Unique light id within the WDT."),
    value<&MapPointLightLegacy::tile_x>("tile_x", tile_x_doc),
    value<&MapPointLightLegacy::tile_y>("tile_y", tile_y_doc),
    view_set<&MapPointLightLegacy::color>("color", "Light color."),
    view_set<&MapPointLightLegacy::position>("position", position_doc),
    view_set<&MapPointLightLegacy::unknown>("unknown", "Intensity and related parameters; exact meaning undocumented."),
};
// mlta_index and texture_index are positions in the light_animations and texture_fdids lists of
// the same file, so removing a list entry shifts the meaning of higher indices. After entry 0 of
// texture_fdids is removed, a light with texture_index 2 uses what used to be entry 3.
constexpr Member point_light_rows[] = {
    value<&MapPointLight::id>("id", "Unique light id within the WDT; increment for each new light."),
    view_set<&MapPointLight::color>("color", light_color_doc),
    view_set<&MapPointLight::position>("position", position_doc),
    value<&MapPointLight::attenuation_start>("attenuation_start", "Where the light's spread starts; usually 0."),
    value<&MapPointLight::attenuation_end>("attenuation_end", attenuation_end_doc),
    value<&MapPointLight::intensity>("intensity", intensity_doc),
    view_set<&MapPointLight::rotation>("rotation", "Rotation; usually zero for point lights."),
    value<&MapPointLight::tile_x>("tile_x", tile_x_doc),
    value<&MapPointLight::tile_y>("tile_y", tile_y_doc),
    value<&MapPointLight::mlta_index>("mlta_index", mlta_doc),
    value<&MapPointLight::texture_index>("texture_index", "Index into MTEX, or -1."),
};
// Holds the fields of MapPointLight plus flags and scale_half. scale_half is a bit pattern and not
// a number to set directly: 0.5 is 0x3800, 1.0 is 0x3C00 and 10.0 is 0x4900, while storing the
// integer 1 gives a value just above zero.
constexpr Member point_light3_rows[] = {
    value<&MapPointLight3::id>("id", "Unique light id within the WDT."),
    view_set<&MapPointLight3::color>("color", light_color_doc),
    view_set<&MapPointLight3::position>("position", position_doc),
    value<&MapPointLight3::attenuation_start>("attenuation_start", "Where the light's spread starts."),
    value<&MapPointLight3::attenuation_end>("attenuation_end", attenuation_end_doc),
    value<&MapPointLight3::intensity>("intensity", intensity_doc),
    view_set<&MapPointLight3::rotation>("rotation", "Rotation; only used to orient light-cookie projection."),
    value<&MapPointLight3::tile_x>("tile_x", tile_x_doc),
    value<&MapPointLight3::tile_y>("tile_y", tile_y_doc),
    value<&MapPointLight3::mlta_index>("mlta_index", mlta_doc),
    value<&MapPointLight3::texture_index>("texture_index", "Index into MTEX for the light-cookie texture, or -1."),
    value<&MapPointLight3::flags>("flags", "Flags; 0x1 casts raytraced shadows (D3D12, shadow RT level 2+)."),
    value<&MapPointLight3::scale_half>(
        "scale_half", "Scale as a raw IEEE half-float (0.5 is the default; 10.0 hides player shadows)."),
};
// Attenuation start and end are set one at a time, so the order of assignments matters if the
// limit is to hold throughout. Going from 0 to 10 over to 20 to 30, set the end to 30 first and
// then the start to 20. Angles are in radians, so 30 degrees is about 0.524.
constexpr Member spot_light_rows[] = {
    value<&MapSpotLight::id>("id", "Unique light id within the WDT."),
    view_set<&MapSpotLight::color>("color", light_color_doc),
    view_set<&MapSpotLight::position>("position", position_doc),
    value<&MapSpotLight::attenuation_start>("attenuation_start",
                                            "Where the light's spread starts; must be <= attenuation_end."),
    value<&MapSpotLight::attenuation_end>("attenuation_end", attenuation_end_doc),
    value<&MapSpotLight::intensity>("intensity", intensity_doc),
    view_set<&MapSpotLight::rotation>("rotation", "Rotation, radians."),
    value<&MapSpotLight::spotlight_radius>("spotlight_radius", "Spotlight cone radius."),
    value<&MapSpotLight::inner_angle>("inner_angle", "Inner cone angle, radians."),
    value<&MapSpotLight::outer_angle>("outer_angle", "Outer cone angle, radians."),
    value<&MapSpotLight::tile_x>("tile_x", tile_x_doc),
    value<&MapSpotLight::tile_y>("tile_y", tile_y_doc),
    value<&MapSpotLight::mlta_index>("mlta_index", mlta_doc),
    value<&MapSpotLight::texture_index>("texture_index", "Index into MTEX, or -1."),
};
// An entry whose function is 0 is switched off, so a light can have a valid mlta_index and still
// not animate.
constexpr Member animation_rows[] = {
    value<&LightAnimation::amplitude>("amplitude", "Animation amplitude."),
    value<&LightAnimation::frequency>("frequency", "Animation frequency."),
    value<&LightAnimation::function>("function", "Curve function: 0 off, 1 sine, 2 noise, 3 noise step."),
};
// Each generation of point lights has its own list name and record type, so filling this list does
// not fill the MPL2 or MPL3 lists. A light meant for Legion or later clients has to go into one of
// those.
constexpr Member lights_wod_rows[] = {view<&LightsWod::legacy_point_lights>(
    "legacy_point_lights", "The WoD point lights (MPLT); Legion+ clients ignore them in favor of MPL2.")};
// Spot lights, textures and animations were not replaced along with the point lights, so the
// indices in an MPL3 record still refer to texture_fdids and light_animations from this table.
constexpr Member lights_legion_rows[] = {
    view<&LightsLegion::point_lights>("point_lights", "The Legion point lights (MPL2); 9.0+ files carry MPL3 instead."),
    view<&LightsLegion::spot_lights>("spot_lights", "The spot lights (MSLT, Legion+)."),
    view<&LightsLegion::texture_fdids>(
        "texture_fdids", "Light-cookie texture FileDataIDs (MTEX, Legion+), referenced by texture_index."),
    view<&LightsLegion::light_animations>("light_animations",
                                          "Light texture animations (MLTA, Legion+), referenced by mlta_index."),
};
constexpr Member lights_sl_rows[] = {view<&LightsSL::point_lights_v3>(
    "point_lights_v3", "The Shadowlands point lights (MPL3, 9.0.1.34490+; replaces MPL2 in shipped files).")};
// A template for the same reason as fogs_own_rows: the member pointer depends on V.
template <ClientVersion V>
constexpr Member lights_own_rows[] = {value<&WDTLights<V>::mver>(
    "mver", "The file format version: 18 up to Legion 7.0.1.20740, 20 since 7.0.1.20914.")};
// Follows the pattern of fogs_groups, with the field groups in order of release and the fields of
// the era class itself last. A new generation of lights needs its own row table and one more group
// line here.
template <ClientVersion V>
constexpr MemberGroup lights_groups[] = {
    group<WDTLights<V>, LightsWod>(lights_wod_rows),
    group<WDTLights<V>, LightsLegion>(lights_legion_rows),
    group<WDTLights<V>, LightsSL>(lights_sl_rows),
    group<WDTLights<V>>(lights_own_rows<V>),
};

}  // namespace wdt_satellites
}  // namespace

// Works in two passes: first the family, era and record classes come into being, then the members
// of the entity are bound. By the time the fogs and fog_extras lists are bound, VolumetricFog and
// VolumetricFogExtra already exist as Python classes. The other three registrars keep the same
// order.
void register_wdt_fogs_module(nb::module_ m) {
  using namespace wdt_satellites;
  quorlin::set_doc(m, "The _fogs.wdt volumetric-fog satellite entity (Legion 7.2.5+).");
  const std::string family_text = see(
      "A _fogs.wdt volumetric-fog satellite (Legion 7.2.5+), abstract over\n"
      "the client version. Construct a concrete version with\n"
      "WDTFogs.for_version(expansion).",
      " ", wdt_page);
  const std::string era_text = see(
      "A _fogs.wdt volumetric-fog satellite for one client version (Legion\n"
      "7.2.5+): the map's placed fog volumes. Most maps ship it empty.",
      " ", wdt_page);
  // The family has to be registered before its eras, because nanobind looks up the base type when
  // it creates a derived class and fails if that type is unknown.
  nb::class_<fogs::WDTFogsBase> family(m, "WDTFogs", family_text.c_str());
  using ostrel::formats::wdt::fogs_eras;
  // Creates the era classes without their members. The fill_era_classes call further down has to
  // name the same era list, template and base, so that it fills the classes made here.
  create_era_classes<fogs_eras, WDTFogs, fogs::WDTFogsBase>(m, era_text.c_str());

  nb::module_ chunks = quorlin::create_submodule(m, "chunks");
  quorlin::set_doc(chunks, "_fogs.wdt chunk binary structs (volumetric fogs and their extensions).");
  nb::class_<VolumetricFog> fog(chunks, "VolumetricFog", "One volumetric fog (VFOG, 8.0+).");
  nb::class_<VolumetricFogExtra> extra(
      chunks, "VolumetricFogExtra",
      "One VFEX extension record (11.0+, format version 2): optional extra data for a VFOG entry, matched by fog id.");
  quorlin::def_record(fog, fog_rows);
  quorlin::def_record(extra, fog_extra_rows);
  // Comes after both records have their members. The parent module is finalized at the end of the
  // function in the same way, so neither call runs on a module that this function still adds to.
  quorlin::finalize_live_module(chunks);

  quorlin::def_copy_protocol<fogs::WDTFogsBase>(family);
  // The lambda is a template over V because each era needs its own fogs_groups<V> table, and cls
  // is auto because each era class has its own type.
  fill_era_classes<fogs_eras, WDTFogs, fogs::WDTFogsBase>(
      m, []<ClientVersion V>(auto& cls) { fill_satellite_era(cls, fogs_groups<V>); });
  quorlin::finalize_live_module(m);
}

void register_wdt_lights_module(nb::module_ m) {
  using namespace wdt_satellites;
  quorlin::set_doc(m, "The _lgt.wdt lights satellite entity (WoD+).");
  const std::string family_text = see(
      "A _lgt.wdt lights satellite (WoD+), abstract over the client version:\n"
      "the map's freely placed point and spot lights. Construct a concrete\n"
      "version with WDTLights.for_version(expansion).",
      " ", wdt_page);
  const std::string era_text = see(
      "A _lgt.wdt lights satellite for one client version (WoD+): freely\n"
      "placed point lights (MPLT/MPL2/MPL3 by era), spot lights, their\n"
      "textures and animations.",
      " ", wdt_page);
  nb::class_<lights::WDTLightsBase> family(m, "WDTLights", family_text.c_str());
  using ostrel::formats::wdt::lights_eras;
  create_era_classes<lights_eras, WDTLights, lights::WDTLightsBase>(m, era_text.c_str());

  nb::module_ chunks = quorlin::create_submodule(m, "chunks");
  quorlin::set_doc(chunks, "_lgt.wdt chunk binary structs (point lights, spot lights, light animations).");
  nb::class_<MapPointLightLegacy> legacy(
      chunks, "MapPointLightLegacy", "One WoD point light (MPLT); Legion clients stop reading these in favor of MPL2.");
  // The point light records are registered without a common base, so Python sees unrelated
  // classes. Moving a light from MPL2 to MPL3 means building a new MapPointLight3, copying the
  // shared fields and choosing values for flags and scale_half.
  nb::class_<MapPointLight> point(chunks, "MapPointLight", "One Legion point light (MPL2).");
  nb::class_<MapPointLight3> point3(chunks, "MapPointLight3",
                                    "One Shadowlands point light (MPL3; replaces MPL2 in 9.0+ files).");
  nb::class_<MapSpotLight> spot(chunks, "MapSpotLight", "One Legion spot light (MSLT).");
  nb::class_<LightAnimation> animation(chunks, "LightAnimation",
                                       "One light texture animation (MLTA), referenced by mlta_index.");
  quorlin::def_record(legacy, legacy_light_rows);
  quorlin::def_record(point, point_light_rows);
  quorlin::def_record(point3, point_light3_rows);
  quorlin::def_record(spot, spot_light_rows);
  quorlin::def_record(animation, animation_rows);
  quorlin::finalize_live_module(chunks);

  // The copy protocol is defined on the family here and again on the era classes by
  // fill_satellite_era. Python looks at the derived class first, so copying an era object uses the
  // definition made for its concrete type.
  quorlin::def_copy_protocol<lights::WDTLightsBase>(family);
  fill_era_classes<lights_eras, WDTLights, lights::WDTLightsBase>(
      m, []<ClientVersion V>(auto& cls) { fill_satellite_era(cls, lights_groups<V>); });
  quorlin::finalize_live_module(m);
}

void register_wdt_mpv_module(nb::module_ m) {
  using namespace wdt_satellites;
  quorlin::set_doc(m, "The _mpv.wdt particulate-volume satellite entity (BfA+).");
  const std::string family_text = see(
      "A _mpv.wdt particulate-volume satellite (BfA 8.0.1+), abstract over\n"
      "the client version: weather particulate volumes in repeated\n"
      "PVMI/PVPD/PVBD groups. Construct a concrete version with\n"
      "WDTParticulates.for_version(expansion).",
      " ", wdt_page);
  const std::string era_text = see(
      "A _mpv.wdt particulate-volume satellite for one client version (BfA\n"
      "8.0.1+): weather particulate volumes as repeated PVMI/PVPD/PVBD\n"
      "groups \u2014 the i-th elements of the three lists belong together. Most\n"
      "maps ship it empty.",
      " ", wdt_page);
  nb::class_<mpv::WDTParticulatesBase> family(m, "WDTParticulates", family_text.c_str());
  using ostrel::formats::wdt::particulates_eras;
  // Declared by hand for the single era v::bfa, though the Python name is still derived from
  // particulates_eras. The bfa object is kept in a variable because its members are bound further
  // down, once the chunk classes exist.
  nb::class_<Particulates, mpv::WDTParticulatesBase> bfa(m, static_era_class_name<particulates_eras, v::bfa>,
                                                         era_text.c_str());

  nb::module_ chunks = quorlin::create_submodule(m, "chunks");
  quorlin::set_doc(chunks, "_mpv.wdt chunk binary structs (particulate points and bounds).");
  nb::class_<ParticulatePoint> point(chunks, "ParticulatePoint", "One PVPD particulate-volume point.");
  nb::class_<ParticulateBounds> bounds(chunks, "ParticulateBounds", "One PVBD particulate-volume bounds record.");
  quorlin::def_record(point, point_rows);
  quorlin::def_record(bounds, bounds_rows);
  quorlin::finalize_live_module(chunks);

  quorlin::def_copy_protocol<mpv::WDTParticulatesBase>(family);
  // Particulates is one concrete type, so a local array does the job that needs a template for
  // fogs and lights. fill_satellite_era receives it as a span into this array, which is valid
  // until the function returns, while the rows themselves have static storage.
  const MemberGroup groups[] = {group<Particulates>(particulates_rows)};
  fill_satellite_era(bfa, groups);
  quorlin::finalize_live_module(m);
}

void register_wdt_occlusion_module(nb::module_ m) {
  using namespace wdt_satellites;
  quorlin::set_doc(m, "The _occ.wdt occlusion satellite entity (WoD+).");
  const std::string family_text = see(
      "A _occ.wdt occlusion satellite (WoD+), abstract over the client\n"
      "version: per-tile low-resolution heightmaps the renderer occludes\n"
      "against. Construct a concrete version with\n"
      "WDTOcclusion.for_version(expansion).",
      " ", wdt_page);
  const std::string era_text = see(
      "A _occ.wdt occlusion satellite for one client version (WoD+):\n"
      "per-tile occlusion heightmaps. Each MAOI index record locates one\n"
      "tile's 545 int16 values inside the packed heights block.",
      " ", wdt_page);
  nb::class_<occlusion::WDTOcclusionBase> family(m, "WDTOcclusion", family_text.c_str());
  using ostrel::formats::wdt::occlusion_eras;
  // The era passed to static_era_class_name has to be the one the Occlusion alias is built with,
  // or the Python name would announce a different era from the bound type.
  nb::class_<Occlusion, occlusion::WDTOcclusionBase> wod(m, static_era_class_name<occlusion_eras, v::wod>,
                                                         era_text.c_str());

  nb::module_ chunks = quorlin::create_submodule(m, "chunks");
  quorlin::set_doc(chunks, "_occ.wdt chunk binary structs (the MAOI tile index).");
  // A record with offset 2180 and size 1090 covers bytes 2180 to 3269 of heights.
  nb::class_<OcclusionIndex> index(chunks, "OcclusionIndex",
                                   "One MAOI record: which tile the next occlusion heightmap belongs to\n"
                                   "and where its 545 int16 values sit inside the MAOH payload.");
  quorlin::def_record(index, occlusion_index_rows);
  quorlin::finalize_live_module(chunks);

  quorlin::def_copy_protocol<occlusion::WDTOcclusionBase>(family);
  const MemberGroup groups[] = {group<Occlusion>(occlusion_rows)};
  fill_satellite_era(wod, groups);
  // Stays last, after the chunks submodule, the family and the era class are complete.
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py::terrain
