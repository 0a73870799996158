// The engine's registries of open files: one object per name, sharing rules inside the
// process, the fate of an entry at its last close, renames, deletes and listings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/memory_file.h"
#include "engine/core/physical_file.h"
#include "engine/lib/error_codes.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Handles and errors share one int32_t: a positive value is a handle, a negative one is the
// negated engine code.
constexpr int32_t kMissing = -int32_t(TAVRIX_OSENOENT);
constexpr int32_t kDenied = -int32_t(TAVRIX_OSEACCES);

// Gathers what one OpenFile call hands back, so that a test can check the handle, the shared
// object and the read-only answers together.
struct TOpened {
  int32_t handle = 0;
  TBaseFile* file = nullptr;
  bool read_only = false;
  bool read_only_attribute = false;
};

TOpened Open(TDataEngine& engine, const std::string& name, bool in_memory, bool exclusive = false,
             bool read_only = false) {
  TOpened opened;
  opened.read_only = read_only;
  // read_only travels both ways: it goes in as the caller's wish and comes back as what the open
  // really gave. A request for writing can therefore return true.
  opened.handle = engine.OpenFile(name, in_memory, exclusive, false, false, opened.read_only,
                                  opened.read_only_attribute, opened.file);
  return opened;
}

// Each test runs once per registry, with the parameter true for the in-memory one. InMemory() has
// to go along with Name() in every call, because the name's form and the flag must speak of the
// same registry.
class RegistryTest : public ::testing::TestWithParam<bool> {
 protected:
  bool InMemory() const { return GetParam(); }
  std::string Name(const std::string& bare) const { return InMemory() ? "Memory/" + bare : folder_.File(bare); }
  // A file with some bytes, created and closed.
  void Make(const std::string& name, const std::string& text) {
    // A failed ASSERT in here leaves only this helper, not the calling test, which then goes on
    // without the file. On success the one handle is closed again, so callers start with a file
    // that nobody holds open.
    TBaseFile* file = nullptr;
    const int32_t h = engine_.CreateFile(name, InMemory(), false, false, file);
    ASSERT_GT(h, 0);
    ASSERT_EQ(file->Write(uint32_t(h), text.data(), uint32_t(text.size())), int32_t(text.size()));
    ASSERT_EQ(engine_.CloseFile(file, InMemory(), uint32_t(h)), 0);
  }
  // The results of Seek and Read are not checked; a short read leaves zero bytes in the text and
  // shows up in the caller's comparison.
  std::string ReadAll(TBaseFile* file, int32_t handle) {
    std::string text(size_t(file->GetSize()), '\0');
    file->Seek(uint32_t(handle), kSeekFromStart, 0);
    file->Read(uint32_t(handle), text.data(), uint32_t(text.size()));
    return text;
  }

  // Members are destroyed in reverse order, so the engine goes first, while the folder holding its
  // files still exists.
  testing::TempFolder folder_;
  TDataEngine engine_;
};

TEST_P(RegistryTest, TwoOpensShareOneEntryWithOpenCountTwo) {
  Make(Name("cari.dat"), "hello");
  // Two sessions of the process open the same table file, one by another spelling.
  TDataSession* a = engine_.CreateSession();
  TDataSession* b = engine_.CreateSession();
  ASSERT_NE(a, b);
  const TOpened first = Open(engine_, Name("cari.dat"), InMemory());
  // Padding blanks and another letter case must still find the entry that the first open
  // registered, in the disk registry as well.
  const TOpened second = Open(engine_, "  " + Name("CARI.DAT") + " ", InMemory());
  ASSERT_GT(first.handle, 0);
  ASSERT_GT(second.handle, 0);
  EXPECT_EQ(first.file, second.file);
  EXPECT_EQ(first.file->OpenCount(), 2);
  EXPECT_EQ(engine_.RegisteredFileCount(InMemory()), 1u);
  EXPECT_EQ(ReadAll(second.file, second.handle), "hello");

  // A byte locked on behalf of one session is refused to the other.
  EXPECT_TRUE(first.file->LockRange(4294967294u, 1));
  // Both pointers are the same object and LockRange takes no handle or session, so a second lock
  // on the byte is refused whoever asks. The offset lies far beyond the five bytes of data: a lock
  // need not cover existing content.
  EXPECT_FALSE(second.file->LockRange(4294967294u, 1));
  EXPECT_TRUE(first.file->UnlockRange(4294967294u, 1));
  EXPECT_TRUE(second.file->LockRange(4294967294u, 1));
  EXPECT_TRUE(second.file->UnlockRange(4294967294u, 1));

  EXPECT_EQ(engine_.CloseFile(first.file, InMemory(), uint32_t(first.handle)), 0);
  EXPECT_EQ(engine_.RegisteredFileCount(InMemory()), 1u);
  EXPECT_TRUE(second.file->IsOpen());
  EXPECT_EQ(engine_.CloseFile(second.file, InMemory(), uint32_t(second.handle)), 0);
  // A disk entry goes with its last close, an in-memory one keeps the data.
  EXPECT_EQ(engine_.RegisteredFileCount(InMemory()), InMemory() ? 1u : 0u);
  engine_.FreeSession(a);
  engine_.FreeSession(b);
}

TEST_P(RegistryTest, ExclusiveUseIsRefusedBothWays) {
  Make(Name("t.dat"), "x");
  TOpened shared = Open(engine_, Name("t.dat"), InMemory());
  ASSERT_GT(shared.handle, 0);
  // An exclusive open fails while a shared handle exists, and further down a shared open fails
  // while the exclusive one exists. Closing the shared handle in between is what lets the
  // exclusive open succeed.
  EXPECT_EQ(Open(engine_, Name("t.dat"), InMemory(), true).handle, kDenied);
  engine_.CloseFile(shared.file, InMemory(), uint32_t(shared.handle));

  TOpened sole = Open(engine_, Name("t.dat"), InMemory(), true);
  ASSERT_GT(sole.handle, 0);
  EXPECT_EQ(Open(engine_, Name("t.dat"), InMemory()).handle, kDenied);
  // Nobody creates, renames or deletes an open file either.
  TBaseFile* file = nullptr;
  EXPECT_EQ(engine_.CreateFile(Name("t.dat"), InMemory(), false, false, file), kDenied);
  // No u.dat exists, so the refusal can only come from the old name being open. The rename test
  // covers the opposite case, where the new name is the open one.
  EXPECT_EQ(engine_.RenameFile(Name("t.dat"), InMemory(), Name("u.dat")), kDenied);
  EXPECT_EQ(engine_.DeleteFile(Name("t.dat"), InMemory()), kDenied);
  engine_.CloseFile(sole.file, InMemory(), uint32_t(sole.handle));
}

TEST_P(RegistryTest, RenameAndDelete) {
  Make(Name("a.dat"), "alpha");
  Make(Name("b.dat"), "beta");
  TOpened b = Open(engine_, Name("b.dat"), InMemory());
  EXPECT_EQ(engine_.RenameFile(Name("a.dat"), InMemory(), Name("b.dat")), kDenied);  // new name is open
  engine_.CloseFile(b.file, InMemory(), uint32_t(b.handle));
  // Never over an existing file.
  EXPECT_EQ(engine_.RenameFile(Name("a.dat"), InMemory(), Name("b.dat")), kDenied);

  // The same source was refused twice above, so this success also shows that a refused rename
  // leaves the file usable under its old name.
  EXPECT_EQ(engine_.RenameFile(Name("a.dat"), InMemory(), Name("c.dat")), 0);
  EXPECT_FALSE(engine_.FileExists(Name("a.dat"), InMemory()));
  ASSERT_TRUE(engine_.FileExists(Name("c.dat"), InMemory()));
  TOpened c = Open(engine_, Name("c.dat"), InMemory());
  ASSERT_GT(c.handle, 0);
  EXPECT_EQ(ReadAll(c.file, c.handle), "alpha");
  engine_.CloseFile(c.file, InMemory(), uint32_t(c.handle));

  EXPECT_EQ(engine_.DeleteFile(Name("c.dat"), InMemory()), 0);
  EXPECT_FALSE(engine_.FileExists(Name("c.dat"), InMemory()));
  EXPECT_EQ(engine_.DeleteFile(Name("c.dat"), InMemory()), kMissing);
  EXPECT_EQ(engine_.RenameFile(Name("c.dat"), InMemory(), Name("d.dat")), kMissing);
  EXPECT_EQ(Open(engine_, Name("c.dat"), InMemory()).handle, kMissing);
}

TEST_P(RegistryTest, ClosingTheLastHandleOfATemporaryFileDeletesIt) {
  TBaseFile* file = nullptr;
  // The third argument marks the file as temporary, which ties its life to its handles.
  const int32_t h = engine_.CreateFile(Name("tmp.dat"), InMemory(), true, false, file);
  ASSERT_GT(h, 0);
  // Opening through the object itself adds a second handle without going through the engine. The
  // first close must then leave the file in place, and only the second deletes it.
  const int32_t other = file->OpenFile();
  EXPECT_EQ(engine_.CloseFile(file, InMemory(), uint32_t(h)), 0);
  EXPECT_TRUE(engine_.FileExists(Name("tmp.dat"), InMemory()));
  EXPECT_EQ(engine_.CloseFile(file, InMemory(), uint32_t(other)), 0);
  EXPECT_FALSE(engine_.FileExists(Name("tmp.dat"), InMemory()));
  // Asks the file system directly, so the check does not rest on the engine's own FileExists.
  if (!InMemory()) {
    EXPECT_FALSE(std::filesystem::exists(Name("tmp.dat")));
  }
}

TEST_P(RegistryTest, ClosingWhatIsNotOpenIsRefused) {
  Make(Name("t.dat"), "x");
  TOpened opened = Open(engine_, Name("t.dat"), InMemory());
  ASSERT_EQ(engine_.CloseFile(opened.file, InMemory(), uint32_t(opened.handle)), 0);
  // The disk case is left out because its entry goes with the last close, after which the object
  // must not be used.
  if (InMemory()) {
    // Still registered with its data, but no handle is open on it.
    EXPECT_EQ(engine_.CloseFile(opened.file, true, uint32_t(opened.handle)), kMissing);
  }
  // The stranger belongs to another engine and was never registered in engine_, so the close must
  // be refused whatever handle number comes with it. The engine is declared first so that it
  // outlives the file built on it.
  TDataEngine other;
  TMemoryFile stranger(&other);
  EXPECT_EQ(engine_.CloseFile(&stranger, InMemory(), 1), kMissing);
}

TEST_P(RegistryTest, TableNamesAndWorkFileNames) {
  Make(Name("cari.dat"), "1");
  Make(Name("islem.dat"), "2");
  Make(Name("islem.idx"), "3");
  std::vector<std::string> names;
  // With false the names come back without their extension, with true they keep it. Sorting frees
  // the checks from the order of the listing.
  engine_.GetTableNames(InMemory(), Name("*.dat"), names, false);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cari", "islem"}));
  // The vector still holds the two names from the first call; the expected result has just the new
  // two, so a listing replaces the old content.
  engine_.GetTableNames(InMemory(), Name("islem.*"), names, true);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"islem.dat", "islem.idx"}));

  const std::string directory = InMemory() ? "Memory" : folder_.Path();
  // The proposed name ends in a number and the extension. With nothing taken it ends in 0.dat;
  // once that file exists, the next call keeps the same stem and ends in 1.dat.
  const std::string first = engine_.MakeUpgradeFileName(directory, ".dat", InMemory());
  EXPECT_EQ(first.rfind(directory + "/", 0), 0u);
  EXPECT_EQ(first.substr(first.size() - 5), "0.dat");
  Make(first, "taken");
  const std::string second = engine_.MakeUpgradeFileName(directory, ".dat", InMemory());
  EXPECT_EQ(second, first.substr(0, first.size() - 5) + "1.dat");
}

// Gives every TEST_P above a Memory and a Disk run, named so that a failure tells which registry
// broke.
INSTANTIATE_TEST_SUITE_P(BothRegistries, RegistryTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST(MemoryRegistryTest, AnInMemoryFileMustBeCreatedAndOutlivesItsHandles) {
  TDataEngine engine;
  // Opening never creates: an in-memory name that was not created before is reported as missing,
  // just like a disk file.
  EXPECT_EQ(Open(engine, "Memory/never.dat", true).handle, kMissing);
  TBaseFile* file = nullptr;
  const int32_t h = engine.CreateFile("Memory/kept.dat", true, false, false, file);
  ASSERT_GT(h, 0);
  file->Write(uint32_t(h), "data", 4);
  engine.CloseFile(file, true, uint32_t(h));
  TOpened again = Open(engine, "memory/KEPT.dat", true);
  ASSERT_GT(again.handle, 0);
  // No handle was open between the close and this open, yet the same object comes back with its
  // four bytes, since the registry kept it.
  EXPECT_EQ(again.file, file);
  EXPECT_EQ(again.file->GetSize(), 4u);
  engine.CloseFile(again.file, true, uint32_t(again.handle));

  // Deactivation drops the in-memory database's tables.
  engine.Activate({});
  engine.Deactivate();
  // Activating again before looking shows that the tables are really gone, and not merely hidden
  // while the engine is inactive.
  engine.Activate({});
  EXPECT_FALSE(engine.FileExists("Memory/kept.dat", true));
  EXPECT_EQ(engine.RegisteredFileCount(true), 0u);
}

TEST(DiskRegistryTest, AReadOnlyFileOpensReadOnlyAndSaysWhy) {
  testing::TempFolder folder;
  const std::string name = folder.File("ro.dat");
  testing::WriteFileBytes(name, {1, 2, 3});
  // Mode 0444 clears the write bit for everyone, the owner included, which is what
  // read_only_attribute reports.
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  TDataEngine engine;
  TOpened opened = Open(engine, name, false);
  ASSERT_GT(opened.handle, 0);
  EXPECT_TRUE(opened.read_only);
  EXPECT_TRUE(opened.read_only_attribute);
  const uint8_t byte = 9;
  // A refused write returns plain -1, not a negated engine code as the open calls do.
  EXPECT_EQ(opened.file->Write(uint32_t(opened.handle), &byte, 1), -1);

  // A later opener that asks for writing shares the read-only handle and is told so.
  TOpened second = Open(engine, name, false, false, false);
  ASSERT_GT(second.handle, 0);
  EXPECT_TRUE(second.read_only);
  engine.CloseFile(second.file, false, uint32_t(second.handle));
  engine.CloseFile(opened.file, false, uint32_t(opened.handle));
  EXPECT_EQ(testing::ReadFileBytes(name), (std::vector<uint8_t>{1, 2, 3}));
}

// A file the process may read but not write, though the file itself is not marked
// read-only: the open falls back to reading and says the mark was not the reason.
TEST(DiskRegistryTest, AReadWriteOpenThatFailsFallsBackToReadOnly) {
  // Only root may switch to another user id, so elsewhere the test is skipped, not failed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  testing::TempFolder folder;
  // The other user has to pass through the folder to reach the file at all; without this the open
  // could fail outright instead of falling back.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  const std::string name = folder.File("foreign.dat");
  testing::WriteFileBytes(name, {4, 5, 6});
  ASSERT_EQ(chmod(name.c_str(), 0644), 0);  // write bits, for its owner only
  // Giving up root cannot be undone, so it happens in a child process. The child reports through
  // its return value: each check has its own number, and a failing result names the step that
  // broke.
  const int result = testing::RunInChild([&] {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
    TDataEngine engine;
    TOpened opened = Open(engine, name, false);
    if (opened.handle <= 0) return 1;
    if (!opened.read_only) return 2;
    if (opened.read_only_attribute) return 3;
    uint8_t bytes[3] = {};
    if (opened.file->Read(uint32_t(opened.handle), bytes, 3) != 3 || bytes[2] != 6) return 4;
    // Asking for read-only from the start gives the same without a retry.
    engine.CloseFile(opened.file, false, uint32_t(opened.handle));
    TOpened asked = Open(engine, name, false, false, true);
    return asked.handle > 0 && asked.read_only && !asked.read_only_attribute ? 0 : 5;
  });
  EXPECT_EQ(result, 0);
}

TEST(DiskRegistryTest, OneOsHandleClosedOnlyAtTheLastClose) {
  testing::TempFolder folder;
  const std::string name = folder.File("t.dat");
  testing::WriteFileBytes(name, {1});
  TDataEngine engine;
  TOpened users[3];
  for (auto& user : users) {
    user = Open(engine, name, false);
    ASSERT_GT(user.handle, 0);
  }
  auto* physical = dynamic_cast<TPhysicalFile*>(users[0].file);
  ASSERT_NE(physical, nullptr);
  // Three opens share one physical file and so one OS handle. It must be unchanged after two of
  // the three closes, as the last user still reads and writes through it.
  const TOsFileHandle os_handle = physical->OsHandle();
  EXPECT_NE(os_handle, kInvalidFileHandle);
  engine.CloseFile(users[0].file, false, uint32_t(users[0].handle));
  engine.CloseFile(users[1].file, false, uint32_t(users[1].handle));
  EXPECT_EQ(physical->OsHandle(), os_handle);
  EXPECT_EQ(engine.CloseFile(users[2].file, false, uint32_t(users[2].handle)), 0);
  // The last close removes the entry, so from here on the test asks the registry and no longer
  // touches the physical pointer.
  EXPECT_EQ(engine.RegisteredFileCount(false), 0u);
}

TEST(DiskRegistryTest, MissingFilesAndFoldersGiveTheEngineCodes) {
  testing::TempFolder folder;
  TDataEngine engine;
  EXPECT_EQ(Open(engine, folder.File("none.dat"), false).handle, kMissing);
  // The engine remembers the code as a positive number, while the call itself returned it negated.
  EXPECT_EQ(engine.LastOsErrorCode.load(), TAVRIX_OSENOENT);
  EXPECT_EQ(engine.DeleteFile(folder.File("none.dat"), false), kMissing);
  TBaseFile* file = nullptr;
  // A missing folder gives the same code as a missing file. A failed create must also leave the
  // output pointer null and no half-made entry in the registry.
  EXPECT_EQ(engine.CreateFile(folder.File("no/such/folder.dat"), false, false, false, file), kMissing);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(engine.RegisteredFileCount(false), 0u);
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// Threads of one process open the same name, write their own part bracketed by the file's
// critical section, and close; the one object ends with every part and no handle open.
TEST(RegistryThreadsTest, ThreadsShareOneObjectPerName) {
  for (const bool in_memory : {true, false}) {
    testing::TempFolder folder;
    const std::string name = in_memory ? "Memory/shared.dat" : folder.File("shared.dat");
    TDataEngine engine;
    TBaseFile* created = nullptr;
    const int32_t created_handle = engine.CreateFile(name, in_memory, false, false, created);
    ASSERT_GT(created_handle, 0);
    engine.CloseFile(created, in_memory, uint32_t(created_handle));
    // This handle stays open through the whole run. Without it a disk entry would vanish whenever
    // the last thread closed, and a later open could yield another object than keeper.
    const TOpened kept = Open(engine, name, in_memory);
    TBaseFile* keeper = kept.file;
    const int32_t keeper_handle = kept.handle;
    ASSERT_GT(keeper_handle, 0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value since the loop goes on changing it; the rest may go
      // by reference because the threads are joined before those variables end.
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          bool read_only = false;
          bool attribute = false;
          TBaseFile* file = nullptr;
          const int32_t h = engine.OpenFile(name, in_memory, false, false, false, read_only, attribute, file);
          // Threads only count their failures in the atomic, and the test judges the total after
          // the join.
          if (h <= 0 || file != keeper) {
            ++failures;
            continue;
          }
          // Each round owns one offset and writes that offset as its value. Thread 3 in round 49
          // gives 3 * 50 + 49 = 199, the highest, so every value still fits a byte; more threads
          // or rounds could pass 255 and wrap.
          const uint8_t byte = uint8_t(t * kRounds + round);
          // Seek and write have to stay together inside the critical section, so that no other
          // thread's access to the shared object comes between them.
          file->BeginAccess();
          file->Seek(uint32_t(h), kSeekFromStart, t * kRounds + round);
          if (file->Write(uint32_t(h), &byte, 1) != 1) ++failures;
          file->EndAccess();
          if (engine.CloseFile(file, in_memory, uint32_t(h)) != 0) ++failures;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Just the keeper's handle may remain; a higher count would mean that some thread's close was
    // lost.
    EXPECT_EQ(keeper->OpenCount(), 1);
    std::vector<uint8_t> bytes(kThreads * kRounds);
    keeper->Seek(uint32_t(keeper_handle), kSeekFromStart, 0);
    ASSERT_EQ(keeper->Read(uint32_t(keeper_handle), bytes.data(), uint32_t(bytes.size())), int32_t(bytes.size()));
    // Byte i must hold i over all 200 positions, so a lost or misplaced write shows up at its
    // exact offset.
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], uint8_t(i)) << i;
    engine.CloseFile(keeper, in_memory, uint32_t(keeper_handle));
  }
}

}  // namespace
}  // namespace tavrix
