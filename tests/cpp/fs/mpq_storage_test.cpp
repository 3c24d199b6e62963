/*
 * Builds small MPQ chains in temporary directories, opens them through MpqStorage and checks which
 * copy of a file is served, how failures are reported and what a closed storage answers. A test
 * lays out its Data directory before calling open_storage, because opening is what gathers the
 * chain's members from disk. A member may be a real archive or a plain directory that carries an
 * archive's name. Reads then take a FileKey and walk the members from the latest to the earliest,
 * and the tests place copies with different text in several members so that the text returned
 * tells which one answered.
 */
#include "fs/mpq_storage.h"

#include <cerrno>
#include <cstring>

#include "fs_fixtures.h"

namespace ostrel::fs {
namespace {

namespace fsys = std::filesystem;
using testing::make_archive;
using testing::TempTree;
using testing::text_of;
using testing::write_file;

// Hands back the failed result instead of asserting, so the failure tests can use it as well. The
// default locale is why the layouts below put their locale archives under enUS.
Expected<MpqStorage> open_storage(const fsys::path& data, ClientVersion v, Locale l = Locale::enUS) {
  return MpqStorage::open({data, v, l});
}

// Turns a failed read into its message in angle brackets, so a plain EXPECT_EQ on the text also
// shows why a read failed. An empty file gives an empty string, which stays distinct from an
// error.
std::string read_text_of(MpqStorage& s, std::string_view path) {
  auto bytes = s.read_file(FileKey(path));
  if (!bytes) return "<" + bytes.error().message + ">";
  return text_of(*bytes);
}

// The texts name their source. A.txt is in common, lichking and patch, and patch answers; B.txt is
// in common and lichking, and lichking answers; C.txt is in common alone, so the walk has to reach
// the earliest member.
TEST(MpqStorage, LaterMembersWin) {
  TempTree t;
  const auto data = t / "Data";
  make_archive(data / "common.MPQ", {{"Shared\\A.txt", "common a"},
                                     {"Shared\\B.txt", "common b"},
                                     {"Shared\\C.txt", "common c"},
                                     {"Shared\\Empty.txt", ""}});
  // The directory named lichking.MPQ counts as one of the four members. Its two files differ in
  // case from the archive's names and from each other's directory, so lookup among loose files has
  // to ignore case as well.
  write_file(data / "lichking.MPQ/shared/b.txt", "loose b");
  write_file(data / "lichking.MPQ/Shared/A.TXT", "loose a");
  make_archive(data / "enUS/locale-enUS.MPQ", {{"Locale\\L.txt", "locale l"}});
  make_archive(data / "patch.MPQ", {{"Shared\\A.txt", "patch a"}});
  auto s = open_storage(data, versions::wotlk);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->members().size(), 4u);
  EXPECT_EQ(read_text_of(*s, "shared/a.txt"), "patch a");
  EXPECT_EQ(read_text_of(*s, "SHARED\\B.TXT"), "loose b");
  EXPECT_EQ(read_text_of(*s, "shared/c.txt"), "common c");
  EXPECT_EQ(read_text_of(*s, "locale/l.txt"), "locale l");
  // A file of zero bytes is a successful read and exists; it must not be mistaken for a file that
  // was not found.
  auto empty = s->read_file(FileKey("shared/empty.txt"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  for (const char* p : {"shared/a.txt", "shared/b.txt", "locale/l.txt", "shared/empty.txt"})
    EXPECT_TRUE(s->exists(FileKey(p))) << p;

  auto missing = s->read_file(FileKey("Nope/Missing.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::FileNotFound);
  // The message shows the normalized key, in lower case with backslashes, and not the spelling the
  // caller passed.
  EXPECT_EQ(missing.error().message, "'nope\\missing.txt' was not found in the MPQ chain");
  EXPECT_FALSE(s->exists(FileKey("nope/missing.txt")));

  // A path assigned to a key directly keeps its spelling; every member still finds it.
  for (const auto& [spelling, text] : {std::pair{"Shared/B.txt", "loose b"}, std::pair{"SHARED/C.TXT", "common c"}}) {
    // Setting the field bypasses the constructor that takes a path. The two spellings cover both
    // kinds of member: B.txt is answered by the loose directory and C.TXT by an archive.
    FileKey raw;
    raw.path = spelling;
    auto bytes = s->read_file(raw);
    ASSERT_TRUE(bytes) << spelling << ": " << bytes.error().message;
    EXPECT_EQ(text_of(*bytes), text);
    EXPECT_TRUE(s->exists(raw)) << spelling;
  }
}

TEST(MpqStorage, FileDataIdOnlyKeysAreRefused) {
  TempTree t;
  make_archive(t / "Data/base.MPQ", {{"a.txt", "a"}});
  auto s = open_storage(t / "Data", versions::vanilla);
  ASSERT_TRUE(s) << s.error().message;
  // The key holds an id and no path, so there is nothing to look up in the chain. The error code
  // differs from FileNotFound, which lets a caller tell an unresolved id from an absent file.
  auto r = s->read_file(FileKey(FileDataID{123}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::FdidNotResolvable);
  EXPECT_EQ(r.error().message,
            "MPQ storage is path-addressed; resolve the FileDataID to a path through a listfile first");
  // exists returns no error, so an id that cannot be resolved looks the same here as a file that
  // is absent.
  EXPECT_FALSE(s->exists(FileKey(FileDataID{123})));
}

TEST(MpqStorage, OpenFailures) {
  struct Case {
    const char* label;
    ClientVersion version;
    std::vector<std::string> present;  // archive files made under Data
    ErrorCode code;
    std::string message;  // with {data} for the Data directory
  };
  const std::vector<Case> cases = {
      {"no table", {3, 3, 4, 0}, {}, ErrorCode::StorageOpenFailed, "no MPQ chain table for client 3.3.4 (build 0)"},
      {"no locale directory", versions::wotlk, {"common.MPQ"}, ErrorCode::StorageOpenFailed,
       "locale directory 'enUS' not found under '{data}'"},
      {"nothing present", versions::tbc, {"enUS/readme.txt"}, ErrorCode::StorageOpenFailed,
       "no archives of the 2.4.3 chain exist under '{data}'"},
      {"update archives only", versions::cata, {"enUS/x.txt", "wow-update-base-15211.MPQ"},
       ErrorCode::StorageOpenFailed,
       "only update archives of the 4.3.4 chain exist under '{data}'; none of its base archives (base-Win.MPQ, "
       "base-Mac.MPQ, art.MPQ, sound.MPQ, world.MPQ, world2.MPQ, expansion1.MPQ, expansion2.MPQ, expansion3.MPQ, "
       "enUS/locale-enUS.MPQ, enUS/speech-enUS.MPQ, enUS/expansion1-locale-enUS.MPQ, "
       "enUS/expansion1-speech-enUS.MPQ, enUS/expansion2-locale-enUS.MPQ, enUS/expansion2-speech-enUS.MPQ, "
       "enUS/expansion3-locale-enUS.MPQ, enUS/expansion3-speech-enUS.MPQ) was found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree t;
    const auto data = t / "Data";
    // The "no table" case places no files, so the directory is made here and cannot itself be the
    // cause of the failure.
    fsys::create_directories(data);
    for (const auto& name : c.present) {
      // Names ending in .MPQ become valid archives with one file; other names become empty files,
      // which serve to bring their parent directory into being.
      if (name.ends_with(".MPQ"))
        make_archive(data / name, {{"x.txt", "x"}});
      else
        write_file(data / name, "");
    }
    auto s = open_storage(data, c.version);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().code, c.code);
    std::string expected = c.message;
    // The temporary path is known only at run time, so it is filled in here. The 6 is the length
    // of "{data}", and one replacement is enough because no message holds the mark twice.
    if (auto at = expected.find("{data}"); at != std::string::npos) expected.replace(at, 6, data.string());
    EXPECT_EQ(s.error().message, expected);
  }
}

// There is no enUS directory here, the lack of which makes the wotlk open in OpenFailures fail.
// For this client base.MPQ alone is a complete chain.
TEST(MpqStorage, VanillaNeedsNoLocaleDirectory) {
  TempTree t;
  make_archive(t / "Data/base.MPQ", {{"a.txt", "a"}});
  auto s = open_storage(t / "Data", versions::vanilla);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(read_text_of(*s, "a.txt"), "a");
}

TEST(MpqStorage, BrokenArchivesFailTheOpen) {
  TempTree t;
  const auto data = t / "Data";
  write_file(data / "enUS/locale-enUS.MPQ", "this is not an archive at all, just text of some length");
  // This archive is valid, yet the open still fails: one unusable member refuses the whole chain
  // instead of being skipped, which would quietly leave its files out.
  make_archive(data / "common.MPQ", {{"a.txt", "a"}});
  auto s = open_storage(data, versions::wotlk);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, ErrorCode::ArchiveOpenFailed);
  EXPECT_EQ(s.error().message, "SFileOpenArchive failed for '" + (data / "enUS/locale-enUS.MPQ").string() + "'");
  // Only a nonzero value is required, since the number comes from the archive library.
  EXPECT_NE(s.error().native_error, 0u);

  // The second half breaks an update archive over a valid base. The failure then arises while
  // attaching, so the message names both the update archive and the archive it was to patch.
  TempTree u;
  make_archive(u / "Data/base-Win.MPQ", {{"a.txt", "a"}});
  // Present so that a missing locale directory cannot be the reason for the failure.
  fsys::create_directories(u / "Data/enUS");
  write_file(u / "Data/wow-update-base-15000.MPQ", "not an archive either, but long enough to look at");
  auto p = open_storage(u / "Data", versions::cata);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().code, ErrorCode::ArchiveOpenFailed);
  EXPECT_EQ(p.error().message, "SFileOpenPatchArchive failed attaching '" +
                                   (u / "Data/wow-update-base-15000.MPQ").string() + "' to '" +
                                   (u / "Data/base-Win.MPQ").string() + "'");
  EXPECT_NE(p.error().native_error, 0u);
}

// Only "not found" lets the walk go on to an earlier member. If a damaged newer copy were passed
// over, the caller would get "older copy" as if it were current.
TEST(MpqStorage, UnreadableFileIsAnErrorAndOlderMembersAreNotTried) {
  TempTree t;
  const auto data = t / "Data";
  make_archive(data / "common.MPQ", {{"x.txt", "older copy"}});
  make_archive(data / "patch.MPQ", {{"x.txt", std::string(20000, 'n')}});
  // The damage is done before the open, which still succeeds; it comes to light when the file is
  // read.
  testing::corrupt_archived_file(data / "patch.MPQ", "x.txt");
  fsys::create_directories(data / "enUS");
  auto s = open_storage(data, versions::wotlk);
  ASSERT_TRUE(s) << s.error().message;
  auto r = s->read_file(FileKey("x.txt"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::BackendError);
  // The test leaves open which SFile call reports the damage and checks just the prefix and the
  // quoted file name.
  EXPECT_TRUE(r.error().message.starts_with("SFile")) << r.error().message;
  EXPECT_NE(r.error().message.find("'x.txt'"), std::string::npos) << r.error().message;

  // A loose file that became a directory after the open is not read, and the
  // archive below it is not tried.
  TempTree u;
  make_archive(u / "Data/common.MPQ", {{"y.txt", "older copy"}});
  write_file(u / "Data/lichking.MPQ/y.txt", "loose");
  fsys::create_directories(u / "Data/enUS");
  auto loose = open_storage(u / "Data", versions::wotlk);
  ASSERT_TRUE(loose) << loose.error().message;
  // The order matters: y.txt must be a regular file when the storage opens, and a directory of the
  // same name when it is read.
  fsys::remove(u / "Data/lichking.MPQ/y.txt");
  fsys::create_directory(u / "Data/lichking.MPQ/y.txt");
  auto gone = loose->read_file(FileKey("y.txt"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, ErrorCode::BackendError);
  EXPECT_EQ(gone.error().message,
            "failed to open loose file '" + (u / "Data/lichking.MPQ/y.txt").string() + "': " + std::strerror(EISDIR));
  EXPECT_EQ(gone.error().native_error, static_cast<u32>(EISDIR));
}

// A read into caller memory asks once for the file's whole size and fills
// it; a sink that cannot give the memory fails the read.
TEST(MpqStorage, ReadsIntoTheSinksMemory) {
  TempTree t;
  const auto data = t / "Data";
  make_archive(data / "common.MPQ", {{"a.txt", "archived bytes"}, {"empty.txt", ""}});
  write_file(data / "lichking.MPQ/b.txt", "loose bytes");
  fsys::create_directories(data / "enUS");
  auto s = open_storage(data, versions::wotlk);
  ASSERT_TRUE(s) << s.error().message;

  // Records each size asked for, so a test can check both the number of requests and their
  // amounts.
  struct Memory {
    std::vector<std::size_t> asked;
    std::vector<std::byte> bytes;
    bool refuse = false;
  };
  // The sink keeps a bare pointer to the Memory, which must therefore outlive the read. The
  // callback captures nothing and gets its state back through context.
  auto sink_of = [](Memory& m) {
    ByteSink sink;
    sink.context = &m;
    sink.reserve = [](void* c, std::size_t n) -> std::byte* {
      auto& mem = *static_cast<Memory*>(c);
      mem.asked.push_back(n);
      if (mem.refuse) return nullptr;
      // The extra byte also keeps the pointer non-null when n is 0, so an empty file is not taken
      // for a refusal, which is reported by nullptr.
      mem.bytes.assign(n + 1, std::byte{0x5A});  // one guard byte past the end
      return mem.bytes.data();
    };
    return sink;
  };
  for (const auto& [path, text] : {std::pair{"a.txt", "archived bytes"}, std::pair{"b.txt", "loose bytes"},
                                   std::pair{"empty.txt", ""}}) {
    Memory m;
    ASSERT_TRUE(s->read_file_into(FileKey(path), sink_of(m))) << path;
    // Comparing the whole vector proves a single request: {14} for a.txt, {11} for b.txt and {0}
    // for empty.txt, so even an empty file asks once.
    ASSERT_EQ(m.asked, std::vector<std::size_t>{std::strlen(text)}) << path;
    EXPECT_EQ(text_of(std::vector<std::byte>(m.bytes.begin(), m.bytes.end() - 1)), text) << path;
    // The guard byte still has its fill value, so the read wrote nothing into the byte after the
    // requested size.
    EXPECT_EQ(m.bytes.back(), std::byte{0x5A}) << path;
  }
  Memory refusing;
  refusing.refuse = true;
  auto r = s->read_file_into(FileKey("a.txt"), sink_of(refusing));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::BackendError);
  EXPECT_EQ(r.error().message, "no memory for the 14 bytes of 'a.txt'");
  // The sink would refuse here too, yet the answer is FileNotFound: the file is looked up before
  // memory is requested.
  auto missing = s->read_file_into(FileKey("nope.txt"), sink_of(refusing));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::FileNotFound);
}

TEST(MpqStorage, UpdateArchivesPatchTheArchivesOfTheirDirectory) {
  TempTree t;
  const auto data = t / "Data";
  make_archive(data / "base-Win.MPQ", {{"Base\\Old.txt", "base old"}, {"Base\\Kept.txt", "base kept"}});
  make_archive(data / "art.MPQ", {{"Art\\Tex.txt", "art tex"}});
  make_archive(data / "enUS/locale-enUS.MPQ", {{"Loc\\Text.txt", "locale text"}});
  // Update archives of the Data directory hold their files under "base\",
  // marked by a metadata file there.
  make_archive(data / "wow-update-base-15000.MPQ",
               {{"base\\(patch_metadata)", "m"}, {"base\\Base\\Old.txt", "update 15000"}});
  make_archive(data / "wow-update-base-15100.MPQ", {{"base\\(patch_metadata)", "m"},
                                                    {"base\\Base\\Old.txt", "update 15100"},
                                                    {"base\\Base\\New.txt", "new"}});
  // The locale update holds its file under the plain path, without the "base\" prefix or metadata
  // file that the Data updates have.
  make_archive(data / "enUS/wow-update-enUS-15050.MPQ", {{"Loc\\Text.txt", "locale update"}});
  auto s = open_storage(data, versions::cata);
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ(s->members().size(), 3u);  // update archives are attached, not members
  for (const auto& m : s->members()) EXPECT_TRUE(m.patched) << m.path;

  // Both updates hold this file and the higher number wins, 15100 over 15000. New.txt below is in
  // no base archive at all, so an update can add files as well as replace them.
  EXPECT_EQ(read_text_of(*s, "base/old.txt"), "update 15100");
  EXPECT_EQ(read_text_of(*s, "base/new.txt"), "new");
  // Only in base-Win.MPQ: the patched locale and art archives say "not found"
  // and the walk falls through to it.
  EXPECT_EQ(read_text_of(*s, "base/kept.txt"), "base kept");
  EXPECT_EQ(read_text_of(*s, "art/tex.txt"), "art tex");
  EXPECT_EQ(read_text_of(*s, "loc/text.txt"), "locale update");
  EXPECT_TRUE(s->exists(FileKey("base/kept.txt")));
  EXPECT_FALSE(s->exists(FileKey("base/none.txt")));
  auto none = s->read_file(FileKey("base/none.txt"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ErrorCode::FileNotFound);

  auto names = s->enumerate_paths();
  ASSERT_TRUE(names);
  // The update's "base\Base\New.txt" is listed as "base\new.txt", without the prefix, and the
  // metadata file is not listed. Old.txt appears once although three archives hold it.
  EXPECT_EQ(*names, (std::vector<std::string>{"art\\tex.txt", "base\\kept.txt", "base\\new.txt", "base\\old.txt",
                                              "loc\\text.txt"}));
}

TEST(MpqStorage, EnumerationIsNormalizedDeduplicatedAndSorted) {
  TempTree t;
  const auto data = t / "Data";
  make_archive(data / "common.MPQ", {{"World\\Maps\\Azeroth\\Azeroth.wdt", "1"}, {"Zeta.txt", "z"}});
  make_archive(data / "expansion.MPQ", {{"world\\maps\\azeroth\\azeroth.wdt", "2"}, {"Alpha.txt", "a"}});
  // An MPQ finds files by a hash of their name, so without a listfile the names cannot be listed,
  // while a caller who knows a name can still read the file.
  make_archive(data / "enUS/locale-enUS.MPQ", {{"Unnamed.txt", "u"}}, {.with_listfile = false});
  write_file(data / "lichking.MPQ/Loose/File.TXT", "l");
  auto s = open_storage(data, versions::wotlk);
  ASSERT_TRUE(s) << s.error().message;
  auto names = s->enumerate_paths();
  ASSERT_TRUE(names) << names.error().message;
  // The two spellings of Azeroth.wdt fold into one entry, and the loose file's path gets the same
  // lower case and backslashes as archived ones.
  EXPECT_EQ(*names, (std::vector<std::string>{"alpha.txt", "loose\\file.txt", "world\\maps\\azeroth\\azeroth.wdt",
                                              "zeta.txt"}));
  // The unnamed file is still readable by its name.
  EXPECT_EQ(read_text_of(*s, "unnamed.txt"), "u");
}

TEST(MpqStorage, ClosedStorageAnswersNotOpen) {
  TempTree t;
  make_archive(t / "Data/base.MPQ", {{"a.txt", "a"}});
  auto s = open_storage(t / "Data", versions::vanilla);
  ASSERT_TRUE(s);
  // The move takes the open chain along and leaves the source in the same state as a closed
  // storage, which the loop below checks for both objects.
  MpqStorage moved(std::move(*s));
  EXPECT_EQ(read_text_of(moved, "a.txt"), "a");
  moved.close();
  // A second close has no effect.
  moved.close();
  for (auto* storage : {&moved, &*s}) {
    auto r = storage->read_file(FileKey("a.txt"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::StorageNotOpen);
    EXPECT_EQ(r.error().message, "MPQ storage is not open");
    auto e = storage->enumerate_paths();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().code, ErrorCode::StorageNotOpen);
    EXPECT_FALSE(storage->exists(FileKey("a.txt")));
  }
}

}  // namespace
}  // namespace ostrel::fs
