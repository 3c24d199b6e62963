// The whole-model classes of formats.m2: the ten era classes and the M2
// family class. An era class shows the members of the data groups its era
// has: skins from 3.3.5, the chunk stream and the Legion satellites from
// 7.3.5, the body always.
#include "bindings/m2/m2_record_binder.h"
#include "formats/m2/model.h"

namespace ostrel_py::m2 {
namespace {

namespace m2d = m2f::detail;

constexpr const char* validate_summary =
    "Check the logical integrity contracts this model must satisfy to LOAD\n"
    "in the client \u2014 across the body AND every skin \u2014 which write()\n"
    "deliberately never enforces. Call it before writing when you want to\n"
    "know the model will load. A model read from a client and left\n"
    "unmodified reports no errors; warnings mark states real client files\n"
    "ship.";
constexpr const char* validate_returns =
    "every violated contract, each with its member path\n(\"root...\" / \"skins[i]...\")";

// A template over the version, since the member pointer names AssemblySkins<V>, a separate type
// for each era. The row is only instantiated for eras whose branch in fill_model uses it. The
// vector is the single source for the count: with three skins, write() stores 3 in
// num_skin_profiles, whatever the field held before.
template <ClientVersion V>
constexpr quorlin::Member skins_rows[] = {
    quorlin::view<&m2d::AssemblySkins<V>::skins>("skins",
                                                 "The model's LOD views, in view order (\"{model}0N.skin\"\n"
                                                 "files, WotLK+). The source of truth for the view\n"
                                                 "count: write() stamps the body's num_skin_profiles\n"
                                                 "layout field from this vector's length."),
};

// These members depend on each other, which matters when they are edited. The skin files are split
// by num_skin_profiles: with six SFID entries and a count of 4, the first four are `skins` and the
// last two `lod_skins`. `skel` and the skeleton FileDataID in `chunks` have to be present or
// absent together.
template <ClientVersion V>
constexpr quorlin::Member legion_rows[] = {
    quorlin::view_set<&m2d::AssemblyLegion<V>::chunks>(
        "chunks",
        "The chunked .m2 stream (Legion+): the satellite chunks\n"
        "(FileDataIDs, extended particles, parent overrides)\n"
        "plus preserved unknown chunks. The MD21 transport blob\n"
        "inside is TRANSIENT: read() decodes it into `root` and\n"
        "drops the bytes; write() re-encodes root into the\n"
        "stream and refreshes the FileDataID chunks."),
    quorlin::view<&m2d::AssemblyLegion<V>::lod_skins>(
        "lod_skins", "The LOD-band skins (the SFID entries beyond num_skin_profiles), in band order."),
    quorlin::view_set<&m2d::AssemblyLegion<V>::phys>(
        "phys",
        "The referenced .phys file bytes (PFID), baked in verbatim \u2014 structured physics is a follow-up "
        "milestone. Inline physics (PFDC) stays a chunk on the stream."),
    quorlin::view_set<&m2d::AssemblyLegion<V>::skel>("skel",
                                                     "The shared skeleton (SKID), fully baked in \u2014 bones,\n"
                                                     "attachments, sequences and the parent link. Engaged\n"
                                                     "exactly when the chunk stream carries a skeleton\n"
                                                     "FileDataID; skeletons are shared between models, so\n"
                                                     "edit with care or write the .skel standalone."),
    quorlin::view<&m2d::AssemblyLegion<V>::bone_files>(
        "bone_files", "The .bone facial-pose files (BFID; the skeleton's when skel-based), in variant order."),
};

// Parameterized by the model type rather than the version, because root is named through T itself.
// That is also why its group in fill_model has no second type argument.
template <class T>
constexpr quorlin::Member root_rows[] = {
    quorlin::view_set<&T::root>("root",
                                "The MD20 body \u2014 the model's root, uniform across every era (pre-Legion it IS "
                                "the file; Legion+ it is the decoded MD21 image, whose transport blob `chunks` drops "
                                "after read)."),
};

}  // namespace

// Second phase for one era class: class_in finds the class that create_class made under this name,
// and the members, copying, validation and equality are then added to it. It must not be in the
// unnamed namespace, because the module unit takes its address for the creation table.
template <class T>
void fill_model(nb::module_ module, const char* name) {
  constexpr ClientVersion V = T::era;
  nb::class_<T> cls = class_in<T>(module, name);
  quorlin::def_copy_protocol<T>(cls);
  // The groups of the data groups this era lacks are empty.
  if constexpr (T::chunked) {
    // The chunked case is tested first since it is the widest and includes the skins as well. Were
    // has_skins tested first, a Legion model that also reports skins would lose its chunks, phys,
    // skel and bone_files. With if constexpr, the untaken branches aren't instantiated, so rows<V>
    // of a group the era lacks are never formed.
    const quorlin::MemberGroup groups[] = {quorlin::group<T, m2d::AssemblySkins<V>>(skins_rows<V>),
                                           quorlin::group<T, m2d::AssemblyLegion<V>>(legion_rows<V>),
                                           quorlin::group<T>(root_rows<T>)};
    // The groups array is local to its branch, so def_members has to be called inside it.
    quorlin::def_members(cls, groups);
  } else if constexpr (T::has_skins) {
    const quorlin::MemberGroup groups[] = {quorlin::group<T, m2d::AssemblySkins<V>>(skins_rows<V>),
                                           quorlin::group<T>(root_rows<T>)};
    quorlin::def_members(cls, groups);
  } else {
    // Reached by eras with neither skins nor a chunk stream, such as vanilla, whose views are part
    // of the body.
    const quorlin::MemberGroup groups[] = {quorlin::group<T>(root_rows<T>)};
    quorlin::def_members(cls, groups);
  }
  def_validate_methods<T>(cls, validate_summary, validate_returns);
  quorlin::def_equality<T>(cls);
}

}  // namespace ostrel_py::m2

// The abstract base has its own macro because it is filled by fill_family, not fill_model. The
// macro below explicitly instantiates create_class and fill_model for each version in
// OSTREL_M2_MODEL_ERAS. That list has to cover every era in m2f::m2_eras, since m2_classes refers
// to both functions for each of them, and an era missing here would leave those references without
// a definition.
OSTREL_M2_BIND_FAMILY(ostrel::formats::m2::M2Base)

#define OSTREL_M2_BIND_MODEL(V)                                                                                      \
  template void ostrel_py::m2::create_class<ostrel::formats::m2::detail::M2<V>>(nanobind::handle, const char*,      \
                                                                               const char*);                       \
  template void ostrel_py::m2::fill_model<ostrel::formats::m2::detail::M2<V>>(nanobind::module_, const char*);
OSTREL_M2_MODEL_ERAS(OSTREL_M2_BIND_MODEL)
