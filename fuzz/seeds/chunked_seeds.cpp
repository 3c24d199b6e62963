// Seeds of the chunked formats: each era's entity, empty and with every
// member filled, through the project's writer; WMO files also from the tests'
// byte builders.
#include "chunk_engine_entity.h"
#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt_fogs.h"
#include "formats/wdt/wdt_lights.h"
#include "formats/wdt/wdt_occlusion.h"
#include "formats/wdt/wdt_particulates.h"
#include "formats/wdt/wdt_root.h"
#include "formats/wmo/wmo.h"
#include "seeds.h"
#include "wmo/wmo_entity_fixtures.h"

namespace ostrel::fuzz::seeds {

namespace {

template <class T>
void both(const SeedDir& out, std::string_view harness, std::string_view era) {
  out.add(harness, fmt::format("empty-{}", era), written(T{}));
  out.add(harness, fmt::format("filled-{}", era), written(populated<T>()));
}

template <ClientVersion V>
formats::wmo::group::detail::WMOGroup<V> filled_group() {
  formats::wmo::group::detail::WMOGroup<V> group;
  group.body = populated<formats::wmo::group::detail::WMOGroupBody<V>>();
  return group;
}

template <ClientVersion V>
void wmo_era(const SeedDir& out, std::string_view era) {
  using Whole = formats::wmo::detail::WMO<V>;
  both<typename Whole::Root>(out, "wmo_root", era);
  out.add("wmo_group", fmt::format("empty-{}", era), written(typename Whole::Group{}));
  const auto group = written(filled_group<formats::wmo::wmo_group_era(V)>());
  out.add("wmo_group", fmt::format("filled-{}", era), group);
  // Root and its groups, one after the other.
  auto root = populated<typename Whole::Root>();
  std::vector<std::byte> whole = written(root);
  for (std::size_t i = 0; i < root.group_infos.size(); ++i) whole.insert(whole.end(), group.begin(), group.end());
  out.add("wmo_whole", fmt::format("filled-{}", era), whole);
}

}  // namespace

void chunked_seeds(const SeedDir& out) {
  using namespace formats::wdt;
  both<root::detail::WDTRoot<versions::vanilla>>(out, "wdt_main", "1.12.1");
  both<root::detail::WDTRoot<versions::bfa>>(out, "wdt_main", "8.3.7");
  both<root::detail::WDTRoot<versions::shadowlands>>(out, "wdt_main", "9.2.7");
  both<occlusion::detail::WDTOcclusion<versions::wod>>(out, "wdt_occ", "6.2.4");
  both<lights::detail::WDTLights<versions::wod>>(out, "wdt_lgt", "6.2.4");
  both<lights::detail::WDTLights<versions::legion>>(out, "wdt_lgt", "7.3.5");
  both<lights::detail::WDTLights<versions::shadowlands>>(out, "wdt_lgt", "9.2.7");
  both<fogs::detail::WDTFogs<versions::legion>>(out, "wdt_fogs", "7.3.5");
  both<fogs::detail::WDTFogs<versions::bfa>>(out, "wdt_fogs", "8.3.7");
  both<fogs::detail::WDTFogs<versions::the_war_within>>(out, "wdt_fogs", "11.2.7");
  both<mpv::detail::WDTParticulates<versions::bfa>>(out, "wdt_mpv", "8.3.7");

  using formats::wdl::detail::WDL;
  both<WDL<versions::vanilla>>(out, "wdl", "1.12.1");
  both<WDL<versions::tbc>>(out, "wdl", "2.4.3");
  both<WDL<versions::legion>>(out, "wdl", "7.3.5");
  both<WDL<versions::bfa>>(out, "wdl", "8.3.7");
  both<WDL<versions::shadowlands>>(out, "wdl", "9.2.7");
  both<WDL<versions::the_war_within>>(out, "wdl", "11.2.7");

  wmo_era<versions::vanilla>(out, "1.12.1");
  wmo_era<versions::cata>(out, "4.3.4");
  wmo_era<versions::mop>(out, "5.4.8");
  wmo_era<versions::wod>(out, "6.2.4");
  wmo_era<versions::legion>(out, "7.3.5");
  wmo_era<versions::bfa>(out, "8.3.7");
  wmo_era<versions::shadowlands>(out, "9.2.7");
  wmo_era<versions::dragonflight>(out, "10.2.7");
  wmo_era<versions::the_war_within>(out, "11.2.7");
  // Hand-built files: a root naming two groups, with GFID and trailing bytes.
  using wmo_entity_test::RootSpec;
  const auto built_root = wmo_entity_test::root_file(RootSpec{17, 2, std::vector<u32>{7, 8}, true, 3});
  const auto g0 = wmo_entity_test::group_file(1, 17, 3), g1 = wmo_entity_test::group_file(2);
  out.add("wmo_root", "built", built_root);
  out.add("wmo_group", "built", g0);
  std::vector<std::byte> whole = built_root;  // one file: the trailing bytes end the chunk walk
  whole.insert(whole.end(), g0.begin(), g0.end());
  whole.insert(whole.end(), g1.begin(), g1.end());
  out.add("wmo_whole", "built", whole);
  // Trailing bytes after the root would hide the groups from the split.
  std::vector<std::byte> aligned = wmo_entity_test::root_file(RootSpec{17, 2, std::nullopt, true, 0});
  aligned.insert(aligned.end(), g0.begin(), g0.end());
  aligned.insert(aligned.end(), g1.begin(), g1.end());
  out.add("wmo_whole", "built-aligned", aligned);

  both<fuzz::FuzzEntity>(out, "chunk_engine", "entity");

  // String blocks: padded, unterminated, all padding, empty; then strings
  // to add (one empty, one with a zero inside).
  using namespace std::string_view_literals;
  constexpr std::string_view blocks[] = {"abc\0\0\0def\0\0\0"sv, "xy"sv, "\0\0\0\0"sv, ""sv};
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    out.add("string_block", fmt::format("block-{}", i), sectioned({text_bytes(blocks[i])}));
    out.add("string_block", fmt::format("block-{}-added", i),
            sectioned({text_bytes(blocks[i]), text_bytes("gh"), text_bytes(""), text_bytes("gh"),
                       text_bytes("a\0b"sv)}));
  }
}

}  // namespace ostrel::fuzz::seeds
