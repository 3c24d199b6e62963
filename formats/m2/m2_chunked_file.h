/*
 * Ties each chunk id to a struct member, a slot number and the first era that knows it. The table
 * m2_chunk_eras holds ids and first eras, M2ChunkedFile<V> holds the data, and ChunkTraits joins
 * the two by position into the rows that serve era V. These lists are matched by index alone, so
 * they must change together and keep one order. Chunks whose payload is an offset image pass
 * through OffsetPayloadCodec, which hands the bytes to the payload's own read and write.
 */
#pragma once
// The chunked model file of 7.3.5 and later: MD21 carries the MD20 body, the
// other chunks name the satellites by FileDataID and carry companion data.
// All five eras hold the same 29 members; the era decides which chunks its
// reader recognises and its writer emits (m2_chunk_eras below).
#include <array>

#include "core/chunked_file.h"
#include "formats/m2/chunk_payloads.h"

namespace ostrel::formats::m2::chunked {

namespace record {

// One AFID entry: the .anim file of an (animation, variation) pair; 0 is none.
#define OSTREL_M2_ANIM_FILE_ENTRY_FIELDS(M) \
  M##_FIELD(anim_id, 0, u16)                \
  M##_FIELD(sub_anim_id, 0, u16)            \
  M##_FIELD(file_id, 0, u32)
struct AnimFileEntry {
  // Expands to u16 anim_id{0}; u16 sub_anim_id{0}; u32 file_id{0}; so a default entry names no
  // file.
  OSTREL_M2_ANIM_FILE_ENTRY_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const AnimFileEntry&, const AnimFileEntry&) = default;
};

// One EXPT record per particle emitter.
#define OSTREL_M2_EXTENDED_PARTICLE_SIMPLE_FIELDS(M) \
  M##_FIELD(z_source, 0, f32)                        \
  M##_FIELD(color_mult, 1, f32)                      \
  M##_FIELD(alpha_mult, 1, f32)
struct M2ExtendedParticleSimple {
  // The defaults match the first three fields of M2ExtendedParticle: an offset of 0 and
  // multipliers of 1. Keep the two lists in step if a default changes.
  OSTREL_M2_EXTENDED_PARTICLE_SIMPLE_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2ExtendedParticleSimple&, const M2ExtendedParticleSimple&) = default;
};

// The known 12 bytes of a DETL record; the chunk itself stays verbatim.
#define OSTREL_M2_LIGHT_DETAIL_FIELDS(M)     \
  M##_FIELD(flags, 0, u16)                   \
  M##_FIELD(scale_half, 0, u16)              \
  M##_FIELD(diffuse_color_mult_half, 0, u16) \
  M##_FIELD(unknown0, 0, u16)                \
  M##_FIELD(unknown1, 0, u32)
struct M2LightDetail {
  OSTREL_M2_LIGHT_DETAIL_FIELDS(OSTREL_M2_DECLARE)
  friend bool operator==(const M2LightDetail&, const M2LightDetail&) = default;
};

// The two u16 ids fill bytes 0 to 3, so file_id starts at 4 and the entry takes 8 bytes without
// padding. Entries follow each other in the chunk at this stride, so a wider or reordered field
// would shift every later entry.
OSTREL_M2_PLAIN(AnimFileEntry, 8);
OSTREL_M2_AT(AnimFileEntry, file_id, 4);
// Three f32 fields of 4 bytes each: the last one starts at 8 and the record ends at 12.
OSTREL_M2_PLAIN(M2ExtendedParticleSimple, 12);
OSTREL_M2_AT(M2ExtendedParticleSimple, alpha_mult, 8);
// Four u16 fields fill the first 8 bytes, which leaves unknown1 aligned at 8 and the record at 12
// bytes.
OSTREL_M2_PLAIN(M2LightDetail, 12);
OSTREL_M2_AT(M2LightDetail, unknown1, 8);

}  // namespace record

// The empty family base of the five eras.
struct M2ChunkedFileBase {
  // The base has no state, so two of them are equal. The operator must exist because the defaulted
  // comparison of M2ChunkedFile compares its bases too.
  friend constexpr bool operator==(const M2ChunkedFileBase&, const M2ChunkedFileBase&) { return true; }
};

using TextureAc = std::array<unsigned char, 2>;

// The members do not depend on V, but each V is a distinct type with its own ChunkTraits rows. A
// member whose chunk the era lacks still exists and can be filled, yet it has no row in that era's
// table: dpiv of a legion file is such a member. The number after each member is its slot and must
// agree with the row in all_members.
template <ClientVersion V>
struct M2ChunkedFile : ChunkedFile<M2ChunkedFile<V>>, M2ChunkedFileBase {
  // The MD20 body stays here as chunk bytes; this struct does not parse it.
  ChunkBlob md21_image;                                                  // 3 MD21
  std::vector<u32> phys_fdid;                                            // 4 PFID
  std::vector<u32> skin_fdids;                                           // 5 SFID
  std::vector<record::AnimFileEntry> anim_fdids;                         // 6 AFID
  std::vector<u32> bone_fdids;                                           // 7 BFID
  std::vector<TextureAc> texture_ac;                                     // 8 TXAC
  std::vector<record::M2ExtendedParticleSimple> extended_particles;      // 9 EXPT
  // EXP2, PABC, PSBC and PGD1 hold offset images instead of flat arrays, so their rows name
  // OffsetPayloadCodec explicitly.
  record::Exp2Data extended_particles2;                                  // 10 EXP2
  record::PabcData parent_sequence_blacklist;                            // 11 PABC
  ChunkBlob parent_texture_weights;                                      // 12 PADC
  record::PsbcData parent_sequence_bounds;                               // 13 PSBC
  ChunkBlob parent_event_data;                                           // 14 PEDC
  // M2::skeleton_based in model.h looks at the first entry only: an empty list, or one such as {0,
  // 5}, means that the model is not skeleton-based.
  std::vector<u32> skeleton_fdid;                                        // 15 SKID
  std::vector<u32> texture_fdids;                                        // 16 TXID
  ChunkBlob lod_data;                                                    // 17 LDV1
  std::vector<u32> recursive_particle_model_fdids;                       // 18 RPID
  std::vector<u32> geometry_particle_model_fdids;                        // 19 GPID
  ChunkBlob waterfall_v1;                                                // 20 WFV1
  ChunkBlob waterfall_v2;                                                // 21 WFV2
  record::Pgd1Data particle_geoset_data;                                 // 22 PGD1
  ChunkBlob waterfall_v3;                                                // 23 WFV3
  ChunkBlob inline_phys;                                                 // 24 PFDC
  ChunkBlob edge_fade;                                                   // 25 EDGF
  ChunkBlob alpha_attenuation;                                           // 26 NERF
  ChunkBlob light_details;                                               // 27 DETL
  ChunkBlob dboc;                                                        // 28 DBOC
  ChunkBlob afra;                                                        // 29 AFRA
  ChunkBlob housing_collision;                                           // 30 PCOL
  ChunkBlob dpiv;                                                        // 31 DPIV

  using ChunkedFile<M2ChunkedFile<V>>::write;
  // Replaces the entity only when the whole file parses.
  Expected<> read(std::span<const std::byte> data) { return formats::detail::read_replacing(*this, data); }

  // The EXP2 ramps' load contracts (formats/m2/validation_model.cpp).
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }

  // Compares all 29 members, including those that the era has no row for. Two legion files that
  // differ only in dpiv are therefore unequal, although that era's table has no DPIV row.
  friend bool operator==(const M2ChunkedFile&, const M2ChunkedFile&) = default;
};

// The chunk kinds and the first era that knows each, in slot order (slot =
// position + 3). WFV3 (9.2.7) stands before PFDC (8.3.7): the 8.3.7 era
// simply lacks slot 23.
struct ChunkEra {
  u32 id = 0;
  // Tested with first <= era, so a chunk stays known in every era after this one.
  ClientVersion first{};
};

// The index of a row is also its index in all_members: SKID is row 12 here, e[12] there, and slot
// 15. A row put in the middle shifts every index after it, so all_members and its slot numbers
// have to move with it.
inline constexpr std::array<ChunkEra, 29> m2_chunk_eras{{
    {fourcc_forward("MD21"), versions::legion},       {fourcc_forward("PFID"), versions::legion},
    {fourcc_forward("SFID"), versions::legion},       {fourcc_forward("AFID"), versions::legion},
    {fourcc_forward("BFID"), versions::legion},       {fourcc_forward("TXAC"), versions::legion},
    {fourcc_forward("EXPT"), versions::legion},       {fourcc_forward("EXP2"), versions::legion},
    {fourcc_forward("PABC"), versions::legion},       {fourcc_forward("PADC"), versions::legion},
    {fourcc_forward("PSBC"), versions::legion},       {fourcc_forward("PEDC"), versions::legion},
    {fourcc_forward("SKID"), versions::legion},       {fourcc_forward("TXID"), versions::bfa},
    {fourcc_forward("LDV1"), versions::bfa},          {fourcc_forward("RPID"), versions::bfa},
    {fourcc_forward("GPID"), versions::bfa},          {fourcc_forward("WFV1"), versions::bfa},
    {fourcc_forward("WFV2"), versions::bfa},          {fourcc_forward("PGD1"), versions::bfa},
    {fourcc_forward("WFV3"), versions::shadowlands},  {fourcc_forward("PFDC"), versions::bfa},
    {fourcc_forward("EDGF"), versions::shadowlands},  {fourcc_forward("NERF"), versions::shadowlands},
    {fourcc_forward("DETL"), versions::shadowlands},  {fourcc_forward("DBOC"), versions::shadowlands},
    {fourcc_forward("AFRA"), versions::dragonflight}, {fourcc_forward("PCOL"), versions::the_war_within},
    {fourcc_forward("DPIV"), versions::the_war_within},
}};

// The slot of row 0. The slots in all_members are written as literals, so changing this value
// alone does not move them.
inline constexpr i32 m2_chunk_first_slot = 3;

// Gives the length of an era's row table, at compile time because it sizes an array. The counts
// are 13 for legion, 21 for bfa, 26 for shadowlands, 27 for dragonflight and 29 for
// the_war_within.
constexpr std::size_t m2_chunk_count(ClientVersion era) {
  std::size_t n = 0;
  for (const auto& c : m2_chunk_eras) n += c.first <= era ? 1 : 0;
  return n;
}

// An offset-image payload as a chunk member (EXP2, PABC, PSBC, PGD1, and
// SKL1/SKS1 of skeletons): its own reader and canonical writer; empty when
// every list it holds is (scalars and padding do not count).
template <class M>
struct OffsetPayloadCodec {
  // The payload must arrive whole and start at its own first byte, since its offsets count from
  // there. The remaining arguments are not used.
  static Expected<> decode(M& m, std::span<const std::byte> p, u32, std::size_t, FourCCEndian) { return m.read(p); }
  // The image is built in a buffer of its own and then appended. Its offsets thus count from the
  // payload start even when out already holds other bytes, and a failed write returns its error
  // before out is touched.
  static Expected<> encode(const M& m, std::vector<std::byte>& out) {
    auto bytes = m.write();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    formats::detail::append_bytes(out, bytes->data(), bytes->size());
    return {};
  }
  // Walks the member table and stays true until a list with elements turns up. An Exp2Data with no
  // content is empty; one with a single particle is not.
  static bool empty(const M& m) {
    bool none = true;
    for_each_member<M>([&](const auto& row) {
      // The test has to be made at compile time, because a scalar member has no empty() to call.
      if constexpr (is_list_v<typename std::remove_cvref_t<decltype(row)>::value_type>)
        none = none && (m.*row.ptr).empty();
    });
    return none;
  }
};

}  // namespace ostrel::formats::m2::chunked

namespace ostrel::formats::m2 {

template <>
struct MemberTable<chunked::record::AnimFileEntry> {
  using R = chunked::record::AnimFileEntry;
  // This record and the next two hold scalars only, with no array to reach through an offset. The
  // payload tables in chunk_payloads.h, whose records hold lists, do not set this flag.
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_ANIM_FILE_ENTRY_FIELDS);
};

template <>
struct MemberTable<chunked::record::M2ExtendedParticleSimple> {
  using R = chunked::record::M2ExtendedParticleSimple;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_EXTENDED_PARTICLE_SIMPLE_FIELDS);
};

template <>
struct MemberTable<chunked::record::M2LightDetail> {
  using R = chunked::record::M2LightDetail;
  static constexpr bool plain = true;
  static constexpr auto members = OSTREL_M2_ROWS(OSTREL_M2_LIGHT_DETAIL_FIELDS);
};

}  // namespace ostrel::formats::m2

template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::m2::chunked::M2ChunkedFile<V>> {
  using T = ostrel::formats::m2::chunked::M2ChunkedFile<V>;
  template <class M>
  using Payload = ostrel::formats::m2::chunked::OffsetPayloadCodec<M>;
  // Must agree with the table above, whose ids are built with fourcc_forward.
  static constexpr FourCCEndian endian = FourCCEndian::Forward;
  static constexpr bool reserve_on_write = true;

  // Every member, slot = position + 3; the era's rows are filtered from it.
  static constexpr std::array<ChunkMember<T>, 29> all_members = [] {
    namespace c = ostrel::formats::m2::chunked;
    constexpr auto& e = c::m2_chunk_eras;
    // Each row takes its id from e[i] and its slot is i + 3, so e[20] goes with slot 23. A
    // mismatched pair would still compile and would file one chunk's data under another's id.
    return std::array<ChunkMember<T>, 29>{
        single<T, &T::md21_image>(e[0].id, 3, true),
        single<T, &T::phys_fdid>(e[1].id, 4),
        single<T, &T::skin_fdids>(e[2].id, 5),
        single<T, &T::anim_fdids>(e[3].id, 6),
        single<T, &T::bone_fdids>(e[4].id, 7),
        single<T, &T::texture_ac>(e[5].id, 8),
        single<T, &T::extended_particles>(e[6].id, 9),
        single<T, &T::extended_particles2, Payload<c::record::Exp2Data>>(e[7].id, 10),
        single<T, &T::parent_sequence_blacklist, Payload<c::record::PabcData>>(e[8].id, 11),
        single<T, &T::parent_texture_weights>(e[9].id, 12),
        single<T, &T::parent_sequence_bounds, Payload<c::record::PsbcData>>(e[10].id, 13),
        single<T, &T::parent_event_data>(e[11].id, 14),
        single<T, &T::skeleton_fdid>(e[12].id, 15),
        single<T, &T::texture_fdids>(e[13].id, 16),
        single<T, &T::lod_data>(e[14].id, 17),
        single<T, &T::recursive_particle_model_fdids>(e[15].id, 18),
        single<T, &T::geometry_particle_model_fdids>(e[16].id, 19),
        single<T, &T::waterfall_v1>(e[17].id, 20),
        single<T, &T::waterfall_v2>(e[18].id, 21),
        single<T, &T::particle_geoset_data, Payload<c::record::Pgd1Data>>(e[19].id, 22),
        single<T, &T::waterfall_v3>(e[20].id, 23),
        single<T, &T::inline_phys>(e[21].id, 24),
        single<T, &T::edge_fade>(e[22].id, 25),
        single<T, &T::alpha_attenuation>(e[23].id, 26),
        single<T, &T::light_details>(e[24].id, 27),
        single<T, &T::dboc>(e[25].id, 28),
        single<T, &T::afra>(e[26].id, 29),
        single<T, &T::housing_collision>(e[27].id, 30),
        single<T, &T::dpiv>(e[28].id, 31),
    };
  }();

  // Keeps the rows the era knows, in slot order. For bfa, row 20 (WFV3) is skipped, so out[20]
  // holds PFDC with slot 24: in a filtered table the index no longer gives the slot.
  static constexpr auto members = [] {
    constexpr auto& e = ostrel::formats::m2::chunked::m2_chunk_eras;
    // The length comes from the same first <= V test as the loop below, so k ends exactly at
    // out.size(). If the two tests differed, out would either be overrun, which fails to compile
    // in a constant expression, or keep default rows at its end.
    std::array<ChunkMember<T>, ostrel::formats::m2::chunked::m2_chunk_count(V)> out{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < e.size(); ++i)
      if (e[i].first <= V) out[k++] = all_members[i];
    return out;
  }();
};

// The one list of chunked eras, expanded twice: with extern below and with an empty prefix in
// m2_chunked_file.cpp. An era added here gets both.
#define OSTREL_M2_CHUNKED_ERAS(X, PREFIX)                                         \
  X(PREFIX, ostrel::formats::m2::chunked::M2ChunkedFile<ostrel::versions::legion>)  \
  X(PREFIX, ostrel::formats::m2::chunked::M2ChunkedFile<ostrel::versions::bfa>)     \
  X(PREFIX, ostrel::formats::m2::chunked::M2ChunkedFile<ostrel::versions::shadowlands>) \
  X(PREFIX, ostrel::formats::m2::chunked::M2ChunkedFile<ostrel::versions::dragonflight>) \
  X(PREFIX, ostrel::formats::m2::chunked::M2ChunkedFile<ostrel::versions::the_war_within>)

namespace ostrel::formats::detail {
OSTREL_M2_CHUNKED_ERAS(OSTREL_CHUNK_WALKS, extern)
}  // namespace ostrel::formats::detail
