// A whole map description, the main .wdt and its satellites, read and saved
// through an in-memory client. The input is one settings byte and then
// sections (a little-endian u32 length and that many bytes):
//   byte 0: bits 0-3 the era (value mod 6: 1.12.1, 6.2.4, 7.3.5, 8.3.7,
//           9.2.7, 11.2.7); bit 4 a CASC client
//   sections: the main file, then _occ, _lgt, _fogs and _mpv; a satellite
//           exists when its section is there, under its conventional name
//           and (CASC) as FileDataID 1, 2, 3 and 4, which the seeds' headers
//           name from 8.3.7 on
// The map is read whole, saved, read back from the saved files and saved
// again: both saves store the same files.
#include <string_view>

#include "client_files.h"
#include "formats/wdt/wdt.h"

using namespace ostrel;
using ostrel::formats::wdt::detail::wdt_satellite_file_name;
using ostrel::formats::wdt::detail::WDT;

namespace {

constexpr std::string_view main_path = "fuzz\\m.wdt";
constexpr std::string_view satellite_suffixes[] = {"occ", "lgt", "fogs", "mpv"};

template <ClientVersion V>
void map(fuzz::Input data, bool casc, std::string_view what) {
  const auto files = fuzz::sections(data, 1 + std::size(satellite_suffixes));
  fuzz::FakeFileSystem client = fuzz::empty_client(casc);
  client.put(main_path, files.empty() ? fuzz::Input{} : files[0], 1000);
  for (std::size_t i = 1; i < files.size(); ++i)
    client.put(wdt_satellite_file_name(main_path, satellite_suffixes[i - 1]), files[i], u32(i));
  const auto read = [](WDT<V>& w, fuzz::FakeFileSystem& fs, const FileKey& key) { return w.read_from(fs, key); };
  const auto write = [](const WDT<V>& w, fuzz::FakeFileSystem& fs, const FileKey& key) { return w.write_to(fs, key); };
  fuzz::files_fixed_point<WDT<V>>(client, FileKey(main_path), read, write, what);
}

}  // namespace

OSTREL_FUZZ_HARNESS(wdt_files) {
  if (data.empty()) return;
  const u8 settings = static_cast<u8>(data[0]);
  const bool casc = (settings & 0x10) != 0;
  const fuzz::Input files = data.subspan(1);
  switch ((settings & 0x0F) % 6) {
    case 0: return map<versions::vanilla>(files, casc, "WDT files 1.12.1");
    case 1: return map<versions::wod>(files, casc, "WDT files 6.2.4");
    case 2: return map<versions::legion>(files, casc, "WDT files 7.3.5");
    case 3: return map<versions::bfa>(files, casc, "WDT files 8.3.7");
    case 4: return map<versions::shadowlands>(files, casc, "WDT files 9.2.7");
    default: return map<versions::the_war_within>(files, casc, "WDT files 11.2.7");
  }
}
