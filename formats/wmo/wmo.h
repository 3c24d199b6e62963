#pragma once
// The whole world map object: one root file and its numbered group files,
// held as one value per format era.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "core/validation.h"
#include "formats/wmo/wmo_eras.h"
#include "formats/wmo/wmo_group.h"
#include "formats/wmo/wmo_root.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::formats::wmo {

// Tag base of every era (the abstract family class in Python).
struct WMOBase {};

// A WMO era begins wherever the root era or the group era changes.
constexpr ClientVersion wmo_root_era(ClientVersion v) { return root_eras.era_of(v); }

constexpr ClientVersion wmo_group_era(ClientVersion v) { return group_eras.era_of(v); }

// Success when `mver` is 17; `what` names the file ("root", "group 3").
Expected<> check_wmo_mver(u32 mver, std::string_view what);

// castle.wmo -> castle_000.wmo; only an exact lower-case ".wmo" is dropped.
std::string wmo_group_file_name(std::string_view root_path, std::size_t index);

namespace detail {

template <ClientVersion V>
struct WMO : WMOBase {
  using Root = root::detail::WMORoot<wmo_root_era(V)>;
  using Group = group::detail::WMOGroup<wmo_group_era(V)>;

  Root root;
  std::vector<Group> groups;

  // Reads the root by `key` and its groups by the FileDataIDs the root lists
  // or by "{}_{:03}.wmo" names. The entity is replaced only when every file
  // read and parsed.
  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  // Every file is serialised before the first is stored. On a CASC client a
  // root that lists its groups by FileDataID is stored after them and lists
  // the ids they were stored under; the entity keeps its own list.
  Expected<> write(fs::FileSystem& fs, const FileKey& key) const;
  // Buffer i is group file i. The entity is replaced only on success.
  Expected<> read(std::span<const std::byte> source, std::span<const std::span<const std::byte>> group_files);

  ValidationReport validate() const;
  Expected<> ensure_valid() const;
};

}  // namespace detail

}  // namespace ostrel::formats::wmo
