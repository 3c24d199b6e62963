// FileSystem on CASC clients, over storages written by the fixture builder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "casc/storage_builder.h"
#include "core/format.h"
#include "fs/file_system.h"

using namespace ostrel;
using ostrel::fs::FileSystem;
namespace fx = casc_fixture;
namespace stdfs = std::filesystem;

namespace {

// Turns a failure into text, so that comparing with the expected content prints the error message
// instead of stopping at a missing value.
std::string text_of(const Expected<std::vector<std::byte>>& r) {
  if (!r) return "error: " + r.error().message;
  return std::string(reinterpret_cast<const char*>(r->data()), r->size());
}

// The result is a view that owns nothing, so the text has to outlive its use; the tests pass
// string literals.
std::span<const std::byte> bytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

// Opened in binary mode so that line endings are compared exactly as written.
std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A Shadowlands-style storage whose root has no name hashes, so paths reach
// the storage only through the listfile; one file is encrypted and one is
// known to the root but not stored.
struct CascClient : ::testing::Test {
  // Named after the running test, so each test gets its own client, listfile and project
  // directory.
  stdfs::path dir = fx::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  fx::ScopedTmpdir tmp{fx::scratch_dir(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                       "-tmp")};
  fx::BuiltStorage built;

  void SetUp() override {
    fx::StorageSpec spec;
    spec.root_form = fx::RootForm::HeaderV1;
    spec.name_hashes = false;
    // The returned pointer refers into spec.files and is valid only until the next push_back, so
    // it is used at once, as for file 3.
    auto add = [&](u32 id, std::string_view text) {
      fx::FileSpec f;
      f.fdid = id;
      f.chunks = {fx::zlib(fx::bytes_of(text))};
      spec.files.push_back(f);
      return &spec.files.back();
    };
    add(1, "wdt bytes");
    add(2, "wdl bytes");
    add(3, "not stored")->local = false;
    fx::FileSpec secret;
    secret.fdid = 4;
    fx::Chunk c = fx::raw(fx::bytes_of("hidden"));
    c.mode = 'S';
    c.key_name = 0xFA505078126ACB3Eull;
    // Must match the hex key imported in TactKeysReachTheStorageThroughTheBackend, or "hidden"
    // cannot be decrypted there.
    c.key = {0xBD, 0xC5, 0x18, 0x62, 0xAB, 0xED, 0x79, 0xB2, 0xDE, 0x48, 0xC8, 0xE7, 0xE6, 0x6C, 0x62, 0x00};
    secret.chunks = {c};
    spec.files.push_back(secret);
    built = fx::build_storage(dir / "client", spec);
    // Id 1 is listed in mixed case to test path matching. Id 3 is listed although its content is
    // not stored, and id 4 is left out, so it can be reached only by id.
    std::ofstream(dir / "listfile.csv") << "1;World/Maps/Azeroth/Azeroth.wdt\n2;world/maps/azeroth/azeroth.wdl\n"
                                        << "3;world/maps/azeroth/remote.adt\n";
  }

  // SetUp does not create the project directory, which lets a test check whether a refused open
  // left one behind.
  Expected<FileSystem> open(std::optional<stdfs::path> listfile, u32 custom_start = 1000000000) {
    return FileSystem::open({.client_path = built.root,
                             .version = versions::shadowlands,
                             .project_directory = dir / "project",
                             .listfile_csv = listfile,
                             .custom_fdid_start = custom_start});
  }
};

}  // namespace

TEST_F(CascClient, ReadsByIdAndByPathThroughTheListfile) {
  auto fs = open(dir / "listfile.csv");
  ASSERT_TRUE(fs) << fs.error().message;
  EXPECT_EQ(fs->kind(), StorageKind::Casc);
  EXPECT_EQ(text_of(fs->read_file(FileDataID(2))), "wdl bytes");
  EXPECT_EQ(text_of(fs->read_file(FileKey("WORLD\\MAPS\\AZEROTH\\AZEROTH.WDT"))), "wdt bytes");
  EXPECT_TRUE(fs->exists(FileKey("world/maps/azeroth/azeroth.wdt")));
  EXPECT_FALSE(fs->exists(FileKey("world/maps/azeroth/remote.adt")));
  // The listfile turns this path into id 3, so the failure concerns the content and not the name.
  EXPECT_EQ(fs->read_file(FileKey("world/maps/azeroth/remote.adt")).error().code, ErrorCode::FileNotFound);
  // A path the listfile does not know is tried by name, which this root cannot do.
  EXPECT_EQ(fs->read_file(FileKey("unknown/file.blp")).error().code, ErrorCode::PathNotResolvable);

  auto paths = fs->enumerate_paths();
  ASSERT_TRUE(paths);
  // Only paths whose files are stored appear, in lower case with backslashes and sorted, so the
  // .wdl comes before the .wdt although its id is higher.
  EXPECT_EQ(*paths, (std::vector<std::string>{"world\\maps\\azeroth\\azeroth.wdl", "world\\maps\\azeroth\\azeroth.wdt"}));
}

TEST_F(CascClient, AddedFilesGetCustomIdsAppendedToTheListfile) {
  auto fs = open(dir / "listfile.csv", 2000000000);
  ASSERT_TRUE(fs) << fs.error().message;
  // The path is already listed, so it keeps id 1 and adds no line to the listfile. The next path
  // is new: it takes the custom start and is appended in lower case with forward slashes.
  EXPECT_EQ(fs->add_file("World/Maps/Azeroth/Azeroth.wdt", bytes("edited")), FileDataID(1));
  EXPECT_EQ(fs->add_file("World/Maps/New/New.wdt", bytes("new map")), FileDataID(2000000000));
  EXPECT_EQ(slurp(dir / "listfile.csv"),
            "1;World/Maps/Azeroth/Azeroth.wdt\n2;world/maps/azeroth/azeroth.wdl\n3;world/maps/azeroth/remote.adt\n"
            "2000000000;world/maps/new/new.wdt\n");
  // The overlay answers before the storage, by id through the listfile too.
  EXPECT_EQ(text_of(fs->read_file(FileDataID(1))), "edited");
  EXPECT_EQ(text_of(fs->read_file(FileDataID(2000000000))), "new map");
}

TEST_F(CascClient, WithoutAListfileIdsStartAtTheCustomStart) {
  auto fs = open(std::nullopt, 2000000000);
  ASSERT_TRUE(fs) << fs.error().message;
  EXPECT_EQ(text_of(fs->read_file(FileDataID(1))), "wdt bytes");
  auto paths = fs->enumerate_paths();
  ASSERT_TRUE(paths);
  // Without a listfile no paths are known, which is an empty result and not an error.
  EXPECT_TRUE(paths->empty());
  EXPECT_EQ(fs->add_file("a/new.blp", bytes("one")), FileDataID(2000000000));
  EXPECT_EQ(fs->add_file("a/second.blp", bytes("two")), FileDataID(2000000001));
  // An added file resolves regardless of case even without a listfile, and the returned key holds
  // both the normalised path and the assigned id.
  EXPECT_EQ(fs->resolve(FileKey("A/New.blp")), FileKey("a/new.blp", FileDataID(2000000000)));
}

// The storage knows ids 1 to 4 (3 only in its root, 4 encrypted); none of
// them, and never 0, goes to an added file, and the client's file stays readable.
TEST_F(CascClient, AddedFilesSkipIdsTheStorageOrTheListfileKnows) {
  struct Case {
    bool with_listfile;
    u32 custom_start;
    u32 expected;
  };
  // From start 2, the ids 2, 3 and 4 are taken, so 5 is the first free one. Start 3 also gives 5,
  // since 3 counts as taken although its content is absent. Start 1 passes over 1 to 4, and 6 is
  // free at once.
  for (const Case& c : {Case{false, 2, 5}, Case{false, 3, 5}, Case{true, 1, 5}, Case{false, 6, 6}}) {
    SCOPED_TRACE(testing::Message() << "listfile " << c.with_listfile << ", start " << c.custom_start);
    auto fs = open(c.with_listfile ? std::optional(dir / "listfile.csv") : std::nullopt, c.custom_start);
    ASSERT_TRUE(fs) << fs.error().message;
    // The start value is part of the path, so each case adds a new path. One added by an earlier
    // case in the same directory could already have an id.
    EXPECT_EQ(fs->add_file(format("new/{}.blp", c.custom_start), bytes("added")), FileDataID(c.expected));
    EXPECT_EQ(text_of(fs->read_file(FileDataID(2))), "wdl bytes");
  }
}

TEST_F(CascClient, ACustomStartOfZeroIsRefusedBeforeAnythingIsCreated) {
  auto fs = open(dir / "listfile.csv", 0);
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error().code, ErrorCode::StorageOpenFailed);
  EXPECT_NE(fs.error().message.find("custom_fdid_start"), std::string::npos) << fs.error().message;
  // The value has to be checked before the project directory is made, so that a refused open
  // leaves nothing on disk.
  EXPECT_FALSE(stdfs::exists(dir / "project"));
}

TEST_F(CascClient, TactKeysReachTheStorageThroughTheBackend) {
  auto fs = open(dir / "listfile.csv");
  ASSERT_TRUE(fs) << fs.error().message;
  auto locked = fs->read_file(FileDataID(4));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().code, ErrorCode::EncryptedContent);
  // casc() returns a pointer, so it is checked before the call through it.
  ASSERT_NE(fs->casc(), nullptr);
  ASSERT_TRUE(fs->casc()->backend().import_keys("FA505078126ACB3E BDC51862ABED79B2DE48C8E7E66C6200\n"));
  EXPECT_EQ(text_of(fs->read_file(FileDataID(4))), "hidden");
}

TEST_F(CascClient, ARelativeClientPathOpensThroughTheShim) {
  // Without .build.info the client cannot be opened the direct way, which leads the open to the
  // shim.
  stdfs::remove(built.root / ".build.info");
  auto old_cwd = stdfs::current_path();
  stdfs::current_path(dir);
  auto fs = FileSystem::open({.client_path = "client", .version = versions::shadowlands});
  // The working directory belongs to the whole process. It is restored before the ASSERT, which
  // returns on failure and would otherwise leave later tests in the wrong place. The read below
  // also runs after the change back, so the open storage must not depend on the relative path any
  // more.
  stdfs::current_path(old_cwd);
  ASSERT_TRUE(fs) << fs.error().message;
  EXPECT_EQ(text_of(fs->read_file(FileDataID(2))), "wdl bytes");
}
