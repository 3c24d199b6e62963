/*
 * Exercises the WMO entity, which joins one root with its group files, both from plain buffers and
 * through the in-memory FakeFs. The tests follow a WMO from the naming and version helpers through
 * reading to saving, and cover the failures on the way. FakeFs records the keys read and the paths
 * committed, so the tests can check order as well as content. That order depends on the storage
 * kind: an MPQ save stores the root first, while a CASC save stores the groups first because the
 * root lists their new ids.
 */
#include <gtest/gtest.h>

#include "formats/wmo/wmo.h"
#include "formats/wmo/wmo_files.h"
#include "wmo_entity_fixtures.h"

namespace {

using namespace wmo_entity_test;
namespace v = ostrel::versions;
using ostrel::formats::wmo::check_wmo_mver;
using ostrel::formats::wmo::wmo_group_file_name;
using ostrel::formats::wmo::detail::read_wmo_files;
using ostrel::formats::wmo::detail::WMO;
using ostrel::formats::wmo::detail::write_wmo_files;

using WmoVanilla = WMO<v::vanilla>;
using WmoLegion = WMO<v::legion>;

using Span = std::span<const std::byte>;

// The fixtures give group files distinct unique ids, so this number tells which file a group was
// read from.
ostrel::u32 tag_of(const auto& group) { return group.body.header.unique_id; }

template <class W>
std::vector<ostrel::u32> tags(const W& w) {
  std::vector<ostrel::u32> t;
  for (const auto& g : w.groups) t.push_back(tag_of(g));
  return t;
}

// A client holding castle.wmo with `n` groups tagged 100, 101, ...
FakeFs mpq_client(ostrel::u32 n) {
  FakeFs fs;
  fs.files["world\\castle.wmo"] = root_file({.groups = n});
  // The names come from the same helper the entity's own naming is tested against, in the
  // normalised form FakeFs uses for its lookup.
  for (ostrel::u32 i = 0; i < n; ++i) fs.files[wmo_group_file_name("world\\castle.wmo", i)] = group_file(100 + i);
  return fs;
}

// Mostly a compile-time test: a wrong pairing stops the build. Root and group types change at
// different versions, so Cataclysm shares the vanilla root but not its group, while Dragonflight
// and The War Within share the group but not the root.
TEST(WmoEntity, EraPairing) {
  static_assert(std::is_same_v<WMO<v::cata>::Root, WMO<v::vanilla>::Root>);
  static_assert(std::is_same_v<WMO<v::wod>::Root, WMO<v::vanilla>::Root>);
  static_assert(!std::is_same_v<WMO<v::cata>::Group, WMO<v::vanilla>::Group>);
  static_assert(std::is_same_v<WMO<v::dragonflight>::Group, WMO<v::the_war_within>::Group>);
  static_assert(!std::is_same_v<WMO<v::dragonflight>::Root, WMO<v::the_war_within>::Root>);
  static_assert(std::is_same_v<WMO<v::dragonflight>::Root, WMO<v::shadowlands>::Root>);
  WMO<v::the_war_within> w;
  EXPECT_EQ(w.root.mver, 17u);
  EXPECT_TRUE(w.groups.empty());
}

// The index is padded to three digits and grows past them, as 1000 shows. Just a lower-case ".wmo"
// ending is removed: castle.WMO keeps its ending and becomes castle.WMO_000.wmo, so callers should
// pass a normalised path.
TEST(WmoEntity, GroupFileNames) {
  struct Row {
    const char* root;
    std::size_t index;
    const char* want;
  } rows[] = {
      {"world\\castle.wmo", 0, "world\\castle_000.wmo"},
      {"world\\castle.wmo", 42, "world\\castle_042.wmo"},
      {"world\\castle.wmo", 1000, "world\\castle_1000.wmo"},
      {"world\\castle.WMO", 0, "world\\castle.WMO_000.wmo"},
      {"world\\castle", 3, "world\\castle_003.wmo"},
      {".wmo", 0, "_000.wmo"},
      {"wmo", 0, "wmo_000.wmo"},
  };
  for (const auto& r : rows) EXPECT_EQ(wmo_group_file_name(r.root, r.index), r.want) << r.root;
}

// The second argument names the file in the message, which lets the same check serve the root and
// a numbered group.
TEST(WmoEntity, MverCheck) {
  EXPECT_TRUE(check_wmo_mver(17, "root"));
  auto e = check_wmo_mver(16, "group 2");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().code, ErrorCode::FormatVersionMismatch);
  EXPECT_EQ(e.error().message, "group 2 MVER is 16, expected 17");
}

TEST(WmoEntity, ReadFromBuffers) {
  // Five info records against three group buffers is accepted: a read from buffers takes as many
  // groups as it is handed. The two counts are compared when saving, as WriteRefusals shows.
  auto root = root_file({.groups = 5});
  std::vector<ByteVec> files = {group_file(7), group_file(8), group_file(9)};
  std::vector<Span> spans(files.begin(), files.end());

  WmoVanilla w;
  ASSERT_TRUE(w.read(root, spans));
  EXPECT_EQ(w.root.group_infos.size(), 5u);
  EXPECT_EQ(tags(w), (std::vector<ostrel::u32>{7, 8, 9}));

  // A second read replaces everything: no doubled journal, fewer groups.
  const auto journal = w.root.journal;
  ASSERT_TRUE(w.read(root, std::span<const Span>()));
  EXPECT_EQ(w.root.journal, journal);
  EXPECT_TRUE(w.groups.empty());
}

// Drops the last n bytes. n must not exceed b.size(), or the unsigned subtraction wraps to a huge
// size.
ByteVec cut(ByteVec b, std::size_t n) {
  b.resize(b.size() - n);
  return b;
}

// Errors from inside a group get a "group N: " prefix, except the version mismatch, whose text
// already names the group. In the truncated row, the MVER chunk takes 8 + 4 = 12 bytes, so MOGP
// starts at 0xc; cutting one byte leaves 67 of its declared 68.
TEST(WmoEntity, ReadFromBuffersFailures) {
  auto good_root = root_file({.groups = 3});
  struct Row {
    const char* name;
    ByteVec root;
    std::vector<ByteVec> groups;
    ErrorCode code;
    std::string message;
  } rows[] = {
      {"root MVER", root_file({.mver = 18}), {group_file(1)}, ErrorCode::FormatVersionMismatch,
       "root MVER is 18, expected 17"},
      {"empty root", {}, {}, ErrorCode::ChunkMissing, "required chunk MVER is absent"},
      {"group MVER", good_root, {group_file(1), group_file(2), group_file(3, 16)}, ErrorCode::FormatVersionMismatch,
       "group 2 MVER is 16, expected 17"},
      {"empty group buffer", good_root, {ByteVec{}}, ErrorCode::ChunkMissing, "group 0: required chunk MVER is absent"},
      {"truncated group body", good_root, {group_file(1), cut(group_file(2), 1)},
       ErrorCode::ChunkTruncated, "group 1: chunk MOGP at offset 0xc: size 68 overruns the buffer"},
  };
  for (const auto& r : rows) {
    WmoVanilla w;
    std::vector<ByteVec> before = {group_file(50)};
    std::vector<Span> before_spans(before.begin(), before.end());
    // Loads a good group tagged 50 first, so the check at the end of the loop has earlier content
    // that a failing read could have damaged.
    ASSERT_TRUE(w.read(good_root, before_spans));
    std::vector<Span> spans(r.groups.begin(), r.groups.end());
    auto result = w.read(r.root, spans);
    ASSERT_FALSE(result) << r.name;
    EXPECT_EQ(result.error().code, r.code) << r.name;
    EXPECT_EQ(result.error().message, r.message) << r.name;
    // A failed read leaves the entity as it was.
    EXPECT_EQ(tags(w), std::vector<ostrel::u32>{50}) << r.name;
  }
}

TEST(WmoEntity, ReadThroughFilesystemByName) {
  FakeFs fs = mpq_client(3);
  WmoVanilla w;
  // FakeFs looks paths up exactly as given, so finding the file shows that the key's case and
  // slashes were normalised before the lookup.
  ASSERT_TRUE(read_wmo_files(w, fs, FileKey("World/Castle.wmo")));
  EXPECT_EQ(tags(w), (std::vector<ostrel::u32>{100, 101, 102}));
  EXPECT_EQ(fs.reads, (std::vector<std::string>{"world\\castle.wmo", "world\\castle_000.wmo",
                                                 "world\\castle_001.wmo", "world\\castle_002.wmo"}));

  // An unchanged WMO writes every file back byte for byte.
  FakeFs out;
  ASSERT_TRUE(write_wmo_files(w, out, FileKey("world\\castle.wmo")));
  EXPECT_EQ(out.files, fs.files);
  // On MPQ storage the root needs nothing from the stored groups, so it can go first.
  EXPECT_EQ(out.stored.front(), "world\\castle.wmo");
}

TEST(WmoEntity, ReadThroughFilesystemFailures) {
  {
    // Two groups are broken at once, group 1 absent and group 2 with a wrong version. The error is
    // about group 1, so the lowest failing group is reported, and the filesystem's native error 2
    // survives the added prefix.
    FakeFs fs = mpq_client(3);
    fs.files.erase("world\\castle_001.wmo");
    fs.files["world\\castle_002.wmo"] = group_file(1, 16);
    WmoVanilla w;
    auto r = read_wmo_files(w, fs, FileKey("world\\castle.wmo"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::FileNotFound);
    EXPECT_EQ(r.error().message, "group 1: 'world\\castle_001.wmo' was not found");
    EXPECT_EQ(r.error().native_error, 2u);
  }
  {
    FakeFs fs = mpq_client(3);
    fs.files["world\\castle_002.wmo"] = group_file(1, 16);
    WmoVanilla w;
    auto r = read_wmo_files(w, fs, FileKey("world\\castle.wmo"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "group 2 MVER is 16, expected 17");
  }
  {
    // No path for the group names, even with no groups to read.
    FakeFs fs;
    fs.storage = StorageKind::Casc;
    fs.storage_by_fdid[77] = root_file({.groups = 0});
    // A root of this version needs a path for its group names, and the empty listfile cannot turn
    // 77 into one. The Legion entity, which can list groups by id, reads a groupless root without
    // a path.
    WMO<v::wod> w;
    auto r = read_wmo_files(w, fs, FileKey(FileDataID(77)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::PathNotResolvable);
    EXPECT_EQ(r.error().message,
              "group files need the root path (no GFID chunk and the root key has no resolvable path)");
  }
  {
    FakeFs fs = mpq_client(0);
    WmoVanilla w;
    // A root that cannot be found passes the filesystem's message on without a prefix.
    auto r = read_wmo_files(w, fs, FileKey("world\\missing.wmo"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::FileNotFound);
    EXPECT_EQ(r.error().message, "'world\\missing.wmo' was not found");
  }
}

// A GFID list holds one run of group ids per LOD level, so 8 ids for 4 groups are two runs and the
// first is read. A list shorter than the group count is ignored as a whole rather than completed
// by name: 3 ids for 4 groups give the tags 100 to 103.
TEST(WmoEntity, GroupKeysFromTheFileDataIDList) {
  FakeFs fs;
  fs.storage = StorageKind::Casc;
  fs.listfile[500] = "world\\keep.wmo";
  // Files found by id are tagged from 600 and those found by name from 100, so the tags show which
  // route a read took.
  for (ostrel::u32 i = 0; i < 8; ++i) fs.storage_by_fdid[600 + i] = group_file(600 + i);
  for (ostrel::u32 i = 0; i < 4; ++i) fs.files[wmo_group_file_name("world\\keep.wmo", i)] = group_file(100 + i);

  struct Row {
    const char* name;
    std::optional<std::vector<ostrel::u32>> gfid;
    ostrel::u32 groups;
    std::vector<ostrel::u32> want;
  } rows[] = {
      {"two LOD levels: the first run", std::vector<ostrel::u32>{600, 601, 602, 603, 604, 605, 606, 607}, 4,
       {600, 601, 602, 603}},
      {"too few entries: by name", std::vector<ostrel::u32>{600, 601, 602}, 4, {100, 101, 102, 103}},
      {"no GFID: by name", std::nullopt, 2, {100, 101}},
  };
  for (const auto& r : rows) {
    // Each row replaces the root under the same id. It has a path in the listfile but no entry in
    // fs.files, so FakeFs falls through to the storage by id.
    fs.storage_by_fdid[500] = root_file({.groups = r.groups, .gfid = r.gfid});
    WmoLegion w;
    ASSERT_TRUE(read_wmo_files(w, fs, FileKey(FileDataID(500)))) << r.name;
    EXPECT_EQ(tags(w), r.want) << r.name;
  }

  // No groups: the key is never resolved, so an unnamed root reads.
  fs.storage_by_fdid[501] = root_file({.groups = 0});
  WmoLegion w;
  EXPECT_TRUE(read_wmo_files(w, fs, FileKey(FileDataID(501))));
}

// The rows also fix the order of the checks. The first two use entities that would be refused for
// their content as well, yet report the key, so the path is judged before the entity.
TEST(WmoEntity, WriteRefusals) {
  WmoVanilla three_infos_two_groups;
  three_infos_two_groups.root.group_infos.resize(3);
  three_infos_two_groups.groups.resize(2);

  WmoVanilla bad_group_journal;
  bad_group_journal.root.group_infos.resize(2);
  bad_group_journal.groups.resize(2);
  // The -1 marks a journal entry for a preserved unknown chunk and 5 is its index. This group has
  // preserved none, so writing it fails.
  bad_group_journal.groups[1].journal.push_back({ostrel::formats::fourcc("ZZZZ"), -1, 5});

  struct Row {
    const char* name;
    const WmoVanilla* entity;
    FileKey key;
    ErrorCode code;
    std::string message;
  } rows[] = {
      {"no path", &three_infos_two_groups, FileKey(FileDataID(9)), ErrorCode::PathNotResolvable,
       "saving a WMO needs a path for the root key"},
      {"absolute path, nothing stored", &bad_group_journal, FileKey("/a.wmo"), ErrorCode::InvalidPath,
       "path '\\a.wmo' is absolute"},
      {"group infos and groups differ", &three_infos_two_groups, FileKey("a.wmo"), ErrorCode::InvalidEntityState,
       "the MOGI group-info table holds 3 records but 2 group files are baked in \u2014 every group needs its info "
       "record"},
      {"group serialisation fails, no prefix, nothing stored", &bad_group_journal, FileKey("a.wmo"),
       ErrorCode::ChunkSizeMismatch, "journal references unknown chunk 5, only 0 preserved"},
  };
  for (const auto& r : rows) {
    FakeFs fs;
    auto result = write_wmo_files(*r.entity, fs, r.key);
    ASSERT_FALSE(result) << r.name;
    EXPECT_EQ(result.error().code, r.code) << r.name;
    EXPECT_EQ(result.error().message, r.message) << r.name;
    EXPECT_TRUE(fs.stored.empty()) << r.name;
  }

  // A store failure names the group; nothing is stored.
  WmoVanilla two;
  two.root.group_infos.resize(2);
  two.groups.resize(2);
  FakeFs fs;
  // On MPQ storage the root and group 0 are staged before group 1 is refused. FakeFs moves files
  // into stored at the commit, so an empty list shows the commit was not reached.
  fs.refuse_path = "a_001.wmo";
  auto result = write_wmo_files(two, fs, FileKey("a.wmo"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::IoError);
  EXPECT_EQ(result.error().message, "group 1: disk full");
  EXPECT_EQ(result.error().native_error, 28u);
  EXPECT_TRUE(fs.stored.empty());
}

// An entity without groups is a valid save even on CASC storage: there are no group ids to
// collect, and the root is the one file stored.
TEST(WmoEntity, DefaultEntityWritesTheRootAlone) {
  WmoLegion w;
  FakeFs fs;
  fs.storage = StorageKind::Casc;
  ASSERT_TRUE(write_wmo_files(w, fs, FileKey("new.wmo")));
  EXPECT_EQ(fs.stored, std::vector<std::string>{"new.wmo"});
}

TEST(WmoEntity, CascWriteListsTheStoredGroups) {
  // A client WMO whose GFID names the client's own group files, with a
  // second LOD level.
  FakeFs client;
  client.storage = StorageKind::Casc;
  client.listfile[500] = "world\\keep.wmo";
  // Two groups and four ids make two LOD runs, 600 and 601, then 700 and 701. The second run has
  // no files in this client, and neither the read nor the save needs them.
  client.storage_by_fdid[500] = root_file({.groups = 2, .gfid = std::vector<ostrel::u32>{600, 601, 700, 701}});
  client.storage_by_fdid[600] = group_file(1);
  client.storage_by_fdid[601] = group_file(2);
  WmoLegion w;
  ASSERT_TRUE(read_wmo_files(w, client, FileKey(FileDataID(500))));
  w.groups[1].body.header.unique_id = 99;  // the edit

  ASSERT_TRUE(write_wmo_files(w, client, FileKey(FileDataID(500))));
  // The groups go first because their ids are known once they are staged, and the root has to
  // contain those ids when it is serialised.
  EXPECT_EQ(client.stored,
            (std::vector<std::string>{"world\\keep_000.wmo", "world\\keep_001.wmo", "world\\keep.wmo"}));
  // The entity in memory keeps what it had.
  EXPECT_EQ(w.root.group_fdids, (std::vector<ostrel::u32>{600, 601, 700, 701}));

  // The written root lists the new groups and keeps the LOD run.
  WmoLegion again;
  // The same id now gives the saved root: FakeFs tries the path in files before the storage by id.
  ASSERT_TRUE(read_wmo_files(again, client, FileKey(FileDataID(500))));
  // The groups took the next free ids in order and replaced the first run. The root did not use
  // one up, since the listfile already names it 500.
  EXPECT_EQ(again.root.group_fdids, (std::vector<ostrel::u32>{1000000000, 1000000001, 700, 701}));
  EXPECT_EQ(tags(again), (std::vector<ostrel::u32>{1, 99}));

  // A group that cannot be stored stops the write: nothing is stored, so no
  // root lists ids of groups that were never stored.
  {
    FakeFs full = client;
    // The copy carries over the paths stored by the earlier save, so the list is cleared for the
    // emptiness check to mean something.
    full.stored.clear();
    full.refuse_path = "world\\keep_001.wmo";
    auto r = write_wmo_files(again, full, FileKey(FileDataID(500)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "group 1: disk full");
    EXPECT_TRUE(full.stored.empty());
  }

  // Written again, the ids are the listfile's: the root comes out unchanged.
  ByteVec root_before = client.files["world\\keep.wmo"];
  ASSERT_TRUE(write_wmo_files(again, client, FileKey(FileDataID(500))));
  EXPECT_EQ(client.files["world\\keep.wmo"], root_before);
}

// FakeFs returns id 0 for files stored on MPQ storage. Putting returned ids into the list there
// would turn 600 into 0, so the root must be written with the list it has.
TEST(WmoEntity, MpqWriteKeepsRootFirstAndItsFileDataIDs) {
  WmoLegion w;
  w.root.group_infos.resize(1);
  w.root.group_fdids = {600};
  w.groups.resize(1);
  FakeFs fs;
  ASSERT_TRUE(write_wmo_files(w, fs, FileKey("keep.wmo")));
  EXPECT_EQ(fs.stored, (std::vector<std::string>{"keep.wmo", "keep_000.wmo"}));
  WmoLegion again;
  // Reads the stored bytes back, since the list in w would still say 600 even if the written root
  // did not.
  ASSERT_TRUE(again.read(fs.files["keep.wmo"], std::vector<Span>{fs.files["keep_000.wmo"]}));
  EXPECT_EQ(again.root.group_fdids, std::vector<ostrel::u32>{600});
}

TEST(WmoEntity, CopyIsIndependent) {
  FakeFs fs = mpq_client(2);
  WmoVanilla w;
  ASSERT_TRUE(read_wmo_files(w, fs, FileKey("world\\castle.wmo")));
  WmoVanilla copy = w;
  copy.groups[0].body.header.unique_id = 5;
  EXPECT_EQ(tag_of(w.groups[0]), 100u);
  // The second group was edited in neither object, so both must still serialise to the same bytes.
  EXPECT_EQ(w.groups[1].write(), copy.groups[1].write());
}

}  // namespace
