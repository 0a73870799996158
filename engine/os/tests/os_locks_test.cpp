#include "engine/os/os_locks.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "engine/os/os_errors.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::RunProgram;
using testing::TempFolder;
using testing::WriteWholeFile;

constexpr uint64_t kGiB = uint64_t{1} << 30;

class OsLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = folder_.File("t.dat");
    WriteWholeFile(name_, "t");
  }
  TOsFileHandle Open(bool read_only = false) { return OsOpenFile(name_, read_only, false); }

  TempFolder folder_;
  std::string name_;
};

TEST_F(OsLocksTest, OverlapThroughTheSameHandleIsRefused) {
  const TOsFileHandle handle = Open();
  ASSERT_TRUE(OsLockFile(handle, 10, 100));  // bytes 100..109
  struct Case {
    uint64_t offset, length;
    bool granted;
  };
  const Case cases[] = {
      {105, 10, false}, {95, 6, false}, {90, 200, false}, {100, 1, false},
      {109, 1, false},  {110, 10, true}, {90, 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OsLockFile(handle, c.length, c.offset), c.granted) << c.offset << "+" << c.length;
  }
  // An unlock must name a held range exactly.
  EXPECT_FALSE(OsUnlockFile(handle, 10, 101));
  EXPECT_FALSE(OsUnlockFile(handle, 5, 100));
  EXPECT_TRUE(OsUnlockFile(handle, 10, 100));
  EXPECT_FALSE(OsUnlockFile(handle, 10, 100));
  EXPECT_TRUE(OsLockFile(handle, 10, 100));
  OsCloseFile(handle);
}

TEST_F(OsLocksTest, AnotherHandleOfThisProcessIsRefusedUntilUnlock) {
  const TOsFileHandle first = Open();
  const TOsFileHandle second = Open(true);  // a read-only handle locks as well
  ASSERT_TRUE(OsLockFile(first, 10, 100));
  EXPECT_FALSE(OsLockFile(second, 1, 109));
  EXPECT_EQ(OsLastError(), EAGAIN);
  EXPECT_TRUE(OsLockFile(second, 1, 110));
  EXPECT_FALSE(OsLockFile(first, 1, 110));
  EXPECT_TRUE(OsUnlockFile(first, 10, 100));
  EXPECT_TRUE(OsLockFile(second, 1, 109));
  OsCloseFile(second);
  EXPECT_TRUE(OsLockFile(first, 1, 110));  // closing the handle released its locks
  OsCloseFile(first);
}

// A transaction holds one byte per record, taken from high offsets down; after releasing
// every other one, the handle's own bookkeeping and a second handle (the kernel's view) agree
// on which bytes are still held.
TEST_F(OsLocksTest, ManyLocksTakenDownwardsAndHalfReleasedStayConsistent) {
  constexpr uint64_t kBase = 3 * kGiB;
  constexpr uint64_t kCount = 2000;
  const TOsFileHandle first = Open();
  const TOsFileHandle second = Open();
  for (uint64_t i = kCount; i-- > 0;) ASSERT_TRUE(OsLockFile(first, 1, kBase - i)) << i;
  for (uint64_t i = 0; i < kCount; i += 2) ASSERT_TRUE(OsUnlockFile(first, 1, kBase - i)) << i;
  EXPECT_FALSE(OsLockFile(first, 3, kBase - 2));  // covers the held byte kBase - 1
  for (uint64_t i = 0; i < kCount; ++i) {
    const bool held = i % 2 == 1;
    EXPECT_EQ(OsLockFile(second, 1, kBase - i), !held) << i;
    EXPECT_EQ(OsUnlockFile(first, 1, kBase - i), held) << i;
  }
  EXPECT_TRUE(OsLockFile(first, 1, kBase + 1));
  EXPECT_FALSE(OsLockFile(second, 1, kBase + 1));
  OsCloseFile(second);
  OsCloseFile(first);
}

// A span unlock releases the parts of this handle's locks inside the span, whichever locks
// they belong to, and leaves the parts outside held as locks of their own: what the handle's
// bookkeeping keeps and what a second handle (the kernel's view) sees must agree.
TEST_F(OsLocksTest, ASpanUnlockCutsAcrossLocksAndKeepsWhatLiesOutside) {
  constexpr uint64_t kBase = 3 * kGiB;
  const TOsFileHandle first = Open();
  const TOsFileHandle second = Open();
  // Runs taken downwards as a transaction's appends take them, and one byte apart.
  ASSERT_TRUE(OsLockFile(first, 64, kBase - 64));         // kBase-64 .. kBase-1
  ASSERT_TRUE(OsLockFile(first, 128, kBase - 192));       // kBase-192 .. kBase-65
  ASSERT_TRUE(OsLockFile(first, 1, kBase - 300));
  ASSERT_TRUE(OsLockFile(second, 1, kBase + 5));          // another handle's, next to the span
  EXPECT_TRUE(OsUnlockFileSpan(first, 150, kBase - 170));  // kBase-170 .. kBase-21

  struct Case {
    uint64_t offset;
    bool held_by_first;
  };
  const Case cases[] = {
      {kBase - 300, true},  {kBase - 192, true},  {kBase - 171, true}, {kBase - 170, false},
      {kBase - 65, false},  {kBase - 64, false},  {kBase - 21, false}, {kBase - 20, true},
      {kBase - 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OsFileRangeLocked(second, 1, c.offset), c.held_by_first) << kBase - c.offset;
    EXPECT_EQ(OsLockFile(first, 1, c.offset), !c.held_by_first) << kBase - c.offset;
  }
  // What stayed are locks of their own, released exactly; the other handle's byte stayed too.
  EXPECT_TRUE(OsUnlockFile(first, 22, kBase - 192));
  EXPECT_TRUE(OsUnlockFile(first, 20, kBase - 20));
  EXPECT_FALSE(OsLockFile(first, 1, kBase + 5));
  // Nothing held inside: nothing to do, yet no failure.
  EXPECT_TRUE(OsUnlockFileSpan(first, 10, kBase + 1000));
  EXPECT_FALSE(OsUnlockFileSpan(first, 0, kBase));
  EXPECT_EQ(OsLastError(), EINVAL);
  OsCloseFile(second);
  OsCloseFile(first);
}

TEST_F(OsLocksTest, OffsetsAboveFourGibAndNearTheTopWork) {
  const TOsFileHandle first = Open();
  const TOsFileHandle second = Open();
  // Offsets that differ only above 32 bits must not collide.
  ASSERT_TRUE(OsLockFile(first, 1, 5 * kGiB + 7));
  EXPECT_TRUE(OsLockFile(second, 1, kGiB + 7));
  EXPECT_FALSE(OsLockFile(second, 2, 5 * kGiB + 6));
  // The engine's large layout locks up to the last byte below 2^63.
  const uint64_t top = (uint64_t{1} << 63) - 1;
  ASSERT_TRUE(OsLockFile(first, 65535, top - 65534));
  EXPECT_FALSE(OsLockFile(second, 1, top));
  EXPECT_TRUE(OsLockFile(second, 1, top - 65535));
  EXPECT_TRUE(OsUnlockFile(first, 65535, top - 65534));
  EXPECT_TRUE(OsLockFile(second, 1, top));
  OsCloseFile(second);
  OsCloseFile(first);
}

TEST_F(OsLocksTest, InvalidRangesAreRefused) {
  const TOsFileHandle handle = Open();
  const uint64_t share_byte = uint64_t{1} << 62;
  struct Case {
    uint64_t offset, length;
  };
  const Case cases[] = {
      {0, 0},                             // empty: would mean "to the end of the file"
      {uint64_t{1} << 63, 1},             // beyond the largest offset
      {(uint64_t{1} << 63) - 1, 2},       // runs past it
      {share_byte, 1},                    // the share-mode byte
      {share_byte - 5, 10},               // covers it
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(OsLockFile(handle, c.length, c.offset)) << c.offset << "+" << c.length;
    EXPECT_EQ(OsLastError(), EINVAL);
  }
  EXPECT_FALSE(OsLockFile(kInvalidFileHandle, 1, 0));
  EXPECT_EQ(OsLastError(), EBADF);
  OsCloseFile(handle);
}

// Another locker that is not this code: python's classic POSIX locks conflict with ours.
int PythonLockExitCode(const std::string& path, uint64_t offset, uint64_t length) {
  const std::string script = "import fcntl,os,sys\n"
                             "fd=os.open(sys.argv[1],os.O_RDWR)\n"
                             "try: fcntl.lockf(fd,fcntl.LOCK_EX|fcntl.LOCK_NB," +
                             std::to_string(length) + "," + std::to_string(offset) +
                             ")\nexcept OSError: sys.exit(3)";
  return RunProgram({"python3", "-c", script, path}).exitCode;
}

TEST_F(OsLocksTest, LocksAreSeenByAnIndependentLocker) {
  if (RunProgram({"python3", "-c", "import fcntl"}).exitCode != 0) GTEST_SKIP() << "python3 not available";
  const TOsFileHandle handle = Open();
  ASSERT_TRUE(OsLockFile(handle, 10, 6 * kGiB));
  EXPECT_EQ(PythonLockExitCode(name_, 6 * kGiB + 9, 1), 3);
  EXPECT_EQ(PythonLockExitCode(name_, 6 * kGiB + 10, 1), 0);
  // An open handle holds the share-mode byte: an exclusive locker of it is refused.
  EXPECT_EQ(PythonLockExitCode(name_, uint64_t{1} << 62, 1), 3);
  OsCloseFile(handle);
  EXPECT_EQ(PythonLockExitCode(name_, 6 * kGiB + 9, 1), 0);
  EXPECT_EQ(PythonLockExitCode(name_, uint64_t{1} << 62, 1), 0);
}

// Two handles of this process, on two threads at once, take record bytes interleaved (one the
// even ones, the other the odd ones, downwards as a walk over records takes them, many
// chunks of each handle's list). Each handle is refused the other's bytes; a span released by
// one takes only its own bytes, and another process is refused every byte either still holds.
TEST_F(OsLocksTest, TwoHandlesOnTwoThreadsKeepTheirLocksApartAndReleaseOnlyTheirOwn) {
  if (RunProgram({"python3", "-c", "import fcntl"}).exitCode != 0) GTEST_SKIP() << "python3 not available";
  constexpr uint64_t kTop = 5 * kGiB;
  constexpr uint64_t kCount = 600;  // bytes kTop - kCount .. kTop - 1
  const TOsFileHandle handles[2] = {Open(), Open()};
  bool granted[2] = {true, true};
  std::vector<std::thread> threads;
  for (int h = 0; h < 2; ++h) {
    threads.emplace_back([&, h] {
      for (uint64_t i = h; i < kCount; i += 2) granted[h] = OsLockFile(handles[h], 1, kTop - 1 - i) && granted[h];
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(granted[0] && granted[1]);
  for (uint64_t i = 0; i < kCount; i += 50) {
    EXPECT_FALSE(OsLockFile(handles[(i + 1) % 2], 1, kTop - 1 - i)) << i;
    EXPECT_TRUE(OsFileRangeLocked(handles[i % 2], 1, kTop - 1 - i)) << i;
  }
  // Another process: refused while either holds a byte.
  EXPECT_EQ(PythonLockExitCode(name_, kTop - 1, 1), 3);   // the first handle's
  EXPECT_EQ(PythonLockExitCode(name_, kTop - 2, 1), 3);   // the second's
  EXPECT_EQ(PythonLockExitCode(name_, kTop, 1), 0);
  // The first handle lets go of all its bytes with one span over both handles' bytes.
  ASSERT_TRUE(OsUnlockFileSpan(handles[0], kCount, kTop - kCount));
  for (uint64_t i = 0; i < kCount; i += 25) {
    const bool seconds = i % 2 == 1;
    EXPECT_EQ(PythonLockExitCode(name_, kTop - 1 - i, 1), seconds ? 3 : 0) << i;
    EXPECT_EQ(OsFileRangeLocked(handles[0], 1, kTop - 1 - i), seconds) << i;
  }
  // The second's bytes are still its own to release exactly, and then are free to all.
  EXPECT_FALSE(OsUnlockFile(handles[0], 1, kTop - 2));
  EXPECT_TRUE(OsUnlockFile(handles[1], 1, kTop - 2));
  EXPECT_EQ(PythonLockExitCode(name_, kTop - 2, 1), 0);
  EXPECT_EQ(PythonLockExitCode(name_, kTop - 4, 1), 3);
  OsCloseFile(handles[1]);
  EXPECT_EQ(PythonLockExitCode(name_, kTop - kCount, kCount), 0);
  OsCloseFile(handles[0]);
}

// A process of its own that holds [offset, offset + length) until `release` closes.
pid_t HoldInChild(const std::string& path, uint64_t offset, uint64_t length, int& release) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    const TOsFileHandle handle = OsOpenFile(path, false, false);
    const char held = OsLockFile(handle, length, offset) ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(2);
    char byte;
    while (read(hold[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char held = 'n';
  const bool told = read(ready[0], &held, 1) == 1;
  close(ready[0]);
  release = hold[1];
  return told && held == 'y' ? pid : -pid;
}

TEST_F(OsLocksTest, ALookAtARangeSeesEveryHolderAndTakesNothing) {
  const TOsFileHandle mine = Open();
  const TOsFileHandle other = Open();
  ASSERT_TRUE(OsLockFile(mine, 4, 100));
  ASSERT_TRUE(OsLockFile(other, 1, 6 * kGiB));
  int release = -1;
  const pid_t child = HoldInChild(name_, 7 * kGiB, 10, release);
  ASSERT_GT(child, 0);
  const struct {
    uint64_t offset, length;
    bool locked;
  } cases[] = {
      {100, 4, true},   {103, 5, true}, {96, 5, true},  {96, 4, false}, {104, 1, false},  // this handle's
      {6 * kGiB, 1, true}, {6 * kGiB - 1, 1, false},                                      // another handle's
      {7 * kGiB + 9, 1, true}, {7 * kGiB - 5, 6, true}, {7 * kGiB + 10, 1, false},         // another process's
      {0, 0, true},                                                                          // no range
  };
  // Each handle sees its own locks and the other's alike.
  for (const TOsFileHandle handle : {mine, other}) {
    for (const auto& c : cases) {
      EXPECT_EQ(OsFileRangeLocked(handle, c.length, c.offset), c.locked)
          << "handle " << (handle == mine ? "mine" : "other") << " " << c.offset << "+" << c.length;
    }
  }
  // Looking took nothing: another process, and another handle, lock the free bytes next.
  EXPECT_EQ(PythonLockExitCode(name_, 104, 1), 0);
  EXPECT_TRUE(OsLockFile(other, 4, 96));
  close(release);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(OsFileRangeLocked(mine, 10, 7 * kGiB));  // gone with its process
  EXPECT_TRUE(OsFileRangeLocked(kInvalidFileHandle, 1, 0));
  OsCloseFile(other);
  OsCloseFile(mine);
}

}  // namespace
}  // namespace tavrix
