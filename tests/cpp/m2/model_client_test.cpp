// Models through real clients: a loose-file MPQ client for the monolithic
// road, and miniature CASC storages for the monolithic, chunked and skeleton
// roads, each read, written to the project directory, read back and, on
// CASC, written again to the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "casc/storage_builder.h"
#include "fs/file_system.h"
#include "model_roundtrip.h"
#include "support/files.h"

using namespace ostrel;
using namespace ostrel::formats::m2;
using namespace ostrel::m2_test;

namespace {

namespace v = versions;
namespace fx = casc_fixture;
using fs::FileSystem;
using test::file_bytes;
using test::put_file;

fx::FileSpec stored(u32 fdid, std::string name, const Buffer& content) {
  fx::FileSpec f;
  f.fdid = fdid;
  f.name = std::move(name);
  fx::Bytes b(content.size());
  std::memcpy(b.data(), content.data(), content.size());
  f.chunks = {fx::raw(std::move(b))};
  return f;
}

// The same files as an in-memory fixture, in a storage and a listfile that
// names what the fixture names.
struct CascClient {
  std::filesystem::path dir;
  fx::BuiltStorage built;
};

CascClient casc_client(const std::string& name, const Fs& fixture) {
  CascClient c;
  c.dir = fx::scratch_dir(name);
  fx::StorageSpec spec;
  spec.root_form = fx::RootForm::HeaderV1;
  spec.name_hashes = false;
  std::ofstream listfile(c.dir / "listfile.csv");
  u32 next_id = 5000;
  for (const auto& [path, bytes] : fixture.files) {
    u32 id = 0;
    for (const auto& [known, p] : fixture.listfile)
      if (p == path) id = known;
    if (id == 0) id = next_id++;
    spec.files.push_back(stored(id, "", bytes));
    listfile << id << ";" << to_native_relative(path) << "\n";
  }
  for (const auto& [id, bytes] : fixture.unnamed) spec.files.push_back(stored(id, "", bytes));
  c.built = fx::build_storage(c.dir / "client", spec);
  return c;
}

FileSystem open_casc(const CascClient& c, ClientVersion version) {
  auto opened = FileSystem::open({.client_path = c.built.root,
                                  .version = version,
                                  .project_directory = c.dir / "project",
                                  .listfile_csv = c.dir / "listfile.csv"});
  EXPECT_TRUE(opened) << opened.error().message;
  return std::move(*opened);
}

// Every file under the project directory, by relative path.
std::map<std::string, Buffer> project_files(const std::filesystem::path& project) {
  std::map<std::string, Buffer> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(project))
    if (e.is_regular_file()) out[std::filesystem::relative(e.path(), project).string()] = file_bytes(e.path());
  return out;
}

// Read through the real client and through the fixture alike; write; read
// back from the project directory; write again to the same bytes.
template <ClientVersion V>
void casc_round_trip(const std::string& name, Fs fixture, const FileKey& key) {
  fx::ScopedTmpdir tmp{fx::scratch_dir(name + "-tmp")};
  CascClient c = casc_client(name, fixture);
  FileSystem fs = open_casc(c, V);
  Model<V> expected;
  ASSERT_TRUE(expected._read_files(fixture, key));
  Model<V> m;
  auto r = m.read(fs, key);
  ASSERT_TRUE(r) << r.error().message;
  expect_same_model(m, expected);

  auto w = m.write(fs, key);
  ASSERT_TRUE(w) << w.error().message;
  const auto first = project_files(c.dir / "project");
  EXPECT_TRUE(first.count("creature/wolf/wolf.m2"));
  Model<V> back;
  auto rr = back.read(fs, key);
  ASSERT_TRUE(rr) << rr.error().message;
  expect_same_model(back, m);
  ASSERT_TRUE(back.write(fs, key));
  EXPECT_TRUE(project_files(c.dir / "project") == first);
}

}  // namespace

TEST(ModelClient, MonolithicThroughALooseFileMpqClient) {
  test::TempDir t;
  const Routed body = root_fixture(v::wotlk);
  const auto loose = t / "client/Data/lichking.MPQ/Creature/Wolf";
  put_file(loose / "Wolf.m2", body.image);
  put_file(loose / "Wolf00.skin", skin_fixture(v::wotlk));
  put_file(loose / "Wolf0001-00.anim", body.buffers.at({1, 0}));
  std::filesystem::create_directories(t / "client/Data/enUS");
  auto opened = FileSystem::open({.client_path = t / "client", .version = v::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(opened) << opened.error().message;
  FileSystem fs = std::move(*opened);

  Model<v::wotlk> m;
  auto r = m.read(fs, FileKey("Creature/Wolf/Wolf.m2"));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(m.skins.size(), 1u);
  EXPECT_EQ(m.root.bones.at(0).translation.timestamps.at(1), std::vector<u32>{50});

  m.root.name = "edited";
  ASSERT_TRUE(m.write(fs, FileKey("creature\\wolf\\wolf.m2")));
  const auto project = t / "project/creature/wolf";
  EXPECT_EQ(file_bytes(project / "wolf0001-00.anim"), body.buffers.at({1, 0}));
  EXPECT_TRUE(std::filesystem::exists(project / "wolf00.skin"));
  Model<v::wotlk> back;
  ASSERT_TRUE(back.read(fs, FileKey("creature/wolf/wolf.m2")));
  EXPECT_TRUE(back == m);

  // A chunked model cannot be written through this client.
  Model<v::legion> chunked_model;
  auto refused = chunked_model.write(fs, FileKey("creature/wolf/other.m2"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::NotSupported);
  EXPECT_FALSE(std::filesystem::exists(project / "other.m2"));
}

// A path-addressed client cannot serve a chunked model's .anim and .phys
// files by FileDataID: the read goes on without them and lists them.
TEST(ModelClient, ChunkedThroughAnMpqClientListsWhatItCannotServe) {
  test::TempDir t;
  Buffer md21 = root_fixture(v::legion).image;
  const u32 no_views = 0;  // views are required, and named by FileDataID too
  std::memcpy(md21.data() + 0x44, &no_views, 4);
  put_file(t / "client/Data/lichking.MPQ/Creature/Wolf/Wolf.m2",
           model_file({.md21 = md21, .pfid = std::vector<u32>{500}, .afid = std::vector<AnimFileEntry>{{1, 0, 300}}}));
  std::filesystem::create_directories(t / "client/Data/enUS");
  auto opened = FileSystem::open({.client_path = t / "client", .version = v::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(opened) << opened.error().message;

  Model<v::legion> m;
  auto r = m.read(*opened, FileKey("Creature/Wolf/Wolf.m2"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(m._unloaded_satellites(), (std::vector<UnloadedSatellite>{{"anim 0001-00", ErrorCode::FdidNotResolvable},
                                                                     {".phys", ErrorCode::FdidNotResolvable}}));
  EXPECT_TRUE(m.root.bones.at(0).translation.timestamps.at(1).empty());
  EXPECT_TRUE(m.phys.empty());
}

TEST(ModelClient, MonolithicOnCasc) {
  casc_round_trip<v::wod>("m2-monolithic-casc", monolithic_client(v::wod, true), FileKey(FileDataID(model_id)));
}

TEST(ModelClient, ChunkedOnCasc) {
  casc_round_trip<v::shadowlands>("m2-chunked-casc", legion_client(false).fs, FileKey(FileDataID(model_id)));
}

TEST(ModelClient, SkeletonBasedOnCasc) {
  casc_round_trip<v::shadowlands>("m2-skeleton-casc", legion_client(true).fs, FileKey(std::string(model_path)));
}

// Without a listfile CSV a chunked model's satellites would get FileDataIDs
// that name other files once the client is reopened: nothing is stored.
TEST(ModelClient, ChunkedOnCascNeedsAListfileCsvToSave) {
  const std::string name = "m2-chunked-casc-no-csv";
  fx::ScopedTmpdir tmp{fx::scratch_dir(name + "-tmp")};
  CascClient c = casc_client(name, legion_client(false).fs);
  auto opened =
      FileSystem::open({.client_path = c.built.root, .version = v::shadowlands, .project_directory = c.dir / "project"});
  ASSERT_TRUE(opened) << opened.error().message;
  Model<v::shadowlands> m;
  auto r = m.read(*opened, FileKey(FileDataID(model_id)));
  ASSERT_TRUE(r) << r.error().message;
  auto w = m.write(*opened, FileKey(std::string(model_path)));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().code, ErrorCode::NotSupported);
  EXPECT_NE(w.error().message.find("needs a listfile CSV to keep the FileDataIDs of the new files"), std::string::npos)
      << w.error().message;
  EXPECT_TRUE(project_files(c.dir / "project").empty());
}

TEST(ModelClient, SkeletonOnCasc) {
  const std::string name = "m2-skel-casc";
  fx::ScopedTmpdir tmp{fx::scratch_dir(name + "-tmp")};
  CascClient c = casc_client(name, legion_client(true).fs);
  FileSystem fs = open_casc(c, v::shadowlands);
  Skeleton s;
  auto r = s.read(fs, FileKey(FileDataID(600)));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(s.parent_bone_fdids, std::vector<u32>{402});
  EXPECT_EQ(s.bone_block.bones.at(0).translation.timestamps.at(1), std::vector<u32>{50});
  auto w = s.write(fs, FileKey("creature/wolf/wolf.skel"));
  ASSERT_TRUE(w) << w.error().message;
  const auto first = project_files(c.dir / "project");
  EXPECT_EQ(first.size(), 2u);  // the .skel and its one .anim file
  Skeleton back;
  ASSERT_TRUE(back.read(fs, FileKey("creature/wolf/wolf.skel")));
  EXPECT_TRUE(back.bone_block == s.bone_block);
  ASSERT_TRUE(back.write(fs, FileKey("creature/wolf/wolf.skel")));
  EXPECT_TRUE(project_files(c.dir / "project") == first);
}
