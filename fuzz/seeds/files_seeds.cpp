// Seeds of the harnesses that read and save an entity of several files
// through an in-memory client: whole tiles from the tests' byte builder,
// whole maps and WMOs with every member filled through the project's writer.
#include <type_traits>

#include "adt/adt_fixtures.h"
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

// The satellites of the era in the harness's order (occ, lgt, fogs, mpv),
// and a main file whose header names them as FileDataIDs 1 to 4 where the
// era reads them so.
template <ClientVersion V>
void map_seeds(const SeedDir& out, u8 era, std::string_view name) {
  using namespace formats::wdt::detail;
  auto root = populated<RootFor<V>>();
  if constexpr (satellites_by_fdid<V>) {
    root.header.occ_fdid = 1;
    root.header.lgt_fdid = 2;
    root.header.fogs_fdid = 3;
    root.header.mpv_fdid = 4;
  }
  const auto main = written(root);
  std::vector<std::vector<std::byte>> satellites;
  if constexpr (has_wod_satellites<V>) {
    satellites.push_back(written(populated<formats::wdt::occlusion::detail::WDTOcclusion<versions::wod>>()));
    satellites.push_back(written(populated<LightsFor<V>>()));
  }
  if constexpr (has_fogs_satellite<V>) satellites.push_back(written(populated<FogsFor<V>>()));
  if constexpr (has_mpv_satellite<V>) satellites.push_back(written(populated<formats::wdt::mpv::detail::WDTParticulates<versions::bfa>>()));
  std::vector<std::byte> files = sectioned({main}, {static_cast<u8>(era | (V >= versions::wod ? 0x10 : 0))});
  for (const auto& s : satellites) {
    const auto more = sectioned({s});
    files.insert(files.end(), more.begin(), more.end());
  }
  out.add("wdt_files", fmt::format("filled-{}", name), files);
  out.add("wdt_files", fmt::format("empty-{}", name), sectioned({written(RootFor<V>{})}, {era}));
}

template <ClientVersion V>
void wmo_seeds(const SeedDir& out, u8 era, std::string_view name) {
  using Whole = formats::wmo::detail::WMO<V>;
  auto root = populated<typename Whole::Root>();
  if constexpr (std::is_base_of_v<formats::wmo::root::detail::RootLegion, typename Whole::Root>) {
    root.group_fdids.clear();
    for (std::size_t i = 0; i < root.group_infos.size(); ++i) root.group_fdids.push_back(static_cast<u32>(101 + i));
  }
  typename Whole::Group group;
  group.body = populated<std::remove_cvref_t<decltype(group.body)>>();
  const auto group_bytes = written(group);
  for (u8 casc : {0, 0x10}) {
    std::vector<std::byte> files{std::byte{static_cast<u8>(era | casc)}};
    const auto root_bytes = written(root);
    files.insert(files.end(), root_bytes.begin(), root_bytes.end());
    for (std::size_t i = 0; i < root.group_infos.size(); ++i)
      files.insert(files.end(), group_bytes.begin(), group_bytes.end());
    out.add("wmo_files", fmt::format("filled-{}-{}", name, casc ? "casc" : "mpq"), files);
  }
}

}  // namespace

void files_seeds(const SeedDir& out) {
  tile_seeds(out);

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
