// Sharing and locking between real processes: a forked child opens and locks through its
// own handles while the parent holds, and the other way round.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/lib/error_codes.h"
#include "engine/lib/os_error_codes.h"
#include "engine/os/os_errors.h"
#include "engine/os/os_file_names.h"
#include "engine/os/os_files.h"
#include "engine/os/os_locks.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::ReadWholeFile;
using testing::RunInChild;
using testing::TChildHolder;
using testing::TempFolder;
using testing::WriteWholeFile;

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Child results: 0 the open or lock succeeded; otherwise the engine code's last two digits
// (13 for 11013, the sharing error); 99 for anything unexpected.
int OpenResult(const std::string& name, bool read_only, bool exclusive) {
  // The probe claims the file only for a moment: a handle that does open is closed again before
  // the result is returned, so a success leaves nothing behind for later steps.
  const TOsFileHandle handle = OsOpenFile(name, read_only, exclusive);
  if (handle != kInvalidFileHandle) {
    OsCloseFile(handle);
    return 0;
  }
  return OsErrorToEngineError() % 100;
}

// A range that someone else holds (EAGAIN) comes back as 1, while a failed open or any other error
// gives 99, so a test that expects 1 cannot pass for the wrong reason. The parameters run offset,
// length, but OsLockFile takes length before offset.
int LockResult(const std::string& name, uint64_t offset, uint64_t length) {
  const TOsFileHandle handle = OsOpenFile(name, false, false);
  if (handle == kInvalidFileHandle) return 99;
  const bool locked = OsLockFile(handle, length, offset);
  // The error is saved before OsCloseFile, whose own system calls could overwrite it.
  const int error = OsLastError();
  OsCloseFile(handle);
  if (locked) return 0;
  return error == EAGAIN ? 1 : 99;
}

// Each test gets its own folder with one closed four-byte file. The known content matters later:
// reading "cari" back shows that a refused create, delete or rename did not touch the file.
class OsSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = folder_.File("cari.dat");
    WriteWholeFile(name_, "cari");
  }
  TempFolder folder_;
  std::string name_;
};

TEST_F(OsSharingTest, ExclusiveOpenHereRefusesEveryOpenThere) {
  const TOsFileHandle exclusive = OsOpenFile(name_, false, true);
  ASSERT_NE(exclusive, kInvalidFileHandle);
  // The three opens cover read-only, shared and exclusive access, because even a reader must be
  // kept out while the parent holds the file exclusively.
  EXPECT_EQ(RunInChild([&] { return OpenResult(name_, true, false); }), 13);
  EXPECT_EQ(RunInChild([&] { return OpenResult(name_, false, false); }), 13);
  EXPECT_EQ(RunInChild([&] { return OpenResult(name_, false, true); }), 13);
  EXPECT_EQ(RunInChild([&] {
              const TOsFileHandle created = OsCreateFile(name_);
              if (created != kInvalidFileHandle) return 0;
              return OsErrorToEngineError() % 100;
            }),
            13);
  EXPECT_EQ(RunInChild([&] { return OsDeleteFile(name_) ? 0 : OsErrorToEngineError() % 100; }), 13);
  EXPECT_EQ(RunInChild([&] {
              return OsRenameFile(name_, folder_.File("other.dat")) ? 0 : OsErrorToEngineError() % 100;
            }),
            13);
  OsCloseFile(exclusive);
  // A create that emptied the file before noticing the refusal would show up here as lost content.
  EXPECT_EQ(ReadWholeFile(name_), "cari");
  EXPECT_EQ(RunInChild([&] { return OpenResult(name_, false, true); }), 0);
}

TEST_F(OsSharingTest, ExclusiveOpenThereRefusesOpensHere) {
  // The lambda leaves its handle open on purpose, since the claim has to outlast it and stay with
  // the child until Release.
  TChildHolder holder([&] { return OsOpenFile(name_, false, true) != kInvalidFileHandle ? 0 : 1; });
  // This has to hold before the parent tries anything, because without a successful claim in the
  // child the refusals below would prove nothing.
  ASSERT_EQ(holder.SetupResult(), 0);
  EXPECT_EQ(OsOpenFile(name_, true, false), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_EQ(OsOpenFile(name_, false, true), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  holder.Release();
  const TOsFileHandle handle = OsOpenFile(name_, false, true);
  EXPECT_NE(handle, kInvalidFileHandle);
  OsCloseFile(handle);
}

TEST_F(OsSharingTest, SharedOpensMixButKeepOutExclusiveOnes) {
  TChildHolder holder([&] { return OsOpenFile(name_, true, false) != kInvalidFileHandle ? 0 : 1; });
  ASSERT_EQ(holder.SetupResult(), 0);
  const TOsFileHandle shared = OsOpenFile(name_, false, false);
  EXPECT_NE(shared, kInvalidFileHandle);
  // The parent's own shared handle goes first, so that the refusals below can come only from the
  // child's read-only handle.
  OsCloseFile(shared);
  EXPECT_EQ(OsOpenFile(name_, false, true), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  // Creating over an existing file needs it as exclusively as an exclusive open does, so a single
  // reader in another process is enough to refuse it.
  EXPECT_EQ(OsCreateFile(name_), kInvalidFileHandle);
  EXPECT_FALSE(OsDeleteFile(name_));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_EQ(ReadWholeFile(name_), "cari");
}

// Read-only limits what the holder itself may do with the file, not how strongly it keeps others
// out: even another reader is refused.
TEST_F(OsSharingTest, ReadOnlyExclusiveOpenStillKeepsOthersOut) {
  TChildHolder holder([&] { return OsOpenFile(name_, true, true) != kInvalidFileHandle ? 0 : 1; });
  ASSERT_EQ(holder.SetupResult(), 0);
  EXPECT_EQ(OsOpenFile(name_, true, false), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
}

TEST_F(OsSharingTest, ByteRangeLockHereRefusesTheOtherProcess) {
  const TOsFileHandle handle = OsOpenFile(name_, false, false);
  ASSERT_TRUE(OsLockFile(handle, 10, 100));
  // 5 * kGiB is 2^32 + 2^30, so an offset cut to 32 bits would become kGiB, the very byte that the
  // child must find free below.
  ASSERT_TRUE(OsLockFile(handle, 1, 5 * kGiB));
  // The parent holds bytes 100..109. The child's 105..114 overlaps them, while 110..119 on the
  // next line only touches their end and is granted.
  EXPECT_EQ(RunInChild([&] { return LockResult(name_, 105, 10); }), 1);
  EXPECT_EQ(RunInChild([&] { return LockResult(name_, 110, 10); }), 0);
  EXPECT_EQ(RunInChild([&] { return LockResult(name_, 5 * kGiB, 1); }), 1);
  EXPECT_EQ(RunInChild([&] { return LockResult(name_, kGiB, 1); }), 0);  // same low 32 bits, other offset
  EXPECT_TRUE(OsUnlockFile(handle, 10, 100));
  EXPECT_EQ(RunInChild([&] { return LockResult(name_, 105, 10); }), 0);
  OsCloseFile(handle);
}

TEST_F(OsSharingTest, ByteRangeLockThereRefusesThisProcessUntilItEnds) {
  TChildHolder holder([&] {
    const TOsFileHandle handle = OsOpenFile(name_, false, false);
    // Closing the handle here would drop the lock, so it stays open and the lock lasts as long as
    // the child does.
    return handle != kInvalidFileHandle && OsLockFile(handle, 1, 4242) ? 0 : 1;
  });
  ASSERT_EQ(holder.SetupResult(), 0);
  const TOsFileHandle handle = OsOpenFile(name_, false, false);
  EXPECT_FALSE(OsLockFile(handle, 1, 4242));
  // The neighbouring byte is granted, which shows that the refusal above concerned byte 4242 and
  // not the file as a whole.
  EXPECT_TRUE(OsLockFile(handle, 1, 4243));
  holder.Release();
  EXPECT_TRUE(OsLockFile(handle, 1, 4242));
  OsCloseFile(handle);
}

// A lock must live exactly as long as the handle that took it. Two other descriptors of the same
// file are closed in the same process, one through the OS layer and one directly, and byte 700 has
// to stay locked after both.
TEST_F(OsSharingTest, LockEndsWithItsOwnHandleNotWithAnotherDescriptor) {
  const TOsFileHandle locker = OsOpenFile(name_, false, false);
  ASSERT_TRUE(OsLockFile(locker, 1, 700));
  const TOsFileHandle other = OsOpenFile(name_, true, false);
  ASSERT_NE(other, kInvalidFileHandle);
  EXPECT_TRUE(OsCloseFile(other));
  // A descriptor opened behind the OS layer's back: closing it drops classic POSIX locks.
  const int raw = open(name_.c_str(), O_RDWR);
  ASSERT_GE(raw, 0);
  close(raw);
  EXPECT_EQ(RunInChild([&] { return LockResult(name_, 700, 1); }), 1);
  // No unlock call comes before this close, so the grant that follows shows that closing the
  // handle releases its locks.
  EXPECT_TRUE(OsCloseFile(locker));
  EXPECT_EQ(RunInChild([&] { return LockResult(name_, 700, 1); }), 0);
}

TEST_F(OsSharingTest, LowerCaseFileIsFoundUnderUpperCaseNameByAnotherProcess) {
  const std::string shouted = folder_.File("CARI.DAT");
  // Result 1 means the upper-case name did not open, 2 that it opened but did not yield the
  // expected bytes.
  EXPECT_EQ(RunInChild([&] {
              const TOsFileHandle handle = OsOpenFile(shouted, false, true);
              if (handle == kInvalidFileHandle) return 1;
              char buffer[4];
              const bool same = OsReadFile(handle, 0, buffer, 4) == 4 && std::string(buffer, 4) == "cari";
              OsCloseFile(handle);
              return same ? 0 : 2;
            }),
            0);
  // Held open here, the file is the one the other process fails to take exclusively.
  const TOsFileHandle handle = OsOpenFile(name_, true, false);
  EXPECT_EQ(RunInChild([&] { return OpenResult(shouted, false, true); }), 13);
  OsCloseFile(handle);
}

// No handle is open on either file, so the 13 comes from the target name being taken. A plain
// POSIX rename would silently replace the target, hence the check of both contents.
TEST_F(OsSharingTest, RenameOntoAnExistingNameFailsThereAndLeavesBothFiles) {
  WriteWholeFile(folder_.File("islem.dat"), "islem");
  EXPECT_EQ(RunInChild([&] {
              if (OsRenameFile(name_, folder_.File("islem.dat"))) return 0;
              return OsErrorToEngineError() % 100;
            }),
            13);
  EXPECT_EQ(ReadWholeFile(name_), "cari");
  EXPECT_EQ(ReadWholeFile(folder_.File("islem.dat")), "islem");
}

// A file this process may read but not write (another owner's file, or one without write
// bits) gives handles without a descriptor for writing. They can share the file for reading,
// but an exclusive open or a byte-range lock could not keep other such handles out, so both
// are refused instead of being reported as held.
TEST_F(OsSharingTest, HandlesThatCannotWriteAreRefusedExclusivityAndLocks) {
  // Permission bits do not stop root from writing. As root the file therefore stays 0644 and the
  // child becomes another user, who may only read it; otherwise 0444 takes the write right from
  // the owner too.
  const bool root = geteuid() == 0;
  // The child may run as another user, who needs search permission on the folder to reach the file
  // at all.
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(name_.c_str(), root ? 0644 : 0444), 0);
  // 0 when every step behaves; otherwise the number of the step that did not.
  const int result = RunInChild([&] {
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. 90 keeps a failed switch apart from the step numbers.
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
    if (OsOpenFile(name_, true, true) != kInvalidFileHandle) return 1;
    if (OsLastError() != EACCES || OsErrorToEngineError() != TAVRIX_OSEACCES) return 2;
    const TOsFileHandle first = OsOpenFile(name_, true, false);
    const TOsFileHandle second = OsOpenFile(name_, true, false);
    if (first == kInvalidFileHandle || second == kInvalidFileHandle) return 3;
    if (OsLockFile(first, 10, 100)) return 4;
    if (OsLastError() != EACCES) return 5;
    // The second handle asks for the same range as the first: if both were granted it, each would
    // believe it held the bytes alone.
    if (OsLockFile(second, 10, 100)) return 6;
    char bytes[4] = {};
    if (OsReadFile(first, 0, bytes, 4) != 4 || std::string(bytes, 4) != "cari") return 7;
    OsCloseFile(first);
    OsCloseFile(second);
    return 0;
  });
  EXPECT_EQ(result, 0);
  // The writer below needs the write bit back; as root the mode was never reduced.
  if (!root) {
    ASSERT_EQ(chmod(name_.c_str(), 0644), 0);
  }
  // A process that may write still takes both.
  const TOsFileHandle writer = OsOpenFile(name_, false, true);
  ASSERT_NE(writer, kInvalidFileHandle);
  EXPECT_TRUE(OsLockFile(writer, 10, 100));
  OsCloseFile(writer);
}

}  // namespace
}  // namespace tavrix
