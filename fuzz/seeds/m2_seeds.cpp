// Seeds of the M2 offset images: the tests' hand-built images of every kind,
// and generated blocks of every era through the project's writer.
#include "formats/m2/m2_image.h"
#include "m2/m2_fixtures.h"
#include "m2/m2_generate.h"
#include "m2/model_files_fixtures.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

// Writes up to two seeds under one name: the seed number drives the generator and ends the file
// name, so "skb1" gives generated-skb1-1 and generated-skb1-2. A block that the writer refuses is
// skipped without a message.
template <class T>
void generated(const SeedDir& out, std::string_view harness, std::string_view name) {
  for (unsigned seed = 1; seed <= 2; ++seed) {
    m2_test::Generator g(seed);
    T block;
    g.fill(block);
    if (auto bytes = block.write()) out.add(harness, fmt::format("generated-{}-{}", name, seed), *bytes);
  }
}

// The era comes twice: E picks the fixture and the record types, while the text just names the
// files, so each call has to pair them itself. With wotlk and "3.3.5" it writes fixture-3.3.5,
// then the generated-3.3.5 pair.
template <ClientVersion E>
void root_era(const SeedDir& out, std::string_view era) {
  out.add("m2_root", fmt::format("fixture-{}", era), m2_test::root_fixture(E).image);
  generated<formats::m2::root::M2Root<E>>(out, "m2_root", era);
}

// The sections of the m2_model harness: a u32 length and the bytes of each.
std::vector<std::byte> sections(std::initializer_list<m2_test::Buffer> files) {
  // An empty buffer still writes its zero length, so the sections after it keep their places.
  test::Bytes b;
  for (const auto& f : files) b.u32(static_cast<u32>(f.size())).bytes(f);
  return b.data;
}

void model_file_seeds(const SeedDir& out) {
  using namespace m2_test;
  const Routed wotlk = root_fixture(versions::wotlk);
  // Sections go by position: model, first skin, second skin, bone file, animation file, phys,
  // skeleton, parent skeleton, as the fuller calls below show. The two empty ones hold the places
  // of the second skin and the bone file, so that the animation buffer comes fifth; trailing
  // sections are left off.
  out.add("m2_model", "monolithic-3.3.5",
          sections({wotlk.image, skin_fixture(versions::wotlk), {}, {}, wotlk.buffers.at({1, 0})}));
  const Routed legion = root_fixture(versions::legion);
  const Buffer anim = legion.buffers.at({1, 0});
  out.add("m2_model", "monolithic-7.3.5", sections({legion.image, skin_fixture(versions::cata), {}, {}, anim}));
  const Buffer skin = skin_fixture(versions::cata);
  const Buffer bone = bone_file_bytes(1, {1, 2}, 2);
  out.add("m2_model", "chunked",
          sections({model_file({.md21 = legion.image,
                                .sfid = std::vector<u32>{1, 0, 2},
                                .bfid = std::vector<u32>{3},
                                .pfid = std::vector<u32>{5},
                                .afid = std::vector<AnimFileEntry>{{1, 0, 4}}}),
                    skin, skin, bone, anim, phys_bytes()}));
  // The buffers kept under {1, 0} in the root, ska1 and skb1 fixtures are joined into one
  // animation file; the {1, 0, 4} entry of the parent skeleton below starts with the same pair.
  const Buffer skel_anim = anim_chunks(anim, ska1_fixture().buffers.at({1, 0}), skb1_fixture().buffers.at({1, 0}));
  // The model itself lists just a skin and a skeleton: the animation and bone entries sit in the
  // parent skeleton, which the child names by parent 7.
  out.add("m2_model", "skeleton-based",
          sections({model_file({.md21 = legion.image, .sfid = std::vector<u32>{1}, .skid = std::vector<u32>{6}}), skin,
                    {}, bone, skel_anim, {}, skel_file({.parent = 7}), parent_skel_file({{1, 0, 4}}, {3})}));

  out.add("m2_chunked_file", "default", test::Bytes().text("MD21").u32(0).data);
  out.add("m2_chunked_file", "fixture",
          model_file({.md21 = legion.image, .sfid = std::vector<u32>{1, 2}, .skid = std::vector<u32>{3},
                      .afid = std::vector<AnimFileEntry>{{1, 0, 4}}}));
  out.add("m2_chunked_file", "payloads",
          Stream().chunk("MD21", {}).chunk("PABC", pabc_fixture()).chunk("EXP2", exp2_fixture())
              .chunk("PSBC", psbc_fixture()).chunk("PGD1", pgd1_fixture()).chunk("TXAC", Buffer(4)).data());
  out.add("m2_bone_file", "fixture", bone);
  out.add("m2_bone_file", "default", test::Bytes().u32(1).data);
  out.add("m2_skeleton", "fixture", skel_file({.parent = 7, .afid = {{1, 0, 4}}, .bfid = {3}}));
  out.add("m2_skeleton", "parent", parent_skel_file({{1, 0, 4}}, {3}));
}

}  // namespace

void m2_seeds(const SeedDir& out) {
  model_file_seeds(out);
  using namespace formats::m2;
  root_era<versions::vanilla>(out, "1.12.1");
  root_era<versions::tbc>(out, "2.4.3");
  root_era<versions::wotlk>(out, "3.3.5");
  root_era<versions::cata>(out, "4.3.4");
  root_era<versions::wod>(out, "6.2.4");
  root_era<versions::legion>(out, "7.3.5");
  out.add("m2_skin", "fixture-3.3.5", m2_test::skin_fixture(versions::wotlk));
  out.add("m2_skin", "fixture-4.3.4", m2_test::skin_fixture(versions::cata));
  generated<skin::detail::Skin<versions::cata>>(out, "m2_skin", "4.3.4");
  out.add("m2_skeleton_parts", "fixture-skl1", m2_test::skl1_fixture());
  out.add("m2_skeleton_parts", "fixture-sks1", m2_test::sks1_fixture());
  // This fixture and the ska1 one carry outside buffers besides their image; just the image goes
  // in here, and the buffers serve the skeleton-based model seed.
  out.add("m2_skeleton_parts", "fixture-skb1", m2_test::skb1_fixture().image);
  out.add("m2_skeleton_parts", "fixture-ska1", m2_test::ska1_fixture().image);
  generated<detail::SkelBones<versions::legion>>(out, "m2_skeleton_parts", "skb1");
  out.add("m2_chunk_payloads", "fixture-pabc", m2_test::pabc_fixture());
  out.add("m2_chunk_payloads", "fixture-psbc", m2_test::psbc_fixture());
  out.add("m2_chunk_payloads", "fixture-pgd1", m2_test::pgd1_fixture());
  out.add("m2_chunk_payloads", "fixture-exp2", m2_test::exp2_fixture());
  generated<chunked::record::Exp2Data>(out, "m2_chunk_payloads", "exp2");
}

}  // namespace ostrel::fuzz::seeds
