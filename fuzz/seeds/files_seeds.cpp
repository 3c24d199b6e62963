// Seeds of the harnesses that read and save entities through a client: whole
// tiles from the tests' byte builder, whole maps, WMOs and heightmaps with
// every member filled through the project's writer, in-memory and (the save
// harness) in a project directory.
#include <type_traits>

#include "adt/adt_fixtures.h"
#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt.h"
#include "formats/wmo/wmo.h"
#include "seeds.h"
#include "wmo/wmo_entity_fixtures.h"

namespace ostrel::fuzz::seeds {

namespace {

void tile_seeds(const SeedDir& out) {
  using adt_test::Era;
  constexpr std::pair<Era, const char*> eras[] = {
      {Era::vanilla, "1.12.1"}, {Era::tbc, "2.4.3"}, {Era::wotlk, "3.3.5"}, {Era::cata, "4.3.4"}, {Era::bfa, "8.3.7"}};
  for (u8 era = 0; era < std::size(eras); ++era) {
    const auto [e, name] = eras[era];
    for (int chunks : {1, 16})
      for (u8 alpha : {0, 0x10}) {
        const u8 settings = era | alpha | (e == Era::bfa ? 0x20 : 0);
        const auto files = adt_test::is_cata(e)
                               ? sectioned({adt_test::tile_file(e, 1, chunks), adt_test::tile_file(e, 2, chunks),
                                            adt_test::tile_file(e, 3, chunks)},
                                           {settings})
                               : sectioned({adt_test::tile_file(e, 0, chunks)}, {settings});
        out.add("adt_files", fmt::format("{}-{}-{}", name, chunks, alpha ? 8 : 4), files);
      }
  }
  // Split files kept verbatim.
  out.add("adt_files", "4.3.4-obj1-lod",
          sectioned({adt_test::tile_file(Era::cata, 1, 1), adt_test::tile_file(Era::cata, 2, 1),
                     adt_test::tile_file(Era::cata, 3, 1), text_bytes("obj1"), text_bytes("lod")},
                    {3}));
}

// The main file, then the satellites of the era in the harnesses' order
// (occ, lgt, fogs, mpv); the main file's header names them as FileDataIDs 1
// to 4 where the era reads them so and `by_fdid` says.
template <ClientVersion V>
std::vector<std::vector<std::byte>> map_files(bool by_fdid = true) {
  using namespace formats::wdt::detail;
  auto root = populated<RootFor<V>>();
  if constexpr (satellites_by_fdid<V>) {
    if (by_fdid) {
      root.header.occ_fdid = 1;
      root.header.lgt_fdid = 2;
      root.header.fogs_fdid = 3;
      root.header.mpv_fdid = 4;
    }
  }
  std::vector<std::vector<std::byte>> files{written(root)};
  if constexpr (has_wod_satellites<V>) {
    files.push_back(written(populated<formats::wdt::occlusion::detail::WDTOcclusion<versions::wod>>()));
    files.push_back(written(populated<LightsFor<V>>()));
  }
  if constexpr (has_fogs_satellite<V>) files.push_back(written(populated<FogsFor<V>>()));
  if constexpr (has_mpv_satellite<V>) files.push_back(written(populated<formats::wdt::mpv::detail::WDTParticulates<versions::bfa>>()));
  return files;
}

// Files as sections after the settings byte.
std::vector<std::byte> sectioned_files(const std::vector<std::vector<std::byte>>& files, u8 settings) {
  std::vector<std::byte> out{std::byte{settings}};
  for (const auto& f : files) {
    const auto more = sectioned({f});
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

template <ClientVersion V>
void map_seeds(const SeedDir& out, u8 era, std::string_view name) {
  using formats::wdt::detail::RootFor;
  out.add("wdt_files", fmt::format("filled-{}", name),
          sectioned_files(map_files<V>(), static_cast<u8>(era | (V >= versions::wod ? 0x10 : 0))));
  out.add("wdt_files", fmt::format("empty-{}", name), sectioned({written(RootFor<V>{})}, {era}));
}

// The root, then one filled group per group-info record; on the eras whose
// root lists its groups by FileDataID, `first_group_fdid` on (none for 0).
template <ClientVersion V>
std::vector<std::vector<std::byte>> wmo_parts(u32 first_group_fdid) {
  using Whole = formats::wmo::detail::WMO<V>;
  auto root = populated<typename Whole::Root>();
  if constexpr (std::is_base_of_v<formats::wmo::root::detail::RootLegion, typename Whole::Root>) {
    root.group_fdids.clear();
    if (first_group_fdid)
      for (std::size_t i = 0; i < root.group_infos.size(); ++i)
        root.group_fdids.push_back(static_cast<u32>(first_group_fdid + i));
  }
  typename Whole::Group group;
  group.body = populated<std::remove_cvref_t<decltype(group.body)>>();
  std::vector<std::vector<std::byte>> files{written(root)};
  for (std::size_t i = 0; i < root.group_infos.size(); ++i) files.push_back(written(group));
  return files;
}

template <ClientVersion V>
void wmo_seeds(const SeedDir& out, u8 era, std::string_view name) {
  const auto parts = wmo_parts<V>(101);
  for (u8 casc : {0, 0x10}) {
    std::vector<std::byte> files{std::byte{static_cast<u8>(era | casc)}};
    for (const auto& p : parts) files.insert(files.end(), p.begin(), p.end());
    out.add("wmo_files", fmt::format("filled-{}-{}", name, casc ? "casc" : "mpq"), files);
  }
}

// The settings byte, then the file.
std::vector<std::byte> after_settings(u8 settings, std::span<const std::byte> file) {
  std::vector<std::byte> out{std::byte{settings}};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// Of the WDL harness: on each client (bit 4 CASC), by path, by the id alone
// (bit 5) and by an id the listfile does not name (bit 6).
template <ClientVersion V>
void heightmap_seeds(const SeedDir& out, u8 era, std::string_view name) {
  using formats::wdl::detail::WDL;
  const auto filled = written(populated<WDL<V>>());
  for (u8 mode : {0x00, 0x10, 0x30, 0x70})
    out.add("wdl_files", fmt::format("filled-{}-{:02x}", name, mode), after_settings(era | mode, filled));
  out.add("wdl_files", fmt::format("empty-{}", name), after_settings(era, written(WDL<V>{})));
}

// Of the save harness (project_save.cpp): each entity of both eras on both
// clients, saved in place, under a new name beside a directory at its first
// and at its last file (there before the save, or from when its files are
// staged), and beside a second spelling of its main file.
template <class Files>
void save_seeds(const SeedDir& out, u8 entity, bool later, std::string_view name, Files files_for) {
  for (u8 casc : {0, 1}) {
    const auto files = files_for(casc != 0);
    const u8 base = static_cast<u8>(entity | casc << 2 | (later ? 0x08 : 0));
    const std::pair<u8, u8> trials[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2}, {3, 0}};
    for (auto [trial, pick] : trials)
      out.add("project_save", fmt::format("{}-{}-{}-{}", name, casc ? "casc" : "mpq", trial, pick),
              sectioned_files(files, static_cast<u8>(base | trial << 4 | pick << 6)));
  }
}

}  // namespace

void files_seeds(const SeedDir& out) {
  tile_seeds(out);

  // On the MPQ client, whose files have no FileDataIDs, the WDT names none
  // and the WMO lists no groups.
  save_seeds(out, 0, false, "wdt-6.2.4", [](bool) { return map_files<versions::wod>(); });
  save_seeds(out, 0, true, "wdt-8.3.7", [](bool casc) { return map_files<versions::bfa>(casc); });
  save_seeds(out, 1, false, "wmo-1.12.1", [](bool) { return wmo_parts<versions::vanilla>(0); });
  save_seeds(out, 1, true, "wmo-7.3.5", [](bool casc) { return wmo_parts<versions::legion>(casc ? 101 : 0); });
  using Files = std::vector<std::vector<std::byte>>;
  save_seeds(out, 2, false, "wdl-2.4.3",
             [](bool) { return Files{written(populated<formats::wdl::detail::WDL<versions::tbc>>())}; });
  save_seeds(out, 2, true, "wdl-7.3.5",
             [](bool) { return Files{written(populated<formats::wdl::detail::WDL<versions::legion>>())}; });

  heightmap_seeds<versions::vanilla>(out, 0, "1.12.1");
  heightmap_seeds<versions::tbc>(out, 1, "2.4.3");
  heightmap_seeds<versions::legion>(out, 2, "7.3.5");
  heightmap_seeds<versions::bfa>(out, 3, "8.3.7");
  heightmap_seeds<versions::shadowlands>(out, 4, "9.2.7");
  heightmap_seeds<versions::the_war_within>(out, 5, "11.2.7");

  map_seeds<versions::vanilla>(out, 0, "1.12.1");
  map_seeds<versions::wod>(out, 1, "6.2.4");
  map_seeds<versions::legion>(out, 2, "7.3.5");
  map_seeds<versions::bfa>(out, 3, "8.3.7");
  map_seeds<versions::shadowlands>(out, 4, "9.2.7");
  map_seeds<versions::the_war_within>(out, 5, "11.2.7");

  wmo_seeds<versions::vanilla>(out, 0, "1.12.1");
  wmo_seeds<versions::cata>(out, 1, "4.3.4");
  wmo_seeds<versions::mop>(out, 2, "5.4.8");
  wmo_seeds<versions::wod>(out, 3, "6.2.4");
  wmo_seeds<versions::legion>(out, 4, "7.3.5");
  wmo_seeds<versions::bfa>(out, 5, "8.3.7");
  wmo_seeds<versions::shadowlands>(out, 6, "9.2.7");
  wmo_seeds<versions::dragonflight>(out, 7, "10.2.7");
  wmo_seeds<versions::the_war_within>(out, 8, "11.2.7");
  // Hand-built: two groups by name (1.12.1, MPQ) and by GFID (7.3.5, CASC).
  using wmo_entity_test::RootSpec;
  const auto g0 = wmo_entity_test::group_file(1, 17, 3), g1 = wmo_entity_test::group_file(2);
  for (auto [settings, gfid] : {std::pair<u8, bool>{0, false}, std::pair<u8, bool>{0x14, true}}) {
    std::vector<std::byte> files{std::byte{settings}};
    const auto root = wmo_entity_test::root_file(
        RootSpec{17, 2, gfid ? std::optional(std::vector<u32>{7, 8}) : std::nullopt, true, 0});
    for (const auto* f : {&root, &g0, &g1}) files.insert(files.end(), f->begin(), f->end());
    out.add("wmo_files", fmt::format("built-{}", gfid ? "gfid" : "names"), files);
  }
}

}  // namespace ostrel::fuzz::seeds
