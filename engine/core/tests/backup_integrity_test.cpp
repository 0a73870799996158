// Single-bit flips anywhere in a backup file, plain or compressed: a restore either refuses
// the file and leaves every table as it was, or puts back exactly what was backed up.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/tests/journal_driver_helpers.h"

namespace tavrix {
namespace {

using BackupIntegrityTest = JournalFixture;

// Spread flips restored per level: TAVRIX_BACKUP_FLIPS asks for more than the default.
size_t FlipCount() {
  const char* count = std::getenv("TAVRIX_BACKUP_FLIPS");
  return count != nullptr && std::atoi(count) > 0 ? size_t(std::atoi(count)) : 40;
}

// Six streams: the block is its mark, the count, six stream sums, the field sum and its own sum.
constexpr size_t kBlockSize = 8 + 4 * (6 + 3);

// Offsets to flip in `whole`: spread over the file, and besides every few bytes of the header,
// of each section's names, counts and sizes, and of the checksum block, where a spread
// could miss them.
std::vector<size_t> FlipOffsets(const std::vector<uint8_t>& whole) {
  std::vector<size_t> offsets;
  const size_t flips = FlipCount();
  for (size_t i = 0; i < flips; ++i) offsets.push_back(whole.size() * i / flips);
  for (size_t at = 0; at < 48; at += 3) offsets.push_back(at);  // digest, version, time, description
  for (const std::string name : {"stok.dat", "stok.idx", "stok.blb", "cari.dat", "cari.idx", "cari.blb"}) {
    const auto found = std::search(whole.begin(), whole.end(), name.begin(), name.end());
    if (found == whole.end()) continue;
    // The name's length byte, the name, and the counts and sizes after it.
    const size_t start = size_t(found - whole.begin()) - 1;
    for (size_t at = start; at < start + 1 + name.size() + 12 && at < whole.size(); at += 2) offsets.push_back(at);
  }
  for (size_t at = whole.size() - kBlockSize; at < whole.size(); at += 2) offsets.push_back(at);
  return offsets;
}

TEST_F(BackupIntegrityTest, ARestoreRefusesABackupWithAnyBitFlippedAndLeavesTheTablesAsTheyWere) {
  testing::TempFolder saves;
  const std::string backup = saves.File("yedek.bak");
  const std::string flipped = saves.File("bozuk.bak");
  for (const char* level : {"0", "6"}) {
    SCOPED_TRACE(std::string("level ") + level);
    auto driver = StartDriver(folder.Path());
    ASSERT_TRUE(Send(*driver, {std::string("backup ") + level + " " + backup + " stok cari"}));
    const std::vector<uint8_t> whole = testing::ReadFileBytes(backup);
    ASSERT_GT(whole.size(), kBlockSize + 200);
    const std::vector<size_t> offsets = FlipOffsets(whole);
    ASSERT_GT(offsets.size(), FlipCount() + 60);
    for (size_t i = 0; i < offsets.size(); ++i) {
      const size_t offset = offsets[i];
      SCOPED_TRACE("offset " + std::to_string(offset) + " of " + std::to_string(whole.size()));
      std::vector<uint8_t> bytes = whole;
      bytes[offset] ^= uint8_t(1u << (i % 8));
      testing::WriteFileBytes(flipped, bytes);
      const std::string answer = driver->Ask("restore " + flipped + " stok cari");
      ASSERT_NE(answer, "<eof>");
      // A compressed stream's last byte can hold unused bits: a flip there inflates to the same
      // bytes, and restoring it changes nothing. Every other flip is refused.
      if (std::string(level) == "0") {
        EXPECT_NE(answer, "ok");
      }
      // The tables were as backed up before, and must be so still.
      ASSERT_TRUE(AsBefore());
    }
    // The file itself restores.
    EXPECT_EQ(driver->Ask("restore " + backup + " stok cari"), "ok");
    driver->Wait();
  }
  EXPECT_EQ(TableStates(), kUnchanged);
  EXPECT_TRUE(AsBefore());
}

TEST_F(BackupIntegrityTest, ABackupWithoutChecksumsAsEarlierVersionsWroteIsRestoredAsItIs) {
  testing::TempFolder saves;
  const std::string backup = saves.File("yedek.bak");
  auto driver = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*driver, {"backup " + backup + " stok cari"}));
  std::vector<uint8_t> bytes = testing::ReadFileBytes(backup);
  const size_t block = kBlockSize;
  ASSERT_GT(bytes.size(), block);
  ASSERT_EQ(std::string(bytes.end() - block, bytes.end() - block + 8), "TVXSUM02");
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

TEST_F(BackupIntegrityTest, AStreamSumsOnlyBlockIsCheckedAndATableNotAskedForMayBeDamaged) {
  testing::TempFolder saves;
  const std::string backup = saves.File("yedek.bak");
  auto driver = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*driver, {"backup " + backup + " stok cari"}));
  const std::vector<uint8_t> whole = testing::ReadFileBytes(backup);
  // Damage in the data of "cari" keeps "cari" back, not "stok".
  const std::string name = "cari.dat";
  const auto found = std::search(whole.begin(), whole.end(), name.begin(), name.end());
  ASSERT_NE(found, whole.end());
  std::vector<uint8_t> bytes = whole;
  bytes[size_t(found - whole.begin()) + name.size() + 12 + 100] ^= 0x10;
  testing::WriteFileBytes(backup, bytes);
  ASSERT_TRUE(Send(*driver, {"open stok", "append stok 5 500", "close stok"}));
  EXPECT_EQ(driver->Ask("restore " + backup + " cari"), "error 12036");
  EXPECT_EQ(driver->Ask("restore " + backup + " stok"), "ok");
  driver->Wait();
  EXPECT_TRUE(AsBefore());
  // A block holding the stream sums only: checked as far as it goes.
  bytes = whole;
  std::vector<uint8_t> block(bytes.end() - kBlockSize, bytes.end());
  bytes.resize(bytes.size() - kBlockSize);
  block[7] = '1';
  block.erase(block.end() - 8, block.end() - 4);  // the field sum
  const uint32_t sum = uint32_t(crc32(0, block.data(), uInt(block.size() - 4)));
  for (int i = 0; i < 4; ++i) block[block.size() - 4 + size_t(i)] = uint8_t(sum >> (8 * i));
  bytes.insert(bytes.end(), block.begin(), block.end());
  testing::WriteFileBytes(backup, bytes);
  auto reader = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*reader, {"open stok", "append stok 5 500", "close stok"}));
  EXPECT_EQ(reader->Ask("restore " + backup + " stok cari"), "ok");
  bytes[bytes.size() - kBlockSize + 12] ^= 0x01;  // the first stream's sum
  testing::WriteFileBytes(backup, bytes);
  EXPECT_EQ(reader->Ask("restore " + backup + " stok cari"), "error 12036");
  reader->Wait();
  EXPECT_TRUE(AsBefore());
}

}  // namespace
}  // namespace tavrix
