/*
 * Models a WDL file per client era, from parsing through validation to writing. A read fills the
 * members through the rows of wdl_table, while the journal inherited from ChunkedFile remembers
 * the order of the chunks. A write first asks resequenced_journal whether that order still fits
 * the members, then serialises, then has restamp_tile_offsets fill in the real chunk positions.
 * The rule that ties it all together is positional: the i-th nonzero entry of tile_offsets owns
 * the i-th heightmap. Occlusion meshes and ocean masks have no such rule, so their tile is known
 * only from the journal.
 */
#pragma once
// The .wdl low-resolution heightmap of a map: a 64x64 tile offset table, one
// coarse heightmap per present tile with its hole mask and sparse ocean
// masks, the era's low-resolution placements and sky scenes. The tile offset
// table is recomputed from the written layout on every write.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "core/member_table.h"
#include "core/validation.h"
#include "formats/wdl/wdl_eras.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::formats::wdl {

namespace chunks {

// The two grids hold 289 + 256 = 545 values of 2 bytes, which makes the 1090 bytes asserted below.
struct TileHeights {
  std::array<i16, 17 * 17> outer{};
  std::array<i16, 16 * 16> inner{};
  friend bool operator==(const TileHeights&, const TileHeights&) = default;
};

struct TileHoles {
  std::array<u16, 16> rows{};
  friend bool operator==(const TileHoles&, const TileHoles&) = default;
};

// These 32 bytes are 256 bits, as many as the 16 rows of TileHoles and as many as the inner grid
// has heights.
struct TileOcean {
  std::array<u8, 32> mask{};
  friend bool operator==(const TileOcean&, const TileOcean&) = default;
};

struct LodMapObjDef {
  u32 name_id = 0;
  u32 unique_id = 0;
  common::C3Vector position;
  common::C3Vector rotation;
  u16 flags = 0;
  u16 doodad_set = 0;
  u16 name_set = 0;
  u16 scale = 0;
  friend bool operator==(const LodMapObjDef&, const LodMapObjDef&) = default;
};

struct LodExtent {
  common::CAaBox bounds;
  f32 radius = 0;
  friend bool operator==(const LodExtent&, const LodExtent&) = default;
};

struct LodDoodadFade {
  f32 fade_start = 0;
  f32 fade_end = 0;
  friend bool operator==(const LodDoodadFade&, const LodDoodadFade&) = default;
};

struct SkyScene {
  u32 sky_scene_id = 0;
  u32 unk_1 = 0;
  i16 condition_index = 0;
  i16 condition_count = 0;
  u16 object_index = 0;
  i16 object_count = 0;
  u32 unk_4 = 0;
  u32 unk_5 = 0;
  u32 unk_6 = 0;
  u32 unk_7 = 0;
  friend bool operator==(const SkyScene&, const SkyScene&) = default;
};

struct SkySceneCondition {
  u32 unk_0 = 0;
  u32 unk_1 = 0;
  u32 condition_type = 0;
  u32 unk_3 = 0;
  u32 unk_4 = 0;
  u32 unk_5 = 0;
  u32 condition_value = 0;
  friend bool operator==(const SkySceneCondition&, const SkySceneCondition&) = default;
};

struct SkySceneObject {
  u32 unk_0 = 0;
  u32 flags = 0;
  u32 fdid = 0;
  common::C3Vector translation;
  common::C3Vector rotation;
  f32 scale = 1.0f;
  u32 params_index = 0;
  u32 unk_11 = 0;
  friend bool operator==(const SkySceneObject&, const SkySceneObject&) = default;
};

struct SkySceneObjectParams {
  f32 unk_0 = 0;
  f32 unk_1 = 0;
  friend bool operator==(const SkySceneObjectParams&, const SkySceneObjectParams&) = default;
};

struct SceneLivingDef {
  u32 unk_0 = 0;
  u32 unk_1 = 0;
  u32 unk_2 = 0;
  u32 unk_3 = 0;
  u32 time_start_0 = 0;
  u32 time_start_1 = 0;
  u32 time_end_0 = 0;
  u32 time_end_1 = 0;
  friend bool operator==(const SceneLivingDef&, const SceneLivingDef&) = default;
};

// These sizes pin the records to their layout in the file, so an added field or unexpected padding
// stops the build. LodMapObjDef, for example, is 4 + 4 + 12 + 12 + 4 * 2 = 40 bytes.
static_assert(sizeof(TileHeights) == 1090 && sizeof(TileHoles) == 32 && sizeof(TileOcean) == 32);
static_assert(sizeof(LodMapObjDef) == 40 && sizeof(LodExtent) == 28 && sizeof(LodDoodadFade) == 8);
static_assert(sizeof(SkyScene) == 32 && sizeof(SkySceneCondition) == 28 && sizeof(SkySceneObject) == 48);
static_assert(sizeof(SkySceneObjectParams) == 8 && sizeof(SceneLivingDef) == 32);

}  // namespace chunks

// Holds no data. It still needs its own comparison, because the defaulted operator== of WDL also
// compares every base.
struct WDLBase {
  friend constexpr bool operator==(const WDLBase&, const WDLBase&) = default;
};

namespace detail {

struct WdlPreLegion {
  std::vector<ChunkBlob> occlusion_meshes;
  friend bool operator==(const WdlPreLegion&, const WdlPreLegion&) = default;
};

// Either empty or exactly one mask per heightmap, the i-th mask belonging to the i-th heightmap;
// validate_extra reports anything else.
struct WdlTbc {
  std::vector<chunks::TileHoles> holes;
  friend bool operator==(const WdlTbc&, const WdlTbc&) = default;
};

// ocean_masks may be shorter than the list of heightmaps, so an index into it is not a tile index.
// ocean_mask_tiles() gives the mapping.
struct WdlLegion {
  std::vector<common::SMDoodadDef> lod_doodads;
  std::vector<chunks::LodExtent> lod_doodad_extents;
  std::vector<chunks::LodMapObjDef> lod_map_objects;
  std::vector<chunks::LodExtent> lod_map_object_extents;
  std::vector<chunks::TileOcean> ocean_masks;
  friend bool operator==(const WdlLegion&, const WdlLegion&) = default;
};

struct WdlBfA {
  std::vector<chunks::LodDoodadFade> lod_doodad_fades;
  std::vector<u8> mlmb;
  friend bool operator==(const WdlBfA&, const WdlBfA&) = default;
};

struct WdlSL {
  std::vector<u32> mldl;
  ChunkBlob mldb;
  std::vector<chunks::SkyScene> sky_scenes;
  std::vector<chunks::SkySceneCondition> sky_scene_conditions;
  std::vector<chunks::SkySceneObject> sky_scene_objects;
  std::vector<chunks::SkySceneObjectParams> sky_scene_object_params;
  friend bool operator==(const WdlSL&, const WdlSL&) = default;
};

struct WdlTww {
  std::vector<chunks::SceneLivingDef> scene_living_defs;
  std::vector<i32> scene_living_indices;
  friend bool operator==(const WdlTww&, const WdlTww&) = default;
};

// Which data groups an era has.
template <ClientVersion V>
struct WdlEra {
  // The groups add up from era to era, except pre_legion, which ends where legion begins. For
  // 8.3.7, tbc, legion and bfa are true while pre_legion, sl and tww are false.
  static constexpr bool pre_legion = V < versions::legion;
  static constexpr bool tbc = V >= versions::tbc;
  static constexpr bool legion = V >= versions::legion;
  static constexpr bool bfa = V >= versions::bfa;
  static constexpr bool sl = V >= versions::shadowlands;
  static constexpr bool tww = V >= versions::the_war_within;
};

// Each data group is a base class chosen by era. A missing group is replaced by absent<Group>, a
// different type for each group, since a class cannot have the same direct base twice. The members
// of a missing group do not exist, so code that names them must sit inside `if constexpr` and go
// through `this->`.
template <ClientVersion V>
struct WDL : ChunkedFile<WDL<V>>,
             WDLBase,
             std::conditional_t<WdlEra<V>::pre_legion, WdlPreLegion, absent<WdlPreLegion>>,
             std::conditional_t<WdlEra<V>::tbc, WdlTbc, absent<WdlTbc>>,
             std::conditional_t<WdlEra<V>::legion, WdlLegion, absent<WdlLegion>>,
             std::conditional_t<WdlEra<V>::bfa, WdlBfA, absent<WdlBfA>>,
             std::conditional_t<WdlEra<V>::sl, WdlSL, absent<WdlSL>>,
             std::conditional_t<WdlEra<V>::tww, WdlTww, absent<WdlTww>> {
  // The comparisons in WdlEra would accept any version, so the list of supported eras is enforced
  // here.
  static_assert(wdl_eras.has_era(V), "WDL eras are 1.12.1, 2.4.3, 7.3.5, 8.3.7, 9.2.7 and 11.2.7");
  using Era = WdlEra<V>;

  // A fresh object starts with the one version that read_from accepts.
  u32 mver = 18;
  StringBlock wmo_filenames;
  std::vector<u32> wmo_filename_offsets;
  std::vector<common::SMMapObjDef> wmo_placements;
  // Holds 4096 entries as soon as there is a tile, and 0 means the tile is absent. When adding a
  // tile, any nonzero value will do, because the write replaces it. The new heightmap must go at
  // the matching position: if slots 3 and 9 are set, they own heightmaps[0] and heightmaps[1], and
  // a tile at slot 5 belongs between them.
  std::vector<u32> tile_offsets;
  std::vector<chunks::TileHeights> heightmaps;

  // Replaces the contents with the parsed bytes; the version is not checked.
  Expected<> read(std::span<const std::byte> data) {
    *this = WDL{};
    return formats::detail::read_entity(*this, data);
  }
  // Unlike the overload for bytes, this one also rejects a file whose version is not 18.
  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  // Declaring this overload hides those of the base class, so the using declaration below brings
  // them back; write_to needs the one without arguments.
  Expected<> write(fs::FileSystem& fs, const FileKey& key) const;
  using ChunkedFile<WDL<V>>::write;

  // The same file operations over any type with the FileSystem's read_file,
  // resolve and add_file.
  template <class Fs>
  Expected<> read_from(Fs& fs, const FileKey& key);
  template <class Fs>
  Expected<> write_to(Fs& fs, const FileKey& key) const;

  // Checks only how the counts fit together. Both validate() and resequenced_journal() rely on it.
  void validate_extra(ValidationReport& report) const;
  ValidationReport validate() const {
    ValidationReport r;
    validate_extra(r);
    return r;
  }
  Expected<> ensure_valid() const { return validate().to_result(); }

  // For each ocean mask, the index of the heightmap it belongs to.
  std::vector<u32> ocean_mask_tiles() const;

  // The journal to write: empty when the stored one still fits the per-tile
  // members, else the rebuilt tile-grouped order.
  Expected<std::optional<std::vector<JournalEntry>>> resequenced_journal() const;

  friend bool operator==(const WDL&, const WDL&) = default;

 private:
  // Must pick the same member as WdlSlots::assigned, because resequenced_journal compares this
  // count with the number of journal entries in that slot.
  std::size_t assigned_count() const {
    if constexpr (Era::pre_legion)
      return this->occlusion_meshes.size();
    else
      return this->ocean_masks.size();
  }
};

// Pairs the MARE chunks written, in output order, with the nonzero slots of
// the first MAOF chunk written.
Expected<> restamp_tile_offsets(std::vector<std::byte>& out, std::size_t base, std::span<const WrittenChunk> chunks);

}  // namespace detail
}  // namespace ostrel::formats::wdl

namespace ostrel::formats::wdl::detail {

// Fresh order: the base header, the era's placements and sky scenes, MAOF,
// then the per-tile members (rebuilt into tile groups on write).
inline constexpr std::array<std::string_view, 23> wdl_fresh_order{
    "MVER", "MWMO", "MWID", "MODF", "MLDD", "MLDX", "MLDF", "MLDL", "MLDB", "MLMD", "MLMX", "MLMB",
    "MSSN", "MSSC", "MSSO", "MSSF", "MSLD", "MSLI", "MAOF", "MARE", "MAOC", "MAOE", "MAHO"};

// The rows are grouped by era here, and their order is not the order in the file: that comes from
// wdl_fresh_order, which is handed to the builder.
template <ClientVersion V>
constexpr auto wdl_table() {
  using T = WDL<V>;
  using E = WdlEra<V>;
  MemberTableBuilder<T, 24> b(wdl_fresh_order);
  // A repeated row gives every element its own chunk, and so its own journal entry with an index.
  // A single row puts the whole member into one chunk.
  if constexpr (E::pre_legion) b.add(repeated_row<T, &T::occlusion_meshes>("MAOC"));
  if constexpr (E::tbc) b.add(repeated_row<T, &T::holes>("MAHO"));
  if constexpr (E::legion) {
    b.add(single_row<T, &T::lod_doodads>("MLDD"));
    b.add(single_row<T, &T::lod_doodad_extents>("MLDX"));
    b.add(single_row<T, &T::lod_map_objects>("MLMD"));
    b.add(single_row<T, &T::lod_map_object_extents>("MLMX"));
    b.add(repeated_row<T, &T::ocean_masks>("MAOE"));
  }
  if constexpr (E::bfa) {
    b.add(single_row<T, &T::lod_doodad_fades>("MLDF"));
    b.add(single_row<T, &T::mlmb>("MLMB"));
  }
  if constexpr (E::sl) {
    b.add(single_row<T, &T::mldl>("MLDL"));
    b.add(single_row<T, &T::mldb>("MLDB"));
    b.add(single_row<T, &T::sky_scenes>("MSSN"));
    b.add(single_row<T, &T::sky_scene_conditions>("MSSC"));
    b.add(single_row<T, &T::sky_scene_objects>("MSSO"));
    b.add(single_row<T, &T::sky_scene_object_params>("MSSF"));
  }
  if constexpr (E::tww) {
    b.add(single_row<T, &T::scene_living_defs>("MSLD"));
    b.add(single_row<T, &T::scene_living_indices>("MSLI"));
  }
  b.add(single_row<T, &T::mver>("MVER", true));
  b.add(single_row<T, &T::wmo_filenames>("MWMO"));
  b.add(single_row<T, &T::wmo_filename_offsets>("MWID"));
  b.add(single_row<T, &T::wmo_placements>("MODF"));
  b.add(single_row<T, &T::tile_offsets>("MAOF", true));
  b.add(repeated_row<T, &T::heightmaps>("MARE"));
  return b;
}

}  // namespace ostrel::formats::wdl::detail

// Connects WDL to the generic chunk reader and writer. The two functions act on either side of
// serialising: journal_for_write settles the chunk order beforehand, and after_write patches the
// offsets that depend on it.
template <ostrel::ClientVersion V>
struct ostrel::formats::ChunkTraits<ostrel::formats::wdl::detail::WDL<V>> {
  using T = ostrel::formats::wdl::detail::WDL<V>;
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr auto members = member_table<&wdl::detail::wdl_table<V>>;

  // An empty optional means that the stored journal is used as it is.
  static Expected<std::optional<std::vector<JournalEntry>>> journal_for_write(const T& wdl) {
    return wdl.resequenced_journal();
  }
  static Expected<> after_write(const T&, std::vector<std::byte>& out, std::size_t base,
                                std::span<const WrittenChunk> chunks) {
    return ostrel::formats::wdl::detail::restamp_tile_offsets(out, base, chunks);
  }
};

namespace ostrel::formats::wdl::detail {

// The slots the tile grouping of the journal works with; -1 for a member
// the era lacks.
template <ClientVersion V>
struct WdlSlots {
  // Journal entries that belong to no member also carry a negative slot. Comparing an entry with
  // the slot of a member the era lacks could therefore match them, which is why tests against maho
  // are guarded by Era::tbc.
  static constexpr i32 mare = slot_of<WDL<V>>(fourcc("MARE")), maho = slot_of<WDL<V>>(fourcc("MAHO")),
                       maoe = slot_of<WDL<V>>(fourcc("MAOE")), maof = slot_of<WDL<V>>(fourcc("MAOF"));
  // The per-tile member whose elements only some tiles own.
  static constexpr i32 assigned = WdlEra<V>::pre_legion ? slot_of<WDL<V>>(fourcc("MAOC")) : maoe;
};

// Every mismatch is reported, not just the first. A table with 3 nonzero slots beside 2 heightmaps
// gives an error, and if its size is also wrong, that gives another.
template <ClientVersion V>
void WDL<V>::validate_extra(ValidationReport& report) const {
  const std::size_t h = heightmaps.size();
  const std::size_t s = tile_offsets.size();
  std::size_t n = 0;
  for (u32 v : tile_offsets) n += v != 0;
  // Without any tile the size of the table does not matter, so a default-constructed WDL with an
  // empty table is valid.
  if (h != 0 || n != 0) {
    if (s != 4096)
      report.add_error("tile_offsets",
                       fmt::format("the MAOF table holds {} offsets, not 64*64 \u2014 resize tile_offsets to {} (0 = "
                                   "tile absent)",
                                   s, 4096));
    if (n != h)
      report.add_error("heightmaps", fmt::format("{} nonzero tile_offsets slots but {} heightmaps \u2014 the i-th "
                                                 "nonzero slot owns the i-th heightmap, so the counts must match",
                                                 n, h));
  }
  if constexpr (Era::tbc) {
    const std::size_t m = this->holes.size();
    if (m != 0 && m != h)
      report.add_error("holes", fmt::format("{} hole masks but {} heightmaps \u2014 hole masks are all-or-nothing "
                                            "(empty, or one per heightmap)",
                                            m, h));
  }
  if constexpr (Era::pre_legion) {
    const std::size_t c = this->occlusion_meshes.size();
    // Only an upper limit can be checked, since a tile need not own a mesh.
    if (c > h) report.add_error("occlusion_meshes", fmt::format("{} occlusion meshes but only {} heightmaps", c, h));
  } else {
    const std::size_t e = this->ocean_masks.size();
    if (e > h) report.add_error("ocean_masks", fmt::format("{} ocean masks but only {} heightmaps", e, h));
  }
}

// Replays the journal and counts heightmaps: a mask belongs to the last MARE before it. The order
// MARE MARE MAOE MARE MAOE gives {1, 2}. Eras before 7.3.5 have no ocean masks and get an empty
// list.
template <ClientVersion V>
std::vector<u32> WDL<V>::ocean_mask_tiles() const {
  if constexpr (Era::pre_legion) {
    return {};
  } else {
    const std::size_t n = this->ocean_masks.size();
    std::vector<u32> tiles;
    if (n == 0) return tiles;
    tiles.reserve(n);
    u32 h = 0;
    for (const auto& e : this->journal) {
      if (e.member == WdlSlots<V>::mare) {
        ++h;
      } else if (e.member == WdlSlots<V>::maoe && tiles.size() < n) {
        // A mask ahead of the first heightmap has no tile before it and is given to tile 0.
        tiles.push_back(h == 0 ? 0 : h - 1);
      }
    }
    if (tiles.size() == n) return tiles;
    tiles.clear();
    // The journal knows fewer masks than there are now, so they are paired by position, stopping
    // at the last heightmap. With an empty journal, 3 masks and 2 heightmaps give {0, 1, 1}.
    const std::size_t last = heightmaps.empty() ? 0 : heightmaps.size() - 1;
    for (std::size_t k = 0; k < n; ++k) tiles.push_back(static_cast<u32>(std::min(k, last)));
    return tiles;
  }
}

// Works in three steps: keep the stored journal if the counts still match, else find the tile of
// each mesh or mask, then lay out a new order with each tile's chunks together. It fails when the
// counts contradict each other or when ownership cannot be recovered.
template <ClientVersion V>
Expected<std::optional<std::vector<JournalEntry>>> WDL<V>::resequenced_journal() const {
  const auto& stored = this->journal;
  const std::size_t h = heightmaps.size();
  const std::size_t a = assigned_count();
  std::size_t stored_mare = 0, stored_maho = 0, stored_assigned = 0;
  for (const auto& e : stored) {
    if (e.member == WdlSlots<V>::mare)
      ++stored_mare;
    else if (e.member == WdlSlots<V>::assigned)
      ++stored_assigned;
    else if (Era::tbc && e.member == WdlSlots<V>::maho)
      ++stored_maho;
  }
  // Only counts are compared, so changing the content of an element keeps the file's chunk order.
  // An object that was never read has an empty journal and gets a fresh order.
  bool keep = !stored.empty() && stored_mare == h && stored_assigned == a;
  if constexpr (Era::tbc) keep = keep && stored_maho == this->holes.size();
  if (keep) return std::optional<std::vector<JournalEntry>>{};

  // The code below needs these rules, notably that there are no more meshes or masks than
  // heightmaps. A journal that was kept has returned before this check.
  ValidationReport report;
  validate_extra(report);
  if (auto r = report.to_result(); !r) return std::unexpected(std::move(r.error()));

  // Which tile owns each occlusion mesh or ocean mask: the file's chunk
  // order when it still describes the elements, positions for new content.
  std::vector<std::vector<u32>> owned(h);
  if (h != 0 && a != 0) {
    bool placed = false;
    // The journal still names every mesh or mask, so only heightmaps or hole masks have changed in
    // number. With the stored order MARE MAOE MARE MARE MAOE, mask 0 goes to tile 0 and mask 1 to
    // tile 2. If heightmaps were removed, owners past the end are moved to the last tile.
    if (stored_assigned == a) {
      placed = true;
      std::size_t t = 0;
      // An index named twice would write one element twice and lose another.
      std::vector<bool> seen(a, false);
      for (const auto& e : stored) {
        if (e.member == WdlSlots<V>::mare) {
          ++t;
        } else if (e.member == WdlSlots<V>::assigned) {
          if (e.index >= a || seen[e.index]) {
            placed = false;
            break;
          }
          seen[e.index] = true;
          // Before any heightmap: tile 0, as ocean_mask_tiles() reports it,
          // so the masks after it keep their own tiles.
          owned[t == 0 ? 0 : std::min(t - 1, h - 1)].push_back(e.index);
        }
      }
      // The loop may have stopped halfway, and what it had assigned would otherwise be written a
      // second time by the pairing below.
      if (!placed)
        for (auto& l : owned) l.clear();
    } else if (stored_assigned != 0) {
      // Elements were added or removed after reading: which of them went is
      // unknown, and pairing by position would move masks to other tiles.
      return fail(ErrorCode::InvalidEntityState,
                  fmt::format("{} {} now but {} in the file read: the tile each one belongs to cannot be derived",
                              a, Era::pre_legion ? "occlusion_meshes" : "ocean_masks", stored_assigned));
    }
    // Reached with new content or after a journal with unusable indices. Since a is at most h
    // here, the first a tiles get one element each: 2 masks over 5 heightmaps go to tiles 0 and 1.
    if (!placed)
      for (std::size_t k = 0; k < a; ++k) owned[std::min(k, h - 1)].push_back(static_cast<u32>(k));
  }

  const u32 id_mare = fourcc("MARE"), id_maho = fourcc("MAHO");
  const u32 id_assigned = Era::pre_legion ? fourcc("MAOC") : fourcc("MAOE");
  // Picks out the entries that are rebuilt tile by tile. In an era without MAHO its slot is -1,
  // hence the guard.
  auto tile_bound = [](i32 slot) {
    return slot == WdlSlots<V>::mare || slot == WdlSlots<V>::assigned || (Era::tbc && slot == WdlSlots<V>::maho);
  };
  std::vector<JournalEntry> out;
  std::size_t preserved = 0;
  for (const auto& e : stored) preserved += e.member < 0;
  out.reserve(ChunkTraits<WDL>::members.size() + 3 * h + a + preserved);
  // The fresh journal supplies the order of everything that is not tied to a tile. Its per-tile
  // entries are skipped, and the tile groups are put in right after the MAOF entry instead, each
  // as MARE, then the owned MAOC or MAOE, then MAHO.
  for (const auto& e : formats::detail::fresh_journal(*this)) {
    if (tile_bound(e.member)) continue;
    out.push_back(e);
    if (e.member != WdlSlots<V>::maof) continue;
    std::size_t holes = 0;
    if constexpr (Era::tbc) holes = this->holes.size();
    for (std::size_t i = 0; i < h; ++i) {
      out.push_back(JournalEntry{id_mare, WdlSlots<V>::mare, static_cast<u32>(i)});
      for (u32 k : owned[i]) out.push_back(JournalEntry{id_assigned, WdlSlots<V>::assigned, k});
      // After validation `holes` is either 0 or h, so either no tile or every tile gets a hole
      // mask.
      if (i < holes) out.push_back(JournalEntry{id_maho, WdlSlots<V>::maho, static_cast<u32>(i)});
    }
  }
  // Chunks that match no member are not dropped. They move to the end of the file and keep their
  // order among themselves.
  for (const auto& e : stored)
    if (e.member < 0) out.push_back(e);
  return std::optional<std::vector<JournalEntry>>{std::move(out)};
}

// If the file cannot be read, the object keeps its old contents, because it is reset only
// afterwards.
template <ClientVersion V>
template <class Fs>
Expected<> WDL<V>::read_from(Fs& fs, const FileKey& key) {
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  *this = WDL{};
  if (auto r = formats::detail::read_entity(*this, *bytes); !r) return r;
  // The version is checked after parsing, so on this error the object already holds the contents
  // of the file.
  if (mver != 18) return fail(ErrorCode::FormatVersionMismatch, fmt::format("WDL MVER is {}, expected {}", mver, 18));
  return {};
}

// The key is checked and resolved before anything is serialised, and add_file comes last, so a
// failure in an earlier step stores nothing.
template <ClientVersion V>
template <class Fs>
Expected<> WDL<V>::write_to(Fs& fs, const FileKey& key) const {
  if (auto writable = check_write_key(key); !writable) return writable;
  FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving a WDL needs a path for the file key");
  auto bytes = this->write();
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto id = fs.add_file(*resolved.path, *bytes); !id) return std::unexpected(std::move(id.error()));
  return {};
}

// Keeps other sources from instantiating these classes again. The list must match the one in
// wdl.cpp, so a new era has to be added in both places and in the macro below.
extern template struct WDL<versions::vanilla>;
extern template struct WDL<versions::tbc>;
extern template struct WDL<versions::legion>;
extern template struct WDL<versions::bfa>;
extern template struct WDL<versions::shadowlands>;
extern template struct WDL<versions::the_war_within>;

}  // namespace ostrel::formats::wdl::detail

// The chunk walks of the six eras, instantiated once in wdl.cpp.
#define OSTREL_WDL_WALKS(PREFIX)                                                      \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdl::detail::WDL<ostrel::versions::vanilla>)     \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdl::detail::WDL<ostrel::versions::tbc>)         \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdl::detail::WDL<ostrel::versions::legion>)      \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdl::detail::WDL<ostrel::versions::bfa>)         \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdl::detail::WDL<ostrel::versions::shadowlands>) \
  OSTREL_CHUNK_WALKS(PREFIX, ostrel::formats::wdl::detail::WDL<ostrel::versions::the_war_within>)

namespace ostrel::formats::detail {
// With `extern` as prefix the walks are only declared; wdl.cpp expands the same macro with an
// empty prefix to define them.
OSTREL_WDL_WALKS(extern)
}  // namespace ostrel::formats::detail
