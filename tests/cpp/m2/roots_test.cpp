// Root images of the six eras: header sizes, the combiner-combo rule, the
// strides that failing messages print, era-specific bytes and defaults.
#include <gtest/gtest.h>

#include "formats/m2/m2_image.h"
#include "m2_bytes.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

namespace rd = root::record::detail;

// The eras with a root type of their own. Mop is missing because the cata root serves it, as the
// first test below pins.
constexpr ClientVersion eras[] = {versions::vanilla, versions::tbc,  versions::wotlk,
                                  versions::cata,    versions::wod,  versions::legion};

// Turns the run-time era into a compile-time type: `f` gets a freshly constructed root of that
// era. It is instantiated for all six, so it must return the same type for each. An era that
// matches none of the comparisons falls through to the legion root.
template <class F>
auto with_root(ClientVersion era, F&& f) {
  if (era == versions::vanilla) return f(root::M2Root<versions::vanilla>{});
  if (era == versions::tbc) return f(root::M2Root<versions::tbc>{});
  if (era == versions::wotlk) return f(root::M2Root<versions::wotlk>{});
  if (era == versions::cata) return f(root::M2Root<versions::cata>{});
  if (era == versions::wod) return f(root::M2Root<versions::wod>{});
  return f(root::M2Root<versions::legion>{});
}

std::string read_message(ClientVersion era, ByteView bytes) {
  return with_root(era, [&](auto r) {
    auto result = r.read(bytes);
    return result ? std::string("ok") : result.error().message;
  });
}

// The last slot, particle_emitters, starts at 316 before wotlk and at 296 from then on; eight
// bytes more give the two sizes.
std::size_t header_of(ClientVersion era) { return era < versions::wotlk ? 324 : 304; }

}  // namespace

TEST(Roots, EveryClientReleaseIsServedByTheRootEraOfItsLayout) {
  struct Case {
    ClientVersion client, era;
  };
  // Mop shares the cata layout and the releases after legion keep the legion one, so they map to
  // an era that is not their own.
  const Case cases[] = {
      {versions::vanilla, versions::vanilla},    {versions::tbc, versions::tbc},
      {versions::wotlk, versions::wotlk},        {versions::cata, versions::cata},
      {versions::mop, versions::cata},           {versions::wod, versions::wod},
      {versions::legion, versions::legion},      {versions::bfa, versions::legion},
      {versions::shadowlands, versions::legion}, {versions::dragonflight, versions::legion},
      {versions::the_war_within, versions::legion},
  };
  for (const auto& c : cases) EXPECT_EQ(root::root_era(c.client), c.era) << c.client.major << "." << c.client.minor;
}

TEST(Roots, HeaderSizesOfEveryEra) {
  for (ClientVersion era : eras) {
    const std::size_t h = header_of(era);
    const Buffer zeros(h);
    SCOPED_TRACE(h);
    // A header of zeros is a complete image: its slots have count 0, and the flags ask for no
    // further slot.
    EXPECT_EQ(read_message(era, zeros), "ok");
    EXPECT_EQ(read_message(era, slice(zeros, h - 1)), "offset member 'particle_emitters': M2Array slot overruns the image");
    // The first slot a short image cannot hold names its member.
    EXPECT_EQ(read_message(era, slice(zeros, 100)),
              era < versions::wotlk ? "offset member 'texture_weights': M2Array slot overruns the image"
                                    : "offset member 'texture_transforms': M2Array slot overruns the image");
  }
}

TEST(Roots, CombinerCombosFollowBit8OfTheFlagsJustRead) {
  struct Case {
    ClientVersion era;
    u32 flags;
    std::size_t size;
    const char* result;
    bool combos_read;
  };
  const char* const slot_fails = "offset member 'texture_combiner_combos': M2Array slot overruns the image";
  // The combo slot adds eight bytes, so 324 becomes 332 and 304 becomes 312. Where the bit is set,
  // the era knows the member and the size is that of the bare header, the slot itself does not
  // fit.
  const Case cases[] = {
      {versions::vanilla, 0x8, 324, "ok", false},  // never present in 1.12.1
      {versions::tbc, 0x8, 324, slot_fails, false},
      {versions::tbc, 0x8, 332, "ok", true},
      {versions::tbc, 0x0, 324, "ok", false},
      {versions::wotlk, 0x8, 304, slot_fails, false},
      {versions::wotlk, 0x8, 312, "ok", true},
      {versions::cata, 0x8 | 0x200, 312, "ok", true},  // NewParticleRecord switches nothing
      {versions::legion, 0x0, 304, "ok", false},
  };
  for (const auto& c : cases) {
    Image img(c.size);
    img.u32(16, c.flags);
    if (c.size > header_of(c.era)) img.array<u16>(header_of(c.era), {4, 5, 6});
    EXPECT_EQ(read_message(c.era, img), c.result);
    with_root(c.era, [&](auto r) {
      std::size_t cursor = 0;
      // A root type without the member discards this block at compile time; because the lambda is
      // generic, the member access inside is then not instantiated.
      if constexpr (requires { r.texture_combiner_combos; }) {
        // The marker 1 tells a skipped list from an emptied one. The result of the walk is
        // discarded because some rows fail in it; a slot that does not fit leaves the marker in
        // place as well.
        r.texture_combiner_combos = {1};
        (void)r._read_members(r, img, cursor, img, {});
        // Without the bit the member is not touched.
        EXPECT_EQ(r.texture_combiner_combos, (c.combos_read ? std::vector<u16>{4, 5, 6} : std::vector<u16>{1}));
      }
      return 0;
    });
  }
}

TEST(Roots, StridesOfTheRecordListsByEra) {
  struct Case {
    ClientVersion era;
    std::size_t slot;
    const char* name;
    u32 stride;
  };
  // Slot positions belong to the header layout, strides to the record: the tbc bone is 4 bytes
  // longer than the vanilla one although both lists have their slot at 52.
  const Case cases[] = {
      {versions::vanilla, 52, "bones", 108},     {versions::tbc, 52, "bones", 112},
      {versions::wotlk, 44, "bones", 88},        {versions::legion, 44, "bones", 88},
      {versions::vanilla, 292, "cameras", 124},  {versions::wotlk, 272, "cameras", 100},
      {versions::cata, 272, "cameras", 116},     {versions::wod, 272, "cameras", 116},
      {versions::tbc, 316, "particle_emitters", 504}, {versions::wotlk, 296, "particle_emitters", 476},
      {versions::cata, 296, "particle_emitters", 492}, {versions::legion, 296, "particle_emitters", 492},
      {versions::vanilla, 92, "textures", 16},   {versions::wotlk, 80, "textures", 16},
      {versions::vanilla, 76, "skin_profiles", 44}, {versions::tbc, 260, "attachments", 48},
      {versions::wotlk, 240, "attachments", 40}, {versions::vanilla, 276, "events", 44},
      {versions::wod, 256, "events", 36},        {versions::wotlk, 264, "lights", 156},
      {versions::wotlk, 288, "ribbon_emitters", 176}, {versions::tbc, 308, "ribbon_emitters", 220},
      {versions::vanilla, 84, "colors", 56},     {versions::wotlk, 72, "colors", 40},
      {versions::vanilla, 100, "texture_weights", 28}, {versions::wotlk, 88, "texture_weights", 20},
      {versions::vanilla, 108, "texture_flipbooks", 28}, {versions::vanilla, 116, "texture_transforms", 84},
      {versions::wotlk, 96, "texture_transforms", 60}, {versions::wotlk, 28, "sequences", 64},
      {versions::tbc, 28, "sequences", 68},      {versions::wotlk, 60, "vertices", 48},
  };
  for (const auto& c : cases) {
    constexpr std::size_t size = 2048;
    // The records are zeros, so their own slots are empty and just the list's bounds decide. For a
    // stride of 108 the first offset is 2048 - 216 = 1832, and 1833 fails as 0x729. A smaller real
    // stride would let the second read pass and a larger one would fail the first, so the pair
    // pins the exact value.
    Image img(size);
    // Two records ending exactly at the end read; one byte further fails.
    img.slot(c.slot, 2, static_cast<u32>(size - 2 * c.stride));
    EXPECT_EQ(read_message(c.era, img), "ok") << c.name;
    img.slot(c.slot, 2, static_cast<u32>(size - 2 * c.stride + 1));
    EXPECT_EQ(read_message(c.era, img),
              fmt::format("offset member '{}': array [2 x {} at {:#x}] overruns the 2048-byte buffer", c.name, c.stride,
                          size - 2 * c.stride + 1));
  }
}

TEST(Roots, EraSpecificBytes) {
  // Particle bytes 0x28 to 0x2B: two u16 in 1.12.1, two u8 and a u16 in 2.4.3.
  Image p(504);
  // Values are stored low byte first. The vanilla record reads 02 00 and 01 00 as 2 and 1; the tbc
  // record reads the single bytes 2 and 0, then 01 00 as 1.
  p.u8(0x28, 2).u8(0x29, 0).u8(0x2A, 1).u8(0x2B, 0);
  rd::M2Particle<versions::vanilla> vanilla;
  rd::M2Particle<versions::tbc> tbc;
  std::size_t cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::vanilla>>::_read_members(vanilla, p, cursor, p, {}));
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::tbc>>::_read_members(tbc, p, cursor, p, {}));
  EXPECT_EQ(vanilla.blending_type, 2);
  EXPECT_EQ(vanilla.emitter_type, 1);
  EXPECT_EQ(tbc.blending_type, 2);
  EXPECT_EQ(tbc.emitter_type, 0);
  EXPECT_EQ(tbc.particle_color_index, 1);

  // Byte 0x2C of an emitter: particle_type in 3.3.5, a signed scale from 4.3.4 on.
  Image q(492);
  // 0xFF is 255 as an unsigned byte and -1 as a signed one. The u32 at 476 is stored low half
  // first, so x becomes 4 and y becomes 3; it lies in the 16 bytes that the cata record has beyond
  // the 476 of wotlk.
  q.u8(0x2C, 0xFF).u8(0x2D, 2).u32(476, 0x00030004);
  rd::M2Particle<versions::wotlk> wotlk;
  rd::M2Particle<versions::cata> cata;
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::wotlk>>::_read_members(wotlk, ByteView(q.data).first(476), cursor,
                                                                          q, {}));
  EXPECT_EQ(cursor, 476u);
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::cata>>::_read_members(cata, q, cursor, q, {}));
  EXPECT_EQ(cursor, 492u);
  EXPECT_EQ(wotlk.particle_type, 255);
  EXPECT_EQ(wotlk.head_or_tail, 2);
  EXPECT_EQ(cata.multi_tex_scale, (std::array<i8, 2>{-1, 2}));
  EXPECT_EQ(cata.multi_tex_scroll_mid[0].x, 4);
  EXPECT_EQ(cata.multi_tex_scroll_mid[0].y, 3);

  // The 4.3.4 camera has no constant fov; its last 20 bytes are the fov track.
  Image cam(116);
  // The fov track starts at 96, so the 7 at 98 is its global_sequence. Finding far_clip at 4,
  // directly after the type, proves that no fov value stands between them.
  cam.u32(0, 0xFFFFFFFF).f32(4, 9.0f).u16(96 + 2, 7);
  rd::M2Camera<versions::cata> c;
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::cata>>::_read_members(c, cam, cursor, cam, {}));
  EXPECT_EQ(c.type, 4294967295u);
  EXPECT_EQ(c.far_clip, 9.0f);
  EXPECT_EQ(c.fov.global_sequence, 7);

  // Bones: 2.4.3 inserts the name CRC at 0x0C and moves the tracks back 4 bytes.
  Image b(112);
  // 0xFFFF gives -1 for the signed parent at 8 and 65535 for the unsigned submesh at 10. The word
  // at 12 is the name CRC for tbc; for vanilla it is the start of the translation track, with
  // 0xABCD as interpolation_type and the zero upper half as global_sequence.
  b.u32(0, 0xFFFFFFFF).u16(8, 0xFFFF).u16(10, 0xFFFF).u32(12, 0xABCD);
  rd::M2CompBone<versions::vanilla> bv;
  rd::M2CompBone<versions::tbc> bt;
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::vanilla>>::_read_members(bv, ByteView(b.data).first(108), cursor,
                                                                            b, {}));
  cursor = 0;
  ASSERT_TRUE(M2OffsetBlock<root::M2Root<versions::tbc>>::_read_members(bt, b, cursor, b, {}));
  EXPECT_EQ(bv.key_bone_id, -1);
  EXPECT_EQ(bv.parent_bone, -1);
  EXPECT_EQ(bv.submesh_id, 65535);
  EXPECT_EQ(bv.translation.global_sequence, 0);
  EXPECT_EQ(bv.translation.interpolation_type, 0xABCD);
  EXPECT_EQ(bt.bone_name_crc, 0xABCDu);
}

TEST(Roots, DefaultsOfFreshRecords) {
  const root::M2Root<versions::vanilla> vanilla;
  const root::M2Root<versions::tbc> tbc;
  const root::M2Root<versions::wotlk> wotlk;
  const root::M2Root<versions::cata> cata;
  const root::M2Root<versions::wod> wod;
  const root::M2Root<versions::legion> legion;
  // Cata and wod share 272. Each number must lie inside the version window of its era, or a
  // default root would fail check_md20_header.
  EXPECT_EQ((std::array<u32, 6>{vanilla.format_version, tbc.format_version, wotlk.format_version, cata.format_version,
                                wod.format_version, legion.format_version}),
            (std::array<u32, 6>{256, 263, 264, 272, 272, 274}));
  EXPECT_EQ(legion.magic, 0x3032444Du);
  const rd::M2Track<float, versions::wotlk> track;
  // 0 is an ordinary value that an image can hold, as the vanilla bone above shows, so a fresh
  // track must not start with it.
  EXPECT_EQ(track.global_sequence, 0xFFFF);
  EXPECT_EQ(rd::M2TrackBase<versions::vanilla>{}.global_sequence, 0xFFFF);
  const root::record::M2CompQuat q;
  // These members need initialisers of their own; zeroing the record would give four zeros
  // instead.
  EXPECT_EQ((std::array<i16, 4>{q.x, q.y, q.z, q.w}), (std::array<i16, 4>{32767, 32767, 32767, -1}));
  const rd::M2CompBone<versions::tbc> bone;
  EXPECT_EQ(bone.key_bone_id, -1);
  EXPECT_EQ(bone.parent_bone, -1);
  EXPECT_EQ(bone.rotation.global_sequence, 0xFFFF);
  const rd::M2Light<versions::vanilla> light;
  EXPECT_EQ(light.type, 1);
  EXPECT_EQ(light.bone, -1);
  EXPECT_EQ(rd::M2Ribbon<versions::wotlk>{}.ribbon_id, 0xFFFFFFFFu);
  EXPECT_EQ(rd::M2Particle<versions::vanilla>{}.particle_id, 0xFFFFFFFFu);
  EXPECT_EQ(rd::M2Particle<versions::cata>{}.particle_id, 0xFFFFFFFFu);
  EXPECT_EQ(rd::M2Sequence<versions::vanilla>{}.variation_next, -1);
  EXPECT_EQ(rd::M2Sequence<versions::wod>{}.variation_next, -1);
  const chunked::record::M2ExtendedParticle ext;
  EXPECT_EQ(ext.color_mult, 1.0f);
  EXPECT_EQ(ext.alpha_mult, 1.0f);
  EXPECT_EQ(detail::SkelHeader<versions::legion>{}.flags, 0x100u);
  EXPECT_EQ(skin::detail::Skin<versions::cata>{}.magic, 0x4E494B53u);
}

TEST(Roots, TexturesAndTheirNames) {
  Image img(304);
  // Room for three records of 16 bytes, each with its type at 0, its flags at 4 and the slot of
  // its name at 8.
  const u32 tex = img.zeros(48);
  img.u32(tex, 11);                                           // a component slot without a name
  // The 12 bytes are the eight of the name, a NUL and three more. The length is explicit because
  // of the NUL, and the reader cuts the text there.
  img.u32(tex + 16 + 4, 0xFF).slot(tex + 16 + 8, 12, img.add_text({"tex_name\0xyz", 12}));
  // This name has no terminator; the count alone ends it.
  img.u32(tex + 32, 0).slot(tex + 32 + 8, 4, img.add_text("abcd"));
  img.slot(80, 3, tex);
  root::M2Root<versions::wod> r;
  ASSERT_TRUE(r.read(img));
  ASSERT_EQ(r.textures.size(), 3u);
  EXPECT_EQ(r.textures[0].type, 11u);
  EXPECT_TRUE(r.textures[0].filename.empty());
  EXPECT_EQ(r.textures[1].flags, 0xFFu);
  EXPECT_EQ(r.textures[1].filename, "tex_name");
  EXPECT_EQ(r.textures[2].filename, "abcd");
  // A name one byte past the end names `filename`, not the list.
  img.slot(tex + 32 + 8, 4, static_cast<u32>(img.size() - 3));
  EXPECT_EQ(read_message(versions::wod, img),
            fmt::format("offset member 'filename': string [4 at {:#x}] overruns the {}-byte buffer", img.size() - 3,
                        img.size()));
}
