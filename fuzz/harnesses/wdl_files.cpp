// A .wdl read and saved through an in-memory client. The input is one
// settings byte and then the file:
//   byte 0: bits 0-3 the era (value mod 6: 1.12.1, 2.4.3, 7.3.5, 8.3.7,
//           9.2.7, 11.2.7); bit 4 a CASC client, whose listfile names the
//           file as FileDataID 1000; bit 5 (CASC) the key is that id alone,
//           bit 6 (CASC) and the listfile does not name it, so that it reads
//           but cannot be saved
// The heightmap is read, validated, saved, read back from the saved file and
// saved again: both saves store the same bytes.
#include <string_view>

#include "client_files.h"
#include "formats/wdl/wdl.h"

using namespace ostrel;
using ostrel::formats::wdl::detail::WDL;

namespace {

constexpr std::string_view path = "fuzz\\m.wdl";
constexpr u32 fdid = 1000;

template <ClientVersion V>
void heightmap(fuzz::Input data, u8 settings, std::string_view what) {
  const bool casc = (settings & 0x10) != 0;
  const bool by_id = casc && (settings & 0x20) != 0;
  const bool unnamed = by_id && (settings & 0x40) != 0;
  fuzz::FakeFileSystem client = fuzz::empty_client(casc);
  if (unnamed)
    client.unnamed[fdid] = std::vector<std::byte>(data.begin(), data.end());
  else
    client.put(path, data, casc ? fdid : 0);
  const FileKey key = by_id ? FileKey(FileDataID(fdid)) : FileKey(path);
  const auto read = [](WDL<V>& w, fuzz::FakeFileSystem& fs, const FileKey& k) { return w.read_from(fs, k); };
  const auto write = [](const WDL<V>& w, fuzz::FakeFileSystem& fs, const FileKey& k) { return w.write_to(fs, k); };
  if (unnamed) {
    WDL<V> w;
    if (!w.read_from(client, key)) return;
    if (auto r = w.write_to(client, key); r || r.error().code != ErrorCode::PathNotResolvable)
      fuzz::finding(what, "a heightmap whose id names no path was saved");
    if (!client.added.empty()) fuzz::finding(what, "a refused save stored a file");
    return;
  }
  fuzz::files_fixed_point<WDL<V>>(client, key, read, write, what, by_id);
}

}  // namespace

OSTREL_FUZZ_HARNESS(wdl_files) {
  if (data.empty()) return;
  const u8 settings = static_cast<u8>(data[0]);
  const fuzz::Input file = data.subspan(1);
  switch ((settings & 0x0F) % 6) {
    case 0: return heightmap<versions::vanilla>(file, settings, "WDL files 1.12.1");
    case 1: return heightmap<versions::tbc>(file, settings, "WDL files 2.4.3");
    case 2: return heightmap<versions::legion>(file, settings, "WDL files 7.3.5");
    case 3: return heightmap<versions::bfa>(file, settings, "WDL files 8.3.7");
    case 4: return heightmap<versions::shadowlands>(file, settings, "WDL files 9.2.7");
    default: return heightmap<versions::the_war_within>(file, settings, "WDL files 11.2.7");
  }
}
