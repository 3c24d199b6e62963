#pragma once
// The offset images carried by chunks of chunked models (7.3.5 on): one
// M2Array slot at payload offset 0 and the elements it points to, offsets
// counting from the payload start.
#include "formats/m2/root_records.h"

namespace ostrel::formats::m2::chunked::record {

using common::fixed16;

// A partial track over a particle's lifetime.
template <class T>
struct M2PartTrack {
  std::vector<T> times;
  std::vector<T> values;
  friend bool operator==(const M2PartTrack&, const M2PartTrack&) = default;
};

struct M2ExtendedParticle {
  f32 z_source = 0;
  f32 color_mult = 1;
  f32 alpha_mult = 1;
  M2PartTrack<fixed16> alpha_cutoff;
  friend bool operator==(const M2ExtendedParticle&, const M2ExtendedParticle&) = default;
};

// PABC: the parent model's sequence blacklist.
struct PabcData : M2OffsetBlock<PabcData> {
  std::vector<u16> replacement_parent_sequence_lookups;
  friend bool operator==(const PabcData&, const PabcData&) = default;
};

// PSBC: bounds, one per parent sequence.
struct PsbcData : M2OffsetBlock<PsbcData> {
  std::vector<root::record::M2Bounds> parent_sequence_bounds;
  friend bool operator==(const PsbcData&, const PsbcData&) = default;
};

// PGD1: the geoset each particle emitter obeys.
struct Pgd1Data : M2OffsetBlock<Pgd1Data> {
  std::vector<u16> geosets;
  friend bool operator==(const Pgd1Data&, const Pgd1Data&) = default;
};

// EXP2: extended particle parameters, one per emitter.
struct Exp2Data : M2OffsetBlock<Exp2Data> {
  std::vector<M2ExtendedParticle> content;
  friend bool operator==(const Exp2Data&, const Exp2Data&) = default;
};

}  // namespace ostrel::formats::m2::chunked::record

namespace ostrel::formats::m2 {

template <class T>
struct MemberTable<chunked::record::M2PartTrack<T>> {
  using R = chunked::record::M2PartTrack<T>;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(times), OSTREL_M2_F(values));
};

template <>
struct MemberTable<chunked::record::M2ExtendedParticle> {
  using R = chunked::record::M2ExtendedParticle;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(z_source), OSTREL_M2_F(color_mult),
                                                OSTREL_M2_F(alpha_mult), OSTREL_M2_F(alpha_cutoff));
};

template <>
struct MemberTable<chunked::record::PabcData> {
  using R = chunked::record::PabcData;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(replacement_parent_sequence_lookups));
};

template <>
struct MemberTable<chunked::record::PsbcData> {
  using R = chunked::record::PsbcData;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(parent_sequence_bounds));
};

template <>
struct MemberTable<chunked::record::Pgd1Data> {
  using R = chunked::record::Pgd1Data;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(geosets));
};

template <>
struct MemberTable<chunked::record::Exp2Data> {
  using R = chunked::record::Exp2Data;
  static constexpr auto members = make_table<R>(OSTREL_M2_F(content));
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
