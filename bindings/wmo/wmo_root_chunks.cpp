// formats.wmo.root.chunks: the records of WMO root files (MOHD, MOMT,
// lights, doodads, fog, ambient volumes, portals) and their flag enums.
#include <nanobind/nanobind.h>

#include <array>

#include "bindings/quorlin/containers_common.h"
#include "bindings/quorlin/enums.h"
#include "bindings/quorlin/module.h"
#include "bindings/wmo/wmo_members.h"
#include "bindings/wmo/wmo_registrars.h"
#include "formats/wmo/root_chunks.h"

namespace ostrel_py {
namespace {
// This unit's own names, apart from those of the units compiled with it.
namespace wmo_root_chunks {

using namespace ostrel::formats::wmo::root::chunks;

// Member lists, in record order: F(field, docstring).
#define OSTREL_DOODAD_SET_FIELDS(F)                        \
  F(start_index, "First doodad instance in MODD.")       \
  F(count, "Number of doodad instances in the set.")
// name_and_flags is one packed number, so a script that changes the index has to carry the high
// byte over. Moving 0x02000010 to index 0x20 means writing 0x02000020; writing plain 0x20 would
// clear the flag bits.
#define OSTREL_DOODAD_DEF_FIELDS(F)                                                               \
  F(name_and_flags, "Packed 24-bit MODN offset / MODI index plus DoodadFlags bits in the high byte.") \
  F(position, "Position in WMO model space (Z-up).")                                             \
  F(orientation, "Orientation quaternion.")                                                      \
  F(scale, "Uniform scale factor.")                                                              \
  F(color, "Color override (BGRA); alpha below 0xFF is a MOLT index.")
// The start distance is not stored. With end 200 and start_scalar 0.25 the fog starts at 50, and
// raising end to 400 moves the start to 100 unless the scalar is changed as well.
#define OSTREL_FOG_BAND_FIELDS(F)                              \
  F(end, "Distance at which visibility ceases.")              \
  F(start_scalar, "Start = end * start_scalar (0..1).")       \
  F(color, "Fog color.")
#define OSTREL_FOG_FIELDS(F)                                         \
  F(flags, "0x1: infinite radius (interior/exterior blend fog).")   \
  F(position, "Fog volume center.")                                 \
  F(smaller_radius, "Inner radius (full fog).")                     \
  F(larger_radius, "Outer radius (fog starts).")                    \
  F(fog, "The regular fog band.")                                   \
  F(under_water_fog, "The under-water fog band.")
#define OSTREL_FOG_EXTRA_FIELDS(F) F(doodad_set_id, "The doodad set this fog applies to.")
// One list serves both MAVD and MAVG entries, and no field tells them apart. A script has to know
// which of the two lists an entry came from.
#define OSTREL_AMBIENT_VOLUME_FIELDS(F)                                  \
  F(position, "Volume center (zero in MAVG).")                          \
  F(start, "Inner radius (zero in MAVG).")                              \
  F(end, "Outer radius (zero in MAVG).")                                \
  F(color_1, "Primary ambient color; overrides the MOHD ambient.")      \
  F(color_2, "Secondary ambient color.")                                \
  F(color_3, "Tertiary ambient color.")                                 \
  F(flags, "0x1: blend color_1 and color_3.")                           \
  F(doodad_set_id, "The doodad set this volume applies to.")
// There is no position or start here because the planes take their place, and bit 0x1 pairs
// color_2 with color_3 where AmbientVolume pairs color_1 with color_3. The two lists therefore
// stay separate, although most of their names agree.
#define OSTREL_AMBIENT_BOX_VOLUME_FIELDS(F)                                 \
  F(planes, "The six bounding planes (position and start combined).")      \
  F(end, "Outer distance.")                                                \
  F(color_1, "Primary ambient color.")                                     \
  F(color_2, "Secondary ambient color.")                                   \
  F(color_3, "Tertiary ambient color.")                                    \
  F(flags, "0x1: blend color_2 and color_3.")                              \
  F(doodad_set_id, "The doodad set this volume applies to.")
// The counts are ordinary fields. A header that stores n_doodad_defs 120 beside 100 placements
// goes on reading 120, and setting a count changes that number alone. Do not use them as loop
// bounds over the lists they describe; take the length of the list instead.
#define OSTREL_ROOT_HEADER_FIELDS(F)                                                                          \
  F(n_textures,                                                                                              \
    "Number of textures. NOT derived: hundreds of client files store more than the MOTX entry count "         \
    "(exporter-era duplicates), and 8.3+ FileDataID-era files keep a legacy value with no MOTX at all; "      \
    "preserved as stored.")                                                                                   \
  F(n_lights,                                                                                                \
    "Number of lights (MOLT). NOT derived: a handful of 8.x files store a different count (extra non-MOLT "  \
    "lights); preserved as stored.")                                                                          \
  F(n_doodad_names,                                                                                          \
    "Number of doodad filenames. Matches the MODN entry count pre-8.3, but FileDataID-era files keep a "      \
    "legacy value unrelated to MODI's length; preserved as stored.")                                          \
  F(n_doodad_defs,                                                                                           \
    "Number of doodad placements (MODD). NOT derived: many client files store an inflated legacy count; "    \
    "preserved as stored.")                                                                                   \
  F(ambient_color, "Base ambient color.")                                                                    \
  F(wmo_id, "Foreign key into WMOAreaTable (m_WMOID).")                                                      \
  F(bounding_box, "Bounding box of the whole object in model space.")                                        \
  F(flags, "Root-wide flags; HeaderFlags bits.")                                                             \
  F(num_lod, "Number of LOD levels including the base (Legion+; zero before).")
// Each entry is a property of its own, so setting atten_start and atten_end leaves use_atten as it
// was. A script that gives a light a range has to set the switch too.
#define OSTREL_LIGHT_FIELDS(F)                             \
  F(type, "The light kind; a LightType value.")           \
  F(use_atten, "Whether attenuation applies.")            \
  F(color, "Light color.")                                \
  F(position, "Position in model space.")                 \
  F(intensity, "Intensity.")                              \
  F(rotation, "Orientation; spot/direct lights only.")    \
  F(atten_start, "Attenuation start distance.")           \
  F(atten_end, "Attenuation end distance.")
#define OSTREL_GRADIENT_FIELDS(F)                                                   \
  F(direction, "Gradient direction; usually either xy or z, remainder 0.")         \
  F(value, "Gradient value.")
// gradients is missing from this list on purpose of its shape: it is an array, not a std::vector,
// so wmo_field would turn it into one view of the whole array. define_gradients adds it as a list
// of six views instead.
#define OSTREL_LIGHT_EXTENSION_FIELDS(F) F(light_index, "The MOLT light this entry extends.")
// The two _half fields take the bit pattern of a 16-bit float, not its value. A scale of 1.0 is
// stored as 0x3C00 (15360) and 0.5 as 0x3800; writing 1 would store the smallest subnormal, about
// 0.00000006. Python's struct format "e" converts between the two. The angles are in radians, so a
// 45 degree cone edge is about 0.785.
#define OSTREL_NEW_LIGHT_FIELDS(F)                                                                   \
  F(type, "0 = point light (sphere), 1 = spot light (cone).")                                       \
  F(light_index, "Index of this light in the MNLD array.")                                          \
  F(flags, "0x1: blend outer and inner color; 0x2: casts shadows.")                                 \
  F(doodad_set, "The doodad set this light belongs to.")                                            \
  F(inner_color, "Inner color.")                                                                    \
  F(position, "Position in the WMO.")                                                               \
  F(rotation, "Euler rotation in radians; rotates the light (spot) or its cookie (point).")         \
  F(atten_start, "Attenuation start distance.")                                                     \
  F(atten_end, "Attenuation end distance.")                                                         \
  F(intensity, "Light intensity.")                                                                  \
  F(outer_color, "Outer color; used with flag 0x1.")                                                \
  F(blend_start, "Gradient start distance for inner/outer blending (flag 0x1).")                    \
  F(blend_end, "Gradient end distance for inner/outer blending (flag 0x1).")                        \
  F(flicker_intensity, "Flickering intensity.")                                                     \
  F(flicker_speed, "Flickering speed.")                                                             \
  F(flicker_mode, "0 = off, 1 = sine curve, 2 = noise curve, 3 = noise step.")                      \
  F(unknown_1, "Unknown; only zeros observed.")                                                     \
  F(light_cookie_fdid, "FileDataID of the light cookie texture (a cube map for point lights).")     \
  F(falloff, "Falloff exponent for spot lights.")                                                   \
  F(inner_angle, "Start of the spot drop-off gradient, in radians.")                                \
  F(outer_angle, "End of the spot drop-off gradient, in radians.")                                  \
  F(scale_half, "Scale, as raw IEEE half-float bits; used with flag 0x2.")                          \
  F(intensity_multiplier_half,                                                                      \
    "Intensity multiplier, as raw IEEE half-float bits; 0 is corrected to 1 by the client.")
// A texture field does not show which meaning it has: 1200 can be a byte offset or a FileDataID,
// and the file as a whole decides. For shader 23, color_2, flags_2 and run_time_data hold texture
// ids, so clearing them as unused runtime data would lose textures.
#define OSTREL_MATERIAL_FIELDS(F)                                                 \
  F(flags, "Render flags; MaterialFlags bits.")                                  \
  F(shader, "Index into the client's WMO shader table.")                         \
  F(blend_mode, "Blending mode (EGxBlend).")                                     \
  F(texture_1, "First texture: MOTX offset or FileDataID.")                      \
  F(sidn_color, "Self-illuminated (night glow) color.")                          \
  F(frame_sidn_color, "Runtime sidn slot; zero on disk.")                        \
  F(texture_2, "Second texture: MOTX offset or FileDataID.")                     \
  F(diff_color, "Diffuse color.")                                                \
  F(ground_type, "Foreign key into TerrainType.")                                \
  F(texture_3, "Third texture: MOTX offset or FileDataID.")                      \
  F(color_2, "Extra color slot (a texture FileDataID for shader 23).")           \
  F(flags_2, "Extra flags slot (a texture FileDataID for shader 23).")           \
  F(run_time_data, "Nulled on load; shader-23 texture FileDataIDs.")
#define OSTREL_UV_ANIMATION_FIELDS(F) F(translation_speed, "Translation speed per animated texture layer.")
// Only -1 stands for a missing name; 0 is an ordinary offset, so test name_offset against -1 and
// not for truth. Flags and bounds are copies of values in the group file, and assigning them here
// changes this record alone.
#define OSTREL_GROUP_INFO_FIELDS(F)                                      \
  F(flags, "Group flags; the same GroupFlags bits as MOGP.")            \
  F(bounding_box, "Group bounding box.")                                \
  F(name_offset, "Byte offset of the group name in MOGN, -1 for no name.")
// These names also label the columns of the array-interface layout for GroupInfo2 in
// wmo_layouts.h. The same holds for the SMOPortalRef, PortalExtra and SMOVisibleBlock lists below,
// so a renamed field has to change in both places.
#define OSTREL_GROUP_INFO2_FIELDS(F)                                          \
  F(flags2, "A copy of the group file's flags2; GroupFlags2 bits.")          \
  F(lod_index, "Which LOD level this group belongs to.")
// The two numbers describe a half-open range: start_vertex 8 with count 4 covers vertices 8 to 11
// of MOPV.
#define OSTREL_PORTAL_FIELDS(F)                  \
  F(start_vertex, "First vertex in MOPV.")      \
  F(count, "Vertex count.")                     \
  F(plane, "The portal plane.")
// The layout in wmo_layouts.h gives both indices as unsigned 16-bit numbers, so 65535 is the
// highest portal or group a reference can name. side is signed, so it can hold a negative value.
#define OSTREL_PORTAL_REF_FIELDS(F)                                                 \
  F(portal_index, "Index into MOPT.")                                              \
  F(group_index, "The group on the other side of the portal.")                     \
  F(side, "Which side of the portal plane this reference looks from.")             \
  F(filler, "Alignment filler; zero in client files.")
// portal_index is four bytes wide here but two in SMOPortalRef, so a value copied from here to
// there must fit in 16 bits.
#define OSTREL_PORTAL_EXTRA_FIELDS(F)                                  \
  F(portal_index, "Index into MOPT; seems to match MOPR values.")     \
  F(unknown_1, "Unknown; preserved for round-trip.")                  \
  F(unknown_2, "Unknown; preserved for round-trip.")                  \
  F(unknown_3, "Unknown; preserved for round-trip.")
// Both fields are 16-bit in the array layout. first_vertex 10 with count 3 covers vertices 10 to
// 12 of MOVV.
#define OSTREL_VISIBLE_BLOCK_FIELDS(F)            \
  F(first_vertex, "First vertex in MOVV.")       \
  F(count, "Vertex count.")

// Each line builds a struct with the record type R and a constexpr table. The table takes
// &R::field, so a name that is not a member of the record stops the build. List order becomes
// property order. Number fields are plain values; the others are live views, and assigning to one
// copies the value, so later edits to the assigned object do not reach the record.
OSTREL_PY_ROWS(FogBandRows, SMOFog::Fog, OSTREL_FOG_BAND_FIELDS)
OSTREL_PY_ROWS(FogRows, SMOFog, OSTREL_FOG_FIELDS)
OSTREL_PY_ROWS(FogExtraRows, FogExtra, OSTREL_FOG_EXTRA_FIELDS)
OSTREL_PY_ROWS(AmbientVolumeRows, AmbientVolume, OSTREL_AMBIENT_VOLUME_FIELDS)
OSTREL_PY_ROWS(AmbientBoxVolumeRows, AmbientBoxVolume, OSTREL_AMBIENT_BOX_VOLUME_FIELDS)
OSTREL_PY_ROWS(HeaderRows, SMOHeader, OSTREL_ROOT_HEADER_FIELDS)
OSTREL_PY_ROWS(LightRows, SMOLight, OSTREL_LIGHT_FIELDS)
OSTREL_PY_ROWS(GradientRows, LightExtension::Gradient, OSTREL_GRADIENT_FIELDS)
OSTREL_PY_ROWS(LightExtensionRows, LightExtension, OSTREL_LIGHT_EXTENSION_FIELDS)
OSTREL_PY_ROWS(NewLightRows, NewLight, OSTREL_NEW_LIGHT_FIELDS)
OSTREL_PY_ROWS(MaterialRows, SMOMaterial, OSTREL_MATERIAL_FIELDS)
OSTREL_PY_ROWS(UVAnimationRows, UVAnimation, OSTREL_UV_ANIMATION_FIELDS)
OSTREL_PY_ROWS(GroupInfoRows, SMOGroupInfo, OSTREL_GROUP_INFO_FIELDS)
OSTREL_PY_ROWS(GroupInfo2Rows, GroupInfo2, OSTREL_GROUP_INFO2_FIELDS)
OSTREL_PY_ROWS(PortalRows, SMOPortal, OSTREL_PORTAL_FIELDS)
OSTREL_PY_ROWS(PortalRefRows, SMOPortalRef, OSTREL_PORTAL_REF_FIELDS)
OSTREL_PY_ROWS(PortalExtraRows, PortalExtra, OSTREL_PORTAL_EXTRA_FIELDS)
OSTREL_PY_ROWS(VisibleBlockRows, SMOVisibleBlock, OSTREL_VISIBLE_BLOCK_FIELDS)

// A set name is text, not a file name: bytes that are not UTF-8 raise
// UnicodeDecodeError rather than crossing as escaped surrogates.
nb::object doodad_set_name(const void* owner) {
  // The row system hands the record over as an untyped pointer. The cast is right only while this
  // function stays in the rows of SMODoodadSet. The name is held in a local string so that its
  // bytes outlive the decoding.
  std::string name = static_cast<const SMODoodadSet*>(owner)->name();
  // Passes the length explicitly, so decoding does not depend on a terminator. In strict mode a
  // lone byte 0xE9, which is how Latin-1 writes an accented e, is an error.
  PyObject* text = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "strict");
  // A null result means Python has already set the exception; python_error picks it up and carries
  // it to the caller.
  if (!text) throw nb::python_error();
  // The decoder returns a new reference, so it is stolen. Borrowing it would add a second count
  // and leak the string.
  return nb::steal(text);
}

// Written out by hand because name comes from a function and not from a data member, which
// OSTREL_PY_ROW needs for its &R::field.
struct DoodadSetRows {
  using R = SMODoodadSet;
  // The name row fills quorlin::Member by position, with doodad_set_name as its last value. A
  // change to the order of that struct's fields has to be followed here. The row is a computed one
  // and names no setter function.
  static constexpr quorlin::Member rows[] = {
      quorlin::Member{"name", "The informational set name.", quorlin::Access::computed, quorlin::Scalar::none, 0,
                      nullptr, nullptr, nullptr, &doodad_set_name},
      OSTREL_DOODAD_SET_FIELDS(OSTREL_PY_ROW)};
};
struct DoodadDefRows {
  using R = SMODoodadDef;
  // No comma stands between the list and computed, because each OSTREL_PY_ROW entry already ends
  // in one. name_index is worked out from the record when read: a name_and_flags of 0x02000010
  // gives 16. To change the index, write name_and_flags.
  static constexpr quorlin::Member rows[] = {
      OSTREL_DOODAD_DEF_FIELDS(OSTREL_PY_ROW) quorlin::computed<&R::name_index>(
          "name_index", "The 24-bit MODN byte offset (or MODI index) of the model name.")};
};

// gradients: a new list of six live views; assignment takes exactly six
// Gradient objects, all converted before any is stored.
void define_gradients(nb::class_<LightExtension>& cls) {
  using Gradient = LightExtension::Gradient;
  constexpr const char* doc = "The six gradient samples.";
  // Only the list is new; its items point into the record. Appending to the list leaves the record
  // alone, while ext.gradients[0].value = 0.5 changes it.
  auto get = [](nb::handle self) {
    LightExtension& e = quorlin::checked_cast<LightExtension>(self);
    nb::typed<nb::list, Gradient> out;
    // reference_internal with self as parent keeps the LightExtension alive as long as Python
    // holds a view of one of its gradients. Without that tie a view could outlive the memory it
    // points to.
    for (Gradient& g : e.gradients) out.append(nb::cast(&g, nb::rv_policy::reference_internal, self));
    return out;
  };
  // Works in the order length, conversion, store. Each refusal comes before the store, so a failed
  // assignment leaves the six old gradients in place.
  auto set = [](nb::handle self, nb::typed<nb::sequence, Gradient> value) {
    constexpr const char* refusal = "gradients takes exactly six LightExtension.Gradient objects";
    LightExtension& e = quorlin::checked_cast<LightExtension>(self);
    // Gives -1 with a Python exception set when the object cannot report a length. This has to be
    // caught before the cast to size_t below, where -1 would become a huge number and the original
    // error would be replaced by the refusal text.
    Py_ssize_t n = PySequence_Size(value.ptr());
    if (n < 0) throw nb::python_error();
    // Five or seven items are refused here, before an item is read, so the loop below can index up
    // to 5 without running past the reported length.
    if (static_cast<std::size_t>(n) != e.gradients.size()) throw nb::type_error(refusal);
    // The staging copy also matters when the input holds views of the same record. For
    // ext.gradients = ext.gradients[::-1], writing straight into the slots would overwrite slot 0
    // before slot 5 had read it; here all six values are taken first.
    std::array<Gradient, 6> converted;
    // The false turns implicit conversion off, so an item must already be a Gradient; a tuple with
    // the same numbers is refused. The layer-list setter in wmo_layer_list.h differs here and does
    // allow conversion.
    for (std::size_t i = 0; i < converted.size(); ++i)
      if (!nb::try_cast(value[i], converted[i], false)) throw nb::type_error(refusal);
    // Copies the values into the existing elements, whose addresses stay the same. Views handed
    // out earlier stay valid and show the new values.
    e.gradients = converted;
  };
  quorlin::def_accessors(cls, "gradients", get, set, doc, true, false);
}

// name_mask is a mask and not a flag. value & name_mask gives the index, and value & ~name_mask
// leaves the high byte; tested like a flag, it would be true for every index other than 0.
void make_doodad_flags(nb::module_& m) {
  using F = DoodadFlags;
  quorlin::make_enum<F>(
      m, "DoodadFlags", "Doodad placement flag bits, packed into the high byte of SMODoodadDef.name_and_flags.",
      {{"name_mask", F::name_mask, "The low 24 bits: the MODN offset / MODI index mask."},
       {"accept_proj_tex", F::accept_proj_tex, "Accept projected textures."},
       {"interior_lighting", F::interior_lighting, "Use interior lighting."}});
}

// These are bits that can be set together. Code that counts LOD levels should look at
// default_max_lod before it relies on num_lod, since that bit marks the stored number as
// defaulted.
void make_header_flags(nb::module_& m) {
  using F = HeaderFlags;
  quorlin::make_enum<F>(
      m, "HeaderFlags", "Root header flag bits (SMOHeader.flags).",
      {{"do_not_attenuate_vertices", F::do_not_attenuate_vertices,
        "Do not attenuate vertices based on portal distance."},
       {"use_unified_render_path", F::use_unified_render_path, "Attenuate on portal exit (unified render path)."},
       {"use_liquid_type_dbc_id", F::use_liquid_type_dbc_id,
        "MLIQ ids are LiquidType foreign keys, not the legacy set."},
       {"do_not_fix_vertex_color_alpha", F::do_not_fix_vertex_color_alpha,
        "Skip the vertex-color alpha fixup (FixColorVertexAlpha)."},
       {"lod", F::lod, "The WMO has LOD group files (Legion+)."},
       {"default_max_lod", F::default_max_lod, "num_lod is defaulted, implying 3 LOD levels (BfA+)."}});
}

// The members are alternatives and not bits, so compare with == and do not combine them. They
// belong to SMOLight.type; NewLight.type has its own numbering, 0 for point and 1 for spot.
void make_light_type(nb::module_& m) {
  using F = LightType;
  quorlin::make_enum<F>(m, "LightType", "The kind of a WMO light (SMOLight.type).",
                        {{"Omni", F::Omni, "A point light."},
                         {"Spot", F::Spot, "A spot light."},
                         {"Direct", F::Direct, "A directional light."},
                         {"Ambient", F::Ambient, "An ambient light."}});
}

// The bits combine freely, and the two clamp bits act on one axis each: a texture that must not
// repeat in either direction needs both clamp_s and clamp_t.
void make_material_flags(nb::module_& m) {
  using F = MaterialFlags;
  quorlin::make_enum<F>(m, "MaterialFlags", "Material flag bits (SMOMaterial.flags).",
                        {{"unlit", F::unlit, "Disable lighting."},
                         {"unfogged", F::unfogged, "Disable fog."},
                         {"two_sided", F::two_sided, "Disable backface culling."},
                         {"ext_light", F::ext_light, "Use exterior lighting on interior surfaces."},
                         {"sidn", F::sidn, "Self-illuminated at day and night (window glow)."},
                         {"window", F::window, "A window (lighting special case)."},
                         {"clamp_s", F::clamp_s, "Clamp texture addressing on S."},
                         {"clamp_t", F::clamp_t, "Clamp texture addressing on T."}});
}

}  // namespace wmo_root_chunks
}  // namespace

// Makes two passes over the same records. The first creates classes with a docstring only and
// keeps their handles in local variables; the second uses those handles to attach constructors and
// properties. A new record needs a line in both, or its class has no constructor and no fields.
void register_wmo_root_chunks(nb::module_ m) {
  using namespace wmo_root_chunks;
  quorlin::set_doc(m,
                   "WMO root-file chunk binary structs (MOHD, MOMT, lights, doodads, fog, ambient volumes) and "
                   "their flag enums.");

  // Every class and enum first, in creation order; the two nested classes
  // come just before the members of their enclosing class.
  nb::class_<SMODoodadSet> doodad_set(m, "SMODoodadSet",
                                      "One MODS doodad set: a named range of doodad placements. Set 0\n"
                                      "(\"Set_$DefaultGlobal\") is additive and always shown; other sets are\n"
                                      "exclusive alternatives.");
  // The enum calls stand among the classes because creation order counts: each enum is created
  // just before the class whose field uses it. Keep a new enum next to its class.
  make_doodad_flags(m);
  nb::class_<SMODoodadDef> doodad_def(
      m, "SMODoodadDef",
      "One MODD doodad placement: an M2 instance inside the WMO, quaternion-oriented in model space.");
  nb::class_<SMOFog> fog(m, "SMOFog", "One MFOG entry: a fog volume with regular and under-water settings.");
  nb::class_<FogExtra> fog_extra(m, "FogExtra", "One MFED entry (9.0+): fog extra data; same count as MFOG.");
  // Entries of both chunks have this one Python type, so isinstance cannot separate a global
  // ambient entry from a spherical one.
  nb::class_<AmbientVolume> ambient(m, "AmbientVolume",
                                    "One ambient volume (MAVD, 8.3+) - a spherical region overriding the\n"
                                    "root ambient color - or a global ambient entry (MAVG), which shares\n"
                                    "the layout with position/start/end zeroed.");
  nb::class_<AmbientBoxVolume> ambient_box(m, "AmbientBoxVolume",
                                           "One MBVD entry (8.3+): a box-shaped ambient volume bounded by six "
                                           "planes. Only read when MAVG or MAVD is present.");
  make_header_flags(m);
  nb::class_<SMOHeader> header(m, "SMOHeader",
                               "The MOHD root header: entity counts, ambient color, bounds and root-wide flags.");
  make_light_type(m);
  nb::class_<SMOLight> light(
      m, "SMOLight",
      "One MOLT light. Not rendered by classic-era clients, but baked into vertex colors by the exporter.");
  // light_index is no unique key, since several entries may name the same light. A dictionary
  // keyed by it would keep just the last of them.
  nb::class_<LightExtension> light_extension(m, "LightExtension",
                                             "One MOLV entry (9.1+): a directional-gradient extension to a MOLT\n"
                                             "light. Multiple entries may extend the same light.");
  nb::class_<NewLight> new_light(m, "NewLight",
                                 "One MNLD entry (9.0+): a Shadowlands dynamic light - point or spot -\n"
                                 "used for everything from torch fires to window-light projection.");
  make_material_flags(m);
  nb::class_<SMOMaterial> material(m, "SMOMaterial",
                                   "One MOMT material, 64 bytes. The layout is stable across v17; what\n"
                                   "changed in 8.1 is the meaning of the texture fields - MOTX byte offsets\n"
                                   "before (and in the fallback mode signalled by MOTX's presence),\n"
                                   "FileDataIDs after.");
  // Entries pair with materials by position. Removing material 3 therefore calls for removing
  // entry 3 as well, and this class does nothing to keep the two lists in step. GroupInfo2 stands
  // in the same relation to SMOGroupInfo.
  nb::class_<UVAnimation> uv_animation(m, "UVAnimation",
                                       "One MOUV entry (7.3+): texture-coordinate translation speeds for two of\n"
                                       "the material's texture layers. Same count as the materials; all-zero\n"
                                       "entries mean no animation.");
  nb::class_<SMOGroupInfo> group_info(
      m, "SMOGroupInfo",
      "One MOGI entry: per-group flags, bounds and name, mirrored from the group file's own header.");
  nb::class_<GroupInfo2> group_info2(m, "GroupInfo2",
                                     "One MGI2 entry (9.0+): group info v2. Same count as MOGI; when present\n"
                                     "it overrides the older LOD-selection logic.");
  nb::class_<SMOPortal> portal(m, "SMOPortal", "One MOPT portal: a polygon plane separating two groups.");
  nb::class_<SMOPortalRef> portal_ref(
      m, "SMOPortalRef", "One MOPR entry: a group's reference to a portal and the group on the other side.");
  nb::class_<PortalExtra> portal_extra(m, "PortalExtra",
                                       "One MOPE entry (11.1+): portal extra data; largely undeciphered.");
  nb::class_<SMOVisibleBlock> visible_block(m, "SMOVisibleBlock",
                                            "One MOVB visible block: a vertex range in MOVV.");

  // Members, in record order; a nested class just before its enclosing one.
  define_record<DoodadSetRows>(doodad_set, Init::default_only);
  // Init::keyword adds a constructor that takes field values by name, next to the empty one.
  // Records marked default_only are created empty and then filled field by field.
  define_record<DoodadDefRows>(doodad_def, Init::keyword);
  // Created with fog as its scope, so Python sees it as SMOFog.Fog. It has to exist before the
  // FogRows line below, whose two band properties hand out objects of this type.
  nb::class_<SMOFog::Fog> fog_band(fog, "Fog", "One fog band: end distance, start scalar and color.");
  define_record<FogBandRows>(fog_band, Init::keyword);
  define_record<FogRows>(fog, Init::keyword);
  define_record<FogExtraRows>(fog_extra, Init::default_only);
  define_record<AmbientVolumeRows>(ambient, Init::default_only);
  define_record<AmbientBoxVolumeRows>(ambient_box, Init::default_only);
  define_record<HeaderRows>(header, Init::default_only);
  define_record<LightRows>(light, Init::default_only);
  // The parent is the LightExtension class, which gives the Python name LightExtension.Gradient.
  // It is registered before define_gradients, whose getter and setter both name it.
  nb::class_<LightExtension::Gradient> gradient(
      light_extension, "Gradient",
      "One directional gradient sample: a direction (usually axis-aligned) and its value.");
  define_record<GradientRows>(gradient, Init::keyword);
  // These three calls take the place of define_record with default_only. They are split up so that
  // gradients can go in between the copy methods and the row properties, which puts it ahead of
  // light_index.
  quorlin::def_copy_protocol<LightExtension>(light_extension);
  define_gradients(light_extension);
  quorlin::def_members(light_extension, group_of<LightExtensionRows>);
  define_record<NewLightRows>(new_light, Init::default_only);
  define_record<MaterialRows>(material, Init::keyword);
  define_record<UVAnimationRows>(uv_animation, Init::keyword);
  define_record<GroupInfoRows>(group_info, Init::keyword);
  define_record<GroupInfo2Rows>(group_info2, Init::keyword);
  define_record<PortalRows>(portal, Init::keyword);
  define_record<PortalRefRows>(portal_ref, Init::keyword);
  define_record<PortalExtraRows>(portal_extra, Init::keyword);
  define_record<VisibleBlockRows>(visible_block, Init::keyword);

  // Stays last, once the classes, enums and properties above are all in place.
  quorlin::finalize_live_module(m);
}

}  // namespace ostrel_py

// The field lists belong to this unit alone.
#undef OSTREL_AMBIENT_BOX_VOLUME_FIELDS
#undef OSTREL_AMBIENT_VOLUME_FIELDS
#undef OSTREL_DOODAD_DEF_FIELDS
#undef OSTREL_DOODAD_SET_FIELDS
#undef OSTREL_FOG_BAND_FIELDS
#undef OSTREL_FOG_EXTRA_FIELDS
#undef OSTREL_FOG_FIELDS
#undef OSTREL_GRADIENT_FIELDS
#undef OSTREL_GROUP_INFO2_FIELDS
#undef OSTREL_GROUP_INFO_FIELDS
#undef OSTREL_LIGHT_EXTENSION_FIELDS
#undef OSTREL_LIGHT_FIELDS
#undef OSTREL_MATERIAL_FIELDS
#undef OSTREL_NEW_LIGHT_FIELDS
#undef OSTREL_PORTAL_EXTRA_FIELDS
#undef OSTREL_PORTAL_FIELDS
#undef OSTREL_PORTAL_REF_FIELDS
#undef OSTREL_ROOT_HEADER_FIELDS
#undef OSTREL_UV_ANIMATION_FIELDS
#undef OSTREL_VISIBLE_BLOCK_FIELDS
