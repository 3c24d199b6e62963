/*
 * Sums a validation report up as one result and supplies the range and count checks that fill it.
 * The checks return nothing: they append issues to the report they are handed, and the caller
 * turns it into success or an error with to_result once they have run. prefix_issue_paths lets a
 * nested check use paths relative to itself, which the enclosing check then extends.
 */
#include "core/validation.h"

#include "core/format.h"

namespace ostrel::formats {

std::size_t ValidationReport::error_count() const {
  std::size_t n = 0;
  for (const auto& i : issues)
    if (i.severity == ValidationSeverity::error) ++n;
  return n;
}

// Warnings alone still give success. With at least one error, the message counts both severities
// among the stored issues.
Expected<> ValidationReport::to_result() const {
  std::size_t errors = error_count();
  if (errors == 0) return {};
  std::string msg = fmt::format("entity fails validation with {} error(s), {} warning(s){}:", errors,
                                issues.size() - errors, truncated ? " (report truncated)" : "");
  // Issues are listed in the order they were added, whatever their severity; 11 issues give eight
  // lines and "... and 3 more".
  for (std::size_t i = 0; i < issues.size() && i < 8; ++i) {
    const auto& is = issues[i];
    msg += fmt::format("\n  {}: {}: {}", is.severity == ValidationSeverity::error ? "error" : "warning", is.path,
                       is.message);
  }
  if (issues.size() > 8) msg += fmt::format("\n  ... and {} more", issues.size() - 8);
  return std::unexpected(make_error(ErrorCode::InvalidEntityState, std::move(msg)));
}

// `first` is the issue count noted before the nested check ran, so earlier issues keep their
// paths. With the prefix "items", an empty path becomes "items", "[3]" becomes "items[3]" and
// "name" becomes "items.name".
void prefix_issue_paths(ValidationReport& report, std::size_t first, std::string_view prefix) {
  for (std::size_t i = first; i < report.issues.size(); ++i) {
    auto& p = report.issues[i].path;
    if (p.empty())
      p = std::string(prefix);
    else if (p.front() == '[')
      p = fmt::format("{}{}", prefix, p);
    else
      p = fmt::format("{}.{}", prefix, p);
  }
}

namespace {
template <bool SkipFFFF, class I>
void index_range(std::span<const I> indices, std::size_t bound, std::string_view path, std::string_view target,
                 ValidationReport& report) {
  // Counts on past the eighth bad entry so that the closing issue can give the remainder. Twenty
  // bad entries give eight issues plus one saying "12 more", so a call adds nine at most.
  std::size_t bad = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    I v = indices[i];
    // A negative index means none. Without this skip, the cast to u64 below would turn -1 into a
    // huge value and report it.
    if constexpr (std::is_signed_v<I>) {
      if (v < 0) continue;
    }
    if constexpr (SkipFFFF) {
      if (v == 0xFFFF) continue;
    }
    // With a bound of 0, every index that was not skipped is out of range.
    if (static_cast<u64>(v) < bound) continue;
    if (++bad <= 8)
      report.add_error(fmt::format("{}[{}]", path, i),
                       fmt::format("index {} out of range: {} holds {} element(s)", v, target, bound));
  }
  if (bad > 8)
    report.add_error(std::string(path), fmt::format("... and {} more out-of-range indices into {}", bad - 8, target));
}
}  // namespace

// Here 0xFFFF is an ordinary index; a list that uses it for none has to be passed as SkipFFFF.
void check_index_range(std::span<const u16> indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report) {
  index_range<false>(indices, bound, path, target, report);
}
void check_index_range(std::span<const u32> indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report) {
  index_range<false>(indices, bound, path, target, report);
}
void check_index_range(std::span<const i16> indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report) {
  index_range<false>(indices, bound, path, target, report);
}

void check_index_range(SkipFFFF indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report) {
  index_range<true>(indices.entries, bound, path, target, report);
}

// A zero count passes whatever the other count is, so an absent array is not an error.
void check_count_equal(std::size_t count, std::size_t other_count, std::string_view path, std::string_view other_name,
                       ValidationReport& report) {
  if (count != 0 && count != other_count)
    report.add_error(std::string(path), fmt::format("count {} != {} count {}", count, other_name, other_count));
}

// Requires count x factor == other_count unless count is zero: 3 entries with a factor of 4 need
// 12 in the other array.
void check_count_multiple(std::size_t count, u32 factor, std::size_t other_count, std::string_view path,
                          std::string_view other_name, ValidationReport& report) {
  if (count == 0) return;
  // 128-bit product: a hostile count times a factor must not wrap into a match.
  unsigned __int128 want = static_cast<unsigned __int128>(count) * factor;
  if (want == other_count) return;
  // A factor of 1 is a plain equality check, so the message leaves the multiplication out.
  if (factor == 1)
    report.add_error(std::string(path), fmt::format("count {} != {} count {}", count, other_name, other_count));
  else
    report.add_error(std::string(path),
                     fmt::format("count {} x {} != {} count {}", count, factor, other_name, other_count));
}

}  // namespace ostrel::formats
