// Writing whole models through the in-memory filesystem: what is stored, in
// which order, with which FileDataID lists; what stays after the n-th store
// fails; and the refusals that keep a write from storing broken files.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/m2/anim_files.h"
#include "model_roundtrip.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

namespace v = versions;
template <ClientVersion V>
using Chunked = chunked::M2ChunkedFile<V>;

const FileKey model_key{std::string(model_path)};

u32 u32_at(const Buffer& b, std::size_t at) {
  u32 x = 0;
  std::memcpy(&x, b.data() + at, 4);
  return x;
}

template <ClientVersion V>
Model<V> read_model(Fs& fs) {
  Model<V> m;
  auto r = m._read_files(fs, model_key);
  EXPECT_TRUE(r) << r.error().message;
  return m;
}

// The worked example: two views, one lod skin, three bone files, physics
// bytes and external sequences of the keys (0, 0) and (4, 1).
Model<v::legion> worked_example(Fs& fs) {
  LegionClient c = legion_client(false);
  fs = c.fs;
  Model<v::legion> m = read_model<v::legion>(fs);
  m.skins.push_back(m.skins[0]);
  m.root.num_skin_profiles = 2;
  m.bone_files.push_back(m.bone_files[0]);
  m.root.sequences[0].flags = 0;
  m.root.sequences[1].id = 4;
  m.root.sequences[1].variation_index = 1;
  fs.reads.clear();
  return m;
}

const std::vector<std::string> worked_example_stores = {
    "creature\\wolf\\wolf_00.bone",      "creature\\wolf\\wolf_01.bone",  "creature\\wolf\\wolf_02.bone",
    "creature\\wolf\\wolf0000-00.anim",  "creature\\wolf\\wolf0004-01.anim", "creature\\wolf\\wolf00.skin",
    "creature\\wolf\\wolf01.skin",       "creature\\wolf\\wolf_lod01.skin", "creature\\wolf\\wolf.phys",
    "creature\\wolf\\wolf.m2"};

}  // namespace

TEST(MonolithicWrite, StoreOrderAndViewCount) {
  Fs fs = monolithic_client(v::wod);
  Model<v::wod> m = read_model<v::wod>(fs);
  m.skins.push_back(m.skins[0]);
  m.skins.push_back(m.skins[0]);
  m.root.sequences[0].flags = 0;  // a second external key, (0, 0)
  m.root.num_skin_profiles = 7;
  const auto before = m;
  auto w = m._write_files(fs, FileKey("Creature/Wolf/Wolf.m2"));
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(fs.add_order,
            (std::vector<std::string>{"creature\\wolf\\wolf.m2", "creature\\wolf\\wolf0000-00.anim",
                                      "creature\\wolf\\wolf0001-00.anim", "creature\\wolf\\wolf00.skin",
                                      "creature\\wolf\\wolf01.skin", "creature\\wolf\\wolf02.skin"}));
  EXPECT_EQ(u32_at(fs.added.at("creature\\wolf\\wolf.m2"), 0x44), 3u);
  EXPECT_TRUE(m == before);

  // Failing at the third view stores nothing: no model names views that
  // were not written.
  Fs failing = monolithic_client(v::wod);
  failing.fail_add_at = 6;
  auto f = m._write_files(failing, model_key);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().code, ErrorCode::IoError);
  EXPECT_EQ(f.error().message, "skin 2: disk full");
  EXPECT_EQ(f.error().native_error, 28u);
  EXPECT_TRUE(failing.add_order.empty());

  Fs anim_failing = monolithic_client(v::wod);
  anim_failing.fail_add_at = 3;
  auto a = m._write_files(anim_failing, model_key);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, "anim 0001-00: disk full");
}

TEST(MonolithicWrite, HeadAndBodyOnlyEras) {
  // No path for the key: nothing stored.
  Fs mpq = monolithic_client(v::wotlk);
  Model<v::wotlk> m = read_model<v::wotlk>(mpq);
  auto no_path = m._write_files(mpq, FileKey(FileDataID(12)));
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(no_path.error().message, "saving an M2 needs a path for the key");
  EXPECT_TRUE(mpq.add_order.empty());
  // No project directory: the model file fails first.
  mpq.project = false;
  auto no_project = m._write_files(mpq, model_key);
  ASSERT_FALSE(no_project);
  EXPECT_EQ(no_project.error().code, ErrorCode::NotSupported);
  EXPECT_TRUE(mpq.added.empty());
  // Sequences that all keep their data in the image store no .anim file.
  mpq.project = true;
  for (auto& s : m.root.sequences) s.flags |= 0x20;
  ASSERT_TRUE(m._write_files(mpq, model_key));
  EXPECT_EQ(mpq.add_order, (std::vector<std::string>{"creature\\wolf\\wolf.m2", "creature\\wolf\\wolf00.skin"}));

  // 1.12.1 and 2.4.3: the body alone, with the era's header.
  Fs vanilla_fs = monolithic_client(v::vanilla);
  Model<v::vanilla> vanilla = read_model<v::vanilla>(vanilla_fs);
  ASSERT_TRUE(vanilla._write_files(vanilla_fs, model_key));
  EXPECT_EQ(vanilla_fs.add_order, std::vector<std::string>{"creature\\wolf\\wolf.m2"});
  EXPECT_EQ(vanilla_fs.added.begin()->second, *vanilla.root.write());
  Fs tbc_fs = monolithic_client(v::tbc);
  Model<v::tbc> tbc = read_model<v::tbc>(tbc_fs);
  ASSERT_TRUE(tbc._write_files(tbc_fs, model_key));
  EXPECT_EQ(tbc_fs.added.begin()->second, *tbc.root.write());
}

TEST(ChunkedWrite, WorkedExample) {
  Fs fs;
  const Model<v::legion> m = worked_example(fs);
  const auto before = m;
  auto w = m._write_files(fs, model_key);
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(fs.add_order, worked_example_stores);
  EXPECT_TRUE(m == before);

  auto id_of = [&](std::string_view path) {
    for (const auto& [id, p] : fs.listfile)
      if (p == path) return id;
    return 0u;
  };
  Chunked<v::legion> written;
  ASSERT_TRUE(written.read(fs.added.at(std::string(model_path))));
  EXPECT_EQ(written.skin_fdids, (std::vector<u32>{id_of("creature\\wolf\\wolf00.skin"),
                                                  id_of("creature\\wolf\\wolf01.skin"),
                                                  id_of("creature\\wolf\\wolf_lod01.skin")}));
  EXPECT_EQ(written.anim_fdids, (std::vector<AnimFileEntry>{{0, 0, id_of("creature\\wolf\\wolf0000-00.anim")},
                                                            {4, 1, id_of("creature\\wolf\\wolf0004-01.anim")}}));
  EXPECT_EQ(written.bone_fdids.size(), 3u);
  EXPECT_EQ(written.bone_fdids[2], id_of("creature\\wolf\\wolf_02.bone"));
  EXPECT_EQ(written.phys_fdid, std::vector<u32>{id_of("creature\\wolf\\wolf.phys")});
  EXPECT_EQ(u32_at(written.md21_image.bytes, 0x44), 2u);
  // The journal of the file the model was read from is replayed.
  EXPECT_EQ(written.journal, m.chunks.journal);
  // Raw .anim files without ChunkedAnimFiles.
  EXPECT_NE(u32_at(fs.added.at("creature\\wolf\\wolf0004-01.anim"), 0), afm2_chunk);

  // Read back: the same model with the new lists.
  expect_same_model(read_model<v::legion>(fs), m);
}

// The n-th store fails: nothing is stored, neither the model nor any
// satellite.
TEST(ChunkedWrite, FailureInjection) {
  const std::vector<std::string> messages = {".bone 0: disk full", ".bone 1: disk full", ".bone 2: disk full",
                                             "anim 0000-00: disk full", "anim 0004-01: disk full",
                                             "skin 0: disk full", "skin 1: disk full", "lod skin 0: disk full",
                                             ".phys: disk full", "disk full"};
  for (std::size_t n = 1; n <= worked_example_stores.size(); ++n) {
    SCOPED_TRACE(n);
    Fs fs;
    const Model<v::legion> m = worked_example(fs);
    fs.fail_add_at = n;
    auto w = m._write_files(fs, model_key);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().code, ErrorCode::IoError);
    EXPECT_EQ(w.error().native_error, 28u);
    EXPECT_EQ(w.error().message, messages[n - 1]);
    EXPECT_TRUE(fs.add_order.empty());
  }
}

TEST(ChunkedWrite, SkeletonBasedModel) {
  LegionClient c = legion_client(true);
  Model<v::shadowlands> m = read_model<v::shadowlands>(c.fs);
  auto w = m._write_files(c.fs, model_key);
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(c.fs.add_order,
            (std::vector<std::string>{"creature\\wolf\\wolf_00.bone", "creature\\wolf\\wolf0001-00.anim",
                                      "creature\\wolf\\wolf.skel", "creature\\wolf\\wolf00.skin",
                                      "creature\\wolf\\wolf_lod01.skin", "creature\\wolf\\wolf.phys",
                                      "creature\\wolf\\wolf.m2"}));
  Chunked<v::shadowlands> written;
  ASSERT_TRUE(written.read(c.fs.added.at(std::string(model_path))));
  EXPECT_EQ(written.skeleton_fdid, std::vector<u32>{600});  // the listfile's id of the .skel path
  EXPECT_TRUE(written.anim_fdids.empty());
  EXPECT_EQ(written.journal, m.chunks.journal);  // AFID still written, with size 0
  EXPECT_EQ(written.bone_fdids, std::vector<u32>{998});

  Skeleton skel;
  ASSERT_TRUE(skel.read(c.fs.added.at("creature\\wolf\\wolf.skel")));
  ASSERT_EQ(skel.anim_fdids.size(), 1u);
  EXPECT_EQ(skel.bone_fdids, std::vector<u32>{1000000000});
  EXPECT_EQ(skel.parent_link, m.skel.parent_link);
  // One .anim file carries the model's, the attachments' and the bones' data.
  const Buffer& anim = c.fs.added.at("creature\\wolf\\wolf0001-00.anim");
  const ByteView afm2 = *anim_file_chunk(anim, afm2_chunk);
  EXPECT_EQ(Buffer(afm2.begin(), afm2.end()), c.body.buffers.at({1, 0}));
  EXPECT_FALSE(anim_file_chunk(anim, afsa_chunk)->empty());
  EXPECT_FALSE(anim_file_chunk(anim, afsb_chunk)->empty());

  expect_same_model(read_model<v::shadowlands>(c.fs), m);
}

TEST(ChunkedWrite, ListsWithoutSkeletonOrPhysics) {
  LegionClient c = legion_client(false);
  Model<v::legion> m = read_model<v::legion>(c.fs);
  // SKID [0, 5]: not skeleton-based, written unchanged; no physics, no lod skins.
  m.chunks.skeleton_fdid = {0, 5};
  m.phys = {};
  m.lod_skins.clear();
  m.root.global_flags |= 0x2000;  // ChunkedAnimFiles
  ASSERT_TRUE(m._write_files(c.fs, model_key));
  Chunked<v::legion> written;
  ASSERT_TRUE(written.read(c.fs.added.at(std::string(model_path))));
  EXPECT_EQ(written.skeleton_fdid, (std::vector<u32>{0, 5}));
  EXPECT_TRUE(written.phys_fdid.empty());
  // PFID still written at its place with size 0; SKID, new, after the rest.
  auto journal = m.chunks.journal;
  journal.push_back({formats::fourcc_forward("SKID"), 15, 0});
  EXPECT_EQ(written.journal, journal);
  EXPECT_EQ(written.skin_fdids.size(), 1u);
  EXPECT_EQ(c.fs.added.count("creature\\wolf\\wolf.phys"), 0u);
  const Buffer& anim = c.fs.added.at("creature\\wolf\\wolf0001-00.anim");
  EXPECT_EQ(u32_at(anim, 0), afm2_chunk);
  EXPECT_EQ(u32_at(anim, 4) + 8, anim.size());
}

TEST(ChunkedWrite, AnimFileForms) {
  struct Case {
    bool chunked;
    Buffer data;
    Buffer stored;
  };
  const Buffer three = {std::byte{1}, std::byte{2}, std::byte{3}};
  const Case cases[] = {{false, {}, {}},
                        {true, {}, Stream().chunk("AFM2", {})},
                        {false, three, three},
                        {true, three, Stream().chunk("AFM2", three)}};
  for (const auto& c : cases) {
    Fs fs;
    fs.casc = true;
    Model<v::legion> m;
    if (c.chunked) m.root.global_flags = 0x2000;
    AnimBuffers buffers;
    buffers.buffers[{2, 0}] = c.data;
    buffers.buffers[{1, 5}] = c.data;
    Chunked<v::legion> out;
    ASSERT_TRUE(m._write_anim_files(fs, SatellitePaths("a.m2"), buffers, out));
    EXPECT_EQ(fs.add_order, (std::vector<std::string>{"a0001-05.anim", "a0002-00.anim"}));
    EXPECT_EQ(fs.added.at("a0002-00.anim"), c.stored);
    EXPECT_EQ(out.anim_fdids, (std::vector<AnimFileEntry>{{1, 5, 1000000000}, {2, 0, 1000000001}}));
  }
}

// A chunked model through a path-addressed client would name nothing.
TEST(ChunkedWrite, RefusedOnAPathAddressedClient) {
  LegionClient c = legion_client(false);
  Model<v::legion> m = read_model<v::legion>(c.fs);
  c.fs.casc = false;
  auto w = m._write_files(c.fs, model_key);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, ErrorCode::NotSupported);
  EXPECT_EQ(w.error().message, "saving a chunked M2 needs a CASC client: its satellites are linked by FileDataID");
  EXPECT_EQ(w.error().native_error, 0u);
  EXPECT_EQ(c.fs.add_calls, 0u);

  // A CASC key that names no path.
  c.fs.casc = true;
  auto no_path = m._write_files(c.fs, FileKey(FileDataID(4242)));
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().message, "saving an M2 needs a path for the key");
}

// A skeleton read from bytes holds no decoded blocks; writing it through a
// filesystem would store one without bones or attachments.
TEST(SkeletonWrite, RefusesBlocksThatWereNeverDecodedOnly) {
  const Buffer file = skel_file({});
  struct Case {
    bool keep_bones, keep_attachments;
    std::string message;
  };
  const Case cases[] = {
      {false, false,
       "SKB1: bone_block is empty but the SKB1 image holds 2 bones; read the skeleton through a filesystem before "
       "writing it through one"},
      {true, false,
       "SKA1: attachment_block is empty but the SKA1 image holds 1 attachments; read the skeleton through a "
       "filesystem before writing it through one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    LegionClient client = legion_client(true);
    Model<v::legion> m = read_model<v::legion>(client.fs);
    Skeleton from_bytes;
    ASSERT_TRUE(from_bytes.read(file));
    if (c.keep_bones) from_bytes.bone_block = m.skel.bone_block;
    if (c.keep_attachments) from_bytes.attachment_block = m.skel.attachment_block;
    m.skel = from_bytes;
    for (auto* write : {+[](const Model<v::legion>& model, Fs& fs) { return model._write_files(fs, model_key); },
                        +[](const Model<v::legion>& model, Fs& fs) {
                          return model.skel._write_files(fs, FileKey("a\\b\\c.skel"));
                        }}) {
      Fs fs = client.fs;
      auto w = write(m, fs);
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().code, ErrorCode::InvalidEntityState);
      EXPECT_EQ(w.error().message, c.message);
      EXPECT_EQ(fs.add_calls, 0u);
    }
  }
  // Blocks a filesystem read decoded and that were emptied since are an
  // edit: both writes store the skeleton without bones or attachments.
  for (bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "standalone" : "model");
    LegionClient client = legion_client(true);
    Model<v::legion> m = read_model<v::legion>(client.fs);
    ASSERT_FALSE(m.skel.bone_block.bones.empty());
    m.skel.bone_block = {};
    m.skel.attachment_block = {};
    Fs fs = client.fs;
    const FileKey skel_key(standalone ? "a\\b\\c.skel" : "creature\\wolf\\wolf.skel");
    auto w = standalone ? m.skel._write_files(fs, skel_key) : m._write_files(fs, model_key);
    ASSERT_TRUE(w) << w.error().message;
    Skeleton again;
    ASSERT_TRUE(again._read_files(fs, skel_key));
    EXPECT_TRUE(again.bone_block == m.skel.bone_block);
    EXPECT_TRUE(again.attachment_block == m.skel.attachment_block);
  }
  // Emptied images are no refusal.
  Skeleton empty;
  ASSERT_TRUE(empty.read(file));
  empty.skb1_image = {};
  empty.ska1_image = {};
  Fs fs;
  EXPECT_TRUE(empty._write_files(fs, FileKey("a\\b\\c.skel")));
}
