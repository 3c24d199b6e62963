/*
 * Extracts the build key from the pipe-separated build table, and the root and encoding keys from
 * a build configuration. Both parsers cut the text into views of the caller's buffer and copy out
 * only what they keep.
 */
#include "fs/casc/config.h"

#include <charconv>
#include <vector>

namespace ostrel::fs::casc {

namespace {

// Keeps empty pieces, so "a||b" gives three. Even empty text gives one piece, which is why callers
// may use element 0 unchecked.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Text ending in a newline yields a last empty line, which both parsers skip.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (auto line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
  }
  return out;
}

}  // namespace

Result<std::string> select_build_key(std::string_view build_info, std::string_view product) {
  auto lines = lines_of(build_info);
  if (lines.empty() || lines[0].empty()) return failure(native::bad_format);
  std::vector<std::string> columns;
  // A heading is cut at its '!', so "Build Key!STRING:0" becomes "Build Key"; one without '!' is
  // kept whole.
  for (auto decl : split(lines[0], '|')) columns.emplace_back(trim(decl.substr(0, decl.find('!'))));
  auto column = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return i;
    return std::nullopt;
  };
  auto build_col = column("Build Key");
  if (!build_col) return failure(native::bad_format);
  auto product_col = column("Product");
  auto active_col = column("Active");

  std::optional<std::string> first, active;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (trim(lines[i]).empty()) continue;
    auto cells = split(lines[i], '|');
    // Equal counts make the column indexes found in the heading valid for this row. One uneven row
    // rejects the table, whichever product it belongs to.
    if (cells.size() != columns.size()) return failure(native::bad_format);
    if (product_col && trim(cells[*product_col]) != product) continue;
    std::string key(trim(cells[*build_col]));
    if (!is_hex(key)) return failure(native::bad_format);
    if (!first) first = key;
    // With matching rows A (inactive), B and C (both active), first is A and active stays B, so B
    // is returned.
    if (!active && active_col && trim(cells[*active_col]) == "1") active = key;
  }
  if (active) return *active;
  if (first) return *first;
  return failure(native::not_found);
}

// Unknown names and lines without '=' are ignored, and a repeated name overrides the earlier
// value. Only root and encoding are required.
Result<BuildConfig> parse_build_config(std::string_view text) {
  BuildConfig cfg;
  bool have_root = false, have_encoding = false;
  for (auto line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto name = trim(line.substr(0, eq));
    // Values are separated by exactly one space, as a second space would produce an empty value.
    // For "root =" the single value is empty and parse_key16 rejects it.
    auto values = split(trim(line.substr(eq + 1)), ' ');
    if (name == "root") {
      auto k = parse_key16(values[0]);
      if (!k) return failure(native::bad_format);
      cfg.root_ckey = *k;
      have_root = true;
    } else if (name == "encoding") {
      // content key, then encoding key
      if (values.size() < 2) return failure(native::bad_format);
      auto k = parse_key16(values[1]);
      if (!k) return failure(native::bad_format);
      cfg.encoding_ekey = *k;
      have_encoding = true;
    } else if (name == "encoding-size") {
      u64 v = 0;
      auto first = values[0];
      auto [p, ec] = std::from_chars(first.data(), first.data() + first.size(), v);
      // The size is optional: unless the whole value is a number, it stays unset and parsing goes
      // on.
      if (ec == std::errc{} && p == first.data() + first.size()) cfg.encoding_size = v;
    }
  }
  if (!have_root || !have_encoding) return failure(native::bad_format);
  return cfg;
}

}  // namespace ostrel::fs::casc
