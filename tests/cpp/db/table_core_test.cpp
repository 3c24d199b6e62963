// TableCore: which format a table is read and written as, the filesystem
// road, and validation.
#include <gtest/gtest.h>

#include "db_tables.h"
#include "fs/file_system.h"
#include "fs/fs_fixtures.h"

namespace {

using namespace ostrel;
using namespace ostrel::test::dbfix;
using db::EncryptedPolicy;

std::string magic_of(const db::TableCore& core) { return db::magic_text(core.db2_magic_for_version()); }

TEST(TableCore, Db2MagicForVersion) {
  struct Row {
    ClientVersion version;
    const char* magic;
  };
  // The rows sit on both sides of each switch: 8.0.1, 10.1.0.48480 and 10.2.5.52432. The build
  // counts only after major, minor and patch: 8.0.0.99999 is still WDC1 and 10.2.4.99999 still
  // WDC4, while 10.2.6 with build 0 is already WDC5. Early releases answer WDB2 here; refusing
  // .db2 for them is left to fresh_magic().
  const Row rows[] = {
      {{1, 12, 1, 5875}, "WDB2"},   {{6, 2, 4, 21742}, "WDB2"},   {{7, 0, 0, 0}, "WDC1"},
      {{7, 3, 5, 26972}, "WDC1"},   {{8, 0, 0, 99999}, "WDC1"},   {{8, 0, 1, 0}, "WDC3"},
      {{8, 1, 0, 0}, "WDC3"},       {{9, 2, 7, 45745}, "WDC3"},   {{10, 0, 7, 0}, "WDC3"},
      {{10, 1, 0, 48479}, "WDC3"},  {{10, 1, 0, 48480}, "WDC4"},  {{10, 1, 5, 0}, "WDC4"},
      {{10, 2, 4, 99999}, "WDC4"},  {{10, 2, 5, 52431}, "WDC4"},  {{10, 2, 5, 52432}, "WDC5"},
      {{10, 2, 6, 0}, "WDC5"},      {{10, 3, 0, 0}, "WDC5"},      {{11, 2, 7, 65299}, "WDC5"},
      {{12, 0, 0, 0}, "WDC5"},
  };
  for (const auto& row : rows) {
    db::TableCore core;
    core.info.version = row.version;
    EXPECT_EQ(magic_of(core), row.magic) << row.version.major << "." << row.version.minor << "."
                                         << row.version.patch << "." << row.version.build;
  }
}

TEST(TableCore, FreshMagicByReleaseAndPath) {
  // One entry for each of targeted_versions, in the same order; a release added there shifts or
  // extends this list.
  const char* expected[] = {"WDBC", "WDBC", "WDBC", "WDB2", "WDB2", "WDB2", "WDC1", "WDC3", "WDC3", "WDC5", "WDC5"};
  for (std::size_t k = 0; k < 11; ++k) {
    db::TableCore core;
    core.info.name = "T";
    core.info.version = targeted_versions[k];
    // With no path to go by, the release alone decides.
    EXPECT_EQ(db::magic_text(*core.fresh_magic(std::nullopt)), expected[k]) << k;
    // A .dbc name gives WDBC even for releases whose own format is newer.
    EXPECT_EQ(db::magic_text(*core.fresh_magic("dbfilesclient\\t.dbc")), "WDBC") << k;
    EXPECT_EQ(db::magic_text(*core.fresh_magic("t.DB2")), expected[k]) << k;  // byte for byte: no match
    // Without the dot this is a plain name, not an extension, so the release decides again.
    EXPECT_EQ(db::magic_text(*core.fresh_magic("db2")), expected[k]) << k;
    auto db2 = core.fresh_magic("t.db2");
    // The first three releases have only WDBC, so a .db2 path is an error instead of quietly
    // becoming another format.
    if (k < 3) {
      ASSERT_FALSE(db2);
      EXPECT_EQ(db2.error().code, ErrorCode::NotSupported);
      EXPECT_EQ(db2.error().message, "T: .db2 does not exist before Cataclysm");
    } else {
      EXPECT_EQ(db::magic_text(*db2), expected[k]) << k;
    }
  }
}

TEST(TableCore, ReadRefusesWhatIsNoClientDatabase) {
  MapWotlk t;
  // Three bytes cannot hold the four-byte magic, so the size is reported and no magic is named.
  auto small = t.core.read(bytes_of("WDB"));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().code, ErrorCode::TableTruncated);
  EXPECT_EQ(small.error().message, "Map: 3 bytes is too small for a client database");
  // Here the magic is complete but not a supported one, which gives a different error code from a
  // file that is too short.
  auto wdc2 = t.core.read(bytes_of("WDC2\x01\x02"));
  ASSERT_FALSE(wdc2);
  EXPECT_EQ(wdc2.error().code, ErrorCode::TableMagicUnknown);
  EXPECT_EQ(wdc2.error().message,
            "Map: magic 'WDC2' is not a client-database format ostrel supports for client 3.3.5.12340");
  ItemSparseLegacyMop sparse;  // messages name the table as its files do
  EXPECT_EQ(sparse.core.read(bytes_of("WDB")).error().message, "Item-sparse: 3 bytes is too small for a client database");
  // Bytes that do not print are shown as \x escapes, so the message stays readable whatever the
  // file starts with.
  auto odd = t.core.read(bytes_of("\x01\xffWD"));
  EXPECT_EQ(odd.error().message,
            "Map: magic '\\x01\\xffWD' is not a client-database format ostrel supports for client 3.3.5.12340");
  // write_as() is given the format directly, so neither the table's state nor a path has a say. A
  // format without a writer is an error the caller can test for.
  auto unknown = t.core.write_as(db::magic_of("WDC2"), EncryptedPolicy::Preserve);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ErrorCode::NotImplemented);
  EXPECT_EQ(unknown.error().message, "Map: writing 'WDC2' tables is not implemented yet");
}

TEST(TableCore, ATableIsWrittenInTheFormatItWasReadFrom) {
  // A WDBC file read by a 4.3.4 layout stays WDBC, whatever a save path says.
  GMSurveyCata t;
  // No records and a one-byte string block are enough: two fields and 8 bytes match the layout,
  // and the read records WDBC as the format to write.
  ASSERT_TRUE(t.core.read(wdbc(0, 2, 8, {}, bytes_of(std::string_view("\0", 1)))));
  auto bytes = t.core.write(EncryptedPolicy::Preserve);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), 4), "WDBC");
}

class TableCoreFiles : public ::testing::Test {
 protected:
  // Declared before fs, so it is destroyed after it and the directory outlives the filesystem
  // opened on it.
  fs::testing::TempTree tree;
  std::optional<fs::FileSystem> fs;

  // A 3.3.5 client: the table's own layout, not the client, decides the formats.
  void open() {
    // The archive has to be on disk before the client is opened, which is why fs is an optional
    // filled at the end.
    fs::testing::make_archive(tree / "client/Data/common.MPQ", {{"DBFilesClient\\Map.dbc", stored_map()}});
    std::filesystem::create_directories(tree / "client/Data/enUS");
    auto opened = fs::FileSystem::open(
        {.client_path = tree / "client", .version = versions::wotlk, .project_directory = tree / "project"});
    ASSERT_TRUE(opened) << opened.error().message;
    fs.emplace(std::move(*opened));
  }

  static std::string stored_map() {
    // One GMSurveyQuestions-shaped record is enough: the layouts below read it.
    auto file = wdbc(1, 2, 8, DbBytes().u32_(7).u32_(1).data, bytes_of(std::string_view("\0q\0", 3)));
    return std::string(reinterpret_cast<const char*>(file.data.data()), file.size());
  }
};

TEST_F(TableCoreFiles, ReadsAndSavesThroughTheFilesystem) {
  open();
  GMSurveyCata t;
  // The key is written with a slash while the archive stores a backslash; both name the same file.
  ASSERT_TRUE(t.core.read(*fs, FileKey("DBFilesClient/Map.dbc")));
  ASSERT_EQ(t.records.size(), 1u);
  EXPECT_EQ(t.records[0].id, 7);
  EXPECT_EQ(t.records[0].question, "q");

  // Read from WDBC, saved under a .db2 name: still WDBC, the bytes unchanged.
  ASSERT_TRUE(t.core.write(*fs, FileKey("DBFilesClient/Copy.db2"), EncryptedPolicy::Preserve));
  // The file lands in the project directory under the key's path in lower case, not in the client.
  EXPECT_EQ(fs::testing::read_text(tree / "project/dbfilesclient/copy.db2"), stored_map());

  auto missing = t.core.read(*fs, FileKey("DBFilesClient/None.dbc"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::FileNotFound);
  // A read that finds no file leaves the records of the earlier read in place.
  EXPECT_EQ(t.records.size(), 1u);

  // A numeric id does not say where in the project the file should go, so the save is refused.
  auto by_id = t.core.write(*fs, FileKey(FileDataID{5}), EncryptedPolicy::Preserve);
  ASSERT_FALSE(by_id);
  EXPECT_EQ(by_id.error().code, ErrorCode::PathNotResolvable);
  EXPECT_EQ(by_id.error().message, "saving table GMSurveyQuestions needs a path for the file key");

  GMSurveyTbc fresh;
  // This table was never read, so the path is consulted. The same kind of .db2 name that the table
  // above could use is refused for the TBC layout.
  auto db2 = fresh.core.write(*fs, FileKey("DBFilesClient/New.db2"), EncryptedPolicy::Preserve);
  ASSERT_FALSE(db2);
  EXPECT_EQ(db2.error().code, ErrorCode::NotSupported);
}

TEST_F(TableCoreFiles, NeverReadTablesTakeTheFormatOfTheirPath) {
  open();
  GMSurveyCata t;
  t.records.emplace_back().id = 3;
  ASSERT_TRUE(t.core.write(*fs, FileKey("a.dbc"), EncryptedPolicy::Preserve));
  // The save as WDBC just before did not fix the table's format; only a read does that, so the
  // next path chooses afresh.
  ASSERT_TRUE(t.core.write(*fs, FileKey("b.db2"), EncryptedPolicy::Preserve));
  EXPECT_EQ(fs::testing::read_text(tree / "project/a.dbc").substr(0, 4), "WDBC");
  EXPECT_EQ(fs::testing::read_text(tree / "project/b.db2").substr(0, 4), "WDB2");
  // The file exists and would read with a concrete table, so the error comes from the missing
  // wiring alone.
  db::tables::GMSurveyQuestions_ unwired;
  EXPECT_EQ(unwired.core.read(*fs, FileKey("DBFilesClient/Map.dbc")).error().code, ErrorCode::InvalidEntityState);
}

TEST(TableCoreValidate, PathsAndMessages) {
  ChatChannelsVanilla t;
  for (i32 id : {5, 7, 5}) t.records.emplace_back().id = id;
  // The length is passed because the literal would otherwise end at its NUL and the string would
  // be just "a".
  t.records[1].name.values[3] = std::string("a\0b", 3);
  auto report = t.core.validate();
  ASSERT_EQ(report.issues.size(), 2u);
  // Issues come in record order, so the string in record 1 is listed before the repeated id in
  // record 2. An array column adds the slot to the path; a scalar one, below, does not.
  EXPECT_EQ(report.issues[0].path, "records[1].name[3]");
  EXPECT_EQ(report.issues[0].message,
            "the string holds an embedded NUL; the string block terminates entries with it, so it would read back "
            "truncated");
  EXPECT_EQ(report.issues[1].path, "records[2]");
  // The message names the first record with the id, and the issue itself sits on the later one.
  EXPECT_EQ(report.issues[1].message, "duplicate id 5 (already used by records[0]); the client indexes records by id");
  EXPECT_EQ(report.issues[1].severity, formats::ValidationSeverity::error);

  GMSurveyCata s;
  s.records.emplace_back().question = std::string("\0", 1);
  auto scalar = s.core.validate();
  ASSERT_EQ(scalar.issues.size(), 1u);
  EXPECT_EQ(scalar.issues[0].path, "records[0].question");

  CombatRatingsTbc no_ids;  // a layout without ids never reports duplicates
  no_ids.records.resize(3);
  EXPECT_TRUE(no_ids.core.validate().issues.empty());
}

TEST(TableCoreValidate, StopsAtAThousandIssues) {
  GMSurveyCata t;
  t.records.resize(1200);  // every id 0: 1199 duplicates
  for (auto& r : t.records) r.question = std::string("\0", 1);
  auto report = t.core.validate();
  EXPECT_EQ(report.issues.size(), 1000u);
  EXPECT_TRUE(report.truncated);
  // Record 0 gives one issue and each later record two, the string before the duplicate id.
  // Records 0 to 499 give 1 + 2 * 499 = 999, so the thousandth is the string of record 500 and its
  // duplicate is cut off.
  EXPECT_EQ(report.issues[999].path, "records[500].question");
}

}  // namespace
