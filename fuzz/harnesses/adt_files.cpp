// A whole terrain tile read and saved through an in-memory client. The input
// is one settings byte and then sections (a little-endian u32 length and that
// many bytes):
//   byte 0: bits 0-3 the era (value mod 5: 1.12.1, 2.4.3, 3.3.5, 4.3.4,
//           8.3.7); bit 4 the 8-bit alpha-map format; bit 5 a CASC client
//   sections: the monolithic or root file, then _tex0, _obj0, _obj1 and _lod
//           (split eras); a file exists when its section is there
// The tile is read whole, validated, saved, read back from the saved files
// and saved again: both saves store the same files.
#include <string_view>

#include "client_files.h"
#include "formats/adt/adt_files.h"

using namespace ostrel;
using namespace ostrel::formats::adt;

namespace {

constexpr std::string_view root_path = "fuzz\\t_1_1.adt";
constexpr std::string_view split_suffixes[] = {"_tex0", "_obj0", "_obj1", "_lod"};

template <ClientVersion V>
void tile(fuzz::Input data, bool casc, AlphaFormat alpha, std::string_view what) {
  const auto files = fuzz::sections(data, 1 + std::size(split_suffixes));
  fuzz::FakeFileSystem client = fuzz::empty_client(casc);
  client.put(root_path, files.empty() ? fuzz::Input{} : files[0], 1000);
  if constexpr (ADT<V>::has_split)
    for (std::size_t i = 1; i < files.size(); ++i)
      client.put(split_file_path(split_file_stem(root_path), split_suffixes[i - 1]), files[i], 1000 + u32(i));
  const auto read = [alpha](ADT<V>& t, fuzz::FakeFileSystem& fs, const FileKey& key) {
    return detail::read_tile(t, fs, key, alpha);
  };
  const auto write = [alpha](const ADT<V>& t, fuzz::FakeFileSystem& fs, const FileKey& key) {
    return detail::write_tile(t, fs, key, alpha);
  };
  fuzz::files_fixed_point<ADT<V>>(client, FileKey(root_path), read, write, what);
}

}  // namespace

OSTREL_FUZZ_HARNESS(adt_files) {
  if (data.empty()) return;
  const u8 settings = static_cast<u8>(data[0]);
  const AlphaFormat alpha = (settings & 0x10) ? AlphaFormat::highres_8bit : AlphaFormat::lowres_4bit;
  const bool casc = (settings & 0x20) != 0;
  const fuzz::Input files = data.subspan(1);
  switch ((settings & 0x0F) % 5) {
    case 0: return tile<versions::vanilla>(files, casc, alpha, "ADT files 1.12.1");
    case 1: return tile<versions::tbc>(files, casc, alpha, "ADT files 2.4.3");
    case 2: return tile<versions::wotlk>(files, casc, alpha, "ADT files 3.3.5");
    case 3: return tile<versions::cata>(files, casc, alpha, "ADT files 4.3.4");
    default: return tile<versions::bfa>(files, casc, alpha, "ADT files 8.3.7");
  }
}
