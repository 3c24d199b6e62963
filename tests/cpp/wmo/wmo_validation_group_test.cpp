/*
 * Builds group bodies in memory for several game versions, breaks one relation between their
 * tables and checks the exact issues that validate() reports. The table rows pair a name and a
 * lambda that edits a body with the issues expected; run_cases receives them with validate_body as
 * the call under test. Small helpers size the vertex, index, layer and batch tables so that
 * unrelated checks stay quiet. The last two tests cover the path prefix that a whole group adds to
 * its body's issues, appending to an existing report, and how ensure_valid treats errors and
 * warnings.
 */
#include <gtest/gtest.h>

#include "formats/wmo/validation.h"
#include "formats/wmo/wmo.h"
#include "support/validation_table.h"

namespace {

using namespace validation_test;
namespace v = ostrel::versions;
using ostrel::formats::wmo::group::detail::WMOGroup;
using ostrel::formats::wmo::group::detail::WMOGroupBody;

using BodyVanilla = WMOGroupBody<v::vanilla>;
using BodyCata = WMOGroupBody<v::cata>;
using BodyWod = WMOGroupBody<v::wod>;
using BodyLegion = WMOGroupBody<v::legion>;
using BodyBfa = WMOGroupBody<v::bfa>;
using BodyShadowlands = WMOGroupBody<v::shadowlands>;
using BodyDragonflight = WMOGroupBody<v::dragonflight>;

// The rows set these masks in header.flags. Expected messages quote several of them in hex as
// plain text, for example "group flag 0x1000000", so a changed value must be changed in those
// strings as well.
constexpr ostrel::u32 has_vertex_colors = 0x4;
constexpr ostrel::u32 has_liquid = 0x1000;
constexpr ostrel::u32 has_two_mocv = 0x1000000;
constexpr ostrel::u32 has_two_motv = 0x2000000;
constexpr ostrel::u32 has_three_motv = 0x40000000;

// Wraps the member call in a free function template, so that an instantiation such as
// validate_body<BodyCata> can be handed to run_cases.
template <class B>
ValidationReport validate_body(const B& b) {
  return b.validate();
}

// Fills a repeated layer member with `sizes.size()` layers.
template <class R>
void set_layers(R& layers, std::initializer_list<std::size_t> sizes) {
  // The items are indexed, not appended, so there must already be room for the whole list. {12, 5}
  // resizes items[0] to 12 and items[1] to 5, then sets count to 2.
  std::size_t k = 0;
  for (std::size_t n : sizes) layers.items[k++].resize(n);
  // The count is what makes a layer present, whatever its size: {0} gives one held layer without
  // elements, which the flag rows use to avoid a count mismatch.
  layers.count = sizes.size();
}

// The last argument counts indices, not triangles: 9 gives three triangles. Added indices read as
// 0, so they are in range once there is at least one vertex.
template <class B>
void triangles(B& b, std::size_t vertices, std::size_t indices) {
  grow(b.vertices, vertices);
  grow(b.indices, indices);
}

// Appends one batch and keeps the header in step with the table. The validator compares the sum of
// the header's batch counts with the number of batches, so growing b.batches directly would add a
// "header" issue to the row.
template <class B>
void add_batch(B& b, ostrel::u32 start, ostrel::u16 count, ostrel::u16 min_index, ostrel::u16 max_index) {
  auto& batch = grow(b.batches);
  batch.start_index = start;
  batch.count = count;
  batch.min_index = min_index;
  batch.max_index = max_index;
  b.header.trans_batch_count = static_cast<ostrel::u16>(b.batches.size());
}

// Builds the run of issues for n consecutive elements that share one message: from 0 with n 3
// gives the paths [0], [1] and [2], in that order.
std::vector<ValidationIssue> out_of_range(const std::string& path, std::size_t from, std::size_t n,
                                          const std::string& message) {
  std::vector<ValidationIssue> v;
  for (std::size_t i = from; i < from + n; ++i) v.push_back(E(fmt::format("{}[{}]", path, i), message));
  return v;
}

// Joins two expected lists. The left one is taken by value, so it can be extended and returned
// without changing the caller's; eight element issues plus a summary give nine.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Baseline for the tables below: their rows list just the issues caused by their own edits, which
// holds only while an untouched body reports nothing.
TEST(WmoBodyValidation, DefaultBodiesAndGroupsAreClean) {
  EXPECT_TRUE(BodyVanilla{}.validate().issues.empty());
  EXPECT_TRUE(BodyCata{}.validate().issues.empty());
  EXPECT_TRUE(BodyWod{}.validate().issues.empty());
  EXPECT_TRUE(BodyLegion{}.validate().issues.empty());
  EXPECT_TRUE(BodyBfa{}.validate().issues.empty());
  EXPECT_TRUE(BodyShadowlands{}.validate().issues.empty());
  EXPECT_TRUE(BodyDragonflight{}.validate().issues.empty());
  EXPECT_TRUE(WMOGroup<v::dragonflight>{}.validate().issues.empty());
  EXPECT_TRUE(WMOGroup<v::vanilla>{}.ensure_valid().has_value());
}

TEST(WmoBodyValidation, CountTable) {
  std::vector<Case<BodyVanilla>> cases = {
      {"indices not a multiple of three", [](auto& b) { triangles(b, 3, 7); },
       {E("indices", "count 7 is not a multiple of 3")}},
      {"indices with no vertices", [](auto& b) { grow(b.indices, 3); },
       out_of_range("indices", 0, 3, "index 0 out of range: vertices holds 0 element(s)")},
      {"twelve bad indices: eight then a summary",
       [](auto& b) {
         // Twelve is a multiple of 3, so the count check stays quiet. With 2 vertices the valid
         // indices are 0 and 1, so 2 is the first bad value; eight are listed and 12 - 8 = 4 go
         // into the summary.
         triangles(b, 2, 12);
         for (auto& i : b.indices) i = 2;
       },
       out_of_range("indices", 0, 8, "index 2 out of range: vertices holds 2 element(s)") +
           std::vector{E("indices", "... and 4 more out-of-range indices into vertices")}},
      {"normals against vertices",
       [](auto& b) {
         grow(b.vertices, 12);
         grow(b.normals, 10);
       },
       {E("normals", "count 10 != vertices count 12")}},
      {"empty normals and an empty uv set pass",
       [](auto& b) {
         // Normals stay at 0 elements and the single uv set is empty too. A zero count is taken as
         // absent data and not as a mismatch with the 12 vertices.
         grow(b.vertices, 12);
         set_layers(b.texcoords, {0});
       },
       {}},
      {"each uv set and colour layer against vertices",
       [](auto& b) {
         // The first uv set matches the 12 vertices and goes unreported, which shows that layers
         // are judged one by one and named by their index.
         grow(b.vertices, 12);
         set_layers(b.texcoords, {12, 5});
         set_layers(b.vertex_colors, {11});
         grow(b.vertex_colors2, 13);
         // Without this flag the held colour layer would add a "flag is clear" issue to the three
         // count issues.
         b.header.flags = has_vertex_colors;
       },
       {E("texcoords[1]", "count 5 != vertices count 12"), E("vertex_colors[0]", "count 11 != vertices count 12"),
        E("vertex_colors2", "count 13 != vertices count 12")}},
  };
  run_cases(cases, validate_body<BodyVanilla>);

  std::vector<Case<BodyCata>> cata = {
      {"batch overrides against batches",
       [](auto& b) {
         // These batches have count 0 and max_index 0 in a body with no vertices or indices, and
         // the expected list shows that such empty batches raise no range issue.
         for (int i = 0; i < 3; ++i) add_batch(b, 0, 0, 0, 0);
         grow(b.batch_overrides, 2);
       },
       {E("batch_overrides", "count 2 != batches count 3")}},
      {"no batch overrides pass", [](auto& b) { add_batch(b, 0, 0, 0, 0); }, {}},
  };
  run_cases(cata, validate_body<BodyCata>);

  std::vector<Case<BodyShadowlands>> shadowlands = {
      {"both index lists tested, large ones first",
       [](auto& b) {
         // Twenty vertices keep the zero-valued indices in range, which leaves the two count
         // issues. The large list is expected first, so the row also fixes the order of the
         // report.
         grow(b.vertices, 20);
         grow(b.large_indices, 4);
         grow(b.indices, 5);
       },
       {E("large_indices", "count 4 is not a multiple of 3"), E("indices", "count 5 is not a multiple of 3")}},
      {"large index past the vertices",
       [](auto& b) {
         // The ordinary indices are valid here. 70000 does not fit in 16 bits and would read as
         // 4464 if narrowed, so the message also checks that the full value is kept.
         triangles(b, 3, 3);
         grow(b.large_indices, 3);
         b.large_indices[2] = 70000;
       },
       {E("large_indices[2]", "index 70000 out of range: vertices holds 3 element(s)")}},
  };
  run_cases(shadowlands, validate_body<BodyShadowlands>);
}

TEST(WmoBodyValidation, ReferenceTable) {
  std::vector<Case<BodyVanilla>> cases = {
      {"polys against triangles",
       [](auto& b) {
         // Three indices make one triangle, while two polys call for 2 x 3 = 6 indices.
         triangles(b, 3, 3);
         grow(b.polys, 2);
       },
       {E("polys", "count 2 x 3 != the 3 active triangle indices")}},
      {"batch inside the index list passes",
       [](auto& b) {
         triangles(b, 3, 6);
         add_batch(b, 0, 6, 0, 2);
       },
       {}},
      {"batch overruns the index list",
       [](auto& b) {
         triangles(b, 3, 6);
         add_batch(b, 0, 7, 0, 2);
       },
       {E("batches[0]", "index range [0, 7) overruns the 6 indices")}},
      {"batch range is summed without wrapping",
       [](auto& b) {
         // In 32 bits 0xFFFFFFFF + 2 would wrap to 1 and seem to fit in the 6 indices. The end
         // must be computed in a wider type, giving 4294967297.
         triangles(b, 3, 6);
         add_batch(b, 0xFFFFFFFFu, 2, 0, 2);
       },
       {E("batches[0]", "index range [4294967295, 4294967297) overruns the 6 indices")}},
      {"min above max hides the vertex bound",
       [](auto& b) {
         // max_index 4 is also past the 3 vertices, but a reversed pair is reported alone and the
         // vertex bound is then skipped.
         triangles(b, 3, 6);
         add_batch(b, 0, 6, 5, 4);
       },
       {E("batches[0]", "min_index 5 > max_index 4")}},
      {"max index past the vertices",
       [](auto& b) {
         // With 3 vertices the highest valid index is 2, so max_index is inclusive and 3 is the
         // first value that fails.
         triangles(b, 3, 6);
         add_batch(b, 0, 6, 0, 3);
       },
       {E("batches[0]", "max_index 3 out of range: 3 vertices")}},
      {"header batch counts without batches",
       [](auto& b) { b.header.trans_batch_count = 1; },
       {E("header", "batch counts 1+0+0 != 0 batches")}},
      {"bsp face indices bounded by the triangle count",
       [](auto& b) {
         // Nine indices make three faces, numbered 0 to 2, so the first entry passes at the upper
         // edge and the second fails just past it.
         triangles(b, 3, 9);
         grow(b.bsp_face_indices, 2);
         b.bsp_face_indices[0] = 2;
         b.bsp_face_indices[1] = 3;
       },
       {E("bsp_face_indices[1]", "index 3 out of range: faces holds 3 element(s)")}},
      {"twelve bad face indices: eight then a summary",
       [](auto& b) {
         // The body has no triangles, so even the zero-valued entries point at no face.
         grow(b.bsp_face_indices, 12);
       },
       out_of_range("bsp_face_indices", 0, 8, "index 0 out of range: faces holds 0 element(s)") +
           std::vector{E("bsp_face_indices", "... and 4 more out-of-range indices into faces")}},
      {"bsp children: -1 passes, -2 and the node count fail",
       [](auto& b) {
         // With two nodes, children 0 and 1 are valid and -1 is accepted as no child. The second
         // node tries the nearest values outside, -2 and 2, and each gets its own issue.
         auto& n = grow(b.bsp_nodes);
         n.neg_child = -1;
         n.pos_child = -1;
         // The first node is filled in before this call, because growing the table may move its
         // elements and leave n dangling.
         grow(b.bsp_nodes);
         b.bsp_nodes[1].neg_child = -2;
         b.bsp_nodes[1].pos_child = 2;
       },
       {E("bsp_nodes[1]", "child -2 out of range: 2 nodes"), E("bsp_nodes[1]", "child 2 out of range: 2 nodes")}},
      {"bsp face range is summed without wrapping",
       [](auto& b) {
         // A 32-bit sum of 0xFFFFFFFF + 1 would wrap to 0 and pass against the empty face index
         // table.
         auto& n = grow(b.bsp_nodes);
         n.neg_child = -1;
         n.pos_child = -1;
         n.face_start = 0xFFFFFFFFu;
         n.n_faces = 1;
       },
       {E("bsp_nodes[0]", "face range [4294967295, 4294967296) overruns the 0 face indices")}},
      {"vertex colour flag without a layer", [](auto& b) { b.header.flags = has_vertex_colors; },
       {E("vertex_colors", "group flag 0x4 is set but only 0 of 1 vertex_colors present")}},
      {"two colour layers announced, one held",
       [](auto& b) {
         // The one empty layer satisfies has_vertex_colors, so only the flag that announces a
         // second layer is reported, as 1 of 2.
         b.header.flags = has_vertex_colors | has_two_mocv;
         set_layers(b.vertex_colors, {0});
       },
       {W("vertex_colors", "group flag 0x1000000 is set but only 1 of 2 vertex_colors present")}},
      {"two and three uv sets announced, one held",
       [](auto& b) {
         // Each flag is checked on its own, so one held set falls short twice: 1 of 2 and 1 of 3.
         b.header.flags = has_two_motv | has_three_motv;
         set_layers(b.texcoords, {0});
       },
       {W("texcoords", "group flag 0x2000000 is set but only 1 of 2 texcoords present"),
        W("texcoords", "group flag 0x40000000 is set but only 1 of 3 texcoords present")}},
      {"colour layer without its flag", [](auto& b) { set_layers(b.vertex_colors, {0}); },
       {W("vertex_colors", "present but the has_vertex_colors group flag is clear")}},
      {"consistent liquid",
       [](auto& b) {
         // Vertices sit on tile corners, so the vertex grid is one larger per axis: a 1x1 tile
         // grid needs 2x2 = 4 vertices.
         b.header.flags = has_liquid;
         b.liquid.verts_dim = {2, 2};
         b.liquid.tiles_dim = {1, 1};
         grow(b.liquid.vertices, 4);
         grow(b.liquid.tiles, 1);
       },
       {}},
      {"liquid without its flag",
       [](auto& b) {
         // Same sizes as the consistent row, so the clear flag is the only thing left to report.
         b.liquid.verts_dim = {2, 2};
         b.liquid.tiles_dim = {1, 1};
         grow(b.liquid.vertices, 4);
         grow(b.liquid.tiles, 1);
       },
       {W("liquid", "present but the has_liquid group flag is clear")}},
      {"liquid grid with a negative dimension",
       [](auto& b) {
         // One bad dimension breaks two rules: 4 vertices cannot match a -1x2 grid, and -1 is not
         // one more than 1.
         b.header.flags = has_liquid;
         b.liquid.verts_dim = {-1, 2};
         b.liquid.tiles_dim = {1, 1};
         grow(b.liquid.vertices, 4);
         grow(b.liquid.tiles, 1);
       },
       {E("liquid.vertices", "count 4 != -1x2 grid"),
        E("liquid", "vertex grid -1x2 is not one larger per axis than the tile grid 1x1")}},
      {"liquid tiles against their grid",
       [](auto& b) {
         b.header.flags = has_liquid;
         b.liquid.verts_dim = {2, 2};
         b.liquid.tiles_dim = {1, 1};
         grow(b.liquid.vertices, 4);
         grow(b.liquid.tiles, 2);
       },
       {E("liquid.tiles", "count 2 != 1x1 grid")}},
      {"liquid tiles with no vertices are a warning",
       [](auto& b) {
         // Five tiles do match the 5x1 grid. Without vertices, neither the clear has_liquid flag
         // nor the relation between the grids is reported.
         b.liquid.tiles_dim = {5, 1};
         grow(b.liquid.tiles, 5);
       },
       {W("liquid", "5 tile(s) held but no vertices")}},
  };
  run_cases(cases, validate_body<BodyVanilla>);
}

TEST(WmoBodyValidation, LaterEraReferenceTable) {
  std::vector<Case<BodyShadowlands>> shadowlands = {
      {"polys measured against the large index list",
       [](auto& b) {
         // Two polys need 6 indices, which matches the large list and not the 3 ordinary ones. A
         // filled large list is therefore the active one for this check.
         triangles(b, 3, 3);
         grow(b.large_indices, 6);
         grow(b.polys, 2);
       },
       {}},
  };
  run_cases(shadowlands, validate_body<BodyShadowlands>);

  std::vector<Case<BodyDragonflight>> dragonflight = {
      {"second poly table against triangles",
       [](auto& b) {
         triangles(b, 3, 3);
         grow(b.polys2, 2);
       },
       {E("polys2", "count 2 x 3 != the 3 active triangle indices")}},
  };
  run_cases(dragonflight, validate_body<BodyDragonflight>);

  std::vector<Case<BodyWod>> wod = {
      {"32 planes pass",
       [](auto& b) {
         // This is the flags2 bit that the last row leaves clear; setting it keeps the
         // can_cut_terrain issue out of the cap rows.
         b.header.flags2 = 0x1;
         grow(b.terrain_cut_planes, 32);
       },
       {}},
      {"33 planes exceed the cap",
       [](auto& b) {
         b.header.flags2 = 0x1;
         grow(b.terrain_cut_planes, 33);
       },
       {E("terrain_cut_planes", "33 planes exceed the client's cap of 32")}},
      {"planes without the flag", [](auto& b) { grow(b.terrain_cut_planes, 1); },
       {W("terrain_cut_planes", "present but the can_cut_terrain flag2 is clear")}},
  };
  run_cases(wod, validate_body<BodyWod>);

  std::vector<Case<BodyBfa>> bfa = {
      {"point light sets",
       [](auto& b) {
         // A range may end exactly at the table's size: 1 + 3 = 4 fits the 4 lights, while 2 + 3 =
         // 5 is one past.
         grow(b.point_lights, 4);
         auto& s = grow(b.point_light_sets, 2);
         s.offset = 1;
         s.count = 3;
         b.point_light_sets[1].offset = 2;
         b.point_light_sets[1].count = 3;
       },
       {E("point_light_sets[1]", "range [2, 5) overruns the 4 point lights")}},
      {"animated point light set is summed without wrapping",
       [](auto& b) {
         // Wrapped to 32 bits the end would be 0, which would fit the empty light table.
         auto& s = grow(b.point_light_anim_sets);
         s.offset = 0xFFFFFFFFu;
         s.count = 1;
       },
       {E("point_light_anim_sets[0]", "range [4294967295, 4294967296) overruns the 0 animated point lights")}},
  };
  run_cases(bfa, validate_body<BodyBfa>);
}

// Plants one fault in the group itself and one in its body, to show which of the two paths gets
// the "body." prefix.
TEST(WmoGroupValidation, MverStaysOutsideTheBodyPrefix) {
  WMOGroup<v::legion> g;
  g.mver = 16;
  triangles(g.body, 3, 3);
  grow(g.body.polys, 2);
  std::vector<ValidationIssue> want = {E("mver", "value 16 != required 17"),
                                       E("body.polys", "count 2 x 3 != the 3 active triangle indices")};
  EXPECT_EQ(g.validate().issues, want) << describe(g.validate().issues);
  // Asked directly, the body reports the same fault without the prefix, so the prefix is added at
  // group level.
  EXPECT_EQ(g.body.validate().issues,
            std::vector{E("polys", "count 2 x 3 != the 3 active triangle indices")});

  // The validator appends to the report it is given: the warning already there stays first,
  // followed by the mver and body issues, 3 in all.
  ValidationReport shared;
  shared.add_warning("elsewhere", "kept as it was");
  ostrel::formats::wmo::validate_wmo_group_into(g, shared);
  // An assertion that ends the test, since the next lines index up to issues[2].
  ASSERT_EQ(shared.issues.size(), 3u);
  EXPECT_EQ(shared.issues[0].path, "elsewhere");
  EXPECT_EQ(shared.issues[2].path, "body.polys");

  auto result = g.ensure_valid();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ostrel::ErrorCode::InvalidEntityState);
}

// An empty colour layer without its flag yields one warning, and ensure_valid still succeeds: only
// errors make it fail.
TEST(WmoGroupValidation, WarningsAloneAreValid) {
  BodyVanilla b;
  set_layers(b.vertex_colors, {0});
  EXPECT_EQ(b.validate().issues.size(), 1u);
  EXPECT_TRUE(b.ensure_valid().has_value());
}

}  // namespace
