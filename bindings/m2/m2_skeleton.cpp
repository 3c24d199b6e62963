// The skeleton classes of formats.m2 (the SKPD link, the four chunk payloads,
// SkeletonLegionPlus and the Skeleton family class) and the .bone classes of
// formats.m2.bone.
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/m2/m2_record_binder.h"
#include "bindings/ostrel_py/bound_members.h"
#include "formats/m2/bone_file.h"
#include "formats/m2/skeleton.h"

namespace ostrel_py::m2 {
namespace {

namespace m2d = m2f::detail;
using Skeleton = m2d::Skeleton<versions::legion>;
using m2f::bone::BoneFile;
using m2f::bone::BoneFilePrelude;

// Each row pairs a member's name with its docstring, and the table is handed to the face of
// SkelParentData further down. The name is a plain string that a rename in the struct does not
// follow, so the two must be edited together.
constexpr FieldDoc parent_docs[] = {
    {"padding0", "Unknown leading bytes; always zero so far."},
    {"parent_skel_file_id", "The parent .skel FileDataID."},
    {"padding1", "Unknown trailing bytes; always zero so far."},
};
constexpr FieldDoc header_docs[] = {
    {"flags", "Flags; 0x100 in every file observed so far."},
    {"name", "The skeleton's name."},
    {"padding", "Unknown trailing bytes; always zero so far."},
};
// The global loops, the sequences and the hash table over animation ids sit in one block. The hash
// table refers to the sequences, so a change to the ids or their order has to be carried into
// sequence_lookups as well.
constexpr FieldDoc sequences_docs[] = {
    {"global_loops", "Global-sequence loop lengths."},
    {"sequences", "The animation sequences."},
    {"sequence_lookups", "Animation-id hash table (see M2Root.sequence_lookups)."},
    {"padding", "Unknown trailing bytes; always zero so far."},
};
// The lookup runs from slot to bone, not the other way round: a 7 at position 3 means that key
// bone 3 is bones[7], and -1 there means that the skeleton has no such bone. Reordering the bones
// therefore makes the stored indices stale.
constexpr FieldDoc bones_docs[] = {
    {"bones", "The bones."},
    {"key_bone_lookup", "Key-bone lookup: key bone slot -> bone index, -1 if none."},
};
// As with the key bones, the position in the lookup is the attachment id and the value is an index
// into attachments, so inserting a point in the middle shifts the targets of the later entries.
constexpr FieldDoc attachments_docs[] = {
    {"attachments", "The attachment points."},
    {"attachment_lookup_table", "Attachment lookup: attachment id -> index."},
};

// The member pointer is a template argument, so a row naming a member that does not exist fails to
// compile; the string beside it is the Python name and gets no such check. The blocks are bound
// through view_set and the lists through view.
constexpr quorlin::Member skeleton_rows[] = {
    quorlin::view_set<&Skeleton::header_block>("header_block", "The skeleton identity (SKL1)."),
    quorlin::view_set<&Skeleton::sequence_block>("sequence_block", "The sequence tables (SKS1)."),
    quorlin::view<&Skeleton::parent_link>("parent_link", "The parent-skeleton link (SKPD); 0 or 1 entries."),
    quorlin::view<&Skeleton::anim_fdids>(
        "anim_fdids",
        ".anim FileDataIDs (AFID); absent on child skeletons, which share the parent's (see parent_anim_fdids)."),
    quorlin::view<&Skeleton::bone_fdids>(
        "bone_fdids",
        ".bone FileDataIDs (BFID); absent on child skeletons, which share the parent's (see parent_bone_fdids)."),
    quorlin::view_set<&Skeleton::bone_block>("bone_block", "The bones (decoded SKB1)."),
    quorlin::view_set<&Skeleton::attachment_block>("attachment_block", "The attachments (decoded SKA1)."),
    quorlin::view<&Skeleton::parent_anim_fdids>(
        "parent_anim_fdids",
        "The parent's AFID entries when this skeleton is a child (filled by read(fs, key); not part of this file)."),
    quorlin::view<&Skeleton::parent_bone_fdids>(
        "parent_bone_fdids",
        "The parent's BFID entries when this skeleton is a child (filled by read(fs, key); not part of this file)."),
};

// bone_ids and bone_offset_matrices are parallel: matrix i belongs to bone id i. Adding or
// removing an entry in one calls for the same change at the same index in the other.
constexpr quorlin::Member bone_file_rows[] = {
    quorlin::view_set<&BoneFile::prelude>("prelude", "The raw u32 prelude (version marker)."),
    quorlin::view<&BoneFile::bone_ids>("bone_ids", "The affected bone ids (BIDA)."),
    quorlin::view<&BoneFile::bone_offset_matrices>("bone_offset_matrices",
                                                   "The per-bone offset matrices (BOMT), same count as bone_ids."),
};

// The effective lists are copies: editing them changes nothing in the skeleton.
template <auto Accessor>
void def_effective_list(nb::handle cls, const char* name, const char* doc) {
  using List = std::remove_cvref_t<decltype((std::declval<const Skeleton&>().*Accessor)())>;
  // List is the accessor's return type without const and reference, so List(...) builds a new
  // object even where the accessor returns a reference to a stored list. Without the stripping,
  // the cast could pass that reference on, and Python would be looking at the skeleton's own data.
  nb::cpp_function_def<Skeleton>(quorlin::on_self([](const Skeleton& self) { return List((self.*Accessor)()); }),
                                 nb::scope(cls), nb::name(name), nb::is_method(), doc);
}

}  // namespace

// SkelParentData is a plain type with one layout, hence the face without an era; the other four
// are templates over the client version and are bound at the end with versions::legion.
OSTREL_M2_FACE(m2d::SkelParentData, parent_docs)
OSTREL_M2_ERA_FACE(m2d::SkelHeader, header_docs)
OSTREL_M2_ERA_FACE(m2d::SkelSequences, sequences_docs)
OSTREL_M2_ERA_FACE(m2d::SkelBones, bones_docs)
OSTREL_M2_ERA_FACE(m2d::SkelAttachments, attachments_docs)

void fill_skeleton(nb::module_ module, const char* name) {
  // The class object has to exist first, since each following step adds its methods or properties
  // to cls.
  nb::class_<Skeleton> cls = class_in<Skeleton>(module, name);
  quorlin::def_copy_protocol<Skeleton>(cls);
  def_read_method<Skeleton>("read", cls);
  def_write_method<Skeleton>(cls);
  def_validate_methods<Skeleton>(cls);
  // One groups array feeds both def_members and the check after it, so a row added to
  // skeleton_rows reaches the two together. The rows have static storage; only this small array of
  // groups is local to the call.
  const quorlin::MemberGroup groups[] = {quorlin::group<Skeleton>(skeleton_rows)};
  // Of the two address lists in the check below, the first holds members that have no row in
  // skeleton_rows, and the second holds members that do have a row but no chunk behind them. A
  // member that changes from one kind to the other has to change lists.
  quorlin::def_members(cls, groups);
  // The SKA1 and SKB1 images reach Python decoded, as attachment_block and
  // bone_block; those and the parent's lists are in no chunk of the file.
  require_members_bound<Skeleton>(cls, {groups}, {},
                                  {&quorlin::detail::address_of<&Skeleton::ska1_image>,
                                   &quorlin::detail::address_of<&Skeleton::skb1_image>},
                                  {&quorlin::detail::address_of<&Skeleton::bone_block>,
                                   &quorlin::detail::address_of<&Skeleton::attachment_block>,
                                   &quorlin::detail::address_of<&Skeleton::parent_anim_fdids>,
                                   &quorlin::detail::address_of<&Skeleton::parent_bone_fdids>});
  // These two are methods rather than rows because their result is chosen on each call and is not
  // a stored member. A child with no AFID entries of its own and 12 in parent_anim_fdids returns a
  // list of those 12.
  def_effective_list<&Skeleton::effective_anim_fdids>(
      cls, "effective_anim_fdids", "The effective AFID entries: own when present, else the parent's.");
  def_effective_list<&Skeleton::effective_bone_fdids>(
      cls, "effective_bone_fdids", "The effective BFID entries: own when present, else the parent's.");
  quorlin::def_equality<Skeleton>(cls);
}

// The steps match fill_skeleton, but the check gets no exception lists: all three rows stand for
// data held in the file itself.
void fill_bone_file(nb::module_ module, const char* name) {
  nb::class_<BoneFile> cls = class_in<BoneFile>(module, name);
  quorlin::def_copy_protocol<BoneFile>(cls);
  def_read_method<BoneFile>("read", cls);
  def_write_method<BoneFile>(cls);
  def_validate_methods<BoneFile>(cls);
  const quorlin::MemberGroup groups[] = {quorlin::group<BoneFile>(bone_file_rows)};
  quorlin::def_members(cls, groups);
  require_members_bound<BoneFile>(cls, {groups});
  quorlin::def_equality<BoneFile>(cls);
}

void fill_bone_prelude(nb::module_ module, const char* name) {
  // The table is static, so it stays valid after the function returns, unlike the groups array
  // below it. Its row gives a type and a byte offset instead of a member pointer: a u32 at offset
  // 0, which covers bytes 0 to 3 of the prelude.
  static const quorlin::Member rows[] = {
      quorlin::offset_row<ostrel::u32>("version", "The format version; always 1 so far.", 0)};
  const quorlin::MemberGroup groups[] = {quorlin::group<BoneFilePrelude>(rows)};
  quorlin::register_record_members<BoneFilePrelude>(module, name, groups);
}

}  // namespace ostrel_py::m2

// These lines stand outside the namespaces and so spell their types in full. They come after the
// faces because C++ wants a specialization declared before the first use that would instantiate
// the general template.
OSTREL_M2_BIND_RECORD(ostrel::formats::m2::detail::SkelParentData)
OSTREL_M2_BIND_FAMILY(ostrel::formats::m2::SkeletonBase)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::detail::SkelHeader<ostrel::versions::legion>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::detail::SkelSequences<ostrel::versions::legion>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::detail::SkelBones<ostrel::versions::legion>)
OSTREL_M2_BIND_ENTITY(ostrel::formats::m2::detail::SkelAttachments<ostrel::versions::legion>)
template void ostrel_py::m2::create_class<ostrel::formats::m2::detail::Skeleton<ostrel::versions::legion>>(
    nanobind::handle, const char*, const char*);
// An explicit instantiation makes the compiler emit create_class for this type in this translation
// unit, where other units can link to it. A program may hold only one such definition per type, so
// it must not be repeated elsewhere.
template void ostrel_py::m2::create_class<ostrel::formats::m2::bone::BoneFilePrelude>(nanobind::handle, const char*,
                                                                                     const char*);
template void ostrel_py::m2::create_class<ostrel::formats::m2::bone::BoneFile>(nanobind::handle, const char*,
                                                                              const char*);
