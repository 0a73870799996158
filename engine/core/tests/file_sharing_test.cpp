// Files shared between real processes: a file another process holds open cannot be
// created over, deleted or renamed; byte-range locks taken at the engine's lock offsets hold
// against another process and show in /proc/locks as open-file-description locks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/base_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/lock_layout.h"
#include "engine/lib/error_codes.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

constexpr int32_t kDenied = -int32_t(TAVRIX_OSEACCES);

struct TProcLock {
  std::string kind;    // OFDLCK, POSIX, FLOCK
  std::string access;  // READ, WRITE
  uint64_t start = 0;
  std::string end;
};

// The locks /proc/locks lists on the file at `path`, matched by device and inode.
std::vector<TProcLock> LocksOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::vector<TProcLock> found;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("->") != std::string::npos) continue;  // a waiter, not a holder
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, file, start, end;
    if (!(fields >> id >> kind >> mode >> access >> pid >> file >> start >> end)) continue;
    if (file != device) continue;
    found.push_back({kind, access, std::stoull(start), end});
  }
  return found;
}

bool HasLock(const std::vector<TProcLock>& locks, const char* access, uint64_t start, uint64_t end) {
  for (const auto& l : locks)
    if (l.kind == "OFDLCK" && l.access == access && l.start == start && l.end == std::to_string(end)) return true;
  return false;
}

// The kernel lists /proc/locks a page at a time, and an entry can slip past a reading while
// other processes lock and unlock: the listing is read again, a bounded number of times, until
// `expected` holds of it.
template <typename TCheck>
std::vector<TProcLock> LocksOnceSeen(const std::string& path, TCheck expected) {
  std::vector<TProcLock> locks = LocksOf(path);
  for (int reading = 1; reading < 200 && !expected(locks); ++reading) locks = LocksOf(path);
  return locks;
}

struct TOpenFile {
  TBaseFile* file = nullptr;
  int32_t handle = 0;
};

TOpenFile OpenShared(TDataEngine& engine, const std::string& name) {
  TOpenFile opened;
  bool read_only = false;
  bool attribute = false;
  opened.handle = engine.OpenFile(name, false, false, false, false, read_only, attribute, opened.file);
  return opened;
}

TEST(FileSharingTest, AFileHeldOpenByAnotherProcessCannotBeReplacedDeletedOrRenamed) {
  testing::TempFolder folder;
  const std::string name = folder.File("cari.dat");
  const std::vector<uint8_t> bytes = {'b', 'a', 'k', 'i', 'y', 'e'};
  testing::WriteFileBytes(name, bytes);

  std::unique_ptr<TDataEngine> child_engine;  // set in the child only, kept until it exits
  testing::TChildHolder holder([&] {
    child_engine = std::make_unique<TDataEngine>();
    return OpenShared(*child_engine, name).handle > 0 ? 0 : 1;
  });
  ASSERT_EQ(holder.SetupResult(), 0);

  TDataEngine engine;
  TBaseFile* file = nullptr;
  EXPECT_EQ(engine.CreateFile(name, false, false, false, file), kDenied);
  EXPECT_EQ(engine.DeleteFile(name, false), kDenied);
  EXPECT_EQ(engine.RenameFile(name, false, folder.File("other.dat")), kDenied);
  bool read_only = false;
  bool attribute = false;
  EXPECT_EQ(engine.OpenFile(name, false, true, false, false, read_only, attribute, file), kDenied);
  EXPECT_EQ(engine.RegisteredFileCount(false), 0u);
  EXPECT_EQ(testing::ReadFileBytes(name), bytes);
  EXPECT_FALSE(engine.FileExists(folder.File("other.dat"), false));

  // Shared use goes on beside the other process.
  TOpenFile shared = OpenShared(engine, name);
  ASSERT_GT(shared.handle, 0);
  std::vector<uint8_t> read(bytes.size());
  EXPECT_EQ(shared.file->Read(uint32_t(shared.handle), read.data(), uint32_t(read.size())), int32_t(bytes.size()));
  EXPECT_EQ(read, bytes);
  engine.CloseFile(shared.file, false, uint32_t(shared.handle));

  holder.Release();
  EXPECT_EQ(engine.RenameFile(name, false, folder.File("other.dat")), 0);
  EXPECT_EQ(engine.DeleteFile(folder.File("other.dat"), false), 0);
}

TEST(FileSharingTest, AFileCreatedHereIsHeldAgainstOtherProcesses) {
  testing::TempFolder folder;
  const std::string name = folder.File("new.dat");
  TDataEngine engine;
  TBaseFile* file = nullptr;
  const int32_t h = engine.CreateFile(name, false, false, false, file);
  ASSERT_GT(h, 0);
  ASSERT_EQ(file->Write(uint32_t(h), "abc", 3), 3);
  const int other = testing::RunInChild([&] {
    TDataEngine mine;
    TBaseFile* theirs = nullptr;
    if (OpenShared(mine, name).handle != kDenied) return 1;
    if (mine.CreateFile(name, false, false, false, theirs) != kDenied) return 2;
    if (mine.DeleteFile(name, false) != kDenied) return 3;
    return 0;
  });
  EXPECT_EQ(other, 0);
  engine.CloseFile(file, false, uint32_t(h));
  EXPECT_EQ(testing::ReadFileBytes(name), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

class LockLayoutSharingTest : public ::testing::TestWithParam<bool> {};

TEST_P(LockLayoutSharingTest, LocksAtTheLayoutOffsetsHoldAcrossProcessesAndShowInProcLocks) {
  testing::TempFolder folder;
  const std::string lock_file = folder.File("tavrix.lck");
  const std::string data_file = folder.File("cari.dat");
  testing::WriteFileBytes(lock_file, {0, 0, 0, 0, 4, 0, 0, 0});
  testing::WriteFileBytes(data_file, {});

  TDataEngine engine;
  engine.LargeFileSupport = GetParam();
  engine.Activate({});
  const TLockLayout& layout = engine.LockLayout;
  const uint64_t a = uint64_t(layout.LockFileRegionBase);
  const uint64_t b = uint64_t(layout.TableRegionsBase);
  const uint64_t t = uint64_t(layout.LockFileTop);
  const uint64_t s = uint64_t(layout.SemaphoreBase);

  TOpenFile locks = OpenShared(engine, lock_file);
  TOpenFile data = OpenShared(engine, data_file);
  ASSERT_GT(locks.handle, 0);
  ASSERT_GT(data.handle, 0);
  // Ranges of one holder that touch are merged by the kernel: these do not touch.
  const uint64_t slot2_region = b - 2 * 65535;
  ASSERT_TRUE(locks.file->LockRange(a, 65535));            // the lock file, write-locked
  ASSERT_TRUE(locks.file->LockRange(a - 3, 1));            // transaction byte of slot 3
  ASSERT_TRUE(locks.file->LockRange(slot2_region, 65535));  // table region of slot 2
  ASSERT_TRUE(data.file->LockRange(t - 1, 1));             // record lock of slot 1
  ASSERT_TRUE(data.file->LockRange(s - 1, 1));             // semaphore 1

  const auto lock_file_held = [&](const std::vector<TProcLock>& locks) {
    return HasLock(locks, "WRITE", a, t - 1) && HasLock(locks, "WRITE", a - 3, a - 3) &&
           HasLock(locks, "WRITE", slot2_region, b - 65535 - 1) &&
           HasLock(locks, "READ", uint64_t{1} << 62, uint64_t{1} << 62);  // shared open
  };
  const auto lock_file_locks = LocksOnceSeen(lock_file, lock_file_held);
  EXPECT_TRUE(lock_file_held(lock_file_locks));
  const auto data_file_held = [&](const std::vector<TProcLock>& locks) {
    return HasLock(locks, "WRITE", t - 1, t - 1) && HasLock(locks, "WRITE", s - 1, s - 1);
  };
  EXPECT_TRUE(data_file_held(LocksOnceSeen(data_file, data_file_held)));
  for (const auto& l : lock_file_locks) EXPECT_EQ(l.kind, "OFDLCK");

  // Another process is refused every held byte and granted its neighbours.
  const auto probe = [&] {
    return testing::RunInChild([&] {
      TDataEngine mine;
      TOpenFile their_locks = OpenShared(mine, lock_file);
      TOpenFile their_data = OpenShared(mine, data_file);
      if (their_locks.handle <= 0 || their_data.handle <= 0) return 100;
      int held = 0;
      held |= their_locks.file->LockRange(a + 100, 1) ? 0 : 1;  // a read byte of the lock file
      held |= their_locks.file->LockRange(a - 3, 1) ? 0 : 2;
      held |= their_locks.file->LockRange(b - 65535 - 1, 1) ? 0 : 4;
      held |= their_data.file->LockRange(t - 1, 1) ? 0 : 8;
      held |= their_data.file->LockRange(s - 1, 1) ? 0 : 16;
      if (!their_locks.file->LockRange(a - 2, 1)) return 101;   // slot 2's transaction byte
      if (!their_locks.file->LockRange(b - 1, 1)) return 103;   // slot 1's region
      if (!their_data.file->LockRange(t - 2, 1)) return 102;    // record 2
      return held;
    });
  };
  EXPECT_EQ(probe(), 31);

  ASSERT_TRUE(locks.file->UnlockRange(a, 65535));
  ASSERT_TRUE(locks.file->UnlockRange(a - 3, 1));
  ASSERT_TRUE(locks.file->UnlockRange(slot2_region, 65535));
  ASSERT_TRUE(data.file->UnlockRange(t - 1, 1));
  ASSERT_TRUE(data.file->UnlockRange(s - 1, 1));
  EXPECT_EQ(probe(), 0);
  const auto record_lock_gone = [&](const std::vector<TProcLock>& locks) {
    return !HasLock(locks, "WRITE", t - 1, t - 1) && HasLock(locks, "READ", uint64_t{1} << 62, uint64_t{1} << 62);
  };
  EXPECT_TRUE(record_lock_gone(LocksOnceSeen(data_file, record_lock_gone)));

  engine.CloseFile(locks.file, false, uint32_t(locks.handle));
  engine.CloseFile(data.file, false, uint32_t(data.handle));
  EXPECT_TRUE(LocksOf(lock_file).empty());
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, LockLayoutSharingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LargeFiles" : "Normal"; });

}  // namespace
}  // namespace tavrix
