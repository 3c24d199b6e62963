/*
 * Builds satellite file names and instantiates the map type for each era, its read and write
 * forwarding to the header's templates with the concrete file system.
 */
#include "formats/wdt/wdt.h"

#include "fs/file_system.h"

namespace ostrel::formats::wdt::detail {

std::string wdt_satellite_file_name(std::string_view main_path, std::string_view suffix) {
  std::string_view stem = main_path;
  // For a shorter path, size() - 4 would wrap and substr would throw.
  if (stem.size() >= 4) {
    std::string_view ext = stem.substr(stem.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (ext[0] == '.' && lower(ext[1]) == 'w' && lower(ext[2]) == 'd' && lower(ext[3]) == 't')
      stem.remove_suffix(4);
  }
  // "maps/A.WDT" with "occ" gives "maps/A_occ.wdt"; any other extension stays in the stem.
  return fmt::format("{}_{}.wdt", stem, suffix);
}

template <ClientVersion V>
Expected<> WDT<V>::read(fs::FileSystem& fs, const FileKey& key) {
  return read_from(fs, key);
}

template <ClientVersion V>
Expected<> WDT<V>::write(fs::FileSystem& fs, const FileKey& key) const {
  return write_to(fs, key);
}

// Pairs with the header's extern template list; keep both in step, or uses of an era fail to link.
template struct WDT<versions::vanilla>;
template struct WDT<versions::wod>;
template struct WDT<versions::legion>;
template struct WDT<versions::bfa>;
template struct WDT<versions::shadowlands>;
template struct WDT<versions::the_war_within>;

}  // namespace ostrel::formats::wdt::detail
