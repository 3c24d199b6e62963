// Seeds of the M2 offset images: the tests' hand-built images of every kind,
// and generated blocks of every era through the project's writer.
#include "formats/m2/m2_image.h"
#include "m2/m2_fixtures.h"
#include "m2/m2_generate.h"
#include "seeds.h"

namespace ostrel::fuzz::seeds {

namespace {

template <class T>
void generated(const SeedDir& out, std::string_view harness, std::string_view name) {
  for (unsigned seed = 1; seed <= 2; ++seed) {
    m2_test::Generator g(seed);
    T block;
    g.fill(block);
    if (auto bytes = block.write()) out.add(harness, fmt::format("generated-{}-{}", name, seed), *bytes);
  }
}

template <ClientVersion E>
void root_era(const SeedDir& out, std::string_view era) {
  out.add("m2_root", fmt::format("fixture-{}", era), m2_test::root_fixture(E).image);
  generated<formats::m2::root::M2Root<E>>(out, "m2_root", era);
}

}  // namespace

void m2_seeds(const SeedDir& out) {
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
