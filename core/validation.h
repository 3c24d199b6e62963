/*
 * Collects validation findings in a bounded list and declares the checks that feed it. Checks
 * append through add_error and add_warning, both of which pass through one private add that
 * enforces the limit. Errors decide the outcome in ok and to_result, while warnings are just
 * carried along.
 */
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace ostrel::formats {

enum class ValidationSeverity : u8 { warning = 0, error = 1 };

struct ValidationIssue {
  ValidationSeverity severity = ValidationSeverity::error;
  std::string path;
  std::string message;
  friend bool operator==(const ValidationIssue&, const ValidationIssue&) = default;
};

struct ValidationReport {
  // Bounds the memory and time a badly broken entity can cost; add drops whatever comes after this
  // many issues.
  static constexpr std::size_t max_issues = 1000;

  std::vector<ValidationIssue> issues;
  // Set once an issue has been dropped, which means the counts cover the stored issues and not
  // everything found.
  bool truncated = false;

  void add_error(std::string path, std::string message) {
    add(ValidationSeverity::error, std::move(path), std::move(message));
  }
  void add_warning(std::string path, std::string message) {
    add(ValidationSeverity::warning, std::move(path), std::move(message));
  }
  // Walks the whole list through error_count, as nothing is cached. Warnings leave the result
  // true.
  bool ok() const { return error_count() == 0; }
  std::size_t error_count() const;
  std::size_t warning_count() const { return issues.size() - error_count(); }
  std::size_t size() const { return issues.size(); }
  Expected<> to_result() const;

  friend bool operator==(const ValidationReport&, const ValidationReport&) = default;

 private:
  // At the limit the new issue is discarded and the stored ones stay, so the earliest findings
  // survive.
  void add(ValidationSeverity s, std::string path, std::string message) {
    if (issues.size() >= max_issues) {
      truncated = true;
      return;
    }
    issues.push_back(ValidationIssue{s, std::move(path), std::move(message)});
  }
};

// Rewrites the issues from index `first` on; pass the report's size from before the nested check.
void prefix_issue_paths(ValidationReport& report, std::size_t first, std::string_view prefix);

// Index checks: entries at or above `bound` (none values aside) are bad; the
// first 8 are listed at path[i], the rest summed up in one issue at path.

void check_index_range(std::span<const u16> indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report);
void check_index_range(std::span<const u32> indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report);
// Negative entries count as none and are skipped.
void check_index_range(std::span<const i16> indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report);

// u16 lookup entries in which 0xFFFF stands for none: those entries are skipped.
struct SkipFFFF {
  // A view, not a copy: the array must stay alive during the check.
  std::span<const u16> entries;
};
void check_index_range(SkipFFFF indices, std::size_t bound, std::string_view path, std::string_view target,
                       ValidationReport& report);

// The test is one-sided: a zero `count` passes, but a zero `other_count` fails against a nonzero
// `count`.
void check_count_equal(std::size_t count, std::size_t other_count, std::string_view path, std::string_view other_name,
                       ValidationReport& report);
void check_count_multiple(std::size_t count, u32 factor, std::size_t other_count, std::string_view path,
                          std::string_view other_name, ValidationReport& report);

}  // namespace ostrel::formats
