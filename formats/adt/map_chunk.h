#pragma once
// The terrain chunk (MCNK) of a tile, held fully decoded.
#include <array>
#include <span>
#include <type_traits>
#include <vector>

#include "core/chunk.h"
#include "core/common_records.h"
#include "formats/adt/adt_common.h"
#include "formats/adt/adt_records.h"
#include "formats/adt/alpha_map.h"
#include "formats/adt/liquid.h"

namespace ostrel::formats::adt {

struct MapChunkBase {};

namespace detail {

struct MapChunkColor {
  std::vector<common::CImVector> vertex_colors;
};

struct MapChunkCata {
  std::vector<common::CArgb> vertex_lighting;
  std::vector<chunks::SMTerrainMaterial> material_ids;
};

struct MapChunkLegacyLiquid {
  MCLQData legacy_liquid;
};

template <ClientVersion V>
inline constexpr bool chunk_has_color = V >= versions::wotlk;
template <ClientVersion V>
inline constexpr bool chunk_has_cata = V >= versions::cata;
template <ClientVersion V>
inline constexpr bool chunk_has_legacy_liquid = V < versions::cata;

template <ClientVersion V>
using sound_emitter_t =
    std::conditional_t<(V < versions::wotlk), chunks::CWSoundEmitterVanilla, chunks::CWSoundEmitter>;

template <ClientVersion V>
class MapChunk : public MapChunkBase,
                 public std::conditional_t<chunk_has_color<V>, MapChunkColor, absent<MapChunkColor>>,
                 public std::conditional_t<chunk_has_cata<V>, MapChunkCata, absent<MapChunkCata>>,
                 public std::conditional_t<chunk_has_legacy_liquid<V>, MapChunkLegacyLiquid,
                                           absent<MapChunkLegacyLiquid>> {
 public:
  static constexpr ClientVersion version = V;
  static constexpr bool has_color = chunk_has_color<V>;
  static constexpr bool has_cata = chunk_has_cata<V>;
  static constexpr bool has_legacy_liquid = chunk_has_legacy_liquid<V>;
  using SoundEmitter = sound_emitter_t<V>;

  chunks::SMChunk header;
  std::vector<f32> heights;
  std::vector<chunks::MCNREntry> normals;
  std::vector<chunks::SMLayer> layers;
  std::vector<std::vector<u8>> alpha_maps;
  std::vector<u8> shadow_map;
  std::vector<u32> doodad_refs;
  std::vector<u32> object_refs;
  std::vector<SoundEmitter> sound_emitters;
  std::vector<std::byte> sound_emitters_raw;
  std::array<u8, 13> normals_padding{};

  // Merges one MCNK payload of a file of `kind` into the chunk. The alpha
  // maps it decodes are held to what the payload can back, or, when a tile
  // reads many chunks, to the one budget of the whole tile.
  Expected<> read_from(std::span<const std::byte> payload, FileKind kind, AlphaFormat alpha);
  // `walk`, when given, receives every sub-chunk the read passes over.
  Expected<> read_from(std::span<const std::byte> payload, FileKind kind, AlphaFormat alpha, AlphaBudget& budget,
                       ChunkWalk* walk = nullptr);
  // Appends the MCNK payload for `kind`; the caller writes the chunk header.
  // The maps it codes are held to the same budget as a read, drawn from what
  // the chunk holds or from the tile's budget.
  Expected<> write_to(std::vector<std::byte>& out, FileKind kind, AlphaFormat alpha) const;
  Expected<> write_to(std::vector<std::byte>& out, FileKind kind, AlphaFormat alpha, AlphaBudget& budget) const;

  // The bytes the chunk's own data takes in a file of `kind` (monolithic:
  // all of it), without the maps the writer would lay out for layers that
  // have none.
  std::size_t held_bytes(FileKind kind = FileKind::monolithic) const;
  // Layers that blend through an alpha map: each codes one map on write.
  std::size_t blended_layers() const;
  // The members the chunk's sub-chunk rows read and write, in this chunk;
  // the header leads the payload and owns no sub-chunk.
  std::vector<ChunkMemberAt> chunk_members() const;
};

}  // namespace detail

template <ClientVersion V>
using MapChunk = detail::MapChunk<V>;

inline constexpr std::size_t height_vertex_count = 145;
inline constexpr std::size_t shadow_map_texels = 4096;

}  // namespace ostrel::formats::adt
