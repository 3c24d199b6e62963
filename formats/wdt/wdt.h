#pragma once
// The whole description of one map: the main .wdt file and the satellite
// files its era keeps next to it, found by name before 8.1 and by the
// header's FileDataIDs from 8.1 on.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/error.h"
#include "formats/wdt/wdt_eras.h"
#include "formats/wdt/wdt_fogs.h"
#include "formats/wdt/wdt_lights.h"
#include "formats/wdt/wdt_occlusion.h"
#include "formats/wdt/wdt_particulates.h"
#include "formats/wdt/wdt_root.h"
#include "fs/file_batch.h"

namespace ostrel::fs {
class FileSystem;
}

namespace ostrel::formats::wdt {

struct WDTBase {
  friend constexpr bool operator==(const WDTBase&, const WDTBase&) = default;
};

// The key a map was read with through a filesystem, so that a save under
// another name can tell the satellites of that map from its own. Not part of
// the map's value: equal maps compare equal wherever they came from.
struct ReadOrigin {
  std::optional<FileKey> key;
  friend bool operator==(const ReadOrigin&, const ReadOrigin&) { return true; }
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

// The FileDataID fields of the main header from 8.1 on.
using FdidHeader = root::chunks::detail::SMMapHeader<versions::bfa>;

// One satellite file: its name suffix, the member that holds it (declared in
// its mixin) and the main header's field that names it by FileDataID.
template <class M, class S>
struct Satellite {
  using Mixin = M;
  std::string_view suffix;
  S M::*member;
  u32 FdidHeader::*fdid;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class M, class S>
Satellite(std::string_view, S M::*, u32 FdidHeader::*) -> Satellite<M, S>;

// Every satellite, in reading and writing order. An era has those whose
// mixin it derives from.
template <ClientVersion V>
inline constexpr auto satellites = std::tuple{
    Satellite{"occ", &SatellitesWod<V>::occlusion, &FdidHeader::occ_fdid},
    Satellite{"lgt", &SatellitesWod<V>::lights, &FdidHeader::lgt_fdid},
    Satellite{"fogs", &SatellitesLegion725<V>::fogs, &FdidHeader::fogs_fdid},
    Satellite{"mpv", &SatellitesBfa<V>::particulates, &FdidHeader::mpv_fdid},
};

template <ClientVersion V>
struct WDT : WDTBase,
             std::conditional_t<has_wod_satellites<V>, SatellitesWod<V>, absent<SatellitesWod<V>>>,
             std::conditional_t<has_fogs_satellite<V>, SatellitesLegion725<V>, absent<SatellitesLegion725<V>>>,
             std::conditional_t<has_mpv_satellite<V>, SatellitesBfa<V>, absent<SatellitesBfa<V>>> {
  static_assert(wdt_eras.has_era(V), "WDT eras are 1.12.1, 6.2.4, 7.3.5, 8.3.7, 9.2.7 and 11.2.7");

  static constexpr ClientVersion version = V;

  RootFor<V> root;
  ReadOrigin origin;

  Expected<> read(fs::FileSystem& fs, const FileKey& key);
  Expected<> write(fs::FileSystem& fs, const FileKey& key) const;

  // The same operations over any type with the FileSystem's read_file,
  // exists, resolve, add_file and register_path_as.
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

// fn(satellite) for each satellite of W's era, in order, until one fails.
template <class W, class Fn>
Expected<> for_each_satellite(Fn&& fn) {
  Expected<> result;
  std::apply(
      [&](const auto&... satellite) {
        auto one = [&](const auto& s) {
          if constexpr (std::is_base_of_v<typename std::remove_cvref_t<decltype(s)>::Mixin, W>) result = fn(s);
          return result.has_value();
        };
        (void)(one(satellite) && ...);
      },
      satellites<W::version>);
  return result;
}

// Stores an engaged satellite as file_path; returns the FileDataID the
// filesystem gave it, or nothing when it was not stored. A satellite the
// header names by FileDataID is `linked`.
template <class Fs, class S>
Expected<std::optional<FileDataID>> save_wdt_satellite(Fs& fs, std::string_view file_path, const S& satellite,
                                                       std::string_view suffix, bool linked) {
  if (satellite_is_empty(satellite)) return std::optional<FileDataID>{};
  auto bytes = satellite.write();
  if (!bytes) return std::unexpected(satellite_error(suffix, bytes.error()));
  auto id = linked ? fs.add_linked_file(file_path, *bytes) : fs.add_file(file_path, *bytes);
  if (!id) return std::unexpected(satellite_error(suffix, id.error()));
  return std::optional<FileDataID>{*id};
}

// Where a satellite the header names by id must be stored so that the id
// reads it back: the listfile's path for the id, or else the naming
// convention's path, registered for the id first.
template <class Fs>
Expected<std::string> satellite_path_for(Fs& fs, FileDataID id, std::string_view main_path, std::string_view suffix) {
  FileKey by_id;
  by_id.fdid = id;
  if (auto named = fs.resolve(by_id).path) return *named;
  std::string conventional = wdt_satellite_file_name(main_path, suffix);
  if (auto registered = fs.register_path_as(conventional, id); !registered)
    return std::unexpected(satellite_error(suffix, registered.error()));
  return conventional;
}

template <ClientVersion V>
template <class Fs>
Expected<> WDT<V>::read_from(Fs& fs, const FileKey& key) {
  auto bytes = fs.read_file(key);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  *this = WDT{};
  origin.key = key;
  if (auto r = formats::detail::read_entity(root, *bytes); !r) return r;
  if (root.mver != 18)
    return fail(ErrorCode::FormatVersionMismatch, fmt::format("WDT MVER is {}, expected {}", root.mver, 18));
  if constexpr (satellites_by_fdid<V>) {
    return for_each_satellite<WDT>([&](const auto& s) {
      return load_wdt_satellite_by_fdid(fs, root.header.*s.fdid, this->*s.member, s.suffix);
    });
  } else if constexpr (has_wod_satellites<V>) {
    FileKey resolved = fs.resolve(key);
    if (!resolved.path)
      return fail(ErrorCode::PathNotResolvable,
                  "satellite files need the main path (pre-8.1 clients have no satellite FileDataIDs and the main "
                  "key has no resolvable path)");
    return for_each_satellite<WDT>([&](const auto& s) {
      return load_wdt_satellite_by_path(fs, *resolved.path, this->*s.member, s.suffix);
    });
  }
  return {};
}

template <ClientVersion V>
template <class Fs>
Expected<> WDT<V>::write_to(Fs& fs, const FileKey& key) const {
  if (auto writable = check_write_key(key); !writable) return writable;
  FileKey resolved = fs.resolve(key);
  if (!resolved.path) return fail(ErrorCode::PathNotResolvable, "saving a WDT needs a path for the main key");
  const std::string& path = *resolved.path;
  auto main_bytes = root.write();
  if (!main_bytes) return std::unexpected(std::move(main_bytes.error()));
  // The main file and its satellites are saved together: a failure stores
  // none of them.
  return fs::save_as_one(fs, [&](auto& batch) -> Expected<> {
    auto store = [&](const auto& s, std::string_view file_path) -> Expected<std::optional<FileDataID>> {
      return save_wdt_satellite(batch, file_path, this->*s.member, s.suffix, satellites_by_fdid<V>);
    };

    if constexpr (satellites_by_fdid<V>) {
      // A satellite is stored where the header's FileDataID reads it from,
      // unless that file belongs to another map: a copy saved under a new
      // name never writes the satellites of the map it was read from. Its
      // own go under the naming convention for its name, and the header
      // names the FileDataIDs those paths get; so does a satellite the
      // header does not name yet, which a re-read would otherwise lose.
      // Whether the save goes to the file the map was read from: only where
      // the keys show it. A map read by an id the listfile has no name for,
      // saved under a path, is saved under a new name.
      std::optional<bool> same_file;
      if (origin.key) {
        const FileKey read = batch.resolve(*origin.key);
        const FileKey saved = batch.resolve(FileKey(path));
        if (read.path && saved.path) same_file = normalize_path(*read.path) == normalize_path(*saved.path);
        else same_file = read.fdid && saved.fdid && *read.fdid == *saved.fdid;
      }
      // A map that was not read: an id is its own when it names the
      // convention's path, or no file at all; a file the listfile has no
      // name for cannot be shown to be that path's.
      auto belongs_elsewhere = [&](u32 field, std::string_view suffix) {
        if (same_file) return !*same_file;
        FileKey by_id;
        by_id.fdid = FileDataID(field);
        auto named = batch.resolve(by_id).path;
        if (!named) return batch.exists(by_id);
        return normalize_path(*named) != normalize_path(wdt_satellite_file_name(path, suffix));
      };
      // An engaged satellite whose header id is its own is stored where that
      // id reads it from.
      auto stored_at_id = [&](const auto& s) {
        const u32 field = root.header.*s.fdid;
        return field != 0 && !satellite_is_empty(this->*s.member) && !belongs_elsewhere(field, s.suffix);
      };
      // Those must name distinct ids: two in one file would leave only the one
      // written last.
      std::array<std::pair<u32, std::string_view>, std::tuple_size_v<decltype(satellites<V>)>> at_id{};
      std::size_t placed = 0;
      auto distinct = for_each_satellite<WDT>([&](const auto& s) -> Expected<> {
        if (!stored_at_id(s)) return {};
        const u32 field = root.header.*s.fdid;
        for (std::size_t i = 0; i < placed; ++i)
          if (at_id[i].first == field)
            return fail(ErrorCode::InvalidEntityState,
                        fmt::format("_{} satellite: the header names FileDataID {} for the _{} satellite too, and "
                                    "one file cannot hold both",
                                    s.suffix, field, at_id[i].second));
        at_id[placed++] = {field, s.suffix};
        return {};
      });
      if (!distinct) return distinct;
      auto patched = root.header;
      bool changed = false;
      auto own = for_each_satellite<WDT>([&](const auto& s) -> Expected<> {
        u32& field = patched.*s.fdid;
        if (field != 0 && (satellite_is_empty(this->*s.member) || !belongs_elsewhere(field, s.suffix))) return {};
        auto id = store(s, wdt_satellite_file_name(path, s.suffix));
        if (!id) return std::unexpected(std::move(id.error()));
        if (*id && (*id)->value != 0 && (*id)->value != field) {
          field = (*id)->value;
          changed = true;
        }
        return {};
      });
      if (!own) return own;
      if (changed) {
        auto copy = root;
        copy.header = patched;
        main_bytes = copy.write();
        if (!main_bytes) return std::unexpected(std::move(main_bytes.error()));
      }
      if (auto id = batch.add_file(path, *main_bytes); !id) return std::unexpected(std::move(id.error()));
      return for_each_satellite<WDT>([&](const auto& s) -> Expected<> {
        if (!stored_at_id(s)) return {};
        const u32 field = root.header.*s.fdid;
        auto target = satellite_path_for(batch, FileDataID(field), path, s.suffix);
        if (!target) return std::unexpected(std::move(target.error()));
        if (auto id = store(s, *target); !id) return std::unexpected(std::move(id.error()));
        return {};
      });
    } else {
      if (auto id = batch.add_file(path, *main_bytes); !id) return std::unexpected(std::move(id.error()));
      return for_each_satellite<WDT>([&](const auto& s) -> Expected<> {
        if (auto id = store(s, wdt_satellite_file_name(path, s.suffix)); !id) return std::unexpected(id.error());
        return {};
      });
    }
  });
}

extern template struct WDT<versions::vanilla>;
extern template struct WDT<versions::wod>;
extern template struct WDT<versions::legion>;
extern template struct WDT<versions::bfa>;
extern template struct WDT<versions::shadowlands>;
extern template struct WDT<versions::the_war_within>;

}  // namespace detail
}  // namespace ostrel::formats::wdt
