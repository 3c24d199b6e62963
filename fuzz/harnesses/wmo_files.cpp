// A whole WMO read and saved through an in-memory client. The input is one
// settings byte and then the root file followed by its group files, split at
// each MVER chunk (wmo_split.h):
//   byte 0: bits 0-3 the era (value mod 9: 1.12.1, 4.3.4, 5.4.8, 6.2.4,
//           7.3.5, 8.3.7, 9.2.7, 10.2.7, 11.2.7); bit 4 a CASC client
// Group i is stored under its numbered name and, on a CASC client whose root
// lists group FileDataIDs, under the i-th of them. The WMO is read whole,
// saved, read back from the saved files and saved again: both saves store
// the same files.
#include <string_view>
#include <type_traits>

#include "client_files.h"
#include "formats/wmo/wmo_files.h"
#include "wmo_split.h"

using namespace ostrel;
using ostrel::formats::wmo::wmo_group_file_name;
using ostrel::formats::wmo::detail::WMO;

namespace {

constexpr std::string_view root_path = "fuzz\\x.wmo";

template <ClientVersion V>
void whole(fuzz::Input data, bool casc, std::string_view what) {
  const auto files = fuzz::split_wmo_files(data);
  fuzz::FakeFileSystem client = fuzz::empty_client(casc);
  client.put(root_path, files[0], 1000);
  std::vector<u32> group_ids;
  if constexpr (std::is_base_of_v<formats::wmo::root::detail::RootLegion, typename WMO<V>::Root>) {
    typename WMO<V>::Root root;
    if (formats::detail::read_entity(root, files[0])) group_ids = root.group_fdids;
  }
  for (std::size_t i = 1; i < files.size(); ++i) {
    const std::size_t group = i - 1;
    client.put(wmo_group_file_name(root_path, group), files[i], group < group_ids.size() ? group_ids[group] : 0);
  }
  const auto read = [](WMO<V>& w, fuzz::FakeFileSystem& fs, const FileKey& key) {
    return formats::wmo::detail::read_wmo_files(w, fs, key);
  };
  const auto write = [](const WMO<V>& w, fuzz::FakeFileSystem& fs, const FileKey& key) {
    return formats::wmo::detail::write_wmo_files(w, fs, key);
  };
  fuzz::files_fixed_point<WMO<V>>(client, FileKey(root_path), read, write, what);
}

}  // namespace

OSTREL_FUZZ_HARNESS(wmo_files) {
  if (data.empty()) return;
  const u8 settings = static_cast<u8>(data[0]);
  const bool casc = (settings & 0x10) != 0;
  const fuzz::Input files = data.subspan(1);
  switch ((settings & 0x0F) % 9) {
    case 0: return whole<versions::vanilla>(files, casc, "WMO files 1.12.1");
    case 1: return whole<versions::cata>(files, casc, "WMO files 4.3.4");
    case 2: return whole<versions::mop>(files, casc, "WMO files 5.4.8");
    case 3: return whole<versions::wod>(files, casc, "WMO files 6.2.4");
    case 4: return whole<versions::legion>(files, casc, "WMO files 7.3.5");
    case 5: return whole<versions::bfa>(files, casc, "WMO files 8.3.7");
    case 6: return whole<versions::shadowlands>(files, casc, "WMO files 9.2.7");
    case 7: return whole<versions::dragonflight>(files, casc, "WMO files 10.2.7");
    default: return whole<versions::the_war_within>(files, casc, "WMO files 11.2.7");
  }
}
