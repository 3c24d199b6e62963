#pragma once
// A .skel file (7.3.5, serving every later release): the bones, attachments
// and sequences that skeleton-based models share, and an optional parent
// skeleton whose .anim and .bone lists a child takes over.
#include "formats/m2/m2_chunked_file.h"
#include "formats/m2/satellite_paths.h"
#include "formats/m2/skeleton_parts.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::formats::m2 {

// The empty family base of skeletons.
struct SkeletonBase {
  friend constexpr bool operator==(const SkeletonBase&, const SkeletonBase&) { return true; }
};

}  // namespace ostrel::formats::m2

namespace ostrel::formats::m2::detail {

// An SKPD record: the parent skeleton's FileDataID between kept padding.
#define OSTREL_M2_SKEL_PARENT_DATA_FIELDS(M) \
  M##_FIELD(padding0, , std::array<u8, 8>)   \
  M##_FIELD(parent_skel_file_id, 0, u32)     \
  M##_FIELD(padding1, , std::array<u8, 4>)
struct SkelParentData {
  OSTREL_M2_SKEL_PARENT_DATA_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const SkelParentData&, const SkelParentData&) = default;
};
OSTREL_M2_PLAIN(SkelParentData, 16);
OSTREL_M2_AT(SkelParentData, parent_skel_file_id, 8);

// The SKB1 member, whose payload filesystem writes encode in place.
inline constexpr i32 skb1_slot = 5;

template <ClientVersion V>
struct Skeleton : ChunkedFile<Skeleton<V>>, SkeletonBase {
  SkelHeader<V> header_block;                              // 3 SKL1
  ChunkBlob ska1_image;                                    // 4 SKA1, as read
  ChunkBlob skb1_image;                                    // 5 SKB1, as read
  SkelSequences<V> sequence_block;                         // 6 SKS1
  std::vector<SkelParentData> parent_link;                 // 7 SKPD
  std::vector<chunked::record::AnimFileEntry> anim_fdids;  // 8 AFID
  std::vector<u32> bone_fdids;                             // 9 BFID
  // In no chunk: the decoded SKB1 and SKA1 images, and the parent's lists,
  // which only the read through a filesystem fills.
  SkelBones<V> bone_block;
  SkelAttachments<V> attachment_block;
  std::vector<chunked::record::AnimFileEntry> parent_anim_fdids;
  std::vector<u32> parent_bone_fdids;
  // Whether that read decoded the two blocks: from then on an empty block
  // is an edit, not an image never looked at.
  bool blocks_decoded = false;
  // The parent skeleton and .anim files that read went on without; a write
  // through a filesystem is refused while any is listed.
  std::vector<UnloadedSatellite> unloaded_satellites;

  using ChunkedFile<Skeleton<V>>::write;
  // The chunks alone; replaces the entity only when the whole file parses.
  Expected<> read(std::span<const std::byte> data) { return formats::detail::read_replacing(*this, data); }

  // The .skel with its parent's lists and its bone and attachment tracks,
  // their external data from the .anim files.
  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  // The .skel under the key's path and one .anim file per key with bone or
  // attachment data; the entity is left as it is.
  Expected<> write(fs::FileSystem& fs, const FileKey& key) const;

  // The same over any filesystem type with read_file, resolve, add_file and
  // kind (defined in skeleton_files.h).
  template <class FS>
  Expected<> _read_files(FS& fs, const FileKey& key);
  template <class FS>
  Expected<> _write_files(FS& fs, const FileKey& key) const;

  // The own .anim and .bone lists when they hold entries, else the parent's.
  const std::vector<chunked::record::AnimFileEntry>& effective_anim_fdids() const {
    return anim_fdids.empty() ? parent_anim_fdids : anim_fdids;
  }
  const std::vector<u32>& effective_bone_fdids() const { return bone_fdids.empty() ? parent_bone_fdids : bone_fdids; }

  // The bone and attachment tracks' load contracts (formats/m2/validation_model.cpp).
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const Skeleton&, const Skeleton&) = default;
};

}  // namespace ostrel::formats::m2::detail

namespace ostrel::formats::m2 {

template <>
struct MemberTable<detail::SkelParentData> {
  using R = detail::SkelParentData;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_SKEL_PARENT_DATA_FIELDS);
};

}  // namespace ostrel::formats::m2

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::m2::detail::Skeleton<V>> {
  using T = ostrel::formats::m2::detail::Skeleton<V>;
  template <class M>
  using Payload = ostrel::formats::m2::chunked::OffsetPayloadCodec<M>;
  static constexpr FourCCEndian endian = FourCCEndian::Forward;
  static constexpr bool reserve_on_write = true;
  static constexpr std::array<ChunkMember<T>, 7> members{{
      single<T, &T::header_block, Payload<ostrel::formats::m2::detail::SkelHeader<V>>>(fourcc_forward("SKL1"), 3,
                                                                                         true),
      single<T, &T::ska1_image>(fourcc_forward("SKA1"), 4),
      single<T, &T::skb1_image>(fourcc_forward("SKB1"), ostrel::formats::m2::detail::skb1_slot),
      single<T, &T::sequence_block, Payload<ostrel::formats::m2::detail::SkelSequences<V>>>(fourcc_forward("SKS1"), 6),
      single<T, &T::parent_link>(fourcc_forward("SKPD"), 7),
      single<T, &T::anim_fdids>(fourcc_forward("AFID"), 8),
      single<T, &T::bone_fdids>(fourcc_forward("BFID"), 9),
  }};
};

namespace ostrel::formats::detail {
OSTREL_CHUNK_WALKS(extern, ostrel::formats::m2::detail::Skeleton<ostrel::versions::legion>)
}  // namespace ostrel::formats::detail

namespace ostrel::formats::m2::detail {
extern template Expected<> Skeleton<versions::legion>::_read_files<fs::FileSystem>(fs::FileSystem&, const FileKey&);
extern template Expected<> Skeleton<versions::legion>::_write_files<fs::FileSystem>(fs::FileSystem&,
                                                                                   const FileKey&) const;
}  // namespace ostrel::formats::m2::detail
