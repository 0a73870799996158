// The lock file of a database folder and the table locks taken through it, checked with a
// python3 reader written from the format, /proc/locks, and real processes on one folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/lock_file.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/core/tests/proc_locks_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "test_support/child_process.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

const std::string kScripts = std::string(TAVRIX_SOURCE_DIR) + "/engine/core/tests/";

// A database whose table listing is given by the test.
class TListedDirectory : public TLockFileDirectory {
 public:
  TListedDirectory(TDataEngine& engine, std::string path) : engine_(engine), path_(std::move(path)) {}
  TDataEngine& Engine() const override { return engine_; }
  std::string GetPath() const override { return path_; }
  bool IsInMemory() const override { return false; }
  void GetTableFileNames(std::vector<std::string>& names) override { names = tables; }
  std::string GetNameOrPath() const override { return path_; }

  std::vector<std::string> tables;

 private:
  TDataEngine& engine_;
  std::string path_;
};

// Lock retries made small and instant.
void QuickRetries(TDataEngine& engine, uint16_t retries = 2) {
  engine.TableReadLockRetryCount = engine.TableWriteLockRetryCount = engine.TableTransLockRetryCount = retries;
  engine.TableReadLockWaitTime = engine.TableWriteLockWaitTime = engine.TableTransLockWaitTime = 0;
}

// An engine and a session of its own, as a second program on the same folder has.
struct TProgram {
  TProgram() {
    engine.Activate(TEngineActivation{});
    QuickRetries(engine);
    session = engine.CreateSession();
  }
  TDataDirectory& Open(const std::string& folder) { return *session->OpenDirectory("", folder, false); }

  TDataEngine engine;
  TDataSession* session = nullptr;
};

void Touch(const std::string& path) { testing::WriteWholeFile(path, ""); }

// The python reader's view: the counter, then the names.
std::vector<std::string> ReadWithPython(const std::string& path, int* exit_code = nullptr) {
  const auto result = testing::RunProgram({"python3", kScripts + "read_lock_file.py", path});
  if (exit_code) *exit_code = result.exitCode;
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using testing::TProcLock;

// The OFD locks on the file but the share-mode byte, in the order of their ranges.
std::vector<TProcLock> OfdLocksOf(const std::string& path) {
  std::vector<TProcLock> locks = testing::ProcLocksSeen(path);
  std::erase_if(locks, [](const TProcLock& l) { return l.kind != "OFDLCK" || l.start == (uint64_t{1} << 62); });
  return locks;
}

class LockFileTest : public ::testing::Test {
 protected:
  std::string LockFile() const { return folder_.File("tavrix.lck"); }

  testing::TempFolder folder_;
};

TEST_F(LockFileTest, ANewLockFileListsTheFolderTablesAndThePythonReaderAgrees) {
  for (const char* name : {"cari.dat", "islem.dat", "notes.txt", "Şube.dat"}) Touch(folder_.File(name));
  TProgram program;
  TDataDirectory& database = program.Open(folder_.Path());
  EXPECT_FALSE(database.ReadOnly());
  // A table made later, and a second acquisition of a known name in another letter case.
  EXPECT_EQ(database.Locks().AcquireTableLocks("GOREV").Slot(), 4);
  EXPECT_EQ(database.Locks().AcquireTableLocks(" cari ").Slot(), 1);
  // A rename appends the new name; the old one keeps its slot.
  EXPECT_EQ(database.Locks().AcquireTableLocks("cari2").Slot(), 5);

  int exit_code = -1;
  const auto lines = ReadWithPython(LockFile(), &exit_code);
  ASSERT_EQ(exit_code, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"3", "cari", "islem", "Şube", "GOREV", "cari2"}));
  EXPECT_EQ(database.Locks().LastChangeCounter(), 3u);

  // Another program that opens the database later sees the same slots.
  TProgram other;
  TDataDirectoryLocks& locks = other.Open(folder_.Path()).Locks();
  ASSERT_EQ(locks.EntryCount(), 5u);
  EXPECT_EQ(locks.Entry(4).TableName(), "cari2");
  EXPECT_EQ(locks.AcquireTableLocks("\xDE" "ube").Slot(), 3);
}

TEST_F(LockFileTest, FourThousandNinetySixNamesFitAndTheNextIsRefused) {
  TProgram program;
  TListedDirectory directory(program.engine, folder_.Path() + "/");
  for (int i = 1; i <= 4095; ++i) directory.tables.push_back("t" + std::to_string(i));
  TDataDirectoryLocks locks(directory);
  locks.Open();
  ASSERT_FALSE(locks.LockingOff());
  EXPECT_EQ(locks.AcquireTableLocks("son").Slot(), 4096);
  const uint16_t code = EngineErrorCodeOf([&] { locks.AcquireTableLocks("fazla"); });
  EXPECT_EQ(code, TAVRIX_DATABASEFULL);
  EXPECT_NE(program.engine.GetErrorMessage(code).find("is full"), std::string::npos);

  const auto lines = ReadWithPython(LockFile());
  ASSERT_EQ(lines.size(), 4097u);
  EXPECT_EQ(lines.back(), "son");
  // The refused name left the file's lock free for the next writer.
  TProgram other;
  TListedDirectory other_directory(other.engine, folder_.Path() + "/");
  TDataDirectoryLocks other_locks(other_directory);
  other_locks.Open();
  EXPECT_EQ(other_locks.AcquireTableLocks("t7").Slot(), 7);
}

TEST_F(LockFileTest, TheChangeCounterWrapsToOneAfterTheLargestPositiveValue) {
  std::vector<uint8_t> bytes(8 + 5);
  StoreLE32(bytes.data(), 0x7FFFFFFF);
  StoreLE32(bytes.data() + 4, 4 + 5);
  bytes[8] = 4;
  std::copy_n("cari", 4, bytes.begin() + 9);
  testing::WriteFileBytes(LockFile(), bytes);
  TProgram program;
  TDataDirectoryLocks& locks = program.Open(folder_.Path()).Locks();
  EXPECT_EQ(locks.AcquireTableLocks("islem").Slot(), 2);
  EXPECT_EQ(ReadWithPython(LockFile()), (std::vector<std::string>{"1", "cari", "islem"}));
}

TEST_F(LockFileTest, TheLocksOfASlotSitAtTheirPlacesInTheByteMap) {
  TProgram program;
  TDataDirectoryLocks& locks = program.Open(folder_.Path()).Locks();
  for (const char* name : {"a", "b", "c"}) locks.AcquireTableLocks(name);
  TDataTableLocks& table = locks.Entry(2);  // slot 3
  const uint64_t b = 0xFFFEF000;
  const uint64_t a = 0xFFFF0000;
  const uint64_t region_start = b - 3 * 65535;
  const uint64_t region_end = b - 2 * 65535 - 1;

  ASSERT_TRUE(table.ReadLock());
  auto held = OfdLocksOf(LockFile());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].start, region_start + table.ReadByte() - 1);
  EXPECT_EQ(held[0].start, held[0].end);
  EXPECT_GE(held[0].start, region_start);
  EXPECT_LT(held[0].start, region_end);  // never the region's last byte
  // The same entry takes no second lock while one is held.
  EXPECT_FALSE(table.ReadLock());
  table.ReadUnlock();

  EXPECT_TRUE(table.WriteLock(true));
  held = OfdLocksOf(LockFile());
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].start, region_start);
  EXPECT_EQ(held[0].end, region_end);
  EXPECT_EQ(held[1].start, a - 3);
  EXPECT_EQ(held[1].end, a - 3);
  EXPECT_FALSE(table.ReadLock());
  EXPECT_FALSE(table.WriteLock(true));
  table.WriteUnlock(true);
  EXPECT_TRUE(OfdLocksOf(LockFile()).empty());

  // The whole-database locks: every transaction byte, every table region.
  locks.TransactionLockAll();
  locks.WriteLockAll();
  // The transaction bytes start at B, right after the table regions: the kernel shows the
  // two adjacent ranges of one holder as one.
  held = OfdLocksOf(LockFile());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].start, b - 4096ull * 65535);
  EXPECT_EQ(held[0].end, a - 1);
  EXPECT_EQ(a - 4096, b);
  EXPECT_EQ(table.Held(), TDataTableLocks::kWriteHeld | TDataTableLocks::kTransactionHeld);
  locks.WriteUnlockAll();
  locks.TransactionUnlockAll();
  EXPECT_EQ(table.Held(), 0);
}

TEST_F(LockFileTest, WithLargeFilesTheMapMovesToTheTopOfSixtyFourBitOffsets) {
  TDataEngine engine;
  engine.LargeFileSupport = true;
  engine.Activate(TEngineActivation{});
  TDataSession* session = engine.CreateSession();
  TDataDirectoryLocks& locks = session->OpenDirectory("", folder_.Path(), false)->Locks();
  TDataTableLocks& table = locks.AcquireTableLocks("cari");
  EXPECT_EQ(uint64_t(table.RegionBase()), 0x7FFFFFFFFFFDF001ull);
  table.WriteLock(true);
  const auto held = OfdLocksOf(LockFile());
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].start, 0x7FFFFFFFFFFDF001ull);
  EXPECT_EQ(held[0].end, 0x7FFFFFFFFFFEEFFFull);
  EXPECT_EQ(held[1].start, 0x7FFFFFFFFFFEFFFFull);
  table.WriteUnlock(true);
}

TEST_F(LockFileTest, TwoSessionsOfOneProcessExcludeEachOther) {
  TProgram program;
  TDataSession* second = program.engine.CreateSession();
  TDataTableLocks& mine = program.Open(folder_.Path()).Locks().AcquireTableLocks("cari");
  TDataDirectory& other_database = *second->OpenDirectory("", folder_.Path(), false);
  TDataTableLocks& theirs = other_database.Locks().AcquireTableLocks("cari");
  ASSERT_NE(&mine, &theirs);

  ASSERT_TRUE(mine.ReadLock());
  EXPECT_TRUE(theirs.ReadLock());  // readers coexist
  theirs.ReadUnlock();
  EXPECT_EQ(EngineErrorCodeOf([&] { theirs.WriteLock(true); }), TAVRIX_WRITELOCK);
  // The refused write lock gave its transaction byte back.
  EXPECT_EQ(theirs.Held(), 0);
  EXPECT_TRUE(mine.TransactionLock());
  mine.TransactionUnlock();
  mine.ReadUnlock();

  ASSERT_FALSE(theirs.WriteLock(false));
  EXPECT_EQ(EngineErrorCodeOf([&] { mine.ReadLock(); }), TAVRIX_READLOCK);
  EXPECT_EQ(EngineErrorCodeOf([&] { mine.TransactionLock(); }), 0);
  // A writer with its transaction byte waits for a transaction on the table.
  EXPECT_EQ(EngineErrorCodeOf([&] { theirs.WriteUnlock(false); }), 0);
  EXPECT_EQ(EngineErrorCodeOf([&] { theirs.WriteLock(true); }), TAVRIX_WRITELOCK);
  mine.TransactionUnlock();
  EXPECT_TRUE(theirs.WriteLock(true));
  theirs.WriteUnlock(true);
}

// A child process that opens the folder with its own engine and runs `work` on the table's
// entry; `work` says ready through `report` (the character '0') when it has begun.
pid_t RunInChild(const std::string& folder, const std::function<void(TProgram&, TDataTableLocks&, int)>& work,
                 int& report_fd) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    try {
      auto* program = new TProgram;  // kept until the child is killed
      work(*program, program->Open(folder).Locks().AcquireTableLocks("cari"), pipe_fds[1]);
    } catch (...) {
      (void)!write(pipe_fds[1], "1", 1);
    }
    for (;;) pause();
  }
  close(pipe_fds[1]);
  report_fd = pipe_fds[0];
  return pid;
}

bool Reported(int fd) {
  char result = 0;
  return read(fd, &result, 1) == 1 && result == '0';
}

void Report(int fd) { (void)!write(fd, "0", 1); }

// A child process that opens the folder with its own engine, takes a lock and holds it.
pid_t HoldInChild(const std::string& folder, const std::function<void(TDataTableLocks&)>& take, int& ready_fd) {
  return RunInChild(
      folder,
      [&](TProgram&, TDataTableLocks& table, int fd) {
        take(table);
        Report(fd);
      },
      ready_fd);
}

// A child process whose write locks wait as long as a writer may (30,000 tries 3 ms apart).
pid_t WriterInChild(const std::string& folder, const std::function<void(TDataTableLocks&, int)>& work, int& report_fd) {
  return RunInChild(
      folder,
      [&](TProgram& child, TDataTableLocks& table, int fd) {
        child.engine.TableWriteLockRetryCount = 30000;
        child.engine.TableWriteLockWaitTime = 3;
        work(table, fd);
      },
      report_fd);
}

bool ChildReady(int fd) {
  const bool ok = Reported(fd);
  close(fd);
  return ok;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Children killed however the test ends.
struct TChildren {
  ~TChildren() {
    for (const pid_t pid : pids) Kill(pid);
  }
  std::vector<pid_t> pids;
};

TEST_F(LockFileTest, AReaderInAnotherProcessMakesAWriterFailAfterItsRetries) {
  int ready = -1;
  const pid_t reader = HoldInChild(folder_.Path(), [](TDataTableLocks& t) { t.ReadLock(); }, ready);
  ASSERT_TRUE(ChildReady(ready));
  TProgram program;
  TDataDirectoryLocks& locks = program.Open(folder_.Path()).Locks();
  int sleeps = 0;
  locks.Sleep = [&](uint32_t) { ++sleeps; };
  TDataTableLocks& table = locks.AcquireTableLocks("cari");
  program.engine.TableWriteLockRetryCount = 4;
  EXPECT_EQ(EngineErrorCodeOf([&] { table.WriteLock(true); }), TAVRIX_WRITELOCK);
  EXPECT_EQ(sleeps, 4);  // five attempts, four waits between them
  EXPECT_EQ(table.Held(), 0);
  EXPECT_TRUE(table.ReadLock());  // readers do not exclude each other
  table.ReadUnlock();

  // Killed, the reader holds nothing: the writer gets in at once.
  Kill(reader);
  sleeps = 0;
  EXPECT_TRUE(table.WriteLock(true));
  EXPECT_EQ(sleeps, 0);
  table.WriteUnlock(true);
}

TEST_F(LockFileTest, AWriterInAnotherProcessKeepsReadersAndTransactionsOut) {
  int ready = -1;
  const pid_t writer = HoldInChild(folder_.Path(), [](TDataTableLocks& t) { t.WriteLock(true); }, ready);
  ASSERT_TRUE(ChildReady(ready));
  TProgram program;
  TDataDirectoryLocks& locks = program.Open(folder_.Path()).Locks();
  TDataTableLocks& table = locks.AcquireTableLocks("cari");
  EXPECT_EQ(EngineErrorCodeOf([&] { table.ReadLock(); }), TAVRIX_READLOCK);
  EXPECT_EQ(program.engine.GetErrorMessage(TAVRIX_READLOCK), "Cannot read lock the table 'cari'");
  // Past its polled rounds as well, a refused reader waits once a round and gives up
  // holding nothing.
  int sleeps = 0;
  locks.Sleep = [&](uint32_t) { ++sleeps; };
  program.engine.TableReadLockRetryCount = 20;
  EXPECT_EQ(EngineErrorCodeOf([&] { table.ReadLock(); }), TAVRIX_READLOCK);
  EXPECT_EQ(sleeps, 20);
  EXPECT_EQ(table.Held(), 0);
  EXPECT_EQ(OfdLocksOf(LockFile()).size(), 2u);  // the writer's region and transaction byte
  EXPECT_EQ(EngineErrorCodeOf([&] { table.TransactionLock(); }), TAVRIX_TRANSLOCK);
  Kill(writer);
  EXPECT_TRUE(table.ReadLock());
  table.ReadUnlock();
}

TEST_F(LockFileTest, AWriterGetsInWhileReadersInOtherProcessesKeepReading) {
  // Each reader holds its byte almost all the time: without a way to hold new readers back,
  // the writer would find the region free between its retries all but never.
  TChildren readers;
  for (int i = 0; i < 3; ++i) {
    int report = -1;
    readers.pids.push_back(RunInChild(
        folder_.Path(),
        [](TProgram& program, TDataTableLocks& t, int fd) {
          program.engine.TableReadLockRetryCount = 30000;
          program.engine.TableReadLockWaitTime = 3;
          Report(fd);
          for (;;) {
            t.ReadLock();
            usleep(300);
            t.ReadUnlock();
          }
        },
        report));
    ASSERT_TRUE(ChildReady(report));
  }
  TProgram program;
  program.engine.TableWriteLockRetryCount = 1000;
  program.engine.TableWriteLockWaitTime = 3;
  TDataTableLocks& table = program.Open(folder_.Path()).Locks().AcquireTableLocks("cari");
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(EngineErrorCodeOf([&] { table.WriteLock(true); }), 0) << "write " << i;
    // The whole region (the kernel shows the writer's pieces as one) and the transaction byte.
    const auto held = OfdLocksOf(LockFile());
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].start, uint64_t(table.RegionBase()));
    EXPECT_EQ(held[0].end, uint64_t(table.RegionBase()) + 65534);
    table.WriteUnlock(true);
  }
  for (const pid_t reader : readers.pids) Kill(reader);
  readers.pids.clear();
  EXPECT_TRUE(OfdLocksOf(LockFile()).empty());
}

TEST_F(LockFileTest, AReaderGetsInBetweenAWritersCommitsThatFollowClosely) {
  // The writer holds the table for longer than a reader's first round of polls and locks
  // again a moment after each unlock, finding nobody inside: a reader that tried once every
  // wait after its first round met that moment seldom, and ran out of its tries.
  int report = -1;
  TChildren writer;
  writer.pids.push_back(WriterInChild(
      folder_.Path(),
      [](TDataTableLocks& t, int fd) {
        Report(fd);
        for (;;) {
          t.WriteLock(true);
          usleep(10000);
          t.WriteUnlock(true);
          usleep(300);
        }
      },
      report));
  ASSERT_TRUE(ChildReady(report));
  TProgram program;
  program.engine.TableReadLockRetryCount = 20;
  program.engine.TableReadLockWaitTime = 3;
  TDataTableLocks& table = program.Open(folder_.Path()).Locks().AcquireTableLocks("cari");
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(EngineErrorCodeOf([&] { table.ReadLock(); }), 0) << "read " << i;
    table.ReadUnlock();
    usleep(3000);  // the next read starts elsewhere in the writer's cycle
  }
}

TEST_F(LockFileTest, AReaderIsNotHeldBackLongByAWriterThatWaitsForIt) {
  TProgram program;
  TDataTableLocks& mine = program.Open(folder_.Path()).Locks().AcquireTableLocks("cari");
  ASSERT_TRUE(mine.ReadLock());
  int report = -1;
  TChildren writer;
  writer.pids.push_back(WriterInChild(
      folder_.Path(),
      [](TDataTableLocks& t, int fd) {
        t.WriteLock(true);
        Report(fd);
      },
      report));
  // The waiting writer holds its gate, the region's last byte, which no reader draws.
  const uint64_t gate = uint64_t(mine.RegionBase()) + 65534;
  const auto gate_held = [&] {
    for (const TProcLock& lock : OfdLocksOf(LockFile()))
      if (lock.start == gate && lock.end == gate) return true;
    return false;
  };
  // Seen once is enough: the kernel's listing can skip an entry that another process is
  // relocking at that moment, so a second look may miss it.
  bool seen = false;
  for (int i = 0; i < 6000 && !(seen = gate_held()); ++i) usleep(5000);  // up to 30 s on a loaded machine
  ASSERT_TRUE(seen);
  // Another session of the process holding the byte the writer waits for reads as well: it
  // passes that writer's gate at the end of its second round of tries.
  TDataSession* second = program.engine.CreateSession();
  TDataTableLocks& theirs = second->OpenDirectory("", folder_.Path(), false)->Locks().AcquireTableLocks("cari");
  EXPECT_TRUE(theirs.ReadLock());
  theirs.ReadUnlock();
  mine.ReadUnlock();
  // Then the writer gets in.
  EXPECT_TRUE(ChildReady(report));
}

TEST_F(LockFileTest, ProcessesOpeningAFreshDatabaseTogetherShareOneLockFile) {
  for (const char* name : {"cari.dat", "islem.dat", "stok.dat"}) Touch(folder_.File(name));
  constexpr int kChildren = 6;
  int start[2], done[2], release[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(done), 0);
  ASSERT_EQ(pipe(release), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(start[1]);
      close(done[0]);
      close(release[1]);
      char ignored;
      (void)!read(start[0], &ignored, 1);  // all start when the parent closes the pipe
      int result = 1;
      try {
        TProgram program;
        TDataDirectory& database = program.Open(folder_.Path());
        database.Locks().AcquireTableLocks("child" + std::to_string(i));
        std::string slots;
        for (size_t k = 0; k < database.Locks().EntryCount() && k < 3; ++k)
          slots += database.Locks().Entry(k).TableName() + ",";
        result = database.ReadOnly() ? 2 : slots == "cari,islem,stok," ? 0 : 3;
        // Held open until every child is in: a file nobody holds may be made again, and the
        // tables of processes gone with it.
        (void)!write(done[1], "x", 1);
        (void)!read(release[0], &ignored, 1);
      } catch (...) {
        (void)!write(done[1], "x", 1);
      }
      _exit(result);
    }
    children.push_back(pid);
  }
  close(start[0]);
  close(start[1]);
  close(done[1]);
  close(release[0]);
  for (int i = 0; i < kChildren; ++i) {
    char ignored;
    ASSERT_EQ(read(done[0], &ignored, 1), 1);
  }
  close(done[0]);
  close(release[1]);
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const auto lines = ReadWithPython(LockFile());
  ASSERT_EQ(lines.size(), 1u + 3 + kChildren);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
            (std::vector<std::string>{"cari", "islem", "stok"}));
  std::set<std::string> added(lines.begin() + 4, lines.end());
  EXPECT_EQ(added.size(), size_t{kChildren});
}

TEST_F(LockFileTest, ForkedProcessesDrawDifferentLockBytes) {
  DrawLockByteNumber();  // the parent's generator is seeded before the fork
  std::vector<std::string> draws;
  for (int child = 0; child < 2; ++child) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      std::string numbers;
      for (int i = 0; i < 4; ++i) numbers += std::to_string(DrawLockByteNumber()) + " ";
      (void)!write(out[1], numbers.data(), numbers.size());
      _exit(0);
    }
    close(out[1]);
    char text[64] = {};
    (void)!read(out[0], text, sizeof text - 1);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    draws.emplace_back(text);
  }
  EXPECT_NE(draws[0], draws[1]);
  for (int i = 0; i < 10000; ++i) {
    const uint16_t n = DrawLockByteNumber();
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 65534);
  }
}

TEST_F(LockFileTest, ADamagedOrForeignLockFileLeavesTheDatabaseReadOnlyWithTheEngineError) {
  const auto list = [](uint32_t counter, uint32_t length, const std::string& names) {
    std::vector<uint8_t> bytes(8 + names.size());
    StoreLE32(bytes.data(), counter);
    StoreLE32(bytes.data() + 4, length);
    std::copy(names.begin(), names.end(), bytes.begin() + 8);
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"text", std::vector<uint8_t>({'[', 'l', 'o', 'c', 'k', 's', ']', '\n', 'x', '=', '1'})},
      {"short header", {1, 0, 0, 0, 4}},
      {"length past the end", list(1, 40, "\x04" "cari")},
      {"length below its own size", list(1, 2, "")},
      {"name past the list", list(1, 4 + 5, "\x09" "cari")},
      {"more than 4,096 names", list(1, 4 + 4097, std::string(4097, '\0'))},
  };
  TProgram program;
  TListedDirectory directory(program.engine, folder_.Path() + "/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFileBytes(LockFile(), c.bytes);
    TDataDirectoryLocks locks(directory);
    std::vector<uint32_t> waits;
    locks.Sleep = [&](uint32_t milliseconds) { waits.push_back(milliseconds); };
    locks.Open();
    // Every attempt is made, 100 ms apart, before the database goes without locks.
    EXPECT_EQ(waits, std::vector<uint32_t>(11, 100));
    EXPECT_TRUE(locks.LockingOff());
    EXPECT_EQ(locks.LockFileErrorCode(), TAVRIX_HEADERCORRUPT);
    EXPECT_NE(locks.LockFileError().find("tavrix.lck"), std::string::npos);
    EXPECT_EQ(testing::ReadFileBytes(LockFile()), c.bytes);  // left as it was
  }
}

TEST_F(LockFileTest, BlankAndOverlongNamesKeepOneSlotEach) {
  TProgram program;
  TDataDirectoryLocks& locks = program.Open(folder_.Path()).Locks();
  const std::string long_name(300, 'x');
  EXPECT_EQ(locks.AcquireTableLocks(long_name).Slot(), 1);
  EXPECT_EQ(locks.AcquireTableLocks(long_name).Slot(), 1);
  EXPECT_EQ(locks.Entry(0).TableName().size(), 255u);
  EXPECT_EQ(locks.AcquireTableLocks("   ").Slot(), 2);
  EXPECT_EQ(locks.AcquireTableLocks("").Slot(), 2);
  EXPECT_EQ(locks.AcquireTableLocks("cari").Slot(), 3);

  // An empty name is a sound entry of the list for the reader and for another program.
  const auto lines = ReadWithPython(LockFile());
  EXPECT_EQ(lines, (std::vector<std::string>{"4", std::string(255, 'x'), "", "cari"}));
  TProgram other;
  TDataDirectory& database = other.Open(folder_.Path());
  EXPECT_FALSE(database.ReadOnly());
  EXPECT_EQ(database.Locks().AcquireTableLocks(long_name + "y").Slot(), 1);
  EXPECT_EQ(database.Locks().AcquireTableLocks("cari").Slot(), 3);
}

TEST_F(LockFileTest, AReadOnlyLockFileTurnsLockingOffWithoutAnError) {
  {
    TProgram program;
    program.Open(folder_.Path()).Locks().AcquireTableLocks("cari");
  }
  const auto before = testing::ReadFileBytes(LockFile());
  ASSERT_EQ(chmod(LockFile().c_str(), 0444), 0);
  TProgram program;
  TDataDirectory& database = program.Open(folder_.Path());
  EXPECT_TRUE(database.ReadOnly());
  EXPECT_EQ(database.Locks().LockFileErrorCode(), 0);
  TDataTableLocks& table = database.Locks().AcquireTableLocks("islem");
  EXPECT_TRUE(table.WriteLock(true));  // succeeds without touching the file
  EXPECT_TRUE(OfdLocksOf(LockFile()).empty());
  table.WriteUnlock(true);
  EXPECT_EQ(testing::ReadFileBytes(LockFile()), before);
}

TEST_F(LockFileTest, AnEmptyLockFileLeftByACrashIsFilledWithTheTables) {
  Touch(folder_.File("cari.dat"));
  Touch(LockFile());
  TProgram program;
  TDataDirectory& database = program.Open(folder_.Path());
  EXPECT_FALSE(database.ReadOnly());
  EXPECT_EQ(ReadWithPython(LockFile()), (std::vector<std::string>{"1", "cari"}));
}

TEST_F(LockFileTest, TheInMemoryDatabaseKeepsItsLockFileInMemory) {
  TProgram program;
  TDataDirectory& memory = *program.session->OpenDirectory("memory", "", false);
  EXPECT_TRUE(memory.IsInMemory());
  EXPECT_EQ(memory.GetPath(), "");
  EXPECT_FALSE(memory.ReadOnly());
  EXPECT_EQ(program.engine.RegisteredFileCount(true), 1u);
  TDataSession* second = program.engine.CreateSession();
  TDataTableLocks& theirs = second->OpenDirectory("Memory", "", false)->Locks().AcquireTableLocks("kopya");
  TDataTableLocks& mine = memory.Locks().AcquireTableLocks("KOPYA");
  EXPECT_EQ(mine.Slot(), theirs.Slot());
  ASSERT_TRUE(mine.ReadLock());
  EXPECT_EQ(EngineErrorCodeOf([&] { theirs.WriteLock(false); }), TAVRIX_WRITELOCK);
  mine.ReadUnlock();
}

}  // namespace
}  // namespace tavrix
