/*
 * Checks how a ValidationReport gathers errors and warnings, caps them and turns them into one
 * error message, and how the shared checks add findings to it. The checks append to a report
 * passed by reference, so a test can run several in a row and read the issues by position. Nested
 * parts get their paths afterwards, through prefix_issue_paths.
 */
#include <gtest/gtest.h>

#include "core/format.h"
#include "core/validation.h"

#include <algorithm>

using namespace ostrel;
using namespace ostrel::formats;

TEST(ValidationReport, WarningsAloneAreOk) {
  ValidationReport r;
  r.add_warning("a", "w");
  EXPECT_TRUE(r.ok());
  // Warnings do not make the result fail; it takes at least one error.
  EXPECT_TRUE(r.to_result());
  EXPECT_EQ(r.warning_count(), 1u);
}

TEST(ValidationReport, MessageListsFirstEightInWalkOrder) {
  ValidationReport r;
  r.add_error("doodad_defs[2]", "x");
  r.add_warning("", "y");
  auto e = r.to_result();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, ErrorCode::InvalidEntityState);
  EXPECT_EQ(e.error().message,
            "entity fails validation with 1 error(s), 1 warning(s):\n  error: doodad_defs[2]: x\n  warning: : y");

  struct Case {
    // Eight issues fit without a tail, so 7 + 1 gives none, 8 + 1 leaves one over and 12 leave
    // four.
    int warnings_before, errors;
    std::string tail;
  } cases[] = {{7, 1, ""}, {8, 1, "\n  ... and 1 more"}, {0, 12, "\n  ... and 4 more"}};
  for (const auto& c : cases) {
    ValidationReport rep;
    for (int i = 0; i < c.warnings_before; ++i) rep.add_warning(fmt::format("w{}", i), "w");
    for (int i = 0; i < c.errors; ++i) rep.add_error(fmt::format("e{}", i), "e");
    auto msg = rep.to_result().error().message;
    std::size_t lines = std::count(msg.begin(), msg.end(), '\n');
    // The heading has no line break before it, so each listed issue adds one break and the tail
    // one more.
    EXPECT_EQ(lines, 8u + (c.tail.empty() ? 0 : 1));
    EXPECT_TRUE(msg.ends_with(c.tail)) << msg;
    if (c.warnings_before == 8) {
      // Eight warnings came first, so the error is ninth: it is counted but not listed, since
      // order decides and not severity.
      EXPECT_EQ(msg.find("error: e0"), std::string::npos);
    }
  }
}

TEST(ValidationReport, CapsAtOneThousand) {
  ValidationReport r;
  for (int i = 0; i < 1000; ++i) r.add_error("p", "m");
  EXPECT_FALSE(r.truncated);
  // The 1001st finding is dropped and sets the flag. The warning after it is dropped too, so the
  // message counts 0 warnings.
  r.add_error("p", "m");
  r.add_warning("p", "m");
  EXPECT_EQ(r.size(), 1000u);
  EXPECT_TRUE(r.truncated);
  auto msg = r.to_result().error().message;
  EXPECT_TRUE(msg.starts_with("entity fails validation with 1000 error(s), 0 warning(s) (report truncated):")) << msg;
}

TEST(ValidationChecks, IndexRanges) {
  ValidationReport r;
  // With five materials the last valid index is 4, so 5 is already out of range.
  std::vector<u16> idx{0, 5, 9};
  check_index_range(std::span<const u16>(idx), 5, "batches", "materials", r);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r.issues[0].path, "batches[1]");
  EXPECT_EQ(r.issues[0].message, "index 5 out of range: materials holds 5 element(s)");
  EXPECT_EQ(r.issues[1].path, "batches[2]");

  ValidationReport many;
  std::vector<u32> bad(12, 7);
  check_index_range(std::span<const u32>(bad), 3, "refs", "lights", many);
  // Twelve bad entries give eight findings and one summary, which counts the other 12 - 8 = 4.
  ASSERT_EQ(many.size(), 9u);
  EXPECT_EQ(many.issues[7].path, "refs[7]");
  EXPECT_EQ(many.issues[8].path, "refs");
  EXPECT_EQ(many.issues[8].message, "... and 4 more out-of-range indices into lights");

  ValidationReport sig;
  // Negative entries mean none, so even against an empty table only the 2 is reported.
  std::vector<i16> s{-1, 2, -5};
  check_index_range(std::span<const i16>(s), 0, "p", "t", sig);
  EXPECT_EQ(sig.size(), 1u);
  ValidationReport uns;
  std::vector<u16> u{0xFFFF};
  check_index_range(std::span<const u16>(u), 100, "p", "t", uns);
  EXPECT_EQ(uns.issues.at(0).message, "index 65535 out of range: t holds 100 element(s)");
}

TEST(ValidationChecks, Counts) {
  ValidationReport r;
  // A count of 0 passes against 7: an absent list is not a mismatch.
  check_count_equal(0, 7, "normals", "vertices", r);
  EXPECT_EQ(r.size(), 0u);
  check_count_equal(3, 7, "normals", "vertices", r);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.issues[0].message, "count 3 != vertices count 7");

  ValidationReport m;
  check_count_multiple(4, 3, 12, "tris", "indices", m);
  EXPECT_EQ(m.size(), 0u);
  check_count_multiple(4, 3, 11, "tris", "indices", m);
  // With a factor of 1 the message leaves out the "x 1".
  check_count_multiple(4, 1, 5, "a", "b", m);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.issues[0].message, "count 4 x 3 != indices count 11");
  EXPECT_EQ(m.issues[1].message, "count 4 != b count 5");
  // A product that would wrap in 64 bits is not a match.
  ValidationReport w;
  // With a 64-bit size_t, 2^62 x 4 is 2^64, which wraps to 0 and would equal the count of 0 given
  // here.
  check_count_multiple(std::size_t(1) << 62, 4, 0, "a", "b", w);
  EXPECT_EQ(w.size(), 1u);
}

TEST(ValidationChecks, PrefixPaths) {
  ValidationReport r;
  r.add_error("keep", "m");
  r.add_error("", "m");
  r.add_error("[3]", "m");
  r.add_error("indices", "m");
  // Starting at 1 leaves the first issue alone. An empty path becomes the prefix, one that starts
  // with "[" is joined directly, and others get a dot.
  prefix_issue_paths(r, 1, "body");
  EXPECT_EQ(r.issues[0].path, "keep");
  EXPECT_EQ(r.issues[1].path, "body");
  EXPECT_EQ(r.issues[2].path, "body[3]");
  EXPECT_EQ(r.issues[3].path, "body.indices");
  // Prefixes stack from the inside out, so the innermost part has to be applied first.
  prefix_issue_paths(r, 0, "groups[3]");
  EXPECT_EQ(r.issues[3].path, "groups[3].body.indices");
}
