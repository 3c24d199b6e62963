// Generated models of all ten eras reach the fixed points through the
// in-memory filesystem: write, read back an equal model, and a second write
// stores the same bytes in every file. The models hold external sequences
// (two of them sharing a key), an alias, a sequence kept in the image,
// tracks on global sequences, two views, and from 7.3.5 on lod skins, bone
// files, physics bytes and, in one variant, a skeleton with a parent.
#include <gtest/gtest.h>

#include "m2_generate.h"
#include "model_roundtrip.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

namespace v = versions;

constexpr std::size_t sequence_count = 5;
constexpr std::size_t alias_index = 2;

// Every track of a record: per-sequence (global sequence 0xFFFF) or on a
// global sequence, in turn; an alias keeps nothing per sequence.
template <class R>
void shape_tracks(R& rec, std::size_t& k) {
  for_each_member<R>([&](const auto& row) {
    using Row = std::remove_cvref_t<decltype(row)>;
    auto& m = rec.*row.ptr;
    if constexpr (Row::kind == MemberKind::nested) {
      shape_tracks(m, k);
    } else if constexpr (Row::kind == MemberKind::record_list) {
      for (auto& e : m) shape_tracks(e, k);
    }
  });
  if constexpr (requires { rec.global_sequence; }) {
    rec.global_sequence = k++ % 3 == 2 ? u16(0) : u16(0xFFFF);
    if (rec.global_sequence != 0xFFFF) return;
    for_each_member<R>([&](const auto& row) {
      if constexpr (std::remove_cvref_t<decltype(row)>::kind == MemberKind::per_sequence)
        if ((rec.*row.ptr).size() > alias_index) (rec.*row.ptr)[alias_index].clear();
    });
  }
}

// 1-0 twice (one .anim file), an alias, one kept in the image, 4-1.
template <class S>
void shape_sequences(std::vector<S>& sequences) {
  struct Row {
    u16 id, variation;
    u32 flags;
  };
  constexpr Row rows[sequence_count] = {{1, 0, 0}, {1, 0, 0x1}, {2, 0, 0x40}, {3, 0, 0x20}, {4, 1, 0x80}};
  sequences.resize(sequence_count);
  for (std::size_t i = 0; i < sequence_count; ++i) {
    sequences[i].id = rows[i].id;
    sequences[i].variation_index = rows[i].variation;
    sequences[i].flags = rows[i].flags;
  }
}

template <class Skin>
Skin generated_skin(Generator& g) {
  Skin s;
  g.fill(s);
  s.magic = Skin::skin_magic;
  return s;
}

template <ClientVersion V>
Model<V> generated_model(unsigned seed, bool skeleton_based) {
  Generator g(seed);
  g.sequences = sequence_count;
  Model<V> m;
  g.fill(m.root);
  m.root.magic = root::md20_magic;
  m.root.format_version = Model<V>::Root::era::format_version;
  if constexpr (Model<V>::has_skins) {
    std::size_t k = 0;
    shape_tracks(m.root, k);
    shape_sequences(m.root.sequences);
    for (int i = 0; i < 2; ++i) m.skins.push_back(generated_skin<typename decltype(m.skins)::value_type>(g));
    m.root.num_skin_profiles = 2;
  }
  if constexpr (Model<V>::chunked) {
    m.lod_skins.push_back(generated_skin<skin::detail::Skin<v::cata>>(g));
    // Read from bytes, so that they hold the journal a read back gives.
    for (u16 i = 0; i < 2; ++i) {
      bone::BoneFile b;
      EXPECT_TRUE(b.read(bone_file_bytes(1, {i, u16(i + 5)}, 1 + i)));
      m.bone_files.push_back(b);
    }
    m.phys.bytes = text_bytes("PHYS generated");
    g.fill(m.chunks.extended_particles2);
    g.fill(m.chunks.parent_sequence_bounds);
    m.chunks.texture_ac = {{1, 2}, {3, 4}};
    m.chunks.extended_particles.resize(2);
    if constexpr (v::bfa <= V) m.chunks.texture_fdids = {11, 12};
    m.chunks.recursive_particle_model_fdids = {13};  // 7.3.5 has no RPID: never written
    if (skeleton_based) {
      m.chunks.skeleton_fdid = {1};
      auto& skel = m.skel;
      g.fill(skel.header_block);
      g.fill(skel.sequence_block);
      shape_sequences(skel.sequence_block.sequences);
      g.fill(skel.bone_block);
      g.fill(skel.attachment_block);
      std::size_t k = 0;
      shape_tracks(skel.bone_block, k);
      shape_tracks(skel.attachment_block, k);
      skel.parent_link.push_back({});
      skel.parent_link[0].parent_skel_file_id = 700;
      skel.parent_link[0].padding0[3] = 9;
      // The body's own sequences do not route; the skeleton's do.
      g.route(m.root.sequences);
    }
  }
  return m;
}

template <ClientVersion V>
void generated_fixed_point(unsigned seed, bool skeleton_based) {
  SCOPED_TRACE(testing::Message() << "era " << V.major << "." << V.minor << " seed " << seed
                                  << (skeleton_based ? " with skeleton" : ""));
  const Model<V> m = generated_model<V>(seed, skeleton_based);
  Fs fs;
  fs.casc = V.storage_kind() == StorageKind::Casc;
  fs.unnamed[700] = parent_skel_file({}, {});
  const FileKey key("Creature\\Gen\\Gen.m2");
  auto w1 = m._write_files(fs, key);
  ASSERT_TRUE(w1) << w1.error().message;
  const auto first = fs.added;
  if constexpr (Model<V>::has_skins) {
    // One .anim file per external key: the shared 1-0 and 4-1; none for the
    // alias or the sequence kept in the image.
    std::vector<std::string> anims;
    for (const auto& [path, bytes] : first)
      if (path.ends_with(".anim")) anims.push_back(path);
    EXPECT_EQ(anims, (std::vector<std::string>{"creature\\gen\\gen0001-00.anim", "creature\\gen\\gen0004-01.anim"}));
  }

  Model<V> back;
  auto r = back._read_files(fs, key);
  ASSERT_TRUE(r) << r.error().message;
  expect_same_model(m, back);
  if constexpr (Model<V>::chunked) {
    EXPECT_EQ(back.chunks.extended_particles2, m.chunks.extended_particles2);
    EXPECT_EQ(back.chunks.texture_ac, m.chunks.texture_ac);
    EXPECT_EQ(back.skeleton_based(), skeleton_based);
    if (skeleton_based) {
      EXPECT_TRUE(back.skel.parent_anim_fdids.empty());
    }
  }

  auto w2 = back._write_files(fs, key);
  ASSERT_TRUE(w2) << w2.error().message;
  EXPECT_EQ(fs.added.size(), first.size());
  for (const auto& [path, bytes] : first) EXPECT_EQ(fs.added.at(path), bytes) << path;
}

template <ClientVersion V>
void era_fixed_points() {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    generated_fixed_point<V>(seed, false);
    if constexpr (Model<V>::chunked) generated_fixed_point<V>(seed, true);
  }
}

}  // namespace

TEST(ModelFixedPoint, GeneratedModelsOfEveryEra) {
  era_fixed_points<v::vanilla>();
  era_fixed_points<v::tbc>();
  era_fixed_points<v::wotlk>();
  era_fixed_points<v::cata>();
  era_fixed_points<v::wod>();
  era_fixed_points<v::legion>();
  era_fixed_points<v::bfa>();
  era_fixed_points<v::shadowlands>();
  era_fixed_points<v::dragonflight>();
  era_fixed_points<v::the_war_within>();
}

// The hand-built clients: read, write, read again.
TEST(ModelFixedPoint, Fixtures) {
  auto check = [](auto model, Fs& fs) {
    const FileKey key{std::string(model_path)};
    ASSERT_TRUE(model._read_files(fs, key));
    ASSERT_TRUE(model._write_files(fs, key));
    const auto first = fs.added;
    decltype(model) back;
    ASSERT_TRUE(back._read_files(fs, key));
    expect_same_model(model, back);
    ASSERT_TRUE(back._write_files(fs, key));
    EXPECT_TRUE(fs.added == first);
  };
  Fs vanilla = monolithic_client(v::vanilla), tbc = monolithic_client(v::tbc), wotlk = monolithic_client(v::wotlk),
     cata = monolithic_client(v::cata), wod = monolithic_client(v::wod, true);
  check(Model<v::vanilla>{}, vanilla);
  check(Model<v::tbc>{}, tbc);
  check(Model<v::wotlk>{}, wotlk);
  check(Model<v::cata>{}, cata);
  check(Model<v::wod>{}, wod);
  LegionClient plain = legion_client(false), skeleton = legion_client(true);
  check(Model<v::legion>{}, plain.fs);
  check(Model<v::dragonflight>{}, skeleton.fs);
}
