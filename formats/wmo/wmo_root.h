/*
 * Models the WMO root file as one struct template over five eras. Chunks that come or go between
 * eras sit in base structs, and root_table adds a row for a chunk only when its base is present.
 * The chunk engine reads and writes the root through that table, with MOHD as the one chunk that
 * has its own encode and decode functions. Whole-WMO reading relies on two fields here:
 * group_infos gives the number of groups, and group_fdids, where it exists, says which files hold
 * them.
 */
#pragma once
// The WMO root file: one entity per format era, built on the chunk engine.
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "core/chunked_file.h"
#include "core/common_records.h"
#include "core/member_table.h"
#include "core/string_block.h"
#include "core/validation.h"
#include "formats/wmo/root_chunks.h"

namespace ostrel::formats::wmo::root {

struct WMORootBase {};

namespace detail {

using common::C3Vector;
using common::C4Plane;

// The reader and writer of whole WMOs test for this base to learn whether a root can list groups
// by FileDataID. The list is used only when it covers every group: with 5 group infos and 4 ids,
// all five groups are looked up by name. Extra ids are allowed; with 15 ids the first 5 are used,
// and a save that relists the groups replaces those 5 and keeps the other 10.
struct RootLegion {
  std::vector<u32> group_fdids;
};
struct Root73 {
  std::vector<chunks::UVAnimation> uv_animations;
};
// The one set of fields that is taken away again. It is present below bfa, where Root81 takes
// over, so a root has either doodad names (MODN) or doodad ids (MODI), never both.
struct RootPre83 {
  StringBlock textures;
  StringBlock doodad_names;
};
// skybox_fdid does not displace skybox_name, which is a member of every era, so a root from bfa on
// can carry both.
struct Root81 {
  std::vector<u32> skybox_fdid;
  std::vector<u32> doodad_fdids;
};
struct Root83 {
  std::vector<float> doodad_color_mults;
  ChunkBlob particulate_volumes;
  std::vector<chunks::AmbientVolume> global_ambient_volumes;
  std::vector<chunks::AmbientVolume> ambient_volumes;
  std::vector<chunks::AmbientBoxVolume> ambient_box_volumes;
};
struct Root90 {
  std::vector<chunks::FogExtra> fog_extras;
  std::vector<chunks::GroupInfo2> group_infos2;
  std::vector<chunks::NewLight> new_lights;
  ChunkBlob detail_doodads;
};
struct Root91 {
  std::vector<chunks::LightExtension> light_extensions;
};
struct Root110 {
  ChunkBlob materials_m3;
};
struct Root111 {
  std::vector<chunks::PortalExtra> portal_extras;
};

// Gives each missing field group a distinct empty base, since the bases of one class must differ.
// The test is not always "from this era on": RootPre83 is present while V is below bfa.
template <bool Present, class M>
using feature = std::conditional_t<Present, M, absent<M>>;

// Eras: 1.12.1 (to 6.2.4), 7.3.5, 8.3.7, 9.2.7 (and 10.2.7), 11.2.7.
template <ClientVersion V>
struct WMORoot : ChunkedFile<WMORoot<V>>,
                 WMORootBase,
                 feature<(V >= versions::legion), RootLegion>,
                 feature<(V >= versions::legion), Root73>,
                 feature<(V < versions::bfa), RootPre83>,
                 feature<(V >= versions::bfa), Root81>,
                 feature<(V >= versions::bfa), Root83>,
                 feature<(V >= versions::shadowlands), Root90>,
                 feature<(V >= versions::shadowlands), Root91>,
                 feature<(V >= versions::the_war_within), Root110>,
                 feature<(V >= versions::the_war_within), Root111> {
  static constexpr ClientVersion version = V;

  u32 mver = 17;
  chunks::SMOHeader header;
  std::vector<chunks::SMOMaterial> materials;
  StringBlock group_names;
  std::vector<chunks::SMOGroupInfo> group_infos;
  ChunkBlob skybox_name;
  std::vector<C3Vector> portal_vertices;
  std::vector<chunks::SMOPortal> portals;
  std::vector<chunks::SMOPortalRef> portal_refs;
  std::vector<C3Vector> visible_block_vertices;
  std::vector<chunks::SMOVisibleBlock> visible_blocks;
  std::vector<chunks::SMOLight> lights;
  std::vector<chunks::SMODoodadSet> doodad_sets;
  std::vector<chunks::SMODoodadDef> doodad_defs;
  std::vector<chunks::SMOFog> fogs;
  std::vector<C4Plane> convex_volume_planes;
  ChunkBlob momx;

  // A whole root file; the root is replaced only when it parses.
  Expected<> read(std::span<const std::byte> data) { return formats::detail::read_replacing(*this, data); }

  // Defined with the WMO validation.
  ValidationReport validate() const;
  Expected<> ensure_valid() const { return validate().to_result(); }
};

}  // namespace detail
}  // namespace ostrel::formats::wmo::root

namespace ostrel::formats {

namespace wmo::root::detail {

// Covers the ids of all eras, though no single era uses all 35: vanilla has rows for 19, bfa for
// 26 and the_war_within for 33, which lacks only MOTX and MODN. MVER comes first here, although
// its row is added after the feature rows.
inline constexpr std::array<std::string_view, 35> root_fresh_order{
    "MVER", "MOHD", "MOTX", "MOMT", "MOM3", "MOUV", "MOGN", "MOGI", "MOSB", "MOSI", "MOPV", "MOPT",
    "MOPR", "MOPE", "MOVV", "MOVB", "MOLT", "MOLV", "MODS", "MODN", "MODI", "MODD", "MFOG", "MCVP",
    "GFID", "MDDI", "MPVD", "MAVG", "MAVD", "MBVD", "MFED", "MGI2", "MNLD", "MDDL", "MOMX"};

// MOHD goes out with the group, portal and doodad-set counts of the records
// the root holds; the entity itself keeps what was read.
template <class T>
Expected<> encode_root_header(const T& root, u32, std::vector<std::byte>& out) {
  constexpr std::size_t limit = std::numeric_limits<u32>::max();
  // The check runs before anything is appended, so a failure leaves out unchanged. Without it the
  // casts below would cut the counts short: 4294967296 portals would be written as 0.
  if (root.group_infos.size() > limit || root.portals.size() > limit || root.doodad_sets.size() > limit)
    return std::unexpected(formats::detail::entity_state_error(
        fmt::format("MOHD counts do not fit: {} group infos, {} portals, {} doodad sets", root.group_infos.size(),
                    root.portals.size(), root.doodad_sets.size())));
  // Works on a copy because the root is const during a write. If the header was read with n_groups
  // 12 and a group info has since been added, the file says 13 while root.header still says 12.
  // The other header fields go out as they are held, so whoever edits the entity has to keep them
  // right.
  chunks::SMOHeader h = root.header;
  h.n_groups = static_cast<u32>(root.group_infos.size());
  h.n_portals = static_cast<u32>(root.portals.size());
  h.n_doodad_sets = static_cast<u32>(root.doodad_sets.size());
  formats::detail::append_value(out, h);
  return {};
}

// Stores the header as read and does not compare its counts with the other chunks. Readers take
// the number of groups from group_infos.size(), not from header.n_groups.
template <class T>
Expected<> decode_root_header(T& root, std::span<const std::byte> p, u32 id, std::size_t off, FourCCEndian e) {
  return formats::detail::read_value(root.header, p, id, off, e);
}

// Rows follow the declaration order: the base structs as WMORoot lists them, then its own members
// from mver to momx. For legion that means GFID, MOUV, MOTX and MODN come before MVER. Nothing is
// skipped, because every member has a chunk.
template <ClientVersion V>
constexpr auto root_table() {
  using T = WMORoot<V>;
  MemberTableBuilder<T> b(root_fresh_order);
#define OSTREL_WMO_ROW(member, id) b.add(single_row<T, &T::member>(id))
  // The condition must be if constexpr: in an era without the base, &T::group_fdids would not
  // compile.
  if constexpr (std::is_base_of_v<RootLegion, T>) OSTREL_WMO_ROW(group_fdids, "GFID");
  if constexpr (std::is_base_of_v<Root73, T>) OSTREL_WMO_ROW(uv_animations, "MOUV");
  if constexpr (std::is_base_of_v<RootPre83, T>) {
    OSTREL_WMO_ROW(textures, "MOTX");
    OSTREL_WMO_ROW(doodad_names, "MODN");
  }
  if constexpr (std::is_base_of_v<Root81, T>) {
    OSTREL_WMO_ROW(skybox_fdid, "MOSI");
    OSTREL_WMO_ROW(doodad_fdids, "MODI");
  }
  if constexpr (std::is_base_of_v<Root83, T>) {
    OSTREL_WMO_ROW(doodad_color_mults, "MDDI");
    OSTREL_WMO_ROW(particulate_volumes, "MPVD");
    OSTREL_WMO_ROW(global_ambient_volumes, "MAVG");
    OSTREL_WMO_ROW(ambient_volumes, "MAVD");
    OSTREL_WMO_ROW(ambient_box_volumes, "MBVD");
  }
  if constexpr (std::is_base_of_v<Root90, T>) {
    OSTREL_WMO_ROW(fog_extras, "MFED");
    OSTREL_WMO_ROW(group_infos2, "MGI2");
    OSTREL_WMO_ROW(new_lights, "MNLD");
    OSTREL_WMO_ROW(detail_doodads, "MDDL");
  }
  if constexpr (std::is_base_of_v<Root91, T>) OSTREL_WMO_ROW(light_extensions, "MOLV");
  if constexpr (std::is_base_of_v<Root110, T>) OSTREL_WMO_ROW(materials_m3, "MOM3");
  if constexpr (std::is_base_of_v<Root111, T>) OSTREL_WMO_ROW(portal_extras, "MOPE");
  b.add(single_row<T, &T::mver>("MVER", true));
  // MOHD needs a custom row because its encoder looks at the whole root for the three counts, not
  // just at the header member. Its size is the same for every root, so the size function ignores
  // the entity.
  b.add(custom_row<T, &T::header>("MOHD", &decode_root_header<T>, &encode_root_header<T>, nullptr, true,
                                  [](const T&, u32) -> std::size_t { return sizeof(chunks::SMOHeader); }));
  OSTREL_WMO_ROW(materials, "MOMT");
  OSTREL_WMO_ROW(group_names, "MOGN");
  OSTREL_WMO_ROW(group_infos, "MOGI");
  OSTREL_WMO_ROW(skybox_name, "MOSB");
  OSTREL_WMO_ROW(portal_vertices, "MOPV");
  OSTREL_WMO_ROW(portals, "MOPT");
  OSTREL_WMO_ROW(portal_refs, "MOPR");
  OSTREL_WMO_ROW(visible_block_vertices, "MOVV");
  OSTREL_WMO_ROW(visible_blocks, "MOVB");
  OSTREL_WMO_ROW(lights, "MOLT");
  OSTREL_WMO_ROW(doodad_sets, "MODS");
  OSTREL_WMO_ROW(doodad_defs, "MODD");
  OSTREL_WMO_ROW(fogs, "MFOG");
  OSTREL_WMO_ROW(convex_volume_planes, "MCVP");
  OSTREL_WMO_ROW(momx, "MOMX");
#undef OSTREL_WMO_ROW
  return b;
}

}  // namespace wmo::root::detail

// Unlike the group body, the root has no prelude: even its version number is a chunk, so the file
// is chunks from the first byte.
template <ClientVersion V>
struct ChunkTraits<wmo::root::detail::WMORoot<V>> {
  static constexpr FourCCEndian endian = FourCCEndian::Reversed;
  static constexpr bool reserve_on_write = true;
  static constexpr auto members = member_table<&wmo::root::detail::root_table<V>>;
};

// Applies X(PREFIX, root entity) to every root era.
#define OSTREL_WMO_ROOT_ERAS(X, PREFIX)                         \
  X(PREFIX, wmo::root::detail::WMORoot<versions::vanilla>)     \
  X(PREFIX, wmo::root::detail::WMORoot<versions::legion>)      \
  X(PREFIX, wmo::root::detail::WMORoot<versions::bfa>)         \
  X(PREFIX, wmo::root::detail::WMORoot<versions::shadowlands>) \
  X(PREFIX, wmo::root::detail::WMORoot<versions::the_war_within>)

namespace detail {
// With extern as prefix these lines only declare the walks for the five root eras. A new root era
// has to join the macro's list as well as root_eras.
OSTREL_WMO_ROOT_ERAS(OSTREL_CHUNK_WALKS, extern)
}  // namespace detail

}  // namespace ostrel::formats
