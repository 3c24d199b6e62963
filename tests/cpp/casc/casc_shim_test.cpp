// Opening a storage that has no .build.info through a shim, and the order in
// which build configurations are tried.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "casc/storage_builder.h"
#include "core/format.h"
#include "fs/casc_storage.h"

using namespace ostrel;
using ostrel::fs::CascStorage;
using ostrel::fs::detail::BuildConfigCandidate;
using casc_fixture::ScopedTmpdir;
namespace fx = casc_fixture;
namespace stdfs = std::filesystem;

namespace {

// The tests rebuild the shim location by hand instead of asking for it, so this name has to match
// the one open() uses. An effective uid of 1000 gives "ostrel-casc-shim-1000" under the test's own
// temporary directory.
stdfs::path private_dir(const stdfs::path& tmp) { return tmp / format("ostrel-casc-shim-{}", ::geteuid()); }

// Binary mode keeps line endings intact for exact comparison. A file that cannot be opened yields
// an empty string, so a missing file shows up as a failed expectation and not as an exception.
std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A storage with one single-chunk file, ID 7, whose text proves that a read went all the way
// through. With write_build_info off, opening it has to take the shim path; the direct-open test
// turns the flag back on.
fx::StorageSpec shimless_spec() {
  fx::StorageSpec spec;
  spec.write_build_info = false;
  fx::FileSpec f;
  f.fdid = 7;
  f.name = "a.txt";
  f.chunks = {fx::raw(fx::bytes_of("through the shim"))};
  spec.files = {f};
  return spec;
}

// Configurations sit two levels deep, keyed by the first two pairs of characters: "a1000000" is
// written to a1/00/a1000000. A name shorter than two characters would make substr throw.
void write_config(const stdfs::path& config_dir, const std::string& name, const std::string& text) {
  auto p = config_dir / name.substr(0, 2) / name.substr(2, 2) / name;
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> names(const std::vector<BuildConfigCandidate>& c) {
  std::vector<std::string> out;
  for (const auto& x : c) out.push_back(x.name);
  return out;
}

}  // namespace

TEST(CascShim, OpensThroughASyntheticBuildInfoInAPrivateDirectory) {
  auto tmp = fx::scratch_dir("shim-tmp");
  // Has to stay alive across each open in the test, because the shim paths checked afterwards lie
  // under tmp.
  ScopedTmpdir scoped(tmp);
  auto built = fx::build_storage(fx::scratch_dir("shim"), shimless_spec());

  auto storage = CascStorage::open({built.root, "wowt", Locale::enUS, 45745});
  ASSERT_TRUE(storage) << storage.error().message;
  auto r = storage->read_file(FileDataID(7));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data()), r->size()), "through the shim");

  struct stat st {};
  ASSERT_EQ(::stat(private_dir(tmp).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions to
  // compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto data = built.root / "Data";
  // One shim per pair of data path and build configuration: the path hash as 16 zero-padded hex
  // digits, a dash, then the configuration name. Another storage or another build therefore gets
  // its own directory.
  auto shim = private_dir(tmp) /
              format("{:016x}-{}", static_cast<u64>(stdfs::hash_value(data)), built.build_config);
  // The build configuration name fills the CDN Key column as well, and the product passed to
  // open() ends the row.
  EXPECT_EQ(slurp(shim / ".build.info"),
            format("Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|Product!STRING:0\n1|{}|{}|wowt\n",
                   built.build_config, built.build_config));
  EXPECT_TRUE(stdfs::is_symlink(shim / "Data"));
  EXPECT_EQ(stdfs::read_symlink(shim / "Data"), data);

  // Opening again reuses and rewrites the same shim.
  auto again = CascStorage::open({built.root, "wow", Locale::enUS, 45745});
  ASSERT_TRUE(again) << again.error().message;
  // The newline in the pattern matters: the earlier row ends in "|wowt", which "|wow" alone would
  // also match.
  EXPECT_NE(slurp(shim / ".build.info").find("|wow\n"), std::string::npos);
}

TEST(CascShim, ARelativeClientRootOpensAndNamesTheAbsoluteShim) {
  auto tmp = fx::scratch_dir("relative-tmp");
  ScopedTmpdir scoped(tmp);
  auto built = fx::build_storage(fx::scratch_dir("relative"), shimless_spec());
  auto old_cwd = stdfs::current_path();
  stdfs::current_path(built.root.parent_path());
  auto storage = CascStorage::open({built.root.filename(), "wow", Locale::enUS, 45745});
  // The working directory belongs to the whole process, so it is restored before an ASSERT can
  // return early. The read below then also shows that an open storage no longer depends on it.
  stdfs::current_path(old_cwd);
  ASSERT_TRUE(storage) << storage.error().message;
  EXPECT_TRUE(storage->read_file(FileDataID(7)));
  auto shim = private_dir(tmp) /
              format("{:016x}-{}", static_cast<u64>(stdfs::hash_value(built.root / "Data")), built.build_config);
  // A relative link target would be resolved against the shim directory and miss the data, hence
  // the absolute path.
  EXPECT_EQ(stdfs::read_symlink(shim / "Data"), built.root / "Data");
}

TEST(CascShim, ADirectOpenWritesNoShim) {
  auto tmp = fx::scratch_dir("direct-tmp");
  ScopedTmpdir scoped(tmp);
  fx::StorageSpec spec = shimless_spec();
  spec.write_build_info = true;
  auto built = fx::build_storage(fx::scratch_dir("direct"), spec);
  // Both the client root and its Data directory are accepted as the storage root.
  for (const auto& root : {built.root, built.root / "Data"}) {
    auto storage = CascStorage::open({root, "wow", Locale::enUS, 45745});
    ASSERT_TRUE(storage) << storage.error().message;
    EXPECT_TRUE(storage->read_file(FileDataID(7)));
  }
  EXPECT_FALSE(stdfs::exists(private_dir(tmp)));
}

TEST(CascShim, RefusesAShimDirectoryThatIsNotPrivate) {
  auto tmp = fx::scratch_dir("unsafe-tmp");
  ScopedTmpdir scoped(tmp);
  auto built = fx::build_storage(fx::scratch_dir("unsafe"), shimless_spec());
  auto dir = private_dir(tmp);

  // The mode is set by a separate chmod so that the umask cannot alter it. 0755 lets group and
  // others in, which is enough for a refusal.
  stdfs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  auto open_shared = CascStorage::open({built.root, "wow", Locale::enUS, 45745});
  ASSERT_FALSE(open_shared);
  EXPECT_EQ(open_shared.error().code, ErrorCode::IoError);
  EXPECT_EQ(open_shared.error().message,
            format("cannot create CASC shim '{}': it is not a private directory of the current user", dir.string()));

  // A link to a private directory is followed only when it is the user's own.
  stdfs::remove(dir);
  auto target = tmp / "elsewhere";
  stdfs::create_directory(target);
  ::chmod(target.c_str(), 0700);
  stdfs::create_directory_symlink(target, dir);
  EXPECT_TRUE(CascStorage::open({built.root, "wow", Locale::enUS, 45745}));
  // Only root can give the link away. lchown changes the link itself and leaves its target owned
  // by the current user with mode 0700, so the refusal can come only from the link's owner.
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(dir.c_str(), 65534, 65534), 0);
    auto open_foreign = CascStorage::open({built.root, "wow", Locale::enUS, 45745});
    ASSERT_FALSE(open_foreign);
    EXPECT_EQ(open_foreign.error().message,
              format("cannot create CASC shim '{}': it is a symbolic link of another user", dir.string()));
  }
}

TEST(CascShim, ReadsBuildNumbersFromConfigurationFiles) {
  auto dir = fx::scratch_dir("candidates");
  struct Case {
    const char* name;
    std::string text;
    std::optional<u32> build;  // none: no candidate
  } cases[] = {
      {"a1000000", "# Build Configuration\n\nbuild-name = WOW-45745patch9.2.7_Retail\n", 45745},
      {"a2000000", "# Build Configuration\r\nbuild-name = WOW-52106patch\r\n", 52106},
      {"a3000000", "# Build Configuration\nroot = 00\n", 0},  // no build-name line
      {"a4000000", "# Build Configuration\nbuild-name = 12345\n", 0},
      {"a5000000", "# Build Configuration\nbuild-name = WOW-x12\n", 0},
      {"a6000000", "# Build Configuration\nbuild-name = WOW-99999999999\n", 0},
      // reading stops at the first build-name line
      {"a7000000", "# Build Configuration\nbuild-name = none\nbuild-name = WOW-7\n", 0},
      {"a8000000", "# Build Configuratio\n", std::nullopt},  // first line shorter than 21 bytes
      {"a9000000", "# CDN Configuration\narchives = 00\n", std::nullopt},
      {"aa000000", "", std::nullopt},
  };
  for (const auto& c : cases) write_config(dir, c.name, c.text);
  auto found = ostrel::fs::detail::find_build_config_candidates(dir);
  // Lookup is by name, so the order of the directory walk does not matter. A build of 0 still
  // means a candidate was found, as with 99999999999, which does not fit in a u32.
  for (const auto& c : cases) {
    auto it = std::find_if(found.begin(), found.end(), [&](const auto& x) { return x.name == c.name; });
    EXPECT_EQ(it != found.end(), c.build.has_value()) << c.name;
    // EXPECT_EQ does not stop the test, so both sides are checked again before being dereferenced.
    if (it != found.end() && c.build) {
      EXPECT_EQ(it->build, *c.build) << c.name;
    }
  }
  EXPECT_TRUE(ostrel::fs::detail::find_build_config_candidates(dir / "missing").empty());
}

TEST(CascShim, OrdersCandidatesByClientBuildThenNewestFirst) {
  // The two zero entries check that equal builds keep their walk order. Client 45745 pulls "older"
  // ahead of the higher 52106, while 11111 matches nothing and sorts as if no client build were
  // known.
  const std::vector<BuildConfigCandidate> walk = {{"zero", 0}, {"older", 45745}, {"newer", 52106}, {"zero2", 0}};
  struct Case {
    std::optional<u32> client;
    std::vector<std::string> order;
  } cases[] = {
      {45745, {"older", "newer", "zero", "zero2"}},
      {std::nullopt, {"newer", "older", "zero", "zero2"}},
      {11111, {"newer", "older", "zero", "zero2"}},
  };
  for (const auto& c : cases) {
    // Ordering happens in place, so each case starts from a fresh copy.
    auto candidates = walk;
    ostrel::fs::detail::order_build_config_candidates(candidates, c.client);
    EXPECT_EQ(names(candidates), c.order);
  }
}

TEST(CascShim, TriesCandidatesInOrderUntilOneOpens) {
  auto tmp = fx::scratch_dir("order-tmp");
  ScopedTmpdir scoped(tmp);
  auto built = fx::build_storage(fx::scratch_dir("order"), shimless_spec());
  // A newer configuration that names nothing stored is tried first and fails.
  write_config(built.root / "Data" / "config", "ffff0000000000000000000000000000",
               "# Build Configuration\nroot = " + std::string(32, '1') + "\nencoding = " + std::string(32, '2') + " " +
                   std::string(32, '3') + "\nbuild-name = WOW-99999patch\n");
  // Without a client build no candidate is preferred, so the highest number, 99999, goes first.
  auto storage = CascStorage::open({built.root, "wow", Locale::enUS, std::nullopt});
  ASSERT_TRUE(storage) << storage.error().message;
  EXPECT_TRUE(storage->read_file(FileDataID(7)));
  auto hash = static_cast<u64>(stdfs::hash_value(built.root / "Data"));
  // The failed candidate's shim is left behind, which proves it was really tried before the one
  // that opened.
  EXPECT_TRUE(stdfs::exists(private_dir(tmp) / format("{:016x}-ffff0000000000000000000000000000", hash)));
}
