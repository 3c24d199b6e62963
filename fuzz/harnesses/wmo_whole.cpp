// A whole WMO from buffers. The input is the root file followed by its group
// files, each starting with its MVER chunk: a new file begins at every MVER
// found while walking the chunk headers.
#include <vector>

#include "formats/wmo/wmo.h"
#include "harness.h"

using namespace ostrel;
using ostrel::formats::wmo::detail::WMO;

namespace {

std::vector<fuzz::Input> split_files(fuzz::Input data) {
  constexpr u32 mver = formats::fourcc("MVER");
  std::vector<fuzz::Input> files;
  std::size_t start = 0, pos = 0;
  while (data.size() - pos >= 8) {
    const u32 id = formats::detail::load_u32(data, pos);
    const u64 size = formats::detail::load_u32(data, pos + 4);
    if (id == mver && pos > start) {
      files.push_back(data.subspan(start, pos - start));
      start = pos;
    }
    if (size > data.size() - pos - 8) break;
    pos += 8 + static_cast<std::size_t>(size);
  }
  files.push_back(data.subspan(start));
  return files;
}

std::vector<std::vector<std::byte>> write_all(const auto& wmo, std::string_view what, bool must) {
  std::vector<std::vector<std::byte>> out;
  auto root = wmo.root.write();
  if (!root) {
    if (must) fuzz::finding(what, "the re-read root does not write: " + root.error().message);
    return {};
  }
  out.push_back(std::move(*root));
  for (const auto& g : wmo.groups) {
    auto bytes = g.write();
    if (!bytes) {
      if (must) fuzz::finding(what, "a re-read group does not write: " + bytes.error().message);
      return {};
    }
    out.push_back(std::move(*bytes));
  }
  return out;
}

template <ClientVersion V>
void whole(fuzz::Input root, std::span<const fuzz::Input> groups, std::string_view what) {
  WMO<V> first;
  if (!first.read(root, groups)) return;
  (void)first.validate();
  const auto written = write_all(first, what, false);
  if (written.empty()) return;
  std::vector<fuzz::Input> again(written.begin() + 1, written.end());
  WMO<V> second;
  if (auto r = second.read(written[0], again); !r)
    fuzz::finding(what, "the written files do not read back: " + r.error().message);
  const auto rewritten = write_all(second, what, true);
  if (rewritten.size() != written.size()) fuzz::finding(what, "the re-read WMO has another number of files");
  for (std::size_t i = 0; i < written.size(); ++i) fuzz::expect_same_bytes(written[i], rewritten[i], what);
}

}  // namespace

OSTREL_FUZZ_HARNESS(wmo_whole) {
  const auto files = split_files(data);
  const fuzz::Input root = files[0];
  const std::span<const fuzz::Input> groups = std::span(files).subspan(1);
  whole<versions::vanilla>(root, groups, "WMO 1.12.1");
  whole<versions::cata>(root, groups, "WMO 4.3.4");
  whole<versions::mop>(root, groups, "WMO 5.4.8");
  whole<versions::wod>(root, groups, "WMO 6.2.4");
  whole<versions::legion>(root, groups, "WMO 7.3.5");
  whole<versions::bfa>(root, groups, "WMO 8.3.7");
  whole<versions::shadowlands>(root, groups, "WMO 9.2.7");
  whole<versions::dragonflight>(root, groups, "WMO 10.2.7");
  whole<versions::the_war_within>(root, groups, "WMO 11.2.7");
}
