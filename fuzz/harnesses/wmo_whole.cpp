// A whole WMO from buffers: the root file followed by its group files, split
// at each MVER chunk (wmo_split.h).
#include <vector>

#include "formats/wmo/wmo.h"
#include "wmo_split.h"

using namespace ostrel;
using ostrel::formats::wmo::detail::WMO;

namespace {

// Returns the root's bytes at index 0 and group i at index i + 1. A failed write discards what was
// gathered and returns an empty vector, which cannot be mistaken for success, since that holds at
// least the root. With must set, the failure is also a finding.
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
  // Input that reads but is refused by the writer is no finding on this first pass; only what was
  // written has to survive the second.
  if (written.empty()) return;
  // These are views into written, which must stay alive and unchanged while second is read; three
  // written files give two groups.
  std::vector<fuzz::Input> again(written.begin() + 1, written.end());
  WMO<V> second;
  if (auto r = second.read(written[0], again); !r)
    fuzz::finding(what, "the written files do not read back: " + r.error().message);
  const auto rewritten = write_all(second, what, true);
  // Equal counts are required before the loop below indexes both vectors by i.
  if (rewritten.size() != written.size()) fuzz::finding(what, "the re-read WMO has another number of files");
  for (std::size_t i = 0; i < written.size(); ++i) fuzz::expect_same_bytes(written[i], rewritten[i], what);
}

}  // namespace

OSTREL_FUZZ_HARNESS(wmo_whole) {
  const auto files = fuzz::split_wmo_files(data);
  // The splitter pushes the remaining tail even for empty input, so files[0] exists and subspan(1)
  // is at worst empty.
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
