// Writing a table through the filesystem takes a client-relative key.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/table_core.h"
#include "fs/file_system.h"
#include "fs/fs_fixtures.h"

using namespace ostrel;

TEST(TableFileWrite, AnAbsoluteKeyIsRefusedBeforeAnythingElse) {
  fs::testing::TempTree t;
  // A directory with an archive's name is enough for open() to succeed, so no archive has to be
  // built.
  std::filesystem::create_directories(t / "client/Data/common.MPQ");
  std::filesystem::create_directories(t / "client/Data/enUS");
  auto fs = fs::FileSystem::open({.client_path = t / "client", .version = versions::wotlk, .project_directory = t / "project"});
  ASSERT_TRUE(fs) << fs.error().message;
  // The core is default-made and carries no records, which alone would be an InvalidEntityState.
  // Getting InvalidPath shows that the key is checked first.
  auto r = db::TableCore{}.write(*fs, FileKey("/DBFilesClient/Map.dbc"), db::EncryptedPolicy::Preserve);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::InvalidPath);
  EXPECT_EQ(r.error().message, "path '\\dbfilesclient\\map.dbc' is absolute");
  // The refusal comes before any directory is created in the project.
  EXPECT_FALSE(std::filesystem::exists(t / "project/dbfilesclient"));
}
