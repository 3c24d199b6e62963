#pragma once
// The whole description of one map: the main .wdt file and the satellite
// files its era keeps next to it, found by name before 8.1 and by the
// header's FileDataIDs from 8.1 on.
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.h"
#include "formats/wdt/wdt_fogs.h"
#include "formats/wdt/wdt_lights.h"
#include "formats/wdt/wdt_occlusion.h"
#include "formats/wdt/wdt_particulates.h"
#include "formats/wdt/wdt_root.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::formats::wdt {

struct WDTBase {
  friend constexpr bool operator==(const WDTBase&, const WDTBase&) = default;
};

namespace detail {

// The latest era of each file that is not later than the description's era.
template <ClientVersion V>
using RootFor = root::detail::WDTRoot<(V >= versions::shadowlands ? versions::shadowlands
                                       : V >= versions::bfa       ? versions::bfa
                                                                  : versions::vanilla)>;
template <ClientVersion V>
using LightsFor = lights::detail::WDTLights<(V >= versions::shadowlands ? versions::shadowlands
                                             : V >= versions::legion    ? versions::legion
                                                                        : versions::wod)>;
template <ClientVersion V>
using FogsFor = fogs::detail::WDTFogs<(V >= versions::the_war_within ? versions::the_war_within
                                       : V >= versions::bfa          ? versions::bfa
                                                                     : versions::legion)>;

template <ClientVersion V>
struct SatellitesWod {
  occlusion::detail::WDTOcclusion<versions::wod> occlusion;
  LightsFor<V> lights;
  friend bool operator==(const SatellitesWod&, const SatellitesWod&) = default;
};

template <ClientVersion V>
struct SatellitesLegion725 {
  FogsFor<V> fogs;
  friend bool operator==(const SatellitesLegion725&, const SatellitesLegion725&) = default;
};

template <ClientVersion V>
struct SatellitesBfa {
  mpv::detail::WDTParticulates<versions::bfa> particulates;
  friend bool operator==(const SatellitesBfa&, const SatellitesBfa&) = default;
};

template <ClientVersion V>
inline constexpr bool has_wod_satellites = V >= versions::wod;
template <ClientVersion V>
inline constexpr bool has_fogs_satellite = V >= versions::legion;
template <ClientVersion V>
inline constexpr bool has_mpv_satellite = V >= versions::bfa;
// From 8.1 on the main header names the satellites by FileDataID.
template <ClientVersion V>
inline constexpr bool satellites_by_fdid = V >= versions::bfa;

template <ClientVersion V>
struct WDT : WDTBase,
             std::conditional_t<has_wod_satellites<V>, SatellitesWod<V>, absent<SatellitesWod<V>>>,
             std::conditional_t<has_fogs_satellite<V>, SatellitesLegion725<V>, absent<SatellitesLegion725<V>>>,
             std::conditional_t<has_mpv_satellite<V>, SatellitesBfa<V>, absent<SatellitesBfa<V>>> {
  static_assert(V == versions::vanilla || V == versions::wod || V == versions::legion || V == versions::bfa ||
                    V == versions::shadowlands || V == versions::the_war_within,
                "WDT eras are 1.12.1, 6.2.4, 7.3.5, 8.3.7, 9.2.7 and 11.2.7");

  RootFor<V> root;

  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  Expected<> write(fs::FileSystem& fs, const FileKey& key) const;

  // The same operations over any type with the FileSystem's read_file,
  // exists, resolve and add_file.
  template <class Fs>
  Expected<> read_from(Fs& fs, const FileKey& key);
  template <class Fs>
  Expected<> write_to(Fs& fs, const FileKey& key) const;

  friend bool operator==(const WDT&, const WDT&) = default;
};

// "{stem}_{suffix}.wdt"; the stem drops a .wdt extension of any case.
std::string wdt_satellite_file_name(std::string_view main_path, std::string_view suffix);

inline Error satellite_error(std::string_view suffix, const Error& e) {
  return make_error(e.code, fmt::format("_{} satellite: {}", suffix, e.message), e.native_error);
}

// Empty: never read and never filled; only engaged satellites are written.
template <class S>
bool satellite_is_empty(const S& s) {
  if (!s.journal.empty() || !s.unknown.empty() || !s.trailing.empty()) return false;
  // Every record list empty; the version is not looked at.
  for (const auto& m : ChunkTraits<S>::members) {
    if (m.id == fourcc("MVER")) continue;
    if (m.repeated() ? m.count(s) != 0 : !m.empty(s)) return false;
  }
  return true;
}

template <class Fs, class S>
Expected<> load_satellite(Fs& fs, const FileKey& key, S& satellite, std::string_view suffix) {
  if (!fs.exists(key)) return {};
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(satellite_error(suffix, bytes.error()));
  if (auto r = formats::detail::read_entity(satellite, *bytes); !r)
    return std::unexpected(satellite_error(suffix, r.error()));
  return {};
}

template <class Fs, class S>
Expected<> load_wdt_satellite_by_path(Fs& fs, std::string_view main_path, S& satellite, std::string_view suffix) {
  FileKey key;
  key.path = normalize_path(wdt_satellite_file_name(main_path, suffix));
  return load_satellite(fs, key, satellite, suffix);
}

template <class Fs, class S>
Expected<> load_wdt_satellite_by_fdid(Fs& fs, u32 file_data_id, S& satellite, std::string_view suffix) {
  if (file_data_id == 0) return {};
  FileKey key;
  key.fdid = FileDataID(file_data_id);
  return load_satellite(fs, key, satellite, suffix);
}

// Stores an engaged satellite under the naming convention; returns the
// FileDataID the filesystem gave it, or nothing when it was not stored.
template <class Fs, class S>
Expected<std::optional<FileDataID>> save_wdt_satellite(Fs& fs, std::string_view main_path, const S& satellite,
                                                       std::string_view suffix) {
  if (satellite_is_empty(satellite)) return std::optional<FileDataID>{};
  auto bytes = satellite.write();
  if (!bytes) return std::unexpected(satellite_error(suffix, bytes.error()));
  auto id = fs.add_file(wdt_satellite_file_name(main_path, suffix), *bytes);
  if (!id) return std::unexpected(satellite_error(suffix, id.error()));
  return std::optional<FileDataID>{*id};
}

template <ClientVersion V>
template <class Fs>
Expected<> WDT<V>::read_from(Fs& fs, const FileKey& key) {
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  *this = WDT{};
  if (auto r = formats::detail::read_entity(root, *bytes); !r) return r;
  if (root.mver != 18)
    return fail(ErrorCode::FormatVersionMismatch, fmt::format("WDT MVER is {}, expected {}", root.mver, 18));
  if constexpr (satellites_by_fdid<V>) {
    if (auto r = load_wdt_satellite_by_fdid(fs, root.header.occ_fdid, this->occlusion, "occ"); !r) return r;
    if (auto r = load_wdt_satellite_by_fdid(fs, root.header.lgt_fdid, this->lights, "lgt"); !r) return r;
    if (auto r = load_wdt_satellite_by_fdid(fs, root.header.fogs_fdid, this->fogs, "fogs"); !r) return r;
    if (auto r = load_wdt_satellite_by_fdid(fs, root.header.mpv_fdid, this->particulates, "mpv"); !r) return r;
  } else if constexpr (has_wod_satellites<V>) {
    FileKey resolved = fs.resolve(key);
    if (!resolved.path)
      return fail(ErrorCode::PathNotResolvable,
                  "satellite files need the main path (pre-8.1 clients have no satellite FileDataIDs and the main "
                  "key has no resolvable path)");
    const std::string& path = *resolved.path;
    if (auto r = load_wdt_satellite_by_path(fs, path, this->occlusion, "occ"); !r) return r;
    if (auto r = load_wdt_satellite_by_path(fs, path, this->lights, "lgt"); !r) return r;
    if constexpr (has_fogs_satellite<V>) {
      if (auto r = load_wdt_satellite_by_path(fs, path, this->fogs, "fogs"); !r) return r;
    }
  }
  return {};
}

template <ClientVersion V>
template <class Fs>
Expected<> WDT<V>::write_to(Fs& fs, const FileKey& key) const {
  FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving a WDT needs a path for the main key");
  const std::string& path = *resolved.path;
  auto main_bytes = root.write();
  if (!main_bytes) return std::unexpected(std::move(main_bytes.error()));

  if constexpr (satellites_by_fdid<V>) {
    // A satellite the header does not name yet would be lost on re-read:
    // store it first and write the FileDataID it was given into the header.
    auto patched = root.header;
    bool changed = false;
    auto early = [&](const auto& sat, u32& field, std::string_view suffix) -> Expected<> {
      if (field != 0 || satellite_is_empty(sat)) return {};
      auto id = save_wdt_satellite(fs, path, sat, suffix);
      if (!id) return std::unexpected(std::move(id.error()));
      if (*id && (*id)->value != 0) {
        field = (*id)->value;
        changed = true;
      }
      return {};
    };
    if (auto r = early(this->occlusion, patched.occ_fdid, "occ"); !r) return r;
    if (auto r = early(this->lights, patched.lgt_fdid, "lgt"); !r) return r;
    if (auto r = early(this->fogs, patched.fogs_fdid, "fogs"); !r) return r;
    if (auto r = early(this->particulates, patched.mpv_fdid, "mpv"); !r) return r;
    if (changed) {
      auto copy = root;
      copy.header = patched;
      main_bytes = copy.write();
      if (!main_bytes) return std::unexpected(std::move(main_bytes.error()));
    }
    if (auto id = fs.add_file(path, *main_bytes); !id) return std::unexpected(std::move(id.error()));
    auto late = [&](const auto& sat, u32 field, std::string_view suffix) -> Expected<> {
      if (field == 0) return {};  // stored above, or empty
      auto id = save_wdt_satellite(fs, path, sat, suffix);
      if (!id) return std::unexpected(std::move(id.error()));
      return {};
    };
    if (auto r = late(this->occlusion, root.header.occ_fdid, "occ"); !r) return r;
    if (auto r = late(this->lights, root.header.lgt_fdid, "lgt"); !r) return r;
    if (auto r = late(this->fogs, root.header.fogs_fdid, "fogs"); !r) return r;
    if (auto r = late(this->particulates, root.header.mpv_fdid, "mpv"); !r) return r;
  } else {
    if (auto id = fs.add_file(path, *main_bytes); !id) return std::unexpected(std::move(id.error()));
    if constexpr (has_wod_satellites<V>) {
      if (auto r = save_wdt_satellite(fs, path, this->occlusion, "occ"); !r) return std::unexpected(r.error());
      if (auto r = save_wdt_satellite(fs, path, this->lights, "lgt"); !r) return std::unexpected(r.error());
    }
    if constexpr (has_fogs_satellite<V>) {
      if (auto r = save_wdt_satellite(fs, path, this->fogs, "fogs"); !r) return std::unexpected(r.error());
    }
  }
  return {};
}

extern template struct WDT<versions::vanilla>;
extern template struct WDT<versions::wod>;
extern template struct WDT<versions::legion>;
extern template struct WDT<versions::bfa>;
extern template struct WDT<versions::shadowlands>;
extern template struct WDT<versions::the_war_within>;

}  // namespace detail
}  // namespace ostrel::formats::wdt
