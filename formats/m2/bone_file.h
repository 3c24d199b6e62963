#pragma once
// A .bone file: the face-pose bone ids and one offset matrix per bone, after
// a u32 version. One class serves every era.
#include "core/chunked_file.h"
#include "core/validation.h"
#include "core/common_records.h"

namespace ostrel::formats::m2::bone {

struct BoneFilePrelude {
  u32 version = 1;
  friend bool operator==(const BoneFilePrelude&, const BoneFilePrelude&) = default;
};

struct BoneFile : ChunkedFile<BoneFile> {
  BoneFilePrelude prelude;                                 // 3, before the chunks
  std::vector<u16> bone_ids;                               // 4 BIDA
  std::vector<common::C44Matrix> bone_offset_matrices;     // 5 BOMT

  using ChunkedFile<BoneFile>::write;
  // Replaces the entity only when the whole file parses.
  Expected<> read(std::span<const std::byte> data);

  // A .bone file has no load contracts: always an empty report.
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }

  friend bool operator==(const BoneFile&, const BoneFile&) = default;
};

}  // namespace ostrel::formats::m2::bone

template <>
struct ostrel::formats::ChunkTraits<ostrel::formats::m2::bone::BoneFile> {
  using T = ostrel::formats::m2::bone::BoneFile;
  static constexpr FourCCEndian endian = FourCCEndian::Forward;
  static constexpr auto prelude = &T::prelude;
  static constexpr bool reserve_on_write = true;
  static constexpr std::array<ChunkMember<T>, 2> members{{
      single<T, &T::bone_ids>(fourcc_forward("BIDA"), 4),
      single<T, &T::bone_offset_matrices>(fourcc_forward("BOMT"), 5),
  }};
};

namespace ostrel::formats::detail {
OSTREL_CHUNK_WALKS(extern, ostrel::formats::m2::bone::BoneFile)
}  // namespace ostrel::formats::detail

inline ostrel::Expected<> ostrel::formats::m2::bone::BoneFile::read(std::span<const std::byte> data) {
  return formats::detail::read_replacing(*this, data);
}
