// Every image kind, from the hand-built fixtures and from generated
// entities of every era, reaches the fixed points: read(write(x)) == x and
// write(read(write(x))) == write(x), also with external animation buffers.
#include <gtest/gtest.h>

#include "m2_fixtures.h"
#include "m2_generate.h"
#include "m2_roundtrip.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

// Reads the hand-built root through the context that fits its era, then hands the entity to the
// check for its layout: from 3.3.5 on with buffers, before that with the image alone.
template <ClientVersion E>
void root_fixture_fixed_point() {
  const Routed f = root_fixture(E);
  root::M2Root<E> x;
  std::size_t cursor = 0;
  // The context keeps a reference to x.sequences, which is still empty here and is looked up on
  // each call during the read. The list therefore has to be read before the tracks: an index at or
  // past its size is answered with the image, so sequence 1's offset would be followed in the
  // wrong buffer.
  const OffsetReadContext ctx = E < versions::wotlk ? OffsetReadContext{}
                                                    : model_read_context(x.sequences, f.image, f.buffers);
  auto r = root::M2Root<E>::_read_members(x, f.image, cursor, f.image, ctx);
  ASSERT_TRUE(r) << r.error().message;
  if constexpr (E < versions::wotlk) {
    expect_fixed_point(x, "fixture");
  } else {
    // The external sequence's arrays came from its buffer, the alias's are empty.
    ASSERT_EQ(x.bones.at(0).translation.timestamps.size(), 3u);
    EXPECT_EQ(x.bones[0].translation.timestamps[1], std::vector<u32>{50});
    // Entry 2 claims 5 timestamps at 0xFFFFFFF0. Flag 0x40 makes the context return an empty view,
    // and the read must turn that into an empty list, not an error.
    EXPECT_TRUE(x.bones[0].translation.timestamps[2].empty());
    expect_routed_fixed_point(x, own_sequences, "fixture");
  }
}

template <ClientVersion E>
void generated_root_fixed_point(unsigned seed) {
  Generator g(seed);
  root::M2Root<E> x;
  g.fill(x);
  if constexpr (E < versions::wotlk) {
    expect_fixed_point(x, "generated");
  } else {
    // Has to follow fill, which leaves random flags: a set 0x40 bit would make a sequence an
    // alias, its arrays would come back empty and y == x would fail. Per-sequence lists get 3 or 4
    // entries against at most 3 sequences, so entries past the list, which the read takes from the
    // image, are covered too.
    g.route(x.sequences);
    expect_routed_fixed_point(x, own_sequences, "generated");
  }
}

template <class T>
void generated_fixed_point(unsigned seed) {
  Generator g(seed);
  T x;
  g.fill(x);
  expect_fixed_point(x, "generated");
}

}  // namespace

TEST(FixedPoint, RootFixturesOfEveryEra) {
  root_fixture_fixed_point<versions::vanilla>();
  root_fixture_fixed_point<versions::tbc>();
  root_fixture_fixed_point<versions::wotlk>();
  root_fixture_fixed_point<versions::cata>();
  root_fixture_fixed_point<versions::wod>();
  root_fixture_fixed_point<versions::legion>();
}

TEST(FixedPoint, SkinSkeletonAndPayloadFixtures) {
  expect_fixed_point_of<skin::detail::Skin<versions::wotlk>>(skin_fixture(versions::wotlk), "skin 3.3.5");
  expect_fixed_point_of<skin::detail::Skin<versions::cata>>(skin_fixture(versions::cata), "skin 4.3.4");
  expect_fixed_point_of<detail::SkelHeader<versions::legion>>(skl1_fixture(), "SKL1");
  expect_fixed_point_of<detail::SkelSequences<versions::legion>>(sks1_fixture(), "SKS1");
  expect_fixed_point_of<chunked::record::PabcData>(pabc_fixture(), "PABC");
  expect_fixed_point_of<chunked::record::PsbcData>(psbc_fixture(), "PSBC");
  expect_fixed_point_of<chunked::record::Pgd1Data>(pgd1_fixture(), "PGD1");
  expect_fixed_point_of<chunked::record::Exp2Data>(exp2_fixture(), "EXP2");

  detail::SkelSequences<versions::legion> sks1;
  ASSERT_TRUE(sks1.read(sks1_fixture()));
  // Ignores the block it is given, since bones and attachments hold no sequence list and follow
  // the one of SKS1.
  const auto skeleton_sequences = [&](const auto&) -> const auto& { return sks1.sequences; };
  for (const auto& [name, f] : {std::pair{"SKB1", skb1_fixture()}, std::pair{"SKA1", ska1_fixture()}}) {
    std::size_t cursor = 0;
    const OffsetReadContext ctx = model_read_context(sks1.sequences, f.image, f.buffers);
    // name is a const char*, so == on it and the literal would compare addresses, not text.
    if (std::string_view(name) == "SKB1") {
      detail::SkelBones<versions::legion> x;
      ASSERT_TRUE(x._read_members(x, f.image, cursor, f.image, ctx));
      expect_routed_fixed_point(x, skeleton_sequences, name);
      // Written without a sink, the same entity must also round-trip from a single image, with no
      // buffers to route to.
      expect_fixed_point(x, name);
    } else {
      detail::SkelAttachments<versions::legion> x;
      ASSERT_TRUE(x._read_members(x, f.image, cursor, f.image, ctx));
      expect_routed_fixed_point(x, skeleton_sequences, name);
      expect_fixed_point(x, name);
    }
  }
}

TEST(FixedPoint, GeneratedRootsOfEveryEra) {
  // Fixed seeds repeat the same entities on each run, so a failure can be reproduced from its
  // seed.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    generated_root_fixed_point<versions::vanilla>(seed);
    generated_root_fixed_point<versions::tbc>(seed);
    generated_root_fixed_point<versions::wotlk>(seed);
    generated_root_fixed_point<versions::cata>(seed);
    generated_root_fixed_point<versions::wod>(seed);
    generated_root_fixed_point<versions::legion>(seed);
  }
}

TEST(FixedPoint, GeneratedSkinsSkeletonPartsAndPayloads) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    generated_fixed_point<skin::detail::Skin<versions::wotlk>>(seed);
    generated_fixed_point<skin::detail::Skin<versions::cata>>(seed);
    generated_fixed_point<detail::SkelHeader<versions::legion>>(seed);
    generated_fixed_point<detail::SkelSequences<versions::legion>>(seed);
    generated_fixed_point<chunked::record::PabcData>(seed);
    generated_fixed_point<chunked::record::PsbcData>(seed);
    generated_fixed_point<chunked::record::Pgd1Data>(seed);
    generated_fixed_point<chunked::record::Exp2Data>(seed);

    Generator g(seed);
    detail::SkelSequences<versions::legion> sks1;
    g.fill(sks1);
    // Routes are settled before either block is written, because both writes and the reads that
    // follow look up flags and keys in this one list. Ids 0 to 2 and variations 0 to 1 let two
    // sequences share a buffer.
    g.route(sks1.sequences);
    const auto skeleton_sequences = [&](const auto&) -> const auto& { return sks1.sequences; };
    detail::SkelBones<versions::legion> bones;
    g.fill(bones);
    expect_routed_fixed_point(bones, skeleton_sequences, "SKB1");
    detail::SkelAttachments<versions::legion> attachments;
    g.fill(attachments);
    expect_routed_fixed_point(attachments, skeleton_sequences, "SKA1");
  }
}
