// formats.m2 and its submodules bone, root, root.record, chunked,
// chunked.record and skin: the module tree and the creation tables of its
// classes (what each class wraps, its name, its docstring, its place). The
// era classes of a family follow its M2 era table, which also names them.
// The members come from the family units.
#include <nanobind/nanobind.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "bindings/m2/m2_binding.h"
#include "bindings/m2/m2_texts.h"
#include "bindings/ostrel_py/family.h"
#include "bindings/quorlin/module.h"
#include "bindings/registrars.h"
#include "formats/m2/m2_eras.h"
#include "formats/m2/model.h"

namespace ostrel_py {
namespace m2 {
namespace {

namespace v = ostrel::versions;
namespace m2f = ostrel::formats::m2;
namespace rec = m2f::root::record;
namespace det = m2f::root::record::detail;
namespace skin = m2f::skin;
using common_C2Vector = ostrel::formats::common::C2Vector;
using common_C3Vector = ostrel::formats::common::C3Vector;
using common_C4Quaternion = ostrel::formats::common::C4Quaternion;
using common_fixed16 = ostrel::formats::common::fixed16;
using ostrel::ClientVersion;
using ostrel::u16;
using ostrel::u8;
using ostrel::formats::EraTable;

// Builds a creation-table entry from a C++ type: Python name, docstring, creator and filler. The
// helpers down to own() differ only in the filler, and their arguments look alike, so the choice
// of helper is what decides how a class gets its members. Nothing is called here. The entry stores
// addresses, and the family units supply the instantiations behind them. Because the tables are
// constexpr, names and docs must have static storage, as string literals do.
template <class T>
constexpr ClassEntry record(const char* name, const char* doc) {
  return {name, doc, &create_class<T>, &fill_record<T>};
}
// Used for types that stand for a whole payload or file, such as M2Root, Skin or a skeleton chunk,
// while record() is for the structs found inside them.
template <class T>
constexpr ClassEntry entity(const char* name, const char* doc) {
  return {name, doc, &create_class<T>, &fill_entity<T>};
}
// For the abstract bases. In the tables below, a family stands before its era classes, because a
// Python subclass can only be made once its base exists.
template <class T>
constexpr ClassEntry family(const char* name, const char* doc) {
  return {name, doc, &create_class<T>, &fill_family<T>};
}
// The whole models need their own filler because the members of an era class depend on which data
// groups the era has.
template <class T>
constexpr ClassEntry model(const char* name, const char* doc) {
  return {name, doc, &create_class<T>, &fill_model<T>};
}
template <class T>
constexpr ClassEntry shell(const char* name, const char* doc) {
  return {name, doc, &create_class<T>, &fill_chunked_file<T>};
}
// For classes that share no filler with others; the caller passes the function. The skeleton and
// the two .bone classes use it.
template <class T>
constexpr ClassEntry own(const char* name, const char* doc, void (*fill)(nb::module_, const char*)) {
  return {name, doc, &create_class<T>, fill};
}
// An enum is finished by its creator, so there is nothing to fill and the filler is null. The doc
// is null as well, because the creators of the flag enums hold their own texts and ignore that
// argument.
constexpr ClassEntry enumeration(const char* name, void (*create)(nb::handle, const char*, const char*)) {
  return {name, nullptr, create, nullptr};
}

// One entry per era of the table, in its order, named from it; `make` is
// called as make.operator()<era>(name, doc).
template <const EraTable& Table, class Make>
constexpr auto era_entries(Make make, const char* doc) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    // The type and the name of an entry both come from the same Table.eras[I], so a class can't
    // end up under another era's name. The era can't be deduced from the arguments (name, doc), so
    // it has to be given explicitly, and the template keyword is needed because make has a
    // dependent type. All entries share the one doc.
    return std::array<ClassEntry, sizeof...(I)>{
        make.template operator()<Table.eras[I]>(static_era_class_name<Table, Table.eras[I]>, doc)...};
  }(std::make_index_sequence<Table.eras.size()>{});
}

// The parts one after another, as one creation table.
template <std::size_t... N>
constexpr auto joined(const std::array<ClassEntry, N>&... parts) {
  // The size is the sum of the parts: in m2_classes, eight entries written by hand and ten from
  // the era table give 18. The fold has no starting value, so calling joined with no parts doesn't
  // compile.
  std::array<ClassEntry, (N + ...)> out{};
  // `at` carries the write position from one part to the next. Each copy returns the end of what
  // it wrote, and the comma fold runs from left to right, so the parts keep their order. That
  // order matters, since the bases are in the first part.
  auto at = out.begin();
  ((at = std::ranges::copy(parts, at).out), ...);
  return out;
}

namespace m2d = m2f::detail;

// Shared by all model era classes, so it must stay true for each of them. The citation is joined
// on at compile time, which works only while that macro is a string literal.
constexpr const char* model_era_doc =
    "A whole model for one client version: the MD20 body with skins and\n"
    "external sequence data baked in. A written model is canonical-layout\n"
    "and re-reads equal (no byte-perfect guarantee for offset formats).\n" OSTREL_M2_CITATION;

// Both bases, Skeleton and M2, stand before the classes derived from them. The concrete skeleton
// is named through static_era_class_name instead of a literal, because register_m2_extras looks
// the class up with that same expression. The model era classes come last and are generated from
// m2_eras.
constexpr auto m2_classes = joined(std::to_array<ClassEntry>({
    record<m2d::SkelParentData>("SkelParentData",
                                "The SKPD parent-skeleton link: the parent .skel FileDataID whose AFID/BFID satellite "
                                "files this skeleton shares."),
    family<m2f::SkeletonBase>("Skeleton",
                              "A shared model skeleton (.skel, Legion 7.3+), abstract over the client\n"
                              "version. Construct a concrete version with\n"
                              "Skeleton.for_version(expansion); the per-version Skeleton* classes are\n"
                              "subclasses. " OSTREL_M2_SKEL_CITATION),
    family<m2f::M2Base>("M2",
                        "A whole model, abstract over the client version \u2014 the MD20 body with\n"
                        "its satellite files (.skin, .anim) baked in. Construct the concrete\n"
                        "version with M2.for_version(expansion), then read()/write(); the\n"
                        "per-version M2* classes are subclasses. " OSTREL_M2_CITATION),
    entity<m2d::SkelHeader<v::legion>>("SkelHeaderLegionPlus", "The SKL1 payload: the skeleton's identity."),
    entity<m2d::SkelSequences<v::legion>>("SkelSequencesLegionPlus",
                                          "The SKS1 payload: the sequence set that moved out of the model."),
    entity<m2d::SkelBones<v::legion>>("SkelBonesLegionPlus",
                                      "The SKB1 payload: the bones that moved out of the model (external sequences' "
                                      "track data lives in the .anim AFSB chunks)."),
    entity<m2d::SkelAttachments<v::legion>>("SkelAttachmentsLegionPlus",
                                            "The SKA1 payload: the attachments that moved out of the model (external "
                                            "sequences' track data lives in the .anim AFSA chunks)."),
    own<m2d::Skeleton<v::legion>>(static_era_class_name<m2f::skeleton_eras, v::legion>,
                                  "A shared model skeleton (.skel, Legion 7.3+): bones, attachments and\n"
                                  "sequences for skel-based models, shareable between models via the\n"
                                  "parent link. " OSTREL_M2_SKEL_CITATION,
                                  &fill_skeleton),
    }),
    era_entries<m2f::m2_eras>(
        []<ClientVersion V>(const char* name, const char* doc) { return model<m2d::M2<V>>(name, doc); },
        model_era_doc));

// A plain array is enough here: the .bone types aren't split by client version, so there is no
// family class and no era table to join on.
constexpr ClassEntry bone_classes[] = {
    own<m2f::bone::BoneFilePrelude>("BoneFilePrelude", "The .bone file prelude: a version marker (always 1).",
                                    &fill_bone_prelude),
    own<m2f::bone::BoneFile>("BoneFile",
                             "A .bone file (WoD+): facial-pose (FacePose 808) bone offset matrices,\n"
                             "one file per pose variant, referenced by BFID. See\n" OSTREL_M2_BONE_DOC_PAGE ".",
                             &fill_bone_file),
};

constexpr const char* root_era_doc =
    "An MD20 model body for one client version: header scalars plus every\n"
    "offset-addressed block, decoded. A version's class carries ONLY the\n"
    "members that version defines. " OSTREL_M2_CITATION;

// GlobalFlags is listed here and not with the other flag enums, because the Python tree follows
// the C++ namespaces: it lives in root, while BoneFlags, MaterialFlags and SequenceFlags live in
// root::record.
constexpr auto root_classes = joined(std::to_array<ClassEntry>({
    enumeration("GlobalFlags", &create_global_flags),
    family<m2f::root::M2RootBase>("M2Root",
                                  "An MD20 model body, abstract over the client version. Construct a\n"
                                  "concrete version with M2Root.for_version(expansion); the per-version\n"
                                  "M2Root* classes are subclasses. " OSTREL_M2_CITATION),
    }),
    era_entries<m2f::root_eras>(
        []<ClientVersion V>(const char* name, const char* doc) { return entity<m2f::root::M2Root<V>>(name, doc); },
        root_era_doc));

// The texts from here to the track macro are named constants because the classes that use them
// come in more than one element type or layout. A wording must therefore fit each class that
// shares it.
constexpr const char* spline_key_doc =
    "A spline keyframe: the value plus incoming/outgoing tangents (bezier/hermite camera tracks).";
constexpr const char* fblock_doc =
    "The header-less 'fake' animation block: sequence-independent u16 timestamps plus keys (WotLK+ particle "
    "ramps).";
// This text and the next describe the two track layouts and are passed to the track macro as
// TRACK_DOC. In the old layout, a sequence picks its part of one shared timeline through a range,
// while in the new one it has its own arrays. Keyframe code written for one layout can't index the
// other.
constexpr const char* old_track_doc =
    "An animation track, pre-WotLK layout: one global timeline with per-sequence interpolation ranges.";
constexpr const char* new_track_doc =
    "An animation track, WotLK+ layout: one timestamp/value array per sequence; an external sequence keeps its "
    "arrays in the .anim file.";
// This and the following texts up to ribbon_doc are named inside the track macro, which is
// expanded once per layout, so each ends up on two classes.
constexpr const char* color_doc = "A vertex color + alpha animation pair, referenced from skin batches by color index.";
constexpr const char* texture_weight_doc = "A global texture weight (transparency) track.";
constexpr const char* flipbook_doc = "A pre-WotLK texture flipbook slot; never observed engaged in files.";
constexpr const char* texture_transform_doc =
    "A UV animation: translation/rotation/scaling keyframes for the texture matrix (rotation pivots at texture "
    "center 0.5, 0.5).";
constexpr const char* attachment_doc = "An attachment point (weapons, effects, name plates), relative to a bone.";
constexpr const char* event_doc = "A timed event ($DTH death thud, footsteps, sounds); every enabled-track key fires.";
constexpr const char* light_doc = "A model light: type 0 directional (login screens only), 1 point.";
constexpr const char* ribbon_doc = "A ribbon (trail) emitter; the priority/color-index tail exists WotLK+.";
// Shared by the TBC and the WotLK+ bone. They are still two classes, because the tracks inside
// them change layout at WotLK.
constexpr const char* bone_tbc_doc =
    "A bone (TBC+): compressed-quaternion rotations plus the debug name CRC; the track era inside follows the "
    "entity version.";
// Used for both M2CameraVanillaToTbc and M2CameraWotlk: the camera's own fields first change at
// Cata, but the tracks it holds already differ at WotLK.
constexpr const char* camera_old_doc =
    "A camera, pre-Cata layout: a static diagonal FOV plus position/target/roll spline tracks.";

// The tracks and track-holding records of one layout, in module order.
#define OSTREL_M2_TRACK_CLASSES(E, SUFFIX, TRACK_DOC, EVENT_TRACK_DOC)                                                               \
  record<det::M2Track<common_C3Vector, E>>("M2TrackC3Vector" SUFFIX, TRACK_DOC),                            \
      record<det::M2Track<common_C4Quaternion, E>>("M2TrackC4Quaternion" SUFFIX, TRACK_DOC),                \
      record<det::M2Track<rec::M2CompQuat, E>>("M2TrackCompQuat" SUFFIX, TRACK_DOC),                        \
      record<det::M2Track<float, E>>("M2TrackFloat" SUFFIX, TRACK_DOC),                                     \
      record<det::M2Track<common_fixed16, E>>("M2TrackFixed16" SUFFIX, TRACK_DOC),                          \
      record<det::M2Track<u8, E>>("M2TrackUInt8" SUFFIX, TRACK_DOC),                                        \
      record<det::M2Track<u16, E>>("M2TrackUInt16" SUFFIX, TRACK_DOC),                                      \
      record<det::M2Track<rec::M2SplineKey<common_C3Vector>, E>>("M2TrackSplineC3Vector" SUFFIX, TRACK_DOC), \
      record<det::M2Track<rec::M2SplineKey<float>, E>>("M2TrackSplineFloat" SUFFIX, TRACK_DOC),             \
      record<det::M2TrackBase<E>>("M2EventTrack" SUFFIX, EVENT_TRACK_DOC),                                  \
      record<det::M2Color<E>>("M2Color" SUFFIX, color_doc),                                                 \
      record<det::M2TextureWeight<E>>("M2TextureWeight" SUFFIX, texture_weight_doc),                        \
      record<det::M2TextureFlipbook<E>>("M2TextureFlipbook" SUFFIX, flipbook_doc),                          \
      record<det::M2TextureTransform<E>>("M2TextureTransform" SUFFIX, texture_transform_doc),               \
      record<det::M2Attachment<E>>("M2Attachment" SUFFIX, attachment_doc),                                  \
      record<det::M2Event<E>>("M2Event" SUFFIX, event_doc),                                                 \
      record<det::M2Light<E>>("M2Light" SUFFIX, light_doc),                                                 \
      record<det::M2Ribbon<E>>("M2Ribbon" SUFFIX, ribbon_doc)

// Each record is split only where its own layout, or that of the tracks in it, changes, so the
// suffixes don't line up: sequences change at WotLK and WoD, bones at TBC and WotLK, particles at
// TBC, WotLK and Cata. The track macro adds 18 entries per layout, 36 in all, and glues the suffix
// on as a literal, giving names such as M2TrackFloatVanillaToTbc. A class named WotlkPlus also
// serves later versions, so there is no separate Cata track.
constexpr ClassEntry record_classes[] = {
    record<rec::M2Range>("M2Range",
                         "An inclusive u32 range: pre-WotLK track interpolation ranges, sequence replay bounds."),
    record<rec::M2Bounds>("M2Bounds", "A bounding volume: axis-aligned extent plus sphere radius."),
    record<rec::M2Loop>("M2Loop", "A global-loop entry: the timestamp a global sequence wraps at."),
    record<rec::M2CompQuat>("M2CompQuat",
                            "A quaternion compressed to i16 x, y, z, w (TBC+ bone rotations); decompress as (v < 0 "
                            "? v + 32768 : v - 32767) / 32767."),
    record<rec::M2Box>("M2Box", "A model-space box: minimum and maximum corner vectors."),
    enumeration("BoneFlags", &create_bone_flags),
    record<rec::M2Vec2FP69>("M2Vec2FP69", "A 2D vector of 6.9 fixed-point values (raw u16 storage)."),
    record<rec::M2Vertex>("M2Vertex",
                          "An M2 vertex: position, 4-bone weights/indices, normal and two texture coordinate sets."),
    enumeration("MaterialFlags", &create_material_flags),
    record<rec::M2Material>("M2Material",
                            "An M2 material: render flags (see MaterialFlags) and the blending mode (see "
                            "M2/Rendering M2BLEND)."),
    record<rec::M2Texture>("M2Texture",
                           "A texture definition: type 0 references the filename (TXID FileDataIDs replace it in "
                           "8.0+); non-zero types are runtime component slots (skin, hair, monster skins, ...)."),
    enumeration("SequenceFlags", &create_sequence_flags),
    record<rec::M2SequenceFallback>("M2SequenceFallback",
                                    "A pre-WotLK playable-animation fallback: the substitute animation id plus how to "
                                    "play it (0 normal, 1 backwards, 2 frame-by-frame, 3 freeze)."),
    record<rec::M2SplineKey<common_C3Vector>>("M2SplineKeyC3Vector", spline_key_doc),
    record<rec::M2SplineKey<float>>("M2SplineKeyFloat", spline_key_doc),
    record<rec::FBlock<common_C3Vector>>("FBlockC3Vector", fblock_doc),
    record<rec::FBlock<common_C2Vector>>("FBlockC2Vector", fblock_doc),
    record<rec::FBlock<common_fixed16>>("FBlockFixed16", fblock_doc),
    record<rec::FBlock<u16>>("FBlockUInt16", fblock_doc),
    record<m2f::chunked::record::M2PartTrack<common_fixed16>>(
        "M2PartTrackFixed16", "A partial track: normalized fixed16 times plus values (Legion+ EXP2 alpha cutoffs)."),
    OSTREL_M2_TRACK_CLASSES(v::vanilla, "VanillaToTbc", old_track_doc,
                            "A timestamp-only event track, pre-WotLK layout (every key fires)."),
    OSTREL_M2_TRACK_CLASSES(v::wotlk, "WotlkPlus", new_track_doc,
                            "A timestamp-only event track, WotLK+ layout (every key fires)."),
    record<det::M2Sequence<v::vanilla>>(
        "M2SequenceVanillaToTbc",
        "An animation sequence, pre-WotLK layout: global start/end timestamps, one u32 blend time."),
    record<det::M2Sequence<v::wotlk>>(
        "M2SequenceWotlkToMop", "An animation sequence, WotLK through MoP layout: an own duration, one u32 blend time."),
    record<det::M2Sequence<v::wod>>("M2SequenceWodPlus",
                                    "An animation sequence, WoD+ layout: an own duration, split blend-in/out times."),
    record<det::M2CompBone<v::vanilla>>("M2CompBoneVanilla",
                                        "A bone, vanilla layout: raw-quaternion rotations, no name CRC."),
    record<det::M2CompBone<v::tbc>>("M2CompBoneTbc", bone_tbc_doc),
    record<det::M2CompBone<v::wotlk>>("M2CompBoneWotlkPlus", bone_tbc_doc),
    record<det::M2Camera<v::vanilla>>("M2CameraVanillaToTbc", camera_old_doc),
    record<det::M2Camera<v::wotlk>>("M2CameraWotlk", camera_old_doc),
    record<det::M2Camera<v::cata>>("M2CameraCataPlus",
                                   "A camera (Cata+): the FOV becomes a spline track at the record tail."),
    record<det::M2Particle<v::vanilla>>("M2ParticleVanilla",
                                        "A particle emitter, vanilla layout: wide u16 blending/emitter header, static "
                                        "color/scale/UV ramps, a single spin value."),
    record<det::M2Particle<v::tbc>>("M2ParticleTbc",
                                    "A particle emitter, TBC layout: byte-packed blending/emitter beside the "
                                    "ParticleColor.dbc index; ramps still static."),
    record<det::M2Particle<v::wotlk>>("M2ParticleWotlk",
                                      "A particle emitter, WotLK-era layout (476 bytes): FBlock ramps, "
                                      "lifespan/emission variation, four spin fields."),
    record<det::M2Particle<v::cata>>("M2ParticleCataPlus",
                                     "A particle emitter (Cata+, 492 bytes): multi-textured \u2014 packed texture ids, "
                                     "multiTexScale, trailing scroll parameters."),
};
#undef OSTREL_M2_TRACK_CLASSES

// The promise here is stronger than that of the whole models: an unmodified shell is written back
// byte for byte, while a model is laid out anew and only re-reads equal. A change to the shell's
// writing has to keep this.
constexpr const char* shell_era_doc =
    "The chunked .m2 shell for one Legion+ client version: the MD21 image\n"
    "blob plus the satellite chunks. An untouched shell rewrites\n"
    "byte-for-byte. See " OSTREL_M2_CHUNKED_DOC_PAGE ".";

// Holds only the base and the generated era classes. The payload types of the chunks have their
// own table and go into the chunked.record submodule.
constexpr auto chunked_classes = joined(std::to_array<ClassEntry>({
    family<m2f::chunked::M2ChunkedFileBase>(
        "M2ChunkedFile",
        "A chunked .m2 shell (Legion+), abstract over the client version.\n"
        "Construct a concrete version with M2ChunkedFile.for_version(expansion); the\n"
        "per-version M2ChunkedFile* classes are subclasses. See\n" OSTREL_M2_CHUNKED_DOC_PAGE "."),
    }),
    era_entries<m2f::chunked_eras>(
        []<ClientVersion V>(const char* name, const char* doc) {
          // Uses shell() and not entity(), unlike the skin and root tables, because chunked files
          // are filled by fill_chunked_file.
          return shell<m2f::chunked::M2ChunkedFile<V>>(name, doc);
        },
        shell_era_doc));

namespace chunk_rec = m2f::chunked::record;

// The types that end in Data are whole chunk payloads and go through entity(), while the others
// are the rows inside chunks and go through record(). Exp2Data, for example, is the payload and
// M2ExtendedParticle one of its rows, matched to the emitters one to one.
constexpr ClassEntry chunked_record_classes[] = {
    record<chunk_rec::AnimFileEntry>(
        "AnimFileEntry", "An AFID entry: the .anim FileDataID for one (animation, variation) pair; 0 means none."),
    record<chunk_rec::M2ExtendedParticleSimple>(
        "M2ExtendedParticleSimple", "An EXPT record: z-source, color and alpha multipliers for one particle emitter."),
    record<chunk_rec::M2ExtendedParticle>(
        "M2ExtendedParticle", "An EXP2 record: the EXPT parameters plus the per-lifetime alpha-cutoff ramp."),
    record<chunk_rec::M2LightDetail>(
        "M2LightDetail",
        "A DETL record (9.0+): per-light flags, shadow-RT scale and diffuse multiplier (raw half-floats)."),
    entity<chunk_rec::Exp2Data>("Exp2Data",
                                "The EXP2 chunk payload: extended particle records, one per particle emitter."),
    entity<chunk_rec::PabcData>(
        "PabcData", "The PABC chunk payload: the parent-model sequence-id blacklist ('BlacklistAnimData')."),
    entity<chunk_rec::PsbcData>("PsbcData", "The PSBC chunk payload: parent sequence bounds."),
    entity<chunk_rec::Pgd1Data>("Pgd1Data", "The PGD1 chunk payload: per-particle-emitter geoset assignments."),
};

// Used by all three profile layouts, which is why it covers both homes of a profile: inside the
// model before WotLK and in a .skin file from then on.
constexpr const char* profile_doc =
    "One LOD view: local vertex/bone lookups into the model, submeshes and render batches; embedded in the model "
    "pre-WotLK, an own .skin file after.";
constexpr const char* skin_era_doc =
    "One external LOD view (.skin file, WotLK+): the 'SKIN' magic plus the\n"
    "profile tables (local lookups, submeshes, render batches). " OSTREL_M2_SKIN_CITATION;

// Skin and M2SkinProfile split at different versions. The .skin file starts at WotLK, so the Skin
// eras do too, whereas the profile classes go back to vanilla, where the views are embedded in the
// model. M2SkinSection has just two layouts, since only the sort data added in TBC changes it.
constexpr auto skin_classes = joined(std::to_array<ClassEntry>({
    record<skin::M2Batch>("M2Batch",
                          "An M2 skin render batch (texture unit): submesh + material + the lookup bases the shaders "
                          "consume."),
    record<skin::M2ShadowBatch>(
        "M2ShadowBatch", "An M2 skin shadow batch (Cata+); the client can also generate these from the render batches."),
    family<skin::SkinBase>("Skin",
                           "An external model LOD view (.skin file), abstract over the client\n"
                           "version. Construct a concrete version with Skin.for_version(expansion);\n"
                           "the per-version Skin* classes are subclasses. " OSTREL_M2_SKIN_CITATION),
    record<skin::detail::M2SkinSection<v::vanilla>>("M2SkinSectionVanilla",
                                                    "A skin submesh, vanilla layout (no sort data yet)."),
    record<skin::detail::M2SkinSection<v::tbc>>("M2SkinSectionTbcPlus",
                                                "A skin submesh (TBC+): adds the sort center and radius."),
    record<skin::detail::M2SkinProfile<v::vanilla>>("M2SkinProfileVanilla", profile_doc),
    record<skin::detail::M2SkinProfile<v::tbc>>("M2SkinProfileTbcToWotlk", profile_doc),
    record<skin::detail::M2SkinProfile<v::cata>>("M2SkinProfileCataPlus", profile_doc),
    }),
    era_entries<m2f::skin_eras>(
        []<ClientVersion V>(const char* name, const char* doc) { return entity<skin::detail::Skin<V>>(name, doc); },
        skin_era_doc));

// Has the signature register_two_phase takes for its callback, a function of the parent module.
// The name given to create_submodule fixes the Python path, here formats.m2.root.record.
void record_submodule(nb::module_ root) { register_m2_record_module(quorlin::create_submodule(root, "record")); }

// The counterpart for chunked. Both parents have a submodule called record, and the parent module
// passed in is what keeps them apart.
void chunked_record_submodule(nb::module_ chunked) {
  register_m2_chunked_record_module(quorlin::create_submodule(chunked, "record"));
}

// bone (created and filled at once), root, chunked and skin, between the
// creation and the filling of the classes of formats.m2.
void m2_submodules(nb::module_ m2) {
  // bone is registered in full right here and has no function of its own, because it has no
  // submodules. The steps are the same as in the functions below: docstring, classes, finalizing.
  nb::module_ bone = quorlin::create_submodule(m2, "bone");
  quorlin::set_doc(bone, "The .bone facial-pose file entity (WoD+).");
  register_two_phase(bone, bone_classes);
  // Finalizing comes after the classes are filled, here and in each function below, so that it
  // sees the module complete.
  quorlin::finalize_live_module(bone);
  // By this point the classes of formats.m2 exist but have no members. When these calls return,
  // the submodules are completely registered, so the members filled in afterwards, such as `root`,
  // `skins` and `bone_files`, can refer to finished classes.
  register_m2_root_module(quorlin::create_submodule(m2, "root"));
  register_m2_chunked_module(quorlin::create_submodule(m2, "chunked"));
  register_m2_skin_module(quorlin::create_submodule(m2, "skin"));
}

}  // namespace

// Called from m2_submodules, with a module that has been created but is still empty.
void register_m2_root_module(nb::module_ module) {
  quorlin::set_doc(module, "The MD20 model body (M2Root) with its per-version classes.");
  // The order is M2Root and its era classes first, then the whole record submodule, then the
  // members of the root classes. Filling earlier would describe members whose types, such as bones
  // and sequences, have no Python class yet.
  register_two_phase(module, root_classes, &record_submodule);
  quorlin::finalize_live_module(module);
}

void register_m2_record_module(nb::module_ module) {
  quorlin::set_doc(module,
                   "M2 body record structs (sequences, bones, tracks, textures, cameras, emitters) and their flag "
                   "enums.");
  // No callback is passed, as record has no submodules. Creating the whole table before filling it
  // means that a record may have a member whose class stands further down the table.
  register_two_phase(module, record_classes);
  quorlin::finalize_live_module(module);
}

// Same pattern as root: the shell classes are created, the payload records registered, and the
// shells filled last.
void register_m2_chunked_module(nb::module_ module) {
  quorlin::set_doc(module,
                   "The Legion+ chunked .m2 shell (M2ChunkedFile) with its per-version classes and the "
                   "companion-chunk payload records (AFID entries, extended particles, parent-model overrides).");
  // The callback has to register chunked.record before the shells are filled, because the chunk
  // members of a shell expose those payload types.
  register_two_phase(module, chunked_classes, &chunked_record_submodule);
  quorlin::finalize_live_module(module);
}

void register_m2_chunked_record_module(nb::module_ module) {
  quorlin::set_doc(module, "Companion-chunk payload records of the chunked .m2 shell.");
  // Exp2Data and the records it holds are in this one table, so creating all of its classes before
  // filling them is enough and no callback is needed.
  register_two_phase(module, chunked_record_classes);
  quorlin::finalize_live_module(module);
}

void register_m2_skin_module(nb::module_ module) {
  quorlin::set_doc(module,
                   "The external LOD view entity (.skin file, WotLK+) and the skin profile records (submeshes, "
                   "render batches).");
  // The profiles, sections and batches share one table with the Skin classes, unlike root and
  // chunked, which keep their records in a submodule. The skin members can therefore find their
  // types without a nested step.
  register_two_phase(module, skin_classes);
  quorlin::finalize_live_module(module);
}

}  // namespace m2

// Entry point that builds the whole formats.m2 tree by nesting the two-phase calls.
// register_m2_extras relies on the result and looks up its modules and classes by name, so it must
// run later.
void register_m2_module(nb::module_ module) {
  quorlin::set_doc(module,
                   "The M2 model format: the M2 assembly (the MD20 body plus every baked\n"
                   "satellite file) and the shared Skeleton entity, with the per-family\n"
                   "submodules mirroring the C++ layout (root, root.record, chunked,\n"
                   "chunked.record, skin, bone).");
  // Creates the model and skeleton classes, runs m2_submodules, and then fills the classes.
  // Without the callback in the middle, fill_model would bind `root` and `skins` before the
  // classes of the root and skin submodules exist.
  m2::register_two_phase(module, m2::m2_classes, &m2::m2_submodules);
  // The parent is finalized last, after each submodule has been finalized by its own registration.
  quorlin::finalize_live_module(module);
}

}  // namespace ostrel_py
