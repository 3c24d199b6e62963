#pragma once
// The offset images inside .skel files (7.3.5, serving every later release):
// SKL1 (header), SKS1 (sequences), SKB1 (bones) and SKA1 (attachments). Each
// image is a whole chunk payload; its offsets count from the payload start.
#include <array>

#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::detail {

template <ClientVersion E>
struct SkelHeader : M2OffsetBlock<SkelHeader<E>> {
  u32 flags = 0x100;
  std::string name;
  std::array<u8, 4> padding{};
  friend bool operator==(const SkelHeader&, const SkelHeader&) = default;
};

template <ClientVersion E>
struct SkelSequences : M2OffsetBlock<SkelSequences<E>> {
  std::vector<root::record::M2Loop> global_loops;
  std::vector<root::record::detail::M2Sequence<versions::wod>> sequences;
  std::vector<i16> sequence_lookups;
  // Not interpreted; client files hold zeros.
  std::array<u8, 8> padding{};
  friend bool operator==(const SkelSequences&, const SkelSequences&) = default;
};

template <ClientVersion E>
struct SkelBones : M2OffsetBlock<SkelBones<E>> {
  std::vector<root::record::detail::M2CompBone<versions::wotlk>> bones;
  std::vector<i16> key_bone_lookup;
  friend bool operator==(const SkelBones&, const SkelBones&) = default;
};

template <ClientVersion E>
struct SkelAttachments : M2OffsetBlock<SkelAttachments<E>> {
  std::vector<root::record::detail::M2Attachment<versions::wotlk>> attachments;
  std::vector<u16> attachment_lookup_table;
  friend bool operator==(const SkelAttachments&, const SkelAttachments&) = default;
};

}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2 {

template <ClientVersion E>
struct MemberTable<detail::SkelHeader<E>> {
  using R = detail::SkelHeader<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(flags), OSTREL_M2_F(name), OSTREL_M2_F(padding));
};

template <ClientVersion E>
struct MemberTable<detail::SkelSequences<E>> {
  using R = detail::SkelSequences<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(global_loops), OSTREL_M2_F(sequences),
                                                OSTREL_M2_F(sequence_lookups), OSTREL_M2_F(padding));
};

template <ClientVersion E>
struct MemberTable<detail::SkelBones<E>> {
  using R = detail::SkelBones<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(bones), OSTREL_M2_F(key_bone_lookup));
};

template <ClientVersion E>
struct MemberTable<detail::SkelAttachments<E>> {
  using R = detail::SkelAttachments<E>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(attachments), OSTREL_M2_F(attachment_lookup_table));
};

// Their layouts are asserted where their walks are instantiated
// (skins_skeleton_payloads.cpp).

}  // namespace ostrel::formats::m2

#define OSTREL_M2_SKELETON_PARTS(X)             \
  X(detail::SkelHeader<versions::legion>)       \
  X(detail::SkelSequences<versions::legion>)    \
  X(detail::SkelBones<versions::legion>)        \
  X(detail::SkelAttachments<versions::legion>)

namespace ostrel::formats::m2::detail {
OSTREL_M2_SKELETON_PARTS(OSTREL_M2_EXTERN_OWNER)
}  // namespace ostrel::formats::m2::detail
