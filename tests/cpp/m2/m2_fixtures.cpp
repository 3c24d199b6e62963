/*
 * Assembles the test images field by field from literal offsets, so the layouts are spelled out
 * here and not taken from the codec. A builder starts from a zeroed header, appends payloads and
 * zeroed records, patches their fields and points a slot of count and offset at them. Fields left
 * alone stay zero, so an untouched slot claims no elements. The routed builders pass one anim
 * buffer through their routed_track calls and store it at the end under key {1, 0}, which must
 * match the id and variation of sequence 1.
 */
#include "m2_fixtures.h"

namespace ostrel::m2_test {

namespace {

using formats::m2::M2ArrayRef;

bool pre_wotlk(ClientVersion e) { return e < versions::wotlk; }

// Header offsets of the members the fixtures fill, before and from 3.3.5.
struct RootOffsets {
  std::size_t header, loops = 20, sequences = 28, lookups = 36, bones, key_bones, vertices, profiles, colors, textures,
                      events, lights, cameras, particles, combos;
};
// Values follow the member order of RootOffsets, so moving a member shifts them silently. combos
// equals header in both rows because that slot lies just behind the fixed header.
constexpr RootOffsets pre_offsets{324, 20, 28, 36, 52, 60, 68, 76, 84, 92, 276, 284, 292, 316, 324};
constexpr RootOffsets wotlk_offsets{304, 20, 28, 36, 44, 52, 60, 68, 72, 80, 256, 264, 272, 296, 304};

// A track of the layout before 3.3.5: ranges, timestamps and C3Vector-sized values.
void flat_track(Image& img, std::size_t at, u16 global_sequence, std::initializer_list<u32> ts, std::size_t value_size) {
  img.u16(at, 1).u16(at + 2, global_sequence);
  // First and last index into the timestamps: {0, 10, 20} gives {0, 2}. The size test keeps an
  // empty list from wrapping 0 - 1 to 0xFFFFFFFF.
  img.array<u32>(at + 4, {0, static_cast<u32>(ts.size() ? ts.size() - 1 : 0)});
  img.array<u32>(at + 12, ts);
  Buffer values(ts.size() * value_size);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::byte(i + 1);
  img.slot(at + 20, static_cast<u32>(ts.size()), ts.size() ? img.add(values.data(), values.size()) : 0);
}

// A per-sequence track over the fixture's three sequences: sequence 0 in the
// image, 1 in `anim`, 2 an alias whose slots point nowhere.
void routed_track(Image& img, Buffer& anim, std::size_t at, std::size_t value_size, bool has_values = true) {
  img.u16(at, 1).u16(at + 2, 0xFFFF);
  const u32 ts0 = img.add_values<u32>({0, 100});
  Image ext;
  // Takes over the bytes of earlier tracks so that their offsets stay valid and new data goes
  // behind them. With 12-byte values the first track puts its timestamp at 0 and its value at 16,
  // ending at 28; the next track starts at 32.
  ext.data = std::move(anim);
  const u32 ts1 = ext.add_values<u32>({50});
  // Offsets in one table refer to different buffers: ts0 to the image, ts1 to the anim buffer. The
  // third entry lies outside both, so a reader that follows it is noticed.
  img.slot(at + 4, 3, img.table({{2, ts0}, {1, ts1}, {5, 0xFFFFFFF0}}));
  // Event tracks have timestamps only. Their record ends at 24 + 12 = 36, so a values slot would
  // be written past it.
  if (has_values) {
    Buffer v(2 * value_size, std::byte{7});
    const u32 v0 = img.add(v.data(), v.size());
    const u32 v1 = ext.add(v.data(), value_size);
    img.slot(at + 12, 3, img.table({{2, v0}, {1, v1}, {5, 0xFFFFFFF0}}));
  }
  anim = std::move(ext.data);
}

void sequence(Image& img, std::size_t at, bool pre, u16 id, u32 flags) {
  // The older record has 4 more bytes ahead of the flags, which moves them from 12 to 16 and the
  // last patched field from 60 to 64.
  img.u16(at, id).u16(at + 2, 0).u32(at + (pre ? 16 : 12), flags);
  img.u16(at + (pre ? 64 : 60), 0xFFFF);
}

}  // namespace

Routed root_fixture(ClientVersion era) {
  const bool pre = pre_wotlk(era);
  const bool tbc = versions::tbc <= era;
  const bool cata = versions::cata <= era;
  const RootOffsets& o = pre ? pre_offsets : wotlk_offsets;
  const u32 version = era == versions::vanilla ? 256 : era == versions::tbc ? 263 : era == versions::wotlk ? 264 : 272;
  // Room for the combos slot, which goes with flag 0x8 at offset 16. Without it the name would be
  // appended at 304 in the 3.3.5 layout, already a multiple of 16, and the slot would later
  // overwrite it.
  Image img(o.header + (tbc ? 8 : 0));
  Buffer anim;
  img.u32(0, 0x3032444D).u32(4, version).u32(16, tbc ? 0x8 : 0);
  img.text(8, "fixture");
  img.array<u32>(o.loops, {1000});

  const std::size_t seq_size = pre ? 68 : 64;
  const u32 seqs = img.zeros(3 * seq_size);
  sequence(img, seqs, pre, 0, 0x20);
  sequence(img, seqs + seq_size, pre, 1, 0);
  sequence(img, seqs + 2 * seq_size, pre, 2, 0x40);
  img.slot(o.sequences, 3, seqs);
  img.array<i16>(o.lookups, {0, 1, -1});

  // One bone; translation per sequence, rotation on global sequence 0.
  const std::size_t bone_size = era == versions::vanilla ? 108 : pre ? 112 : 88;
  // Three tracks and a 12-byte tail follow this offset: 12 + 3 * 28 + 12 = 108, 16 + 3 * 28 + 12 =
  // 112 and, with 20-byte tracks, 16 + 3 * 20 + 12 = 88.
  const std::size_t translation = era == versions::vanilla ? 12 : 16;
  const u32 bone = img.zeros(bone_size);
  img.u32(bone, 0xFFFFFFFF).u16(bone + 8, 0xFFFF);
  if (pre) {
    flat_track(img, bone + translation, 0xFFFF, {0, 10, 20}, 12);
    flat_track(img, bone + translation + 28, 0, {5}, era == versions::vanilla ? 16 : 8);
  } else {
    routed_track(img, anim, bone + translation, 12);
    img.u16(bone + 36, 1).u16(bone + 38, 0);
    // Nested calls run from the inside out: the timestamp is appended first, then the table
    // holding its offset, then the slot is patched.
    img.slot(bone + 40, 1, img.table({{1, img.add_values<u32>({7})}}));
    img.slot(bone + 48, 1, img.table({{1, img.add_values<i16>({1, 2, 3, 4})}}));
  }
  img.slot(o.bones, 1, bone);
  img.array<i16>(o.key_bones, {0, -1});

  const u32 vertices = img.zeros(96);
  img.f32(vertices, 1.5f).u8(vertices + 12, 255).f32(vertices + 48 + 32, 0.25f);
  img.slot(o.vertices, 2, vertices);

  // Older roots embed the view as a 44-byte record behind a slot; later ones hold a bare 4-byte
  // count, which is why colors follows profiles by 4 and not 8 there.
  if (pre) {
    const std::size_t section = era == versions::vanilla ? 32 : 48;
    const u32 profile = img.zeros(44);
    img.array<u16>(profile, {0, 1});
    img.array<u16>(profile + 8, {0, 1, 0});
    img.array<u32>(profile + 16, {0x00000001, 0x00000100});
    const u32 sec = img.zeros(section);
    img.u16(sec + 6, 2).u16(sec + 10, 3);
    img.slot(profile + 24, 1, sec);
    const u32 batch = img.zeros(24);
    img.u8(batch, 0x10).u16(batch + 8, 0xFFFF);
    img.slot(profile + 32, 1, batch);
    img.u32(profile + 40, 21);
    img.slot(o.profiles, 1, profile);
  } else {
    img.u32(o.profiles, 1);
  }

  const std::size_t color_size = pre ? 56 : 40;
  const u32 color = img.zeros(color_size);
  if (pre)
    flat_track(img, color + 28, 0xFFFF, {0}, 2);
  else
    routed_track(img, anim, color + 20, 2);
  img.slot(o.colors, 1, color);

  const u32 textures = img.zeros(32);
  img.u32(textures + 4, 3);
  img.text(textures + 8, "tex.blp");
  // An empty name with an offset out of range: a count of zero has to be enough to leave the
  // offset unused.
  img.u32(textures + 16, 11).slot(textures + 24, 0, 0xFFFFFFFF);
  img.slot(o.textures, 2, textures);

  const std::size_t event_size = pre ? 44 : 36;
  const u32 event = img.zeros(event_size);
  img.u32(event, 0x48544424);  // "$DTH"
  if (pre) {
    img.u16(event + 24, 1).u16(event + 26, 0xFFFF);
    img.array<u32>(event + 36, {0, 30});
  } else {
    routed_track(img, anim, event + 24, 0, false);
  }
  img.slot(o.events, 1, event);

  const std::size_t light_size = pre ? 212 : 156;
  const u32 light = img.zeros(light_size);
  img.u16(light, 1).u16(light + 2, 0xFFFF);
  img.slot(o.lights, 1, light);

  const std::size_t camera_size = pre ? 124 : cata ? 116 : 100;
  const u32 camera = img.zeros(camera_size);
  img.u32(camera, 0xFFFFFFFF);
  img.slot(o.cameras, 1, camera);

  const std::size_t particle_size = pre ? 504 : cata ? 492 : 476;
  const u32 particle = img.zeros(particle_size);
  img.u32(particle, 0xFFFFFFFF);
  img.text(particle + 24, "abc");
  // Counts one 12-byte value, not three floats, so array, which counts its arguments, does not
  // fit.
  img.slot(particle + (pre ? 468 : 448), 1, img.add_values<float>({1, 2, 3}));
  if (!pre) {
    img.array<u16>(particle + 260, {0, 0x3FFF, 0x7FFF});
    img.slot(particle + 268, 3, img.add_values<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));
  }
  img.slot(o.particles, 1, particle);

  if (tbc) img.array<u16>(o.combos, {1, 2});

  Routed out;
  out.image = std::move(img.data);
  if (!pre) out.buffers[{1, 0}] = std::move(anim);
  return out;
}

Buffer skin_fixture(ClientVersion era) {
  const bool cata = versions::cata <= era;
  Image img(cata ? 56 : 48);
  img.u32(0, 0x4E494B53);
  img.array<u16>(4, {0, 1, 2});
  img.array<u16>(12, {0, 1, 2, 2, 1, 0});
  img.array<u32>(20, {0x01, 0x0101, 0x010101});
  const u32 sec = img.zeros(48);
  img.u16(sec + 6, 3).u16(sec + 10, 6);
  img.slot(28, 1, sec);
  const u32 batch = img.zeros(48);
  img.u16(batch + 24 + 4, 0);
  img.slot(36, 2, batch);
  img.u32(44, 64);
  // The smaller header ends at 48, where the first payload starts, so this slot may be written
  // only with the 56-byte header.
  if (cata) {
    const u32 shadow = img.zeros(12);
    img.u8(shadow, 0x10).u16(shadow + 4, 0);
    img.slot(48, 1, shadow);
  }
  return img.data;
}

Buffer skl1_fixture() {
  Image img(16);
  img.u32(0, 0x100);
  img.text(4, "skeleton");
  img.u8(12, 1).u8(15, 9);
  return img.data;
}

Buffer sks1_fixture() {
  Image img(32);
  img.array<u32>(0, {500});
  const u32 seqs = img.zeros(3 * 64);
  // Same ids and flags as in root_fixture, so that SKB1 and SKA1 find their buffer under {1, 0}.
  sequence(img, seqs, false, 0, 0x20);
  sequence(img, seqs + 64, false, 1, 0);
  sequence(img, seqs + 128, false, 2, 0x40);
  img.slot(8, 3, seqs);
  img.array<i16>(16, {0, 1, 2});
  img.u8(24, 0xAA);
  return img.data;
}

Routed skb1_fixture() {
  Image img(16);
  Buffer anim;
  const u32 bones = img.zeros(2 * 88);
  img.u32(bones, 0xFFFFFFFF).u16(bones + 8, 0xFFFF);
  routed_track(img, anim, bones + 16, 12);
  routed_track(img, anim, bones + 36, 8);
  img.u32(bones + 88, 0).u16(bones + 88 + 8, 0);
  img.u16(bones + 88 + 56, 1).u16(bones + 88 + 58, 0);
  // Third track of the second bone, at 16 + 2 * 20 = 56. Its values slot stays zero, so timestamps
  // and values differ in outer length.
  img.slot(bones + 88 + 60, 1, img.table({{1, img.add_values<u32>({3})}}));
  img.slot(0, 2, bones);
  img.array<i16>(8, {0, -1, 1});
  Routed out;
  out.image = std::move(img.data);
  out.buffers[{1, 0}] = std::move(anim);
  return out;
}

Routed ska1_fixture() {
  Image img(16);
  Buffer anim;
  const u32 att = img.zeros(40);
  img.u32(att, 5).u16(att + 4, 1);
  routed_track(img, anim, att + 20, 1);
  img.slot(0, 1, att);
  img.array<u16>(8, {0xFFFF, 0});
  Routed out;
  out.image = std::move(img.data);
  out.buffers[{1, 0}] = std::move(anim);
  return out;
}

Buffer pabc_fixture() {
  Image img(8);
  img.array<u16>(0, {3, 4, 5});
  return img.data;
}

Buffer psbc_fixture() {
  Image img(8);
  const u32 bounds = img.zeros(56);
  img.f32(bounds + 24, 2.0f).f32(bounds + 28 + 12, 1.0f);
  img.slot(0, 2, bounds);
  return img.data;
}

Buffer pgd1_fixture() {
  Image img(8);
  img.array<u16>(0, {0, 2});
  return img.data;
}

Buffer exp2_fixture() {
  Image img(8);
  // Two records of 28 bytes: three floats and two slots. The second record fills just the first of
  // its slots.
  const u32 content = img.zeros(56);
  img.f32(content, 0.5f).f32(content + 4, 1.0f).f32(content + 8, 0.75f);
  img.array<i16>(content + 12, {0, 0x7FFF});
  img.array<i16>(content + 20, {100, 200});
  img.f32(content + 28 + 4, 1.0f).f32(content + 28 + 8, 1.0f);
  img.array<i16>(content + 28 + 12, {0x4000});
  img.slot(0, 2, content);
  return img.data;
}

}  // namespace ostrel::m2_test
