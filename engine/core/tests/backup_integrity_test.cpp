// Single-bit flips anywhere in a backup file, plain or compressed: a restore either refuses
// the file and leaves every table as it was, or puts back exactly what was backed up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/tests/journal_driver_helpers.h"

namespace tavrix {
namespace {

using BackupIntegrityTest = JournalFixture;

// Flipped copies restored per level: TAVRIX_BACKUP_FLIPS asks for more than the default.
size_t FlipCount() {
  const char* count = std::getenv("TAVRIX_BACKUP_FLIPS");
  return count != nullptr && std::atoi(count) > 0 ? size_t(std::atoi(count)) : 40;
}

TEST_F(BackupIntegrityTest, ARestoreNeverPutsBackTablesChangedByAFlippedBit) {
  testing::TempFolder saves;
  const std::string backup = saves.File("yedek.bak");
  const std::string flipped = saves.File("bozuk.bak");
  for (const char* level : {"0", "6"}) {
    SCOPED_TRACE(std::string("level ") + level);
    auto driver = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*driver, {std::string("backup ") + level + " " + backup + " stok cari"}));
    const std::vector<uint8_t> whole = testing::ReadFileBytes(backup);
    int refused = 0;
    const size_t flips = FlipCount();
    for (size_t i = 0; i < flips; ++i) {
      const size_t offset = whole.size() * i / flips;
      SCOPED_TRACE("offset " + std::to_string(offset));
      std::vector<uint8_t> bytes = whole;
      bytes[offset] ^= uint8_t(1u << (i % 8));
      testing::WriteFileBytes(flipped, bytes);
      const std::string answer = driver->Ask("restore " + flipped + " stok cari");
      ASSERT_NE(answer, "<eof>");
      if (answer != "ok") ++refused;
      // The tables were as backed up before: refused or not, they must be so still.
      ASSERT_TRUE(AsBefore());
    }
    EXPECT_GT(refused, int(flips) / 2);
    driver->Wait();
  }
  EXPECT_EQ(TableStates(), kUnchanged);
}

TEST_F(BackupIntegrityTest, ABackupWithoutChecksumsAsEarlierVersionsWroteIsRestoredAsItIs) {
  testing::TempFolder saves;
  const std::string backup = saves.File("yedek.bak");
  auto driver = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*driver, {"backup " + backup + " stok cari"}));
  // Six streams: the block is its mark, the count, six sums and its own sum.
  std::vector<uint8_t> bytes = testing::ReadFileBytes(backup);
  const size_t block = 8 + 4 * (6 + 2);
  ASSERT_GT(bytes.size(), block);
  ASSERT_EQ(std::string(bytes.end() - block, bytes.end() - block + 8), "TVXSUM01");
  bytes.resize(bytes.size() - block);
  testing::WriteFileBytes(backup, bytes);
  ASSERT_TRUE(Send(*driver, {"open stok", "append stok 5 500", "close stok", "restore " + backup + " stok cari"}));
  driver->Wait();
  EXPECT_TRUE(AsBefore());
  // Anything else after the last section is damage.
  bytes.push_back(0);
  testing::WriteFileBytes(backup, bytes);
  auto refused = StartDriver(folder.Path());
  EXPECT_EQ(refused->Ask("restore " + backup + " stok cari"), "error 12036");
  refused->Wait();
}

}  // namespace
}  // namespace tavrix
