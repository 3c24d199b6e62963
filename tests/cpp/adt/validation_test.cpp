/*
 * Checks what validate() reports about a terrain tile and when ensure_valid() turns that report
 * into an error. The Wotlk tiles start without findings; a test then breaks chosen fields and
 * compares the report with expected severities, paths and messages. Findings are compared in
 * sequence, so the tests also pin the order in which a tile is walked. Later tests cover other
 * eras, the cap on repeated findings and the cap on a whole report.
 */
#include <gtest/gtest.h>

#include <functional>

#include "formats/adt/adt.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::adt;

namespace {

using Wotlk = ADT<versions::wotlk>;
using Issue = ValidationIssue;
constexpr auto E = ValidationSeverity::error;
constexpr auto W = ValidationSeverity::warning;

// Two textures make 0 and 1 the valid texture ids, and 256 is the chunk count the validator
// demands, so a finding in a test comes from that test's own edit.
Wotlk clean_tile() {
  Wotlk t;
  t.chunks.resize(256);
  t.textures.add("a.blp");
  t.textures.add("b.blp");
  return t;
}

}  // namespace

TEST(Validation, FindingsPerContract) {
  struct Case {
    const char* name;
    std::function<void(Wotlk&)> edit;
    std::vector<Issue> expected;
  } cases[] = {
      {"clean", [](Wotlk&) {}, {}},
      {"255 chunks, still walked",
       [](Wotlk& t) {
         t.chunks.resize(255);
         // The wrong chunk count must not end the walk: chunk 3 still exists among the 255 and its
         // short heights are reported too.
         t.chunks[3].heights.resize(144);
       },
       {{E, "chunks", "count 255 != the 256 chunks of a tile"}, {E, "chunks[3].heights", "count 144 != required 145"}}},
      {"fixed-size arrays",
       [](Wotlk& t) {
         t.chunks[1].vertex_colors.resize(10);
         // 145 is the required count, so the normals add no finding between the two bad arrays.
         t.chunks[1].normals.resize(145);
         t.chunks[1].shadow_map.resize(100);
       },
       {{E, "chunks[1].vertex_colors", "count 10 != required 145"},
        {E, "chunks[1].shadow_map", "count 100 != required 4096"}}},
      {"alpha maps against layers",
       [](Wotlk& t) {
         t.chunks[2].layers.resize(3);
         t.chunks[2].alpha_maps.resize(2);
         t.chunks[2].alpha_maps[1].resize(2048);
         // Chunk 5 has three layers and no alpha maps at all, which is accepted; only a list that
         // is present but of another length, as in chunk 2, is an error.
         t.chunks[5].layers.resize(3);
       },
       {{E, "chunks[2].alpha_maps", "count 2 != layers count 3"},
        {E, "chunks[2].alpha_maps[1]", "decoded alpha map holds 2048 texels, not 4096"}}},
      {"opaque layer with a map and a blending layer without one",
       [](Wotlk& t) {
         auto& c = t.chunks[0];
         c.layers.resize(2);
         // Flag 0x100 is what makes the empty second map worth a warning; the texture id case
         // below has empty maps on unflagged layers and gets none.
         c.layers[1].flags = 0x100;
         c.alpha_maps = {std::vector<uint8_t>(4096), {}};
       },
       {{W, "chunks[0].alpha_maps[0]", "layer 0 is the opaque base layer; its alpha map is ignored"},
        {W, "chunks[0].layers[1]", "the layer blends through an alpha map it does not have; a blank map is written"}}},
      {"texture ids",
       [](Wotlk& t) {
         t.chunks[4].layers.resize(2);
         // One past the end: with two textures the highest valid id is 1.
         t.chunks[4].layers[1].texture_id = 2;
         t.chunks[4].alpha_maps.resize(2);
       },
       {{E, "chunks[4].layers[1]", "texture_id 2 out of range: 2 textures"}}},
      {"references",
       [](Wotlk& t) {
         t.doodad_placements.resize(1);
         t.doodad_placements[0].name_id = 0;
         // Gives name_id 0 an entry to resolve to, so the placement itself is valid and only the
         // references are reported.
         t.model_name_offsets = {0};
         t.chunks[7].doodad_refs = {0, 1};
         t.chunks[7].object_refs = {0};
       },
       {{E, "chunks[7].doodad_refs[1]", "index 1 out of range: doodad_placements holds 1 element(s)"},
        {E, "chunks[7].object_refs[0]", "index 0 out of range: wmo_placements holds 0 element(s)"}}},
      {"placement names",
       [](Wotlk& t) {
         t.doodad_placements.resize(2);
         t.doodad_placements[0].name_id = 5;
         // This id lies far beyond the empty offset table, yet with flags 0x40 the placement
         // yields no finding. The first WMO placement below does the same with flags 0x8.
         t.doodad_placements[1].name_id = 0xFFFFFF;
         t.doodad_placements[1].flags = 0x40;
         t.wmo_placements.resize(2);
         t.wmo_placements[0].name_id = 0xFFFFFF;
         t.wmo_placements[0].flags = 0x8;
         t.wmo_placements[1].name_id = 1;
         t.wmo_name_offsets = {0};
       },
       {{E, "doodad_placements[0]", "name_id 5 out of range: model_name_offsets holds 0 entries"},
        {E, "wmo_placements[1]", "name_id 1 out of range: wmo_name_offsets holds 1 entries"}}},
  };
  for (const auto& c : cases) {
    Wotlk t = clean_tile();
    c.edit(t);
    EXPECT_EQ(t.validate().issues, c.expected) << c.name;
  }
}

TEST(Validation, EraDifferences) {
  ADT<versions::bfa> b;
  b.chunks.resize(256);
  b.textures.add("a.blp");
  b.textures.add("b.blp");
  b.uses_texture_fdids = true;
  // With uses_texture_fdids set, layers index this list and not the texture names. It holds one
  // entry, so texture_id 1 is out of range although two names were added.
  b.diffuse_texture_ids = {10};
  b.chunks[0].layers.resize(2);
  b.chunks[0].layers[1].texture_id = 1;
  b.chunks[0].vertex_lighting.resize(3);
  auto issues = b.validate().issues;
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].path, "chunks[0].vertex_lighting");
  EXPECT_EQ(issues[1].message, "texture_id 1 out of range: 1 textures");

  // Nothing is added to this tile, not even the 256 chunks the others get, and it still has to
  // pass.
  ADT<versions::vanilla> v;
  EXPECT_TRUE(v.validate().issues.empty());
  EXPECT_TRUE(v.ensure_valid());
}

TEST(Validation, LimitsAndResult) {
  Wotlk t = clean_tile();
  // No placements exist, so all 12 references are bad. The first 8 are listed one by one and a
  // ninth finding sums up the other 4.
  t.chunks[0].doodad_refs.assign(12, 9);
  auto issues = t.validate().issues;
  ASSERT_EQ(issues.size(), 9u);
  EXPECT_EQ(issues[7].path, "chunks[0].doodad_refs[7]");
  EXPECT_EQ(issues[8].path, "chunks[0].doodad_refs");
  EXPECT_EQ(issues[8].message, "... and 4 more out-of-range indices into doodad_placements");

  auto r = t.ensure_valid();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidEntityState);
  // Searching backwards from position 0 can match only there, so this tests the prefix. The
  // summary finding counts as one error, hence 9 and not 12.
  EXPECT_EQ(r.error().message.rfind("entity fails validation with 9 error(s), 0 warning(s):", 0), 0u);

  // Warnings alone pass.
  Wotlk w = clean_tile();
  w.chunks[0].alpha_maps = {std::vector<uint8_t>(4096)};
  w.chunks[0].layers.resize(1);
  EXPECT_TRUE(w.ensure_valid());

  // Once the report is full, later chunks and placements are not examined.
  Wotlk full = clean_tile();
  // Six bad references per chunk stay below the limit of 8, so no summaries appear. Chunks 0 to
  // 165 give 996 findings and chunk 166 supplies the last four, references 0 to 3.
  for (auto& c : full.chunks) c.doodad_refs.assign(6, 1);
  full.doodad_placements.resize(1);
  full.doodad_placements[0].name_id = 3;
  auto report = full.validate();
  EXPECT_EQ(report.issues.size(), 1000u);
  EXPECT_TRUE(report.truncated);
  EXPECT_EQ(report.issues.back().path, "chunks[166].doodad_refs[3]");
}
