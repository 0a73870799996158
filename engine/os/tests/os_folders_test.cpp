#include "engine/os/os_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "engine/os/os_errors.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::TempFolder;

TEST(OsFoldersTest, ForceDirectoriesMakesEveryMissingParent) {
  TempFolder folder;
  const std::string deep = folder.File("a/b/c/");
  EXPECT_FALSE(OsDirectoryExists(folder.File("a")));
  ASSERT_TRUE(OsForceDirectories(deep));
  EXPECT_TRUE(OsDirectoryExists(folder.File("a/b/c")));
  EXPECT_TRUE(OsForceDirectories(folder.File("a/b")));  // already there
  // Existing folders are found without regard to case; the new part keeps its spelling.
  ASSERT_TRUE(OsForceDirectories(folder.File("A/B/Yeni")));
  EXPECT_TRUE(OsDirectoryExists(folder.File("a/b/Yeni")));
  // A Windows-1254 name reaches the file system as UTF-8.
  ASSERT_TRUE(OsForceDirectories(folder.File(Utf8ToWin1254("Dönem"))));
  EXPECT_TRUE(OsDirectoryExists(folder.File(Utf8ToWin1254("Dönem"))));
  testing::WriteWholeFile(folder.Path() + "/" + "plain", "x");
  EXPECT_FALSE(OsForceDirectories(folder.File("plain")));
  EXPECT_EQ(OsLastError(), ENOTDIR);
  EXPECT_FALSE(OsForceDirectories(folder.File("plain/sub")));
  EXPECT_FALSE(OsForceDirectories(""));
}

TEST(OsFoldersTest, ReplaceFileSwapsInTheNewFileWhole) {
  TempFolder folder;
  testing::WriteWholeFile(folder.File("new"), "new bytes");
  testing::WriteWholeFile(folder.File("old"), "old");
  ASSERT_TRUE(OsReplaceFile(folder.File("new"), folder.File("old")));
  EXPECT_EQ(testing::ReadWholeFile(folder.File("old")), "new bytes");
  EXPECT_FALSE(std::filesystem::exists(folder.File("new")));
  // A missing target is simply created; a missing source fails and leaves the target.
  testing::WriteWholeFile(folder.File("another"), "x");
  ASSERT_TRUE(OsReplaceFile(folder.File("another"), folder.File("fresh")));
  EXPECT_EQ(testing::ReadWholeFile(folder.File("fresh")), "x");
  EXPECT_FALSE(OsReplaceFile(folder.File("missing"), folder.File("fresh")));
  EXPECT_EQ(OsLastError(), ENOENT);
  EXPECT_EQ(testing::ReadWholeFile(folder.File("fresh")), "x");
}

}  // namespace
}  // namespace tavrix
