// The four forms of the lookup check: which entries count as none, the
// eight listed findings and the one summary after them.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "core/format.h"
#include "core/validation.h"
#include "support/validation_table.h"

using namespace ostrel;
using namespace ostrel::formats;
using validation_test::describe;
using validation_test::E;

namespace {

// One row of the table test: run writes into a fresh report, and expect is the exact list of
// findings, in order.
struct Case {
  const char* name;
  std::function<void(ValidationReport&)> run;
  std::vector<ValidationIssue> expect;
};

// `n` listed findings "index {v} ..." at t[first..first+n) against bound b.
std::vector<ValidationIssue> listed(std::size_t n, long long v, std::size_t bound, std::size_t first = 0) {
  std::vector<ValidationIssue> out;
  // Entries are numbered upwards from first, so this fits runs of neighbouring bad entries that
  // share one value.
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(
        E(fmt::format("t[{}]", first + i), fmt::format("index {} out of range: x holds {} element(s)", v, bound)));
  return out;
}

std::vector<ValidationIssue> with_summary(std::vector<ValidationIssue> v, std::size_t more) {
  // The summary carries the path of the list, without an index, and comes last. Nine bad entries
  // give eight listed ones and "... and 1 more".
  v.push_back(E("t", fmt::format("... and {} more out-of-range indices into x", more)));
  return v;
}

}  // namespace

TEST(IndexRange, FormsAndLimits) {
  // The 3 sits between two 0xFFFF entries, so its finding at t[1] shows that skipped entries still
  // count towards the position.
  const std::vector<u16> ffff_and_bad{0xFFFF, 3, 0xFFFF};
  // Both ends of the negative range are here. Against a bound of 2, the 2 is bad and the 1 is
  // fine.
  const std::vector<i16> negatives{-1, -32768, 2, 1};
  // The sizes straddle the limit of eight listed findings. The value 5 equals the bound used for
  // eight and nine, the smallest value that is out of range.
  const std::vector<u16> eight(8, 5), nine(9, 5), ten(10, 5);
  const std::vector<u32> wide{7, 0xFFFFFFFF};
  // The runners hold the vectors above by reference, so those must outlive the loop below.
  const Case cases[] = {
      {"u16: 0xFFFF is an entry like any other",
       [&](auto& r) { check_index_range(std::span<const u16>(ffff_and_bad), 4, "t", "x", r); },
       {E("t[0]", "index 65535 out of range: x holds 4 element(s)"),
        E("t[2]", "index 65535 out of range: x holds 4 element(s)")}},
      {"u16 with none: 0xFFFF is skipped, the bound itself is bad",
       [&](auto& r) { check_index_range(SkipFFFF{ffff_and_bad}, 3, "t", "x", r); },
       {E("t[1]", "index 3 out of range: x holds 3 element(s)")}},
      {"u16 with none: only 0xFFFF entries give nothing, even against 0",
       [&](auto& r) { check_index_range(SkipFFFF{std::vector<u16>{0xFFFF, 0xFFFF}}, 0, "t", "x", r); },
       {}},
      {"i16: negatives are skipped",
       [&](auto& r) { check_index_range(std::span<const i16>(negatives), 2, "t", "x", r); },
       {E("t[2]", "index 2 out of range: x holds 2 element(s)")}},
      {"u32 against a bound of 0", [&](auto& r) { check_index_range(std::span<const u32>(wide), 0, "t", "x", r); },
       {E("t[0]", "index 7 out of range: x holds 0 element(s)"),
        E("t[1]", "index 4294967295 out of range: x holds 0 element(s)")}},
      {"eight bad entries: no summary", [&](auto& r) { check_index_range(SkipFFFF{eight}, 5, "t", "x", r); },
       listed(8, 5, 5)},
      {"nine bad entries: one more", [&](auto& r) { check_index_range(std::span<const u16>(nine), 5, "t", "x", r); },
       with_summary(listed(8, 5, 5), 1)},
      {"ten bad entries: two more", [&](auto& r) { check_index_range(SkipFFFF{ten}, 0, "t", "x", r); },
       with_summary(listed(8, 5, 0), 2)},
      {"empty list", [&](auto& r) { check_index_range(SkipFFFF{}, 0, "t", "x", r); }, {}},
  };
  for (const auto& c : cases) {
    ValidationReport r;
    c.run(r);
    // Comparing whole lists also catches extra findings and a wrong order.
    EXPECT_EQ(r.issues, c.expect) << c.name << "\n got:" << describe(r.issues) << "\n want:" << describe(c.expect);
  }
}

TEST(IndexRange, FullReportOnlyMarksTruncated) {
  ValidationReport r;
  // Fills the report to its cap of 1000, so the next finding has no room.
  for (int i = 0; i < 1000; ++i) r.add_error("d", "d");
  // A skipped entry yields no finding, so nothing is dropped and the flag stays clear.
  check_index_range(SkipFFFF{std::vector<u16>{0xFFFF}}, 0, "t", "x", r);
  EXPECT_FALSE(r.truncated);
  // Here 1 is out of range against 0. Its finding is dropped, which sets the flag and leaves the
  // size at 1000.
  check_index_range(SkipFFFF{std::vector<u16>{1}}, 0, "t", "x", r);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.issues.size(), 1000u);
}
