#pragma once
// The lines of a listfile CSV as the harnesses that write through one check
// them: each parses, and no FileDataID names two paths nor any path two ids,
// which a load would not tell (a later line replaces an earlier one).
#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/types.h"
#include "harness.h"

namespace ostrel::fuzz {

struct CsvLines {
  std::map<u32, std::string> by_id;  // normalized paths
  std::map<std::string, u32> by_path;
};

inline CsvLines checked_csv_lines(std::string_view text, std::string_view what) {
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  CsvLines out;
  u64 number = 0;
  while (!text.empty()) {
    const std::size_t brk = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, brk);
    text.remove_prefix(std::min(brk + 1, text.size()));
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t semi = line.find(';');
    const std::string_view id_text = semi == std::string_view::npos ? line : line.substr(0, semi);
    if (semi == std::string_view::npos || !digits(id_text) || semi + 1 == line.size() ||
        std::stoull(std::string(id_text)) > 0xFFFFFFFFull)
      finding(what, format("CSV line {} does not parse: '{}'", number, escape_bytes(line)));
    const u32 id = static_cast<u32>(std::stoull(std::string(id_text)));
    const std::string path = normalize_path(line.substr(semi + 1));
    if (auto [it, fresh] = out.by_id.emplace(id, path); !fresh && it->second != path)
      finding(what, format("the CSV names FileDataID {} as '{}' and as '{}'", id, escape_bytes(it->second),
                           escape_bytes(path)));
    if (auto [it, fresh] = out.by_path.emplace(path, id); !fresh && it->second != id)
      finding(what, format("the CSV names '{}' as FileDataID {} and as {}", escape_bytes(path), it->second, id));
  }
  return out;
}

}  // namespace ostrel::fuzz
