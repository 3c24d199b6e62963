#pragma once
// Table-driven validation tests: each case edits a default entity and lists
// the exact findings, in order, that the report must hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/validation.h"

namespace validation_test {

using ostrel::formats::ValidationIssue;
using ostrel::formats::ValidationReport;
using ostrel::formats::ValidationSeverity;

inline ValidationIssue E(std::string path, std::string message) {
  return {ValidationSeverity::error, std::move(path), std::move(message)};
}
inline ValidationIssue W(std::string path, std::string message) {
  return {ValidationSeverity::warning, std::move(path), std::move(message)};
}

template <class T>
struct Case {
  const char* name;
  std::function<void(T&)> edit;
  std::vector<ValidationIssue> expect;
};

inline std::string describe(const std::vector<ValidationIssue>& issues) {
  std::string out;
  for (const auto& i : issues)
    out += fmt::format("\n  {} {}: {}", i.severity == ValidationSeverity::error ? "E" : "W", i.path, i.message);
  return out.empty() ? "\n  (none)" : out;
}

// `validate` maps a prepared entity to its report.
template <class T, class Validate>
void run_cases(const std::vector<Case<T>>& cases, Validate validate) {
  for (const auto& c : cases) {
    T entity{};
    if (c.edit) c.edit(entity);
    ValidationReport report = validate(entity);
    EXPECT_EQ(report.issues, c.expect) << c.name << "\n got:" << describe(report.issues)
                                       << "\n want:" << describe(c.expect);
    EXPECT_FALSE(report.truncated) << c.name;
  }
}

// Appends n default records to a vector member and returns the first new one.
template <class V>
auto& grow(V& v, std::size_t n = 1) {
  std::size_t at = v.size();
  v.resize(at + n);
  return v[at];
}

}  // namespace validation_test
