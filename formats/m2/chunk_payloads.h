#pragma once
// The offset images carried by chunks of chunked models (7.3.5 on): one
// M2Array slot at payload offset 0 and the elements it points to, offsets
// counting from the payload start.
#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::chunked::record {

using common::fixed16;

// A partial track over a particle's lifetime.
#define OSTREL_M2_PART_TRACK_FIELDS(M) \
  M##_FIELD(times, , std::vector<T>)   \
  M##_FIELD(values, , std::vector<T>)
template <class T>
struct M2PartTrack {
  OSTREL_M2_PART_TRACK_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2PartTrack&, const M2PartTrack&) = default;
};

#define OSTREL_M2_EXTENDED_PARTICLE_FIELDS(M)     \
  M##_FIELD(z_source, 0, f32)                     \
  M##_FIELD(color_mult, 1, f32)                   \
  M##_FIELD(alpha_mult, 1, f32)                   \
  M##_FIELD(alpha_cutoff, , M2PartTrack<fixed16>)
struct M2ExtendedParticle {
  OSTREL_M2_EXTENDED_PARTICLE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2ExtendedParticle&, const M2ExtendedParticle&) = default;
};

// PABC: the parent model's sequence blacklist.
#define OSTREL_M2_PABC_DATA_FIELDS(M)                                \
  M##_FIELD(replacement_parent_sequence_lookups, , std::vector<u16>)
struct PabcData : M2OffsetBlock<PabcData> {
  OSTREL_M2_PABC_DATA_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const PabcData&, const PabcData&) = default;
};

// PSBC: bounds, one per parent sequence.
#define OSTREL_M2_PSBC_DATA_FIELDS(M)                                      \
  M##_FIELD(parent_sequence_bounds, , std::vector<root::record::M2Bounds>)
struct PsbcData : M2OffsetBlock<PsbcData> {
  OSTREL_M2_PSBC_DATA_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const PsbcData&, const PsbcData&) = default;
};

// PGD1: the geoset each particle emitter obeys.
#define OSTREL_M2_PGD1_DATA_FIELDS(M)    \
  M##_FIELD(geosets, , std::vector<u16>)
struct Pgd1Data : M2OffsetBlock<Pgd1Data> {
  OSTREL_M2_PGD1_DATA_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const Pgd1Data&, const Pgd1Data&) = default;
};

// EXP2: extended particle parameters, one per emitter.
#define OSTREL_M2_EXP2_DATA_FIELDS(M)                   \
  M##_FIELD(content, , std::vector<M2ExtendedParticle>)
struct Exp2Data : M2OffsetBlock<Exp2Data> {
  OSTREL_M2_EXP2_DATA_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const Exp2Data&, const Exp2Data&) = default;
};

}  // namespace ostrel::formats::m2::chunked::record

namespace ostrel::formats::m2 {

template <class T>
struct MemberTable<chunked::record::M2PartTrack<T>> {
  using R = chunked::record::M2PartTrack<T>;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_PART_TRACK_FIELDS);
};

template <>
struct MemberTable<chunked::record::M2ExtendedParticle> {
  using R = chunked::record::M2ExtendedParticle;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_EXTENDED_PARTICLE_FIELDS);
};

template <>
struct MemberTable<chunked::record::PabcData> {
  using R = chunked::record::PabcData;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_PABC_DATA_FIELDS);
};

template <>
struct MemberTable<chunked::record::PsbcData> {
  using R = chunked::record::PsbcData;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_PSBC_DATA_FIELDS);
};

template <>
struct MemberTable<chunked::record::Pgd1Data> {
  using R = chunked::record::Pgd1Data;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_PGD1_DATA_FIELDS);
};

template <>
struct MemberTable<chunked::record::Exp2Data> {
  using R = chunked::record::Exp2Data;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_EXP2_DATA_FIELDS);
};

// Their layouts are asserted where their walks are instantiated
// (skins_skeleton_payloads.cpp).

}  // namespace ostrel::formats::m2

#define OSTREL_M2_CHUNK_PAYLOADS(X) \
  X(chunked::record::PabcData)      \
  X(chunked::record::PsbcData)      \
  X(chunked::record::Pgd1Data)      \
  X(chunked::record::Exp2Data)

namespace ostrel::formats::m2::detail {
OSTREL_M2_EXTERN_RECORD(chunked::record::M2PartTrack<common::fixed16>)
OSTREL_M2_EXTERN_RECORD(chunked::record::M2ExtendedParticle)
OSTREL_M2_CHUNK_PAYLOADS(OSTREL_M2_EXTERN_OWNER)
}  // namespace ostrel::formats::m2::detail
