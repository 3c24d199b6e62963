// Track and ramp counts in both layouts, and the members each record walk
// visits: which ones, in which order, under which names and in which layout.
#include <gtest/gtest.h>

#include <functional>

#include "formats/m2/validation.h"
#include "support/validation_table.h"
#include "validation_fixtures.h"

using namespace ostrel;
using namespace ostrel::formats;
using namespace ostrel::formats::m2;
using validation_test::describe;
using validation_test::E;
using ostrel::m2_test::break_track;
using ostrel::m2_test::filled_report;
using ostrel::formats::common::C3Vector;
namespace rd = ostrel::formats::m2::root::record::detail;
namespace v = ostrel::versions;

namespace {

using Flat = rd::M2Track<float, v::vanilla>;
using PerSequence = rd::M2Track<C3Vector, v::wotlk>;
using Ramp = root::record::FBlock<u16>;

// run holds a check already bound to its track, and expect is the exact issue list in order. An
// empty expect means the track must pass without an issue.
struct Case {
  const char* name;
  std::function<void(ValidationReport&)> run;
  std::vector<ValidationIssue> expect;
};

// Each count becomes one inner list of that many zeros, so times({3, 0}) is two sequences, the
// first with three timestamps and the second with none. The timestamps themselves play no part in
// these cases.
std::vector<std::vector<u32>> times(std::initializer_list<std::size_t> counts) {
  std::vector<std::vector<u32>> out;
  for (auto n : counts) out.emplace_back(n);
  return out;
}
std::vector<std::vector<C3Vector>> values(std::initializer_list<std::size_t> counts) {
  std::vector<std::vector<C3Vector>> out;
  for (auto n : counts) out.emplace_back(n);
  return out;
}

// The closure owns a copy of the track, because the table passes temporaries that are gone by the
// time the loop calls run. The template lets one helper serve flat tracks, per-sequence tracks and
// ramps.
template <class Track>
std::function<void(ValidationReport&)> check(Track t) {
  return [t](ValidationReport& r) { check_track_counts(t, r); };
}

Flat flat(std::size_t timestamps, std::size_t vals) {
  Flat t;
  t.timestamps.resize(timestamps);
  t.values.resize(vals);
  return t;
}
// The two outer lists may differ in length as well as the inner ones, which is how the table
// builds a mismatch at either level.
PerSequence per_sequence(std::vector<std::vector<u32>> ts, std::vector<std::vector<C3Vector>> vs) {
  PerSequence t;
  t.timestamps = std::move(ts);
  t.values = std::move(vs);
  return t;
}
Ramp ramp(std::size_t timestamps, std::size_t keys) {
  Ramp b;
  b.timestamps.resize(timestamps);
  b.keys.resize(keys);
  return b;
}

}  // namespace

// An empty value list on the whole track is accepted beside any timestamps, while an empty list
// inside a filled per-sequence track is an issue. The outer mismatch comes first, then the inner
// lists up to the shorter outer length. With times({1, 2, 3}) and values({1, 5}), 2 against 3 is
// reported, index 0 matches, index 1 gives 5 against 2, and index 2 is not compared.
TEST(M2TrackChecks, CountsInBothLayoutsAndRamps) {
  const Case cases[] = {
      {"flat: no values, any timestamps", check(flat(3, 0)), {}},
      {"flat: one value per timestamp", check(flat(4, 4)), {}},
      {"flat: two values, three timestamps", check(flat(3, 2)), {E("values", "count 2 != timestamps count 3")}},
      {"flat: values without timestamps", check(flat(0, 5)), {E("values", "count 5 != timestamps count 0")}},
      {"per sequence: no value lists beside timestamp lists", check(per_sequence(times({3, 2}), {})), {}},
      {"per sequence: equal lists", check(per_sequence(times({3, 0}), values({3, 0}))), {}},
      {"per sequence: more value lists than timestamp lists, only the shared sequences compared",
       check(per_sequence(times({1, 2}), values({1, 2, 7}))), {E("values", "count 3 != timestamps count 2")}},
      {"per sequence: fewer value lists, the shorter compared",
       check(per_sequence(times({1, 2, 3}), values({1, 5}))),
       {E("values", "count 2 != timestamps count 3"), E("values[1]", "count 5 != timestamps[1] count 2")}},
      {"per sequence: an empty value list beside keys",
       check(per_sequence(times({2, 4}), values({2, 0}))), {E("values[1]", "count 0 != timestamps[1] count 4")}},
      {"per sequence: values beside an empty timestamp list",
       check(per_sequence(times({0, 1}), values({3, 1}))), {E("values[0]", "count 3 != timestamps[0] count 0")}},
      {"ramp: keys without timestamps", check(ramp(0, 1)), {E("keys", "count 1 != timestamps count 0")}},
      {"ramp: no keys", check(ramp(4, 0)), {}},
      {"ramp: one key per timestamp", check(ramp(2, 2)), {}},
  };
  for (const auto& c : cases) {
    // A fresh report per case keeps the issues of one row from leaking into the comparison of the
    // next.
    ValidationReport r;
    c.run(r);
    EXPECT_EQ(r.issues, c.expect) << c.name << "\n got:" << describe(r.issues) << "\n want:" << describe(c.expect);
  }
}

namespace {

// A record with every member broken that the test knows how to break (the
// event track has no values and stays sound).
template <class R>
std::vector<ValidationIssue> walk_all_broken() {
  R record{};
  // m.ptr is a pointer to member, so break_track gets the member itself and its overload fits the
  // member's type. A member that for_each_member leaves out stays sound and yields no issue, so
  // its row fails against the handwritten name list.
  for_each_member<R>([&](const auto& m) { break_track(record.*m.ptr); });
  ValidationReport r;
  validate_record_tracks(record, r);
  return r.issues;
}

// The layout decides the path in the expected issue: a broken flat track is reported at values, a
// per-sequence one at values[0] because its mismatch sits in the first inner list.
enum Layout { flat_tracks, per_sequence_tracks };

// A plain function pointer gives the instantiations for different record types one common type, so
// they fit in one table. The order of members matters, since the issue lists are compared element
// by element.
struct Row {
  const char* record;
  std::vector<ValidationIssue> (*walk)();
  Layout layout;
  std::vector<std::string> members;  // "~name" marks a ramp
};

// Turns member names into the issues that a broken record must give. For example, "~color_track"
// loses its mark and becomes color_track.keys whatever the layout, while "roll" becomes
// roll.values in a flat row and roll.values[0] in a per-sequence row.
std::vector<ValidationIssue> expected(const Row& row) {
  std::vector<ValidationIssue> out;
  for (const auto& m : row.members) {
    if (m.starts_with("~"))
      out.push_back(E(m.substr(1) + ".keys", "count 1 != timestamps count 0"));
    else if (row.layout == flat_tracks)
      out.push_back(E(m + ".values", "count 1 != timestamps count 0"));
    else
      out.push_back(E(m + ".values[0]", "count 1 != timestamps[0] count 0"));
  }
  return out;
}

// The ten tracks that open the walk in all four particle rows. A change in the order of the
// particle's members has to be repeated here.
const std::vector<std::string> particle_floats{
    "emission_speed", "speed_variation", "vertical_range",      "horizontal_range",     "gravity",
    "lifespan",       "emission_rate",   "emission_area_width", "emission_area_length", "z_source"};

// The left list is taken by value and extended, so shared lists such as camera and particle_floats
// stay unchanged when a row adds names to them.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The rows pin where the eras differ. Bones, for instance, keep their three names and change
// layout between 2.4.3 and 3.3.5. The camera's fov joins the walk from 4.3.4 on, and the particle
// gains five ramps from 3.3.5 on, placed between the float tracks and enabled_in. Event rows
// expect an empty list, which shows that a track without values raises no issue.
TEST(M2RecordWalks, MembersPerRecordAndEra) {
  const std::vector<std::string> bone{"translation", "rotation", "scale"};
  const std::vector<std::string> light{"ambient_color",     "ambient_intensity", "diffuse_color", "diffuse_intensity",
                                       "attenuation_start", "attenuation_end",   "visibility"};
  const std::vector<std::string> ribbon{"color", "alpha", "height_above", "height_below", "tex_slot", "visibility"};
  const std::vector<std::string> camera{"positions", "target_position", "roll"};
  const Row rows[] = {
      {"M2CompBone 1.12.1", &walk_all_broken<rd::M2CompBone<v::vanilla>>, flat_tracks, bone},
      {"M2CompBone 2.4.3", &walk_all_broken<rd::M2CompBone<v::tbc>>, flat_tracks, bone},
      {"M2CompBone 3.3.5+", &walk_all_broken<rd::M2CompBone<v::wotlk>>, per_sequence_tracks, bone},
      {"M2Color 1.12.1", &walk_all_broken<rd::M2Color<v::vanilla>>, flat_tracks, {"color", "alpha"}},
      {"M2Color 3.3.5+", &walk_all_broken<rd::M2Color<v::wotlk>>, per_sequence_tracks, {"color", "alpha"}},
      {"M2TextureWeight 1.12.1", &walk_all_broken<rd::M2TextureWeight<v::vanilla>>, flat_tracks, {"weight"}},
      {"M2TextureWeight 3.3.5+", &walk_all_broken<rd::M2TextureWeight<v::wotlk>>, per_sequence_tracks, {"weight"}},
      {"M2TextureTransform 1.12.1", &walk_all_broken<rd::M2TextureTransform<v::vanilla>>, flat_tracks,
       {"translation", "rotation", "scaling"}},
      {"M2TextureTransform 3.3.5+", &walk_all_broken<rd::M2TextureTransform<v::wotlk>>, per_sequence_tracks,
       {"translation", "rotation", "scaling"}},
      {"M2TextureFlipbook 1.12.1", &walk_all_broken<rd::M2TextureFlipbook<v::vanilla>>, flat_tracks, {"frames"}},
      {"M2Attachment 1.12.1", &walk_all_broken<rd::M2Attachment<v::vanilla>>, flat_tracks, {"animate_attached"}},
      {"M2Attachment 3.3.5+", &walk_all_broken<rd::M2Attachment<v::wotlk>>, per_sequence_tracks,
       {"animate_attached"}},
      {"M2Light 1.12.1", &walk_all_broken<rd::M2Light<v::vanilla>>, flat_tracks, light},
      {"M2Light 3.3.5+", &walk_all_broken<rd::M2Light<v::wotlk>>, per_sequence_tracks, light},
      {"M2Camera 1.12.1", &walk_all_broken<rd::M2Camera<v::vanilla>>, flat_tracks, camera},
      {"M2Camera 3.3.5", &walk_all_broken<rd::M2Camera<v::wotlk>>, per_sequence_tracks, camera},
      {"M2Camera 4.3.4+", &walk_all_broken<rd::M2Camera<v::cata>>, per_sequence_tracks,
       camera + std::vector<std::string>{"fov"}},
      {"M2Ribbon 1.12.1", &walk_all_broken<rd::M2Ribbon<v::vanilla>>, flat_tracks, ribbon},
      {"M2Ribbon 3.3.5+", &walk_all_broken<rd::M2Ribbon<v::wotlk>>, per_sequence_tracks, ribbon},
      {"M2Particle 1.12.1", &walk_all_broken<rd::M2Particle<v::vanilla>>, flat_tracks,
       particle_floats + std::vector<std::string>{"enabled_in"}},
      {"M2Particle 2.4.3", &walk_all_broken<rd::M2Particle<v::tbc>>, flat_tracks,
       particle_floats + std::vector<std::string>{"enabled_in"}},
      {"M2Particle 3.3.5", &walk_all_broken<rd::M2Particle<v::wotlk>>, per_sequence_tracks,
       particle_floats + std::vector<std::string>{"~color_track", "~alpha_track", "~scale_track", "~head_uv_anim",
                                                  "~tail_uv_anim", "enabled_in"}},
      {"M2Particle 4.3.4+", &walk_all_broken<rd::M2Particle<v::cata>>, per_sequence_tracks,
       particle_floats + std::vector<std::string>{"~color_track", "~alpha_track", "~scale_track", "~head_uv_anim",
                                                  "~tail_uv_anim", "enabled_in"}},
      {"M2Event 1.12.1", &walk_all_broken<rd::M2Event<v::vanilla>>, flat_tracks, {}},
      {"M2Event 3.3.5+", &walk_all_broken<rd::M2Event<v::wotlk>>, per_sequence_tracks, {}},
  };
  for (const auto& row : rows) {
    const auto got = row.walk();
    const auto want = expected(row);
    // The record name is printed because the two issue lists show member paths without saying
    // which record or era they came from.
    EXPECT_EQ(got, want) << row.record << "\n got:" << describe(got) << "\n want:" << describe(want);
  }
}

TEST(M2RecordWalks, WalkIgnoresAFullReport) {
  // The walk never looks at the report: a full one only gets truncated.
  rd::M2Light<v::wotlk> light;
  // One broken member is enough: the walk then has a single issue to add, and the report has no
  // room for it.
  break_track(light.diffuse_intensity);
  ValidationReport r = filled_report(1000);
  validate_record_tracks(light, r);
  EXPECT_TRUE(r.truncated);
  // The last entry is still the filler from filled_report, so the light's issue was dropped and
  // did not replace or follow an existing one.
  EXPECT_EQ(r.issues.back(), E("d", "d"));
}
