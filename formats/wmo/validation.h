/*
 * Collects findings about a loaded WMO in a ValidationReport and carries on after each one, so a
 * single pass can list many problems. The counts walks compare the lengths of parallel lists, the
 * refs walks check indices, offsets and ranges inside one entity, and validate_wmo_cross checks
 * what a group refers to in its root. validate_wmo runs them all in that order and scopes each
 * entity's findings with a path prefix. Broken references are reported as errors, while most
 * disagreements between flags and data are only warnings.
 */
#pragma once
// Load contracts of WMO roots, groups and group bodies that writing never
// enforces. Each check runs in exactly the eras whose entity has the data
// group (mixin) that declares the members it reads, so the walks are written
// once and gated on the mixin types: a misspelt member is a compile error,
// never a check that silently turns off. Every range end is summed in 64
// bits, so a hostile start near the top of its field can never wrap back into
// range.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/chunked_file.h"
#include "core/format.h"
#include "core/validation.h"
#include "formats/wmo/wmo_group_body.h"
#include "formats/wmo/wmo_root.h"

namespace ostrel::formats::wmo {

// The MVER value of every supported root and group file.
inline constexpr u32 wmo_format_version = 17;

namespace group_flag_bits {
inline constexpr u32 has_vertex_colors = 0x4;
inline constexpr u32 has_liquid = 0x1000;
// This bit and the two below ask for a minimum number of layers. Falling short is a warning,
// whereas has_vertex_colors without any colour layer is an error.
inline constexpr u32 has_two_mocv = 0x1000000;
inline constexpr u32 has_two_motv = 0x2000000;
inline constexpr u32 has_three_motv = 0x40000000;
inline constexpr u32 can_cut_terrain = 0x1;  // in flags2
}  // namespace group_flag_bits

namespace validation_detail {

// Whether an entity has the data group M.
template <class M, class Entity>
inline constexpr bool has = std::is_base_of_v<M, Entity>;
namespace rd = root::detail;
namespace gd = group::detail;

// Layer lists (MOTV, MOCV) are bounded repeats; size() never exceeds the
// slots they have.
template <class R>
std::size_t layer_count(const R& r) {
  return r.size();
}
template <class R>
std::size_t layer_size(const R& r, std::size_t i) {
  // A repeated chunk keeps its layers in items, while the other list types are indexed directly.
  // Either way i must be below layer_count, as nothing here checks it.
  if constexpr (is_repeated_chunk<R>::value)
    return r.items[i].size();
  else
    return r[i].size();
}

// The number of triangle indices that polys, batches and the collision tree are measured against.
// A non-empty large_indices replaces indices rather than adding to it: 6 small and 9 large indices
// give 9, not 15.
template <class Body>
std::size_t active_index_count(const Body& body) {
  if constexpr (has<gd::GroupBody90, Body>)
    if (!body.large_indices.empty()) return body.large_indices.size();
  return body.indices.size();
}

inline void check_mver(u32 mver, ValidationReport& report) {
  if (mver != wmo_format_version)
    report.add_error("mver", fmt::format("value {} != required {}", mver, wmo_format_version));
}

}  // namespace validation_detail

// Adds one finding when every bit of `flag` is set in `group_flags` but fewer
// than `needed` layers are held.
void check_group_flag_coverage(u32 group_flags, u32 flag, std::size_t present, std::size_t needed,
                               std::string_view name, ValidationSeverity severity, ValidationReport& report);

// ---------------------------------------------------------------- root ----

template <class Root>
void validate_wmo_root_counts(const Root& root, ValidationReport& report) {
  using namespace validation_detail;
  if constexpr (has<rd::Root73, Root>)
    check_count_equal(root.uv_animations.size(), root.materials.size(), "uv_animations", "materials", report);
  if constexpr (has<rd::Root83, Root>)
    check_count_equal(root.doodad_color_mults.size(), root.doodad_defs.size(), "doodad_color_mults", "doodad_defs",
                      report);
  // Both extras are matched to their base list by position, so a length mismatch leaves some
  // record without its partner.
  if constexpr (has<rd::Root90, Root>) {
    check_count_equal(root.fog_extras.size(), root.fogs.size(), "fog_extras", "fogs", report);
    check_count_equal(root.group_infos2.size(), root.group_infos.size(), "group_infos2", "group_infos", report);
  }
  check_mver(root.mver, report);
}

template <class Root>
void validate_wmo_root_refs(const Root& root, ValidationReport& report) {
  using validation_detail::has;
  namespace rd = validation_detail::rd;
  // Doodad sets: ranges of placements.
  const u64 placements = root.doodad_defs.size();
  for (std::size_t i = 0; i < root.doodad_sets.size(); ++i) {
    const auto& set = root.doodad_sets[i];
    const u64 end = static_cast<u64>(set.start_index) + set.count;
    // The end is exclusive, so start 10 with count 5 needs 15 placements. An empty set may start
    // exactly at the end of the list, but not beyond it.
    if (placements < end)
      report.add_error(fmt::format("doodad_sets[{}]", i),
                       fmt::format("range [{}, {}) overruns the {} doodad placements", set.start_index, end, placements));
  }

  // Doodad name references: byte offsets into MODN before 8.3, indices into
  // MODI from then on.
  {
    std::string_view source;
    u64 bound = 0;
    bool every_fails = false;
    if constexpr (has<rd::RootPre83, Root>) {
      // The bound is in bytes, so a reference only has to fall inside the blob; whether it lands
      // on the first character of a name is not checked.
      bound = root.doodad_names.size();
      source = bound != 0 ? "doodad_names blob byte" : "doodad name source (none engaged)";
      // With an empty blob no placement can resolve, not even one whose offset is 0, and the
      // message then names the missing source instead of a byte count.
      every_fails = bound == 0;
    } else {
      bound = root.doodad_fdids.size();
      source = "doodad FileDataID";
    }
    // At most eight placements are reported one by one, which keeps a broken name source from
    // flooding the report. Eleven failures give eight separate errors and one summary that says 3
    // more.
    std::size_t failures = 0;
    for (std::size_t j = 0; j < root.doodad_defs.size(); ++j) {
      // The upper eight bits hold doodad flags and must be masked off before the comparison:
      // 0x1000005 refers to name 5.
      const u32 ref = root.doodad_defs[j].name_and_flags & 0xFFFFFFu;
      if (!every_fails && ref < bound) continue;
      if (++failures <= 8)
        report.add_error(fmt::format("doodad_defs[{}]", j),
                         fmt::format("name reference {} does not resolve: {} count {}", ref, source, bound));
    }
    if (failures > 8)
      report.add_error("doodad_defs", fmt::format("... and {} more unresolvable name references", failures - 8));
  }

  const u64 portal_vertices = root.portal_vertices.size();
  for (std::size_t i = 0; i < root.portals.size(); ++i) {
    const auto& p = root.portals[i];
    // Widening one operand first makes the whole sum 64-bit, so start 65535 with count 1 ends at
    // 65536 and not at 0.
    const u64 end = static_cast<u64>(p.start_vertex) + p.count;
    if (portal_vertices < end)
      report.add_error(fmt::format("portals[{}]", i),
                       fmt::format("vertex range [{}, {}) overruns the {} portal vertices", p.start_vertex, end,
                                   portal_vertices));
  }

  for (std::size_t i = 0; i < root.portal_refs.size(); ++i) {
    const auto& r = root.portal_refs[i];
    // The two indices are tested independently, so one reference can produce two errors. Groups
    // are counted by group_infos here because a root can be validated without its group files.
    if (r.portal_index >= root.portals.size())
      report.add_error(fmt::format("portal_refs[{}]", i), fmt::format("portal_index {} out of range: {} portals",
                                                                      r.portal_index, root.portals.size()));
    if (r.group_index >= root.group_infos.size())
      report.add_error(fmt::format("portal_refs[{}]", i), fmt::format("group_index {} out of range: {} groups",
                                                                      r.group_index, root.group_infos.size()));
  }

  const u64 block_vertices = root.visible_block_vertices.size();
  for (std::size_t i = 0; i < root.visible_blocks.size(); ++i) {
    const auto& b = root.visible_blocks[i];
    const u64 end = static_cast<u64>(b.first_vertex) + b.count;
    if (block_vertices < end)
      report.add_error(fmt::format("visible_blocks[{}]", i),
                       fmt::format("vertex range [{}, {}) overruns the {} visible block vertices", b.first_vertex, end,
                                   block_vertices));
  }

  const u64 group_name_bytes = root.group_names.size();
  for (std::size_t i = 0; i < root.group_infos.size(); ++i) {
    const i32 off = root.group_infos[i].name_offset;
    // A negative offset, such as the default -1, passes as having no name. The sign test must come
    // first, since the cast would turn -1 into a huge value and report it.
    if (off >= 0 && static_cast<u64>(off) >= group_name_bytes)
      report.add_error(fmt::format("group_infos[{}]", i),
                       fmt::format("name offset {} out of range: {} blob bytes", off, group_name_bytes));
  }

  if constexpr (has<rd::RootPre83, Root>) {
    const u64 texture_bytes = root.textures.size();
    // An empty blob turns this check off, unlike the doodad names above, where it makes each
    // placement fail. Only texture_1 is compared; the other texture fields are left alone.
    if (texture_bytes != 0)
      for (std::size_t i = 0; i < root.materials.size(); ++i)
        if (root.materials[i].texture_1 >= texture_bytes)
          report.add_error(fmt::format("materials[{}]", i),
                           fmt::format("texture_1 offset {} out of range: {} blob bytes", root.materials[i].texture_1,
                                       texture_bytes));
  }

  if constexpr (has<rd::Root91, Root>) {
    for (std::size_t i = 0; i < root.light_extensions.size(); ++i) {
      const unsigned light = root.light_extensions[i].light_index;
      // Light indices are zero-based, so with 4 lights the index 3 passes and 4 is reported; with
      // no lights each extension is reported.
      if (light >= root.lights.size())
        report.add_error(fmt::format("light_extensions[{}]", i),
                         fmt::format("light_index {} out of range: {} lights", light, root.lights.size()));
    }
  }
}

// ---------------------------------------------------------- group body ----

template <class Body>
void validate_wmo_body_counts(const Body& body, ValidationReport& report) {
  using validation_detail::has;
  using validation_detail::layer_count;
  using validation_detail::layer_size;
  namespace gd = validation_detail::gd;
  // The vertex count is the yardstick for the index lists and for each per-vertex list below.
  const std::size_t vertices = body.vertices.size();
  if constexpr (has<gd::GroupBodyCata, Body>)
    check_count_equal(body.batch_overrides.size(), body.batches.size(), "batch_overrides", "batches", report);
  if constexpr (has<gd::GroupBody90, Body>) {
    // Both index lists are checked when the era has both, although the reference walk measures
    // against only the active one. Three indices make a triangle, so a count of 10 leaves one
    // index over.
    if (body.large_indices.size() % 3 != 0)
      report.add_error("large_indices",
                       fmt::format("count {} is not a multiple of {}", body.large_indices.size(), 3));
    check_index_range(std::span<const u32>(body.large_indices), vertices, "large_indices", "vertices", report);
  }
  if (body.indices.size() % 3 != 0)
    report.add_error("indices", fmt::format("count {} is not a multiple of {}", body.indices.size(), 3));
  check_index_range(std::span<const u16>(body.indices), vertices, "indices", "vertices", report);
  check_count_equal(body.normals.size(), vertices, "normals", "vertices", report);
  // Each layer is compared on its own, so the path names the exact layer that has the wrong
  // length, for example texcoords[1].
  for (std::size_t i = 0; i < layer_count(body.texcoords); ++i)
    check_count_equal(layer_size(body.texcoords, i), vertices, fmt::format("texcoords[{}]", i), "vertices", report);
  for (std::size_t i = 0; i < layer_count(body.vertex_colors); ++i)
    check_count_equal(layer_size(body.vertex_colors, i), vertices, fmt::format("vertex_colors[{}]", i), "vertices",
                      report);
  check_count_equal(body.vertex_colors2.size(), vertices, "vertex_colors2", "vertices", report);
}

template <class Body>
void validate_wmo_body_refs(const Body& body, ValidationReport& report) {
  using namespace group_flag_bits;
  using validation_detail::has;
  using validation_detail::layer_count;
  namespace gd = validation_detail::gd;
  // Shared by the polys, batch and collision checks below, so all of them agree on which index
  // list is in use. A body with 12 active indices has 4 triangles and therefore needs 4 polys, if
  // it has polys at all.
  const u64 n = validation_detail::active_index_count(body);
  const u32 flags = body.header.flags;
  const u64 vertices = body.vertices.size();

  // 1-2: one material record per triangle.
  if (!body.polys.empty() && n != 3 * static_cast<u64>(body.polys.size()))
    report.add_error("polys",
                     fmt::format("count {} x 3 != the {} active triangle indices", body.polys.size(), n));
  if constexpr (has<gd::GroupBody100, Body>)
    if (!body.polys2.empty() && n != 3 * static_cast<u64>(body.polys2.size()))
      report.add_error("polys2",
                       fmt::format("count {} x 3 != the {} active triangle indices", body.polys2.size(), n));

  // 3: batches stay inside the index and vertex lists.
  for (std::size_t i = 0; i < body.batches.size(); ++i) {
    const auto& b = body.batches[i];
    // The end is exclusive: a batch that starts at 6 with count 6 fits a list of 12 indices
    // exactly.
    const u64 end = static_cast<u64>(b.start_index) + b.count;
    if (end > n)
      report.add_error(fmt::format("batches[{}]", i),
                       fmt::format("index range [{}, {}) overruns the {} indices", b.start_index, end, n));
    // Unlike the index range, max_index is inclusive, so with 100 vertices 99 is the highest value
    // that passes. An inverted pair is reported once and skips the vertex test, and a body without
    // vertices skips it too.
    if (b.min_index > b.max_index)
      report.add_error(fmt::format("batches[{}]", i),
                       fmt::format("min_index {} > max_index {}", b.min_index, b.max_index));
    else if (vertices != 0 && b.max_index >= vertices)
      report.add_error(fmt::format("batches[{}]", i),
                       fmt::format("max_index {} out of range: {} vertices", b.max_index, vertices));
  }

  // 4: the header's batch counts partition MOBA.
  {
    const auto& h = body.header;
    // The three kinds of batch together must account for the whole list: 2 + 1 + 3 requires
    // exactly 6 batches. Only the total is compared, not which batch belongs to which kind.
    const u64 sum = static_cast<u64>(h.trans_batch_count) + h.int_batch_count + h.ext_batch_count;
    if (sum != body.batches.size())
      report.add_error("header", fmt::format("batch counts {}+{}+{} != {} batches", h.trans_batch_count,
                                             h.int_batch_count, h.ext_batch_count, body.batches.size()));
  }

  // 5-6: the collision tree.
  check_index_range(std::span<const u16>(body.bsp_face_indices), n / 3, "bsp_face_indices", "faces", report);
  {
    const std::size_t nodes = body.bsp_nodes.size();
    const u64 faces = body.bsp_face_indices.size();
    // -1 stands for no child and passes; other negative values fail. With 5 nodes, 4 is the last
    // valid child and 5 is out of range. The c >= 0 test has to precede the cast to an unsigned
    // type.
    auto child_ok = [&](i16 c) { return c == -1 || (c >= 0 && static_cast<std::size_t>(c) < nodes); };
    for (std::size_t i = 0; i < nodes; ++i) {
      const auto& node = body.bsp_nodes[i];
      const i16 neg = node.neg_child;
      const i16 pos = node.pos_child;
      if (!child_ok(neg))
        report.add_error(fmt::format("bsp_nodes[{}]", i), fmt::format("child {} out of range: {} nodes", neg, nodes));
      if (!child_ok(pos))
        report.add_error(fmt::format("bsp_nodes[{}]", i), fmt::format("child {} out of range: {} nodes", pos, nodes));
      // A node's range selects entries of bsp_face_indices, not triangles directly. Those entries
      // are the triangle numbers, which were checked against n / 3 above, so both levels have to
      // hold for a node to reach real faces.
      const u64 end = static_cast<u64>(node.face_start) + node.n_faces;
      if (end > faces)
        report.add_error(fmt::format("bsp_nodes[{}]", i), fmt::format("face range [{}, {}) overruns the {} face indices",
                                                                      node.face_start, end, faces));
    }
  }

  // 7-8: flags that announce layers, and layers the flags do not announce.
  const std::size_t colors = layer_count(body.vertex_colors);
  const std::size_t uvs = layer_count(body.texcoords);
  // Each flag is judged separately, so a body with has_vertex_colors and has_two_mocv set but no
  // colour layer gets an error and a warning.
  check_group_flag_coverage(flags, has_vertex_colors, colors, 1, "vertex_colors", ValidationSeverity::error, report);
  check_group_flag_coverage(flags, has_two_mocv, colors, 2, "vertex_colors", ValidationSeverity::warning, report);
  check_group_flag_coverage(flags, has_two_motv, uvs, 2, "texcoords", ValidationSeverity::warning, report);
  check_group_flag_coverage(flags, has_three_motv, uvs, 3, "texcoords", ValidationSeverity::warning, report);
  // The reverse direction is checked only for colours; extra texcoords layers without their flags
  // add no finding.
  if (colors != 0 && (flags & has_vertex_colors) == 0)
    report.add_warning("vertex_colors", "present but the has_vertex_colors group flag is clear");

  // 9: the liquid grid.
  {
    const auto& liq = body.liquid;
    const i32 vx = liq.verts_dim.x, vy = liq.verts_dim.y;
    const i32 tx = liq.tiles_dim.x, ty = liq.tiles_dim.y;
    if (!liq.vertices.empty()) {
      auto expected = [](i32 a, i32 b) -> u64 {
        // A negative dimension expects no entries at all. Without this test -2 x -3 would multiply
        // to 6 and accept a list of 6 vertices.
        return (a < 0 || b < 0) ? 0 : static_cast<u64>(a) * static_cast<u64>(b);
      };
      if (liq.vertices.size() != expected(vx, vy))
        report.add_error("liquid.vertices", fmt::format("count {} != {}x{} grid", liq.vertices.size(), vx, vy));
      if (liq.tiles.size() != expected(tx, ty))
        report.add_error("liquid.tiles", fmt::format("count {} != {}x{} grid", liq.tiles.size(), tx, ty));
      // Tiles are the cells between vertices, so 8x8 tiles need a 9x9 vertex grid, which is 64
      // tiles and 81 vertices. Adding 1 in 64 bits keeps the largest i32 from overflowing.
      if (static_cast<i64>(vx) != static_cast<i64>(tx) + 1 || static_cast<i64>(vy) != static_cast<i64>(ty) + 1)
        report.add_error("liquid", fmt::format("vertex grid {}x{} is not one larger per axis than the tile grid {}x{}",
                                               vx, vy, tx, ty));
      if ((flags & has_liquid) == 0) report.add_warning("liquid", "present but the has_liquid group flag is clear");
    } else if (!liq.tiles.empty()) {
      // The grid checks above only run for a liquid with vertices. Tiles
      // alone break no rule of the format, but nothing draws them.
      report.add_warning("liquid", fmt::format("{} tile(s) held but no vertices", liq.tiles.size()));
    }
  }

  // 10: terrain-cutting planes.
  if constexpr (has<gd::GroupBodyWod, Body>) {
    const std::size_t planes = body.terrain_cut_planes.size();
    if (planes > 32)
      report.add_error("terrain_cut_planes", fmt::format("{} planes exceed the client's cap of 32", planes));
    // can_cut_terrain is tested against flags2; the same bit in flags has nothing to do with this
    // check.
    if (planes != 0 && (body.header.flags2 & can_cut_terrain) == 0)
      report.add_warning("terrain_cut_planes", "present but the can_cut_terrain flag2 is clear");
  }

  // 11: point-light set ranges.
  if constexpr (has<gd::GroupBody81, Body>) {
    // Serves both set lists, whose records share the offset and count members. Each list is
    // bounded by its own light array, so passing the wrong size would still compile but check the
    // wrong thing.
    auto sets = [&](const auto& list, std::string_view name, u64 bound, std::string_view what) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        const u64 end = static_cast<u64>(list[i].offset) + list[i].count;
        if (end > bound)
          report.add_error(fmt::format("{}[{}]", name, i),
                           fmt::format("range [{}, {}) overruns the {} {}", list[i].offset, end, bound, what));
      }
    };
    sets(body.point_light_sets, "point_light_sets", body.point_lights.size(), "point lights");
    sets(body.point_light_anim_sets, "point_light_anim_sets", body.point_light_anims.size(), "animated point lights");
  }
}

template <class Group>
void validate_wmo_group_into(const Group& group, ValidationReport& report) {
  validation_detail::check_mver(group.mver, report);
  // Marks where the body's findings begin. The version finding is added before this point and so
  // stays outside the body prefix, since mver belongs to the group itself.
  const std::size_t first = report.issues.size();
  validate_wmo_body_counts(group.body, report);
  validate_wmo_body_refs(group.body, report);
  prefix_issue_paths(report, first, "body");
}

// ----------------------------------------------------------- whole WMO ----

// The checks that need a root and its groups together; the root's and the
// groups' own findings come first (validate_wmo).
template <class Root, class Group>
void validate_wmo_cross(const Root& root, const std::vector<Group>& groups, ValidationReport& report) {
  using validation_detail::has;
  namespace rd = validation_detail::rd;
  namespace gd = validation_detail::gd;
  using Body = decltype(Group::body);
  const std::size_t g = groups.size();
  if (root.group_infos.size() != g)
    report.add_error("root.group_infos", fmt::format("count {} != {} group files held", root.group_infos.size(), g));
  if constexpr (has<rd::RootLegion, Root>) {
    const std::size_t f = root.group_fdids.size();
    // Skipped when either side is empty. With 10 groups, 30 ids pass as three levels, 25 give a
    // warning because they leave a partial level, and 7 give an error because some group has no
    // id.
    if (g != 0 && f != 0) {
      if (f < g)
        report.add_error("root.group_fdids", fmt::format("count {} < {} group files held", f, g));
      else if (f % g != 0)
        report.add_warning("root.group_fdids",
                           fmt::format("count {} is not a whole multiple of the {} groups (LOD tables repeat per level)",
                                       f, g));
    }
  }

  const std::size_t materials = root.materials.size();
  for (std::size_t i = 0; i < g; ++i) {
    const auto& body = groups[i].body;
    // Paths are written out in full here, because validate_wmo adds no prefix to the findings of
    // this walk.
    const std::string b = fmt::format("groups[{}].body", i);
    auto refs = [&](const auto& list, std::string_view member, std::size_t bound, std::string_view target) {
      check_index_range(std::span<const u16>(list), bound, fmt::format("{}.{}", b, member), target, report);
    };
    // Both gates are needed, as each line reads one list from the body and one from the root, and
    // the two types are separate template parameters.
    if constexpr (has<gd::GroupBody90, Body> && has<rd::Root90, Root>) {
      refs(body.ambient_volume_refs, "ambient_volume_refs", root.ambient_volumes.size(), "ambient_volumes");
      refs(body.box_volume_refs, "box_volume_refs", root.ambient_box_volumes.size(), "ambient_box_volumes");
      refs(body.fog_volume_refs, "fog_volume_refs", root.fogs.size(), "fogs");
      refs(body.new_light_refs, "new_light_refs", root.new_lights.size(), "new_lights");
    }
    refs(body.light_refs, "light_refs", root.lights.size(), "lights");
    refs(body.doodad_refs, "doodad_refs", root.doodad_defs.size(), "doodad_defs");

    const u64 s = body.header.portal_start;
    const u64 c = body.header.portal_count;
    // A group without portals may carry any portal_start, so the range is tested only when the
    // count is non-zero. Start 4 with count 3 needs at least 7 portal references.
    if (c != 0 && s + c > root.portal_refs.size())
      report.add_error(fmt::format("{}.header", b), fmt::format("portal range [{}, {}) overruns the {} portal references",
                                                                s, s + c, root.portal_refs.size()));

    std::size_t bad_polys = 0;
    for (std::size_t k = 0; k < body.polys.size(); ++k) {
      const unsigned v = body.polys[k].material_id;
      // 0xFF marks a triangle with no material and passes whatever the material count is.
      // Otherwise, with 40 materials, 39 is the last valid id.
      if (v == 0xFF || v < materials) continue;
      // The cap is counted per group, so each group can list its own first eight triangles before
      // its summary line.
      if (++bad_polys <= 8)
        report.add_error(fmt::format("{}.polys[{}]", b, k), fmt::format("material {} out of range: {} materials", v,
                                                                        materials));
    }
    if (bad_polys > 8)
      report.add_error(fmt::format("{}.polys", b), fmt::format("... and {} more unresolvable materials", bad_polys - 8));

    for (std::size_t k = 0; k < body.batches.size(); ++k) {
      const auto& batch = body.batches[k];
      unsigned v = batch.material_id;
      // Only this batch layout is read for material_id_large, and if constexpr keeps that access
      // out of the other eras. Flag 0x2 selects the large id in place of material_id, so the test
      // must come before the range check.
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(batch)>,
                                   group::chunks::detail::SMOBatch<versions::legion>>)
        if (batch.flags & 0x2) v = batch.material_id_large;
      // Batches have no exempt value like the 0xFF of polys: an id at or above the material count
      // is an error.
      if (v >= materials)
        report.add_error(fmt::format("{}.batches[{}]", b, k), fmt::format("material {} out of range: {} materials", v,
                                                                          materials));
    }
  }
}

template <class Root, class Group>
void validate_wmo(const Root& root, const std::vector<Group>& groups, ValidationReport& report) {
  // The report may already hold findings from the caller, so prefixing starts at the current size
  // rather than at 0. The same step is repeated for each group, which keeps one entity's prefix
  // off the findings of another.
  const std::size_t root_first = report.issues.size();
  validate_wmo_root_counts(root, report);
  validate_wmo_root_refs(root, report);
  prefix_issue_paths(report, root_first, "root");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const std::size_t first = report.issues.size();
    validate_wmo_group_into(groups[i], report);
    prefix_issue_paths(report, first, fmt::format("groups[{}]", i));
  }
  // Runs last, after the prefixing, so its complete paths are not prefixed a second time.
  validate_wmo_cross(root, groups, report);
}

}  // namespace ostrel::formats::wmo
