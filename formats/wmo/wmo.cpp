/*
 * Defines the out-of-line members of the WMO entity. Reading and writing are handed to function
 * templates in wmo_files.h, which build or serialise everything before they touch the entity or
 * the storage. Validation collects findings from the root and the groups into one report, and
 * ensure_valid turns that report into a result.
 */
#include "formats/wmo/wmo.h"

#include "core/format.h"
#include "formats/wmo/validation.h"
#include "formats/wmo/wmo_files.h"
#include "fs/file_system.h"

namespace ostrel::formats::wmo {

Expected<> check_wmo_mver(u32 mver, std::string_view what) {
  if (mver == wmo_format_version) return {};
  return fail(ErrorCode::FormatVersionMismatch,
              fmt::format("{} MVER is {}, expected {}", what, mver, wmo_format_version));
}

std::string wmo_group_file_name(std::string_view root_path, std::size_t index) {
  std::string_view stem = root_path;
  // The size test must come first: for a shorter path size() - 4 wraps and substr throws.
  // "a/castle.wmo" with index 7 gives "a/castle_007.wmo"; index 1000 gives four digits, as 03 is
  // only a minimum width.
  if (stem.size() >= 4 && stem.substr(stem.size() - 4) == ".wmo") stem.remove_suffix(4);
  return fmt::format("{}_{:03}.wmo", stem, index);
}

namespace detail {

template <ClientVersion V>
Expected<> WMO<V>::read(fs::FileSystem& fs, const FileKey& key) {
  return read_wmo_files(*this, fs, key);
}

template <ClientVersion V>
Expected<> WMO<V>::write(fs::FileSystem& fs, const FileKey& key) const {
  return write_wmo_files(*this, fs, key);
}

template <ClientVersion V>
Expected<> WMO<V>::read(std::span<const std::byte> source, std::span<const std::span<const std::byte>> group_files) {
  return read_wmo_buffers(*this, source, group_files);
}

template <ClientVersion V>
ValidationReport WMO<V>::validate() const {
  ValidationReport report;
  validate_wmo(root, groups, report);
  return report;
}

template <ClientVersion V>
Expected<> WMO<V>::ensure_valid() const {
  return validate().to_result();
}

// The template members are defined in this source file alone, so an era without a line here fails
// to link when another source uses them.
template struct WMO<versions::vanilla>;
template struct WMO<versions::cata>;
template struct WMO<versions::mop>;
template struct WMO<versions::wod>;
template struct WMO<versions::legion>;
template struct WMO<versions::bfa>;
template struct WMO<versions::shadowlands>;
template struct WMO<versions::dragonflight>;
template struct WMO<versions::the_war_within>;

}  // namespace detail

}  // namespace ostrel::formats::wmo
