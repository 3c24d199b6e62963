// Damaged images must give an Error or an entity that writes again, never a
// crash, a read out of bounds or an unbounded allocation: every prefix of
// each fixture, and every u32 of it overwritten with values that break
// counts and offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "m2_fixtures.h"
#include "m2_roundtrip.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

// Reads `bytes` into a fresh T through `read`; what reads must write again.
template <class T, class Read>
void sweep(const Buffer& file, Read read) {
  std::size_t failures = 0;
  for (std::size_t n = 0; n <= file.size(); ++n) {
    const Buffer prefix = slice(file, n);
    T t;
    if (!read(t, prefix))
      ++failures;
    else
      ASSERT_TRUE(t.write()) << n;
  }
  EXPECT_GT(failures, 0u);
  const u32 hostile[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x1000, 0xFFFFFFF8, 3};
  for (std::size_t at = 0; at + 4 <= file.size(); at += 4) {
    for (u32 v : hostile) {
      Buffer damaged = file;
      std::memcpy(damaged.data() + at, &v, 4);
      T t;
      if (read(t, damaged)) {
        AnimBuffers buffers;
        ASSERT_TRUE(t.write()) << at;
      }
    }
  }
}

template <class T>
void sweep_plain(const Buffer& file) {
  sweep<T>(file, [](T& t, std::span<const std::byte> b) { return static_cast<bool>(t.read(b)); });
}

// Routed blocks read with a context over the fixture's buffers, which stay intact.
template <class T, class SequencesOf>
void sweep_routed(const Routed& f, SequencesOf sequences_of) {
  sweep<T>(f.image, [&](T& t, std::span<const std::byte> b) {
    std::size_t cursor = 0;
    return static_cast<bool>(T::_read_members(t, b, cursor, b, model_read_context(sequences_of(t), b, f.buffers)));
  });
}

template <ClientVersion E>
void sweep_root() {
  SCOPED_TRACE(testing::Message() << "root " << E.major << "." << E.minor << "." << E.patch);
  sweep_routed<root::M2Root<E>>(root_fixture(E), own_sequences);
}

}  // namespace

TEST(HostileInput, DamagedRoots) {
  sweep_root<versions::vanilla>();
  sweep_root<versions::tbc>();
  sweep_root<versions::wotlk>();
  sweep_root<versions::cata>();
  sweep_root<versions::wod>();
  sweep_root<versions::legion>();
}

TEST(HostileInput, DamagedSkinsSkeletonPartsAndPayloads) {
  sweep_plain<skin::detail::Skin<versions::wotlk>>(skin_fixture(versions::wotlk));
  sweep_plain<skin::detail::Skin<versions::cata>>(skin_fixture(versions::cata));
  sweep_plain<detail::SkelHeader<versions::legion>>(skl1_fixture());
  sweep_plain<detail::SkelSequences<versions::legion>>(sks1_fixture());
  sweep_plain<chunked::record::PabcData>(pabc_fixture());
  sweep_plain<chunked::record::PsbcData>(psbc_fixture());
  sweep_plain<chunked::record::Pgd1Data>(pgd1_fixture());
  sweep_plain<chunked::record::Exp2Data>(exp2_fixture());
  detail::SkelSequences<versions::legion> sks1;
  ASSERT_TRUE(sks1.read(sks1_fixture()));
  const auto skeleton_sequences = [&](const auto&) -> const auto& { return sks1.sequences; };
  sweep_routed<detail::SkelBones<versions::legion>>(skb1_fixture(), skeleton_sequences);
  sweep_routed<detail::SkelAttachments<versions::legion>>(ska1_fixture(), skeleton_sequences);
}

// Overlapping payloads are legal, so a small image can claim far more than
// it holds: one table whose entries all cover the whole image, shared by
// every track of 40 bones, would decode to about 40 MB from 4 KiB.
TEST(HostileInput, OverlappingTablesHitTheReadBudget) {
  constexpr u32 entries = 64;
  constexpr u32 size = 304 + 40 * 88 + entries * 8;
  Image img(304);
  const u32 bones = img.zeros(40 * 88);
  Buffer table(entries * 8);
  for (std::size_t i = 0; i < entries; ++i) {
    const u32 e[2] = {size / 12, 0};  // as many values of 12 bytes as the image holds
    std::memcpy(table.data() + 8 * i, e, 8);
  }
  const u32 t = img.add(table.data(), table.size());
  ASSERT_EQ(img.size(), size);
  for (std::size_t b = 0; b < 40; ++b)
    for (std::size_t track = 0; track < 3; ++track) {
      const std::size_t at = bones + 88 * b + 16 + 20 * track;
      img.slot(at + 4, entries, t).slot(at + 12, entries, t);
    }
  img.slot(44, 40, bones);
  root::M2Root<versions::wotlk> r;
  auto result = r.read(img);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::OffsetOutOfBounds);
  const std::string& m = result.error().message;
  EXPECT_EQ(m.rfind("offset member '", 0), 0u) << m;
  EXPECT_NE(m.find("': decoded size "), std::string::npos) << m;
  EXPECT_NE(m.find(fmt::format(" exceeds the read budget of {} bytes", 16 * size + (16 << 20))), std::string::npos)
      << m;

  // Ten bones stay within the ratio and read as before.
  img.slot(44, 10, bones);
  EXPECT_TRUE(r.read(img));
  EXPECT_EQ(r.bones.size(), 10u);
}
