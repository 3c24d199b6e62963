#pragma once
// The terrain tile: 256 terrain chunks plus the tile-wide tables, one value
// whether it came from a monolithic file or from a root file and its splits.
#include <array>
#include <span>
#include <type_traits>
#include <vector>

#include "core/chunk.h"
#include "core/common_records.h"
#include "core/string_block.h"
#include "core/validation.h"
#include "formats/adt/adt_common.h"
#include "formats/adt/adt_eras.h"
#include "formats/adt/adt_records.h"
#include "formats/adt/liquid.h"
#include "formats/adt/map_chunk.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::formats::adt {

struct ADTBase {};

namespace detail {

struct ADTFlying {
  chunks::MFBOPlanes flying_bounds;
};

struct ADTWotlk {
  MH2OData water;
  std::vector<chunks::SMTextureFlags> texture_flags;
};

struct ADTSplit {
  u32 mamp = 0;
  bool uses_texture_fdids = false;
  std::vector<chunks::SMTextureParams> texture_params;
  std::vector<std::byte> obj1_data;
  std::vector<std::byte> lod_data;
};

struct ADTTexFdids {
  std::vector<u32> diffuse_texture_ids;
  std::vector<u32> height_texture_ids;
};

template <ClientVersion V>
inline constexpr bool adt_has_flying = V >= versions::tbc;
template <ClientVersion V>
inline constexpr bool adt_has_wotlk = V >= versions::wotlk;
template <ClientVersion V>
inline constexpr bool adt_has_split = V >= versions::cata;
template <ClientVersion V>
inline constexpr bool adt_has_tex_fdids = V >= versions::bfa;

template <ClientVersion V>
inline constexpr ClientVersion chunk_era = map_chunk_eras.era_of(V);

template <ClientVersion V>
class ADT : public ADTBase,
            public std::conditional_t<adt_has_flying<V>, ADTFlying, absent<ADTFlying>>,
            public std::conditional_t<adt_has_wotlk<V>, ADTWotlk, absent<ADTWotlk>>,
            public std::conditional_t<adt_has_split<V>, ADTSplit, absent<ADTSplit>>,
            public std::conditional_t<adt_has_tex_fdids<V>, ADTTexFdids, absent<ADTTexFdids>> {
 public:
  static constexpr ClientVersion version = V;
  static constexpr bool has_flying = adt_has_flying<V>;
  static constexpr bool has_wotlk = adt_has_wotlk<V>;
  static constexpr bool has_split = adt_has_split<V>;
  static constexpr bool has_tex_fdids = adt_has_tex_fdids<V>;
  using Chunk = MapChunk<chunk_era<V>>;

  static constexpr std::size_t max_chunks = 256;
  static constexpr std::size_t max_parsed_chunks = 16 * max_chunks;

  u32 mver = 18;
  chunks::MHDRData header;
  StringBlock textures;
  StringBlock model_filenames;
  std::vector<u32> model_name_offsets;
  StringBlock wmo_filenames;
  std::vector<u32> wmo_name_offsets;
  std::vector<common::SMDoodadDef> doodad_placements;
  std::vector<common::SMMapObjDef> wmo_placements;
  std::vector<Chunk> chunks;
  AlphaFormat alpha_format = AlphaFormat::lowres_4bit;

  // Merges one file of the tile into it; never resets what the file lacks.
  // The alpha maps it decodes are held to what the file's bytes can back,
  // or to the budget of all the files of a tile read together.
  Expected<> parse_file(std::span<const std::byte> data, FileKind kind);
  // `walk`, when given, receives every chunk the parse passes over.
  Expected<> parse_file(std::span<const std::byte> data, FileKind kind, AlphaBudget& budget,
                        ChunkWalk* walk = nullptr);
  // Replaces the tile with the one the client holds under `key`.
  Expected<> read(fs::FileSystem& fs, const FileKey& key, AlphaFormat alpha);
  // The bytes of one file of the tile, in the canonical layout.
  Expected<std::vector<std::byte>> write_file(FileKind kind, AlphaFormat alpha) const;
  // Stores every file of the tile in the project directory.
  Expected<> write(fs::FileSystem& fs, const FileKey& key, AlphaFormat alpha) const;

  // The bytes the tile's own data takes in a file of `kind` (monolithic:
  // all of it), without the maps the writer would lay out for layers that
  // have none.
  std::size_t held_bytes(FileKind kind = FileKind::monolithic) const;
  // The members the tile's chunk rows read and write, in this tile.
  std::vector<ChunkMemberAt> chunk_members() const;

  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }
};

}  // namespace detail

template <ClientVersion V>
using ADT = detail::ADT<V>;

// The on-disk names of the split files: "{stem}{suffix}.adt".
std::string split_file_stem(std::string_view root_path);
std::string split_file_path(std::string_view stem, std::string_view suffix);

}  // namespace ostrel::formats::adt
