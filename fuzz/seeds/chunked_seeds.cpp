// Seeds of the chunked formats: each era's entity, empty and with every
// member filled, through the project's writer; WMO files also from the tests'
// byte builders, among them groups that carry liquid (an empty liquid is no
// chunk to the writer, so the filled groups hold none).
#include "chunk_engine_entity.h"
#include "formats/wdl/wdl.h"
#include "formats/wdt/wdt_fogs.h"
#include "formats/wdt/wdt_lights.h"
#include "formats/wdt/wdt_occlusion.h"
#include "formats/wdt/wdt_particulates.h"
#include "formats/wdt/wdt_root.h"
#include "formats/wmo/wmo.h"
#include "seeds.h"
#include "support/bytes.h"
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

// An MLIQ payload: a grid of xv by yv vertices and, as clients store it, one
// tile fewer each way, vertices and tile flags varied, then `surplus` bytes
// that the reader drops.
test::Bytes liquid(i32 xv, i32 yv, std::size_t surplus) {
  test::Bytes b;
  const i32 xt = xv - 1, yt = yv - 1;
  b.i32(xv).i32(yv).i32(xt).i32(yt).f32(-120.5f).f32(64.0f).f32(12.25f).u16(3);
  for (i32 i = 0; i < xv * yv; ++i)
    b.u8(static_cast<u8>(i % 7)).u8(static_cast<u8>(i % 5)).u8(static_cast<u8>(i * 3 % 101)).u8(0)
        .f32(12.25f + 0.125f * static_cast<float>(i % 9));
  // Bits 0-5 the legacy liquid type, bit 6 fishable, bit 7 shared.
  for (i32 i = 0; i < xt * yt; ++i)
    b.u8(static_cast<u8>(i % 9 | (i % 3 == 0 ? 0x40 : 0) | (i % 4 == 0 ? 0x80 : 0)));
  for (std::size_t i = 0; i < surplus; ++i) b.u8(static_cast<u8>(0xA0 + i));
  return b;
}

// A group file around an MLIQ chunk, its header flagging the liquid: one
// triangle in one batch, and the sub-chunks that the group eras up to `era`
// add (0 for 1.12.1, ..., 7 for 10.2.7), one record each.
std::vector<std::byte> liquid_group(int era, const test::Bytes& mliq) {
  test::Bytes h;
  h.u32(0).u32(0).u32(0x1000);                           // names, flags: has liquid
  h.f32(-10).f32(-10).f32(-1).f32(10).f32(10).f32(5);    // bounding box
  h.u16(0).u16(0).u16(0).u16(0).u16(1).u16(0).zeros(4);  // portals, one exterior batch, fogs
  h.u32(1).u32(0).u32(era >= 3 ? 0x1 : 0);               // group liquid, unique id, flags2: cuts terrain
  // From 9.2.7 the last field is the two split-group indices, -1 for none.
  if (era >= 6)
    h.u16(0xFFFF).u16(0xFFFF);
  else
    h.u32(0);
  test::Bytes body = h;
  auto floats = [](std::initializer_list<float> v) {
    test::Bytes b;
    for (float f : v) b.f32(f);
    return b;
  };
  if (era >= 7) body.chunk_reversed("MOGX", test::Bytes().u32(0));
  body.chunk_reversed("MOPY", test::Bytes().u8(0).u8(0));
  if (era >= 7) body.chunk_reversed("MPY2", test::Bytes().u16(0).u16(0));
  body.chunk_reversed("MOVI", test::Bytes().u16(0).u16(1).u16(2));
  if (era >= 6) body.chunk_reversed("MOVX", test::Bytes().u32(0).u32(1).u32(2));
  body.chunk_reversed("MOVT", floats({0, 0, 0, 4, 0, 0, 0, 4, 0}));
  body.chunk_reversed("MONR", floats({0, 0, 1, 0, 0, 1, 0, 0, 1}));
  body.chunk_reversed("MOTV", floats({0, 0, 1, 0, 0, 1}));
  body.chunk_reversed("MOBA", test::Bytes().zeros(12).u32(0).u16(3).u16(0).u16(2).u8(0).u8(0));
  body.chunk_reversed("MLIQ", mliq);
  if (era >= 1) body.chunk_reversed("MORB", test::Bytes().u16(0).u16(1).zeros(4));
  if (era >= 2) body.chunk_reversed("MDAL", test::Bytes().u32(0xFF336699));
  if (era >= 3) body.chunk_reversed("MOPL", floats({0, 0, 1, -2}));
  if (era >= 4) body.chunk_reversed("MOLP", test::Bytes().u32(1).zeros(40));
  if (era >= 5) body.chunk_reversed("MPVR", test::Bytes().u16(0));
  test::Bytes f;
  f.chunk_reversed("MVER", test::Bytes().u32(17));
  f.chunk_reversed("MOGP", body);
  return f.data;
}

void liquid_seeds(const SeedDir& out) {
  constexpr std::string_view group_eras[] = {"1.12.1", "4.3.4", "5.4.8", "6.2.4",
                                             "7.3.5",  "8.3.7", "9.2.7", "10.2.7"};
  for (int era = 0; era < 8; ++era)
    out.add("wmo_group", fmt::format("liquid-{}", group_eras[era]), liquid_group(era, liquid(3, 2, 0)));
  // A grid of client size, over 4 KiB of vertices, with surplus bytes.
  out.add("wmo_group", "liquid-large", liquid_group(0, liquid(33, 17, 5)));
  std::vector<std::byte> whole = wmo_entity_test::root_file({.groups = 1});
  const auto group = liquid_group(0, liquid(3, 2, 0));
  whole.insert(whole.end(), group.begin(), group.end());
  out.add("wmo_whole", "built-liquid", whole);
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
  liquid_seeds(out);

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
