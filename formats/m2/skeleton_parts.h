/*
 * Describes each skeleton image by one field list that is expanded twice, into the members of a
 * struct and into the rows of its MemberTable, so the two cannot drift apart. The blocks depend on
 * each other when a skeleton is read through a filesystem: the sequences are decoded first, and
 * the bone and attachment tracks are then decoded against them. Field order matters, since the
 * lists also set the order of the table rows.
 */
#pragma once
// The offset images inside .skel files (7.3.5, serving every later release):
// SKL1 (header), SKS1 (sequences), SKB1 (bones) and SKA1 (attachments). Each
// image is a whole chunk payload; its offsets count from the payload start.
#include <array>

#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::detail {

// A default-constructed header already carries 0x100 in flags; the other two members start out
// empty or zero.
#define OSTREL_M2_SKEL_HEADER_FIELDS(M)   \
  M##_FIELD(flags, 0x100, u32)            \
  M##_FIELD(name, , std::string)          \
  M##_FIELD(padding, , std::array<u8, 4>)
template <ClientVersion E>
struct SkelHeader : M2OffsetBlock<SkelHeader<E>> {
  OSTREL_M2_SKEL_HEADER_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const SkelHeader&, const SkelHeader&) = default;
};

// The sequence records keep the wod layout whatever E is, so E tells the block types apart but
// does not choose their elements.
#define OSTREL_M2_SKEL_SEQUENCES_FIELDS(M)                                             \
  M##_FIELD(global_loops, , std::vector<root::record::M2Loop>)                         \
  M##_FIELD(sequences, , std::vector<root::record::detail::M2Sequence<versions::wod>>) \
  M##_FIELD(sequence_lookups, , std::vector<i16>)                                      \
  /* Not interpreted; client files hold zeros. */                                      \
  M##_FIELD(padding, , std::array<u8, 8>)
template <ClientVersion E>
struct SkelSequences : M2OffsetBlock<SkelSequences<E>> {
  // The padding takes part in the defaulted comparison, so two blocks that differ only there are
  // unequal.
  OSTREL_M2_SKEL_SEQUENCES_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const SkelSequences&, const SkelSequences&) = default;
};

// bones has to stay first: check_skeleton_blocks takes the first four bytes of the SKB1 image as
// the number of bones it holds.
#define OSTREL_M2_SKEL_BONES_FIELDS(M)                                               \
  M##_FIELD(bones, , std::vector<root::record::detail::M2CompBone<versions::wotlk>>) \
  M##_FIELD(key_bone_lookup, , std::vector<i16>)
template <ClientVersion E>
struct SkelBones : M2OffsetBlock<SkelBones<E>> {
  // check_skeleton_blocks compares with a default-constructed block to see whether it is empty;
  // one entry in key_bone_lookup is enough to make it count as filled, even with no bones.
  OSTREL_M2_SKEL_BONES_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const SkelBones&, const SkelBones&) = default;
};

// As with the bones, the attachment count must open the image, because the same check reads it
// from the first four bytes of SKA1.
#define OSTREL_M2_SKEL_ATTACHMENTS_FIELDS(M)                                                 \
  M##_FIELD(attachments, , std::vector<root::record::detail::M2Attachment<versions::wotlk>>) \
  M##_FIELD(attachment_lookup_table, , std::vector<u16>)
template <ClientVersion E>
struct SkelAttachments : M2OffsetBlock<SkelAttachments<E>> {
  OSTREL_M2_SKEL_ATTACHMENTS_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const SkelAttachments&, const SkelAttachments&) = default;
};

}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2 {

template <ClientVersion E>
struct MemberTable<detail::SkelHeader<E>> {
  using R = detail::SkelHeader<E>;
  // There is no plain flag here, unlike in the table of SkelParentData: name is a string whose
  // characters lie outside the fixed part.
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKEL_HEADER_FIELDS);
};

template <ClientVersion E>
struct MemberTable<detail::SkelSequences<E>> {
  using R = detail::SkelSequences<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKEL_SEQUENCES_FIELDS);
};

template <ClientVersion E>
struct MemberTable<detail::SkelBones<E>> {
  using R = detail::SkelBones<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKEL_BONES_FIELDS);
};

template <ClientVersion E>
struct MemberTable<detail::SkelAttachments<E>> {
  using R = detail::SkelAttachments<E>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKEL_ATTACHMENTS_FIELDS);
};

// Their layouts are asserted where their walks are instantiated
// (skins_skeleton_payloads.cpp).

}  // namespace ostrel::formats::m2

// One list of the block types, to be applied with different macros; a new block added here also
// gets its extern declaration below.
#define OSTREL_M2_SKELETON_PARTS(X)             \
  X(detail::SkelHeader<versions::legion>)       \
  X(detail::SkelSequences<versions::legion>)    \
  X(detail::SkelBones<versions::legion>)        \
  X(detail::SkelAttachments<versions::legion>)

namespace ostrel::formats::m2::detail {
OSTREL_M2_SKELETON_PARTS(OSTREL_M2_EXTERN_OWNER)
}  // namespace ostrel::formats::m2::detail
