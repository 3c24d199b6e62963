// Reading .skin images, the skeleton parts and the chunk payloads.
#include <gtest/gtest.h>

#include "formats/m2/m2_image.h"
#include "m2_bytes.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

using SkinW = skin::detail::Skin<versions::wotlk>;
using SkinC = skin::detail::Skin<versions::cata>;
using Sks1 = detail::SkelSequences<versions::legion>;
using Skb1 = detail::SkelBones<versions::legion>;
using Skl1 = detail::SkelHeader<versions::legion>;
using namespace chunked::record;

// Reads bytes into a default-constructed T and turns the result into text, "ok" on success or the
// error's message otherwise. The signature does not depend on T, so message_of<Sks1> and
// message_of<PabcData> fit the same function pointer, which lets the case tables below mix record
// types.
template <class T>
std::string message_of(ByteView bytes) {
  T t;
  auto r = t.read(bytes);
  return r ? std::string("ok") : r.error().message;
}

}  // namespace

TEST(Skins, ShortAndEmptyFiles) {
  const char* const magic = "offset member 'magic': 4-byte value at image offset 0x0 overruns the image";
  const Buffer zeros(56);
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(message_of<SkinW>(slice(zeros, n)), magic);
    EXPECT_EQ(message_of<SkinC>(slice(zeros, n)), magic);
  }
  EXPECT_EQ(message_of<SkinW>(slice(zeros, 4)), "offset member 'vertices': M2Array slot overruns the image");
  // 48 bytes are the 4 of magic, five 8-byte slots and the 4 of bone_count_max at 44. The cata
  // layout adds the shadow_batches slot at 48, so it needs 56. The counts are zero here, so
  // nothing beyond the headers is asked for.
  EXPECT_EQ(message_of<SkinW>(slice(zeros, 48)), "ok");
  EXPECT_EQ(message_of<SkinC>(slice(zeros, 48)), "offset member 'shadow_batches': M2Array slot overruns the image");
  EXPECT_EQ(message_of<SkinC>(slice(zeros, 56)), "ok");

  // The magic is stored, not checked; bone_count_max comes from 0x2C.
  Image img(48);
  img.u32(0, 0x3132444D).u32(44, 21);
  SkinW s;
  ASSERT_TRUE(s.read(img));
  EXPECT_EQ(s.magic, 0x3132444Du);
  EXPECT_EQ(s.profile.bone_count_max, 21u);
}

TEST(Skins, SectionPayloadsAndEmbeddedProfiles) {
  Image img(48);
  // One 48-byte submesh at 48 ends at byte 96 exactly. Cutting the view to 95 must fail on the
  // payload although the 48-byte header is whole.
  img.slot(28, 1, 48);
  img.data.resize(96);
  EXPECT_EQ(message_of<SkinW>(img), "ok");
  EXPECT_EQ(message_of<SkinW>(slice(img, 95)),
            "offset member 'submeshes': array [1 x 48 at 0x30] overruns the 95-byte buffer");

  // A 1.12.1 profile inside the root resolves against the whole image.
  Image root(324);
  // The embedded profile has no magic, so its submeshes slot lies at 24, where a .skin image has
  // it at 28. The slot's offset is one past the end of the image, so the range must fail, and the
  // expected text quotes an offset and a size of the whole image. The size is taken after zeros()
  // has grown it.
  const u32 profile = root.zeros(44);
  root.slot(profile + 24, 2, static_cast<u32>(root.size() + 1));
  root.slot(76, 1, profile);
  root::M2Root<versions::vanilla> r;
  EXPECT_EQ(r.read(root).error().message,
            fmt::format("offset member 'submeshes': array [2 x 32 at {:#x}] overruns the {}-byte buffer",
                        root.size() + 1, root.size()));
}

TEST(SkeletonParts, HeaderSequencesBonesAndAttachments) {
  struct Case {
    const char* what;
    Buffer bytes;
    std::string (*read)(ByteView);
    const char* message;
  };
  // Two 88-byte bones behind the 16-byte header make 192 bytes, so the 191-byte slice below loses
  // the last byte of the second bone.
  Image bones(16);
  bones.slot(0, 2, 16);
  bones.data.resize(16 + 176);
  Image named(16);
  // With a count of 0 the offset 0xFFFFFFFF must not be followed.
  named.slot(4, 0, 0xFFFFFFFF);
  const Case cases[] = {
      {"SKS1 of 24 bytes", Buffer(24), message_of<Sks1>,
       "offset member 'padding': 8-byte value at image offset 0x18 overruns the image"},
      {"SKS1 of 32 bytes", Buffer(32), message_of<Sks1>, "ok"},
      {"empty SKB1", Buffer(), message_of<Skb1>, "offset member 'bones': M2Array slot overruns the image"},
      {"SKB1 of 8 bytes", Buffer(8), message_of<Skb1>, "offset member 'key_bone_lookup': M2Array slot overruns the image"},
      {"SKB1 of 16 bytes", Buffer(16), message_of<Skb1>, "ok"},
      {"two bones ending at the end", bones.data, message_of<Skb1>, "ok"},
      {"two bones one byte short", slice(bones, 191), message_of<Skb1>,
       "offset member 'bones': array [2 x 88 at 0x10] overruns the 191-byte buffer"},
      {"SKA1 of 8 bytes", Buffer(8), message_of<detail::SkelAttachments<versions::legion>>,
       "offset member 'attachment_lookup_table': M2Array slot overruns the image"},
      {"SKL1 of 3 bytes", Buffer(3), message_of<Skl1>,
       "offset member 'flags': 4-byte value at image offset 0x0 overruns the image"},
      {"SKL1 of 11 bytes", Buffer(11), message_of<Skl1>, "offset member 'name': M2Array slot overruns the image"},
      {"SKL1 of 15 bytes", Buffer(15), message_of<Skl1>,
       "offset member 'padding': 4-byte value at image offset 0xc overruns the image"},
      {"SKL1 with a name of count 0", named.data, message_of<Skl1>, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.bytes), c.message) << c.what;

  // SKS1 padding is kept as it stands; SKL1 names are cut at a NUL inside their count.
  Image sks1(32);
  // Bytes 24 and 31 are the first and last of the eight padding bytes, so a shortened or shifted
  // field would show.
  sks1.u8(24, 1).u8(31, 0xEE);
  Sks1 s;
  ASSERT_TRUE(s.read(sks1));
  EXPECT_EQ(s.padding, (std::array<u8, 8>{1, 0, 0, 0, 0, 0, 0, 0xEE}));
  Image skl1(16);
  // The length is passed with the literal because a plain C string would already end at the NUL.
  // The slot counts all 5 bytes, and the read keeps the 2 before the NUL. Byte 12 is the first
  // padding byte, right after the 8-byte slot at 4.
  skl1.slot(4, 5, skl1.add_text({"ab\0cd", 5})).u8(12, 7);
  Skl1 h;
  ASSERT_TRUE(h.read(skl1));
  EXPECT_EQ(h.name, "ab");
  EXPECT_EQ(h.padding[0], 7);
}

TEST(ChunkPayloads, SlotAndElements) {
  Image pabc(8);
  pabc.slot(0, 3, 8).u16(8, 1).u16(10, 2).u16(12, 3);
  Image psbc(8);
  psbc.slot(0, 1, 8);
  psbc.data.resize(36);
  Image pgd1(8);
  pgd1.slot(0, 4, 0);  // the slot's own bytes are the four geosets
  Image exp2(8);
  exp2.slot(0, 1, 8);
  exp2.data.resize(36);
  Image ramp = exp2;
  // The element begins at 8, with its times slot 12 bytes in and its values slot 20 bytes in. The
  // times stay inside the buffer while the one value lies at 0xFFFF, so the error must come from
  // the nested values array.
  ramp.slot(8 + 12, 2, 8).slot(8 + 20, 1, 0xFFFF);
  struct Case {
    const char* what;
    Buffer bytes;
    std::string (*read)(ByteView);
    const char* message;
  };
  const Case cases[] = {
      {"PABC of 7 bytes", Buffer(7), message_of<PabcData>,
       "offset member 'replacement_parent_sequence_lookups': M2Array slot overruns the image"},
      {"PABC of 8 bytes, count 0", Buffer(8), message_of<PabcData>, "ok"},
      {"PABC {3, 8} in 14 bytes", slice(pabc, 14), message_of<PabcData>, "ok"},
      {"PABC {3, 8} in 13 bytes", slice(pabc, 13), message_of<PabcData>,
       "offset member 'replacement_parent_sequence_lookups': array [3 x 2 at 0x8] overruns the 13-byte buffer"},
      {"PSBC {1, 8} in 36 bytes", psbc.data, message_of<PsbcData>, "ok"},
      {"PSBC {1, 8} in 35 bytes", slice(psbc, 35), message_of<PsbcData>,
       "offset member 'parent_sequence_bounds': array [1 x 28 at 0x8] overruns the 35-byte buffer"},
      {"PGD1 over its own slot", pgd1.data, message_of<Pgd1Data>, "ok"},
      {"EXP2 of 8 bytes", Buffer(8), message_of<Exp2Data>, "ok"},
      {"EXP2 of no bytes", Buffer(), message_of<Exp2Data>, "offset member 'content': M2Array slot overruns the image"},
      {"EXP2 {1, 8} in 36 bytes", exp2.data, message_of<Exp2Data>, "ok"},
      {"EXP2 {1, 8} in 35 bytes", slice(exp2, 35), message_of<Exp2Data>,
       "offset member 'content': array [1 x 28 at 0x8] overruns the 35-byte buffer"},
      {"EXP2 ramp values past the end", ramp.data, message_of<Exp2Data>,
       "offset member 'values': array [1 x 2 at 0xffff] overruns the 36-byte buffer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.bytes), c.message) << c.what;

  Pgd1Data g;
  ASSERT_TRUE(g.read(pgd1));
  // Count 4 and offset 0, read as little-endian 16-bit words, give 4, 0, 0, 0. A payload may thus
  // overlap its own slot.
  EXPECT_EQ(g.geosets, (std::vector<u16>{4, 0, 0, 0}));
  // Times may point into other elements of the payload: here into the element itself.
  ramp.slot(8 + 20, 0, 0);
  Exp2Data e;
  ASSERT_TRUE(e.read(ramp));
  EXPECT_EQ(e.content.at(0).alpha_cutoff.times.size(), 2u);
  EXPECT_EQ(e.content[0].color_mult, 0.0f);  // as stored, not the default
}
