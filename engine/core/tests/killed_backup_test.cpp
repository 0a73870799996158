// Backups and restores killed half-way leave their staging files (and, killed while moving
// files into place, the second names of the files they replaced); the next backup or restore
// of the same database removes them, but never a file another process still has open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/tests/journal_driver_helpers.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;

using KilledBackupTest = JournalFixture;

// The staging files in `folder`.
std::vector<std::string> StagingFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("~tvx-", 0) == 0 && entry.path().extension() == ".tmp") names.push_back(name);
  }
  return names;
}

// `command` in a driver that is killed at the first report of a copy.
void KillInCopy(const std::string& folder, const std::string& command) {
  auto driver = StartDriver(folder);
  ASSERT_TRUE(Send(*driver, {"pause-in-copy"}));
  driver->Send(command);
  ASSERT_EQ(driver->ReadLine(), "paused");
  driver->Kill();
}

TEST_F(KilledBackupTest, StagingLeftByAKilledBackupOrRestoreGoesWithTheNextButNotAFileStillOpen) {
  testing::TempFolder saves;
  const std::string backup = saves.File("yedek.bak");
  KillInCopy(folder.Path(), "backup " + backup + " stok cari");
  std::vector<std::string> left = StagingFiles(saves.Path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(fs::exists(backup));

  // A staging name of the same database that another process is still writing.
  const std::string live = saves.File(left[0].substr(0, left[0].rfind('-') + 1) + "77.tmp");
  testing::WriteFileBytes(live, {1, 2, 3});
  std::unique_ptr<TDataEngine> holder_engine;  // set in the child only
  testing::TChildHolder holder([&] {
    holder_engine = std::make_unique<TDataEngine>();
    TBaseFile* file = nullptr;
    bool read_only = false, attribute = false;
    return holder_engine->OpenFile(live, false, false, false, false, read_only, attribute, file) > 0 ? 0 : 1;
  });
  ASSERT_EQ(holder.SetupResult(), 0);

  auto saver = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*saver, {"backup " + backup + " stok cari"}));
  saver->Wait();
  EXPECT_TRUE(fs::exists(backup));
  EXPECT_EQ(StagingFiles(saves.Path()), std::vector<std::string>{fs::path(live).filename().string()});
  holder.Release();

  // Killed while reading the backup, and as if killed while moving files into place.
  KillInCopy(folder.Path(), "restore " + backup + " stok cari");
  EXPECT_EQ(StagingFiles(folder.Path()).size(), 1u);
  fs::copy_file(folder.File("stok.dat"), folder.File("stok.dat~1"));
  auto restorer = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*restorer, {"restore " + backup + " stok cari"}));
  restorer->Wait();
  EXPECT_TRUE(StagingFiles(folder.Path()).empty());
  EXPECT_FALSE(fs::exists(folder.File("stok.dat~1")));
  EXPECT_EQ(TableStates(), kUnchanged);
}

}  // namespace
}  // namespace tavrix
