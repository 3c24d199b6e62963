// formats.m2.chunked and chunked.record: the five chunked .m2 shells with
// their family class, the companion-chunk records and the four
// offset-addressed chunk payloads.
#include "bindings/m2/m2_record_binder.h"
#include "bindings/m2/m2_texts.h"
#include "bindings/ostrel_py/bound_members.h"
#include "formats/m2/m2_chunked_file.h"

namespace ostrel_py::m2 {
namespace {

namespace chunked = m2f::chunked;
namespace chunk_rec = m2f::chunked::record;

// anim_id and sub_anim_id together name one sequence variation, so the same anim_id may appear in
// several entries. A reader has to check file_id for 0 before asking the filesystem for the file.
constexpr FieldDoc anim_file_docs[] = {
    {"anim_id", "AnimationData.dbc id of the sequence."},
    {"sub_anim_id", "The sequence variation index."},
    {"file_id", "FileDataID of the .anim file; 0 means none."},
};
// Shared by M2ExtendedParticleSimple and M2ExtendedParticle. Texts are looked up by field name, so
// a row for a field that one of the records lacks is simply not used. As an example for z_source,
// a value of 2 with a spawn point at (1, 0, 0) gives an initial velocity along (1, 0, -2).
constexpr FieldDoc extended_particle_docs[] = {
    {"z_source", "If > 0, initial velocity points from (0, 0, z_source) to the spawn point."},
    {"color_mult", "Multiplied into the particle's diffuse color."},
    {"alpha_mult", "Multiplied into the particle's opacity."},
    {"alpha_cutoff", "Alpha-test threshold sampled by the particle's lifetime."},
};
// The two half fields hold the 16-bit pattern, not a decoded number. In IEEE half precision 1.0 is
// the pattern 0x3C00, so a multiplier of one reads as 15360, and a new value has to be encoded the
// same way before it is assigned.
constexpr FieldDoc light_detail_docs[] = {
    {"flags", "Unknown per-light flags."},
    {"scale_half", "Scale for the shadow RT matrix (raw half-float)."},
    {"diffuse_color_mult_half", "Multiplier for the light's diffuse color (raw half-float)."},
    {"unknown0", "Unknown."},
    {"unknown1", "Unknown."},
};
// The four payloads from here on are bound as entities, whose vectors are read-only properties. To
// put in other contents, a whole payload is assigned to the shell, for example to
// extended_particles2. Entries match emitters by position, so entry 2 belongs to the third
// emitter.
constexpr FieldDoc exp2_docs[] = {{"content", "Extended particle parameters, one per particle emitter."}};
// The values are AnimationData ids and not positions in a sequence list, so a reader searches the
// list for an id instead of indexing it.
constexpr FieldDoc pabc_docs[] = {
    {"replacement_parent_sequence_lookups",
     "Replacement parent-sequence lookups: a plain list of present AnimationData ids."}};
constexpr FieldDoc psbc_docs[] = {{"parent_sequence_bounds", "Parent sequence bounds, one per parent sequence."}};
// Matched to the emitters by position, as in Exp2Data.
constexpr FieldDoc pgd1_docs[] = {{"geosets", "The geoset each particle emitter obeys (M2SkinSection geoset rules)."}};

// Every era has every member; lists are read-only views, payloads and blobs
// are replaced by assignment.
template <class T>
constexpr quorlin::Member shell_rows[] = {
    quorlin::view<&T::phys_fdid>("phys_fdid", ".phys FileDataID (PFID); 0 or 1 entries."),
    quorlin::view<&T::skin_fdids>(
        "skin_fdids", ".skin FileDataIDs (SFID): num_skin_profiles view entries, then the LOD-band skins."),
    quorlin::view<&T::anim_fdids>("anim_fdids",
                                  ".anim FileDataIDs (AFID), one per external (animation, variation) pair."),
    quorlin::view<&T::bone_fdids>("bone_fdids", ".bone FileDataIDs (BFID), one per FacePose variant."),
    quorlin::view<&T::texture_ac>(
        "texture_ac", "Texture transform flags (TXAC), one 2-byte record per material then per particle emitter."),
    quorlin::view<&T::extended_particles>(
        "extended_particles",
        "Extended particle parameters (EXPT), one per emitter; superseded by EXP2 when both exist."),
    quorlin::view_set<&T::extended_particles2>(
        "extended_particles2", "Extended particle parameters with alpha-cutoff ramps (EXP2), one per emitter."),
    quorlin::view_set<&T::parent_sequence_blacklist>("parent_sequence_blacklist",
                                                     "Parent-model sequence blacklist (PABC)."),
    quorlin::view_set<&T::parent_texture_weights>(
        "parent_texture_weights", "Parent texture weights (PADC); offset-based track payload kept verbatim."),
    quorlin::view_set<&T::parent_sequence_bounds>("parent_sequence_bounds", "Parent sequence bounds (PSBC)."),
    quorlin::view_set<&T::parent_event_data>("parent_event_data",
                                             "Parent event data (PEDC); offset-based track payload kept verbatim."),
    quorlin::view<&T::skeleton_fdid>("skeleton_fdid", ".skel FileDataID (SKID); 0 or 1 entries."),
    quorlin::view<&T::texture_fdids>(
        "texture_fdids", "Texture FileDataIDs (TXID), replacing the in-image texture filenames, one per texture."),
    quorlin::view_set<&T::lod_data>("lod_data", "LOD data (LDV1); layout partially known, kept verbatim."),
    quorlin::view<&T::recursive_particle_model_fdids>(
        "recursive_particle_model_fdids",
        "Recursive (child-emitter) particle model FileDataIDs (RPID), one per emitter."),
    quorlin::view<&T::geometry_particle_model_fdids>("geometry_particle_model_fdids",
                                                     "Geometry particle model FileDataIDs (GPID), one per emitter."),
    quorlin::view_set<&T::waterfall_v1>("waterfall_v1", "Waterfall render path v1 (WFV1); undocumented, kept verbatim."),
    quorlin::view_set<&T::waterfall_v2>("waterfall_v2", "Waterfall render path v2 (WFV2); undocumented, kept verbatim."),
    quorlin::view_set<&T::particle_geoset_data>("particle_geoset_data", m2_texts::particle_geoset_data),
    quorlin::view_set<&T::waterfall_v3>("waterfall_v3",
                                        "Waterfall render path v3 (WFV3); shader parameter block, kept verbatim."),
    quorlin::view_set<&T::inline_phys>("inline_phys", m2_texts::inline_phys),
    quorlin::view_set<&T::edge_fade>("edge_fade",
                                     "Edge fade data (EDGF), applied to batches with flags2 0x8; kept verbatim."),
    quorlin::view_set<&T::alpha_attenuation>(
        "alpha_attenuation", "Distance-based model alpha attenuation coefficients (NERF); kept verbatim."),
    quorlin::view_set<&T::light_details>("light_details", m2_texts::light_details),
    quorlin::view_set<&T::dboc>("dboc", "DBOC; undocumented (16 or 32 bytes seen), kept verbatim."),
    quorlin::view_set<&T::afra>("afra", "AFRA (Dragonflight+); not yet observed, kept verbatim."),
    quorlin::view_set<&T::housing_collision>(
        "housing_collision", "Player-housing collision mesh (PCOL); offset-based layout, kept verbatim."),
    quorlin::view_set<&T::dpiv>("dpiv", "DPIV; undocumented, kept verbatim."),
};

}  // namespace

// The faces tie each type to its table and have to stand before the BIND lines at the end, which
// instantiate the code that needs them. Both particle records point to the same table, so a change
// to one of its texts shows up in both classes. The shells have no face, since their texts sit in
// shell_rows beside the members.
OSTREL_M2_FACE(chunk_rec::AnimFileEntry, anim_file_docs)
OSTREL_M2_FACE(chunk_rec::M2ExtendedParticleSimple, extended_particle_docs)
OSTREL_M2_FACE(chunk_rec::M2ExtendedParticle, extended_particle_docs)
OSTREL_M2_FACE(chunk_rec::M2LightDetail, light_detail_docs)
OSTREL_M2_FACE(chunk_rec::Exp2Data, exp2_docs)
OSTREL_M2_FACE(chunk_rec::PabcData, pabc_docs)
OSTREL_M2_FACE(chunk_rec::PsbcData, psbc_docs)
OSTREL_M2_FACE(chunk_rec::Pgd1Data, pgd1_docs)

template <class T>
void fill_chunked_file(nb::module_ module, const char* name) {
  // Fetches the class that create_class has already put in the module under this name, so the
  // creation pass must come first. register_two_phase passes the same entry name to both passes,
  // which keeps the two in step.
  nb::class_<T> cls = class_in<T>(module, name);
  quorlin::def_copy_protocol<T>(cls);
  // The name is given here for read, while the write and validate helpers take only the class.
  def_read_method<T>("read", cls);
  def_write_method<T>(cls);
  def_validate_methods<T>(cls);
  // shell_rows is a template, so each era gets its own rows, built from that era's member
  // pointers. Of the 28 rows, 10 are plain views and 18 can also be assigned: texture_fdids has no
  // setter, while lod_data can be replaced as a whole.
  const quorlin::MemberGroup groups[] = {quorlin::group<T>(shell_rows<T>)};
  // The same groups go to require_members_bound below, so what is checked is exactly what was
  // bound. md21_image is the member named apart there because it has no row in shell_rows. A
  // member added to T needs a row there, or a place beside md21_image if Python should not see it.
  quorlin::def_members(cls, groups);
  // The MD21 image reaches Python decoded, through the model classes.
  require_members_bound<T>(cls, {groups}, {}, {&quorlin::detail::address_of<&T::md21_image>});
  quorlin::def_equality<T>(cls);
}

}  // namespace ostrel_py::m2

// The fillers are templates defined outside the public header, so each type has to be instantiated
// here for the creation tables to link. The kind of line decides what Python gets: RECORD types
// have constructors and fields, ENTITY types add read, write and validation, and FAMILY is the
// empty base class of the shells. These lines stand outside the namespace, hence the full names.
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::chunked::record::AnimFileEntry)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::chunked::record::M2ExtendedParticleSimple)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::chunked::record::M2ExtendedParticle)
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::chunked::record::M2LightDetail)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::chunked::record::Exp2Data)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::chunked::record::PabcData)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::chunked::record::PsbcData)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::chunked::record::Pgd1Data)
OSTREL_M2_BIND_FAMILY(ostrel::formats::m2::chunked::M2ChunkedFileBase)

#define OSTREL_M2_BIND_SHELL(PREFIX, ...)                                                                    \
  template void ostrel_py::m2::create_class<__VA_ARGS__>(nanobind::handle, const char*, const char*);       \
  template void ostrel_py::m2::fill_chunked_file<__VA_ARGS__>(nanobind::module_, const char*);
OSTREL_M2_CHUNKED_ERAS(OSTREL_M2_BIND_SHELL, )
