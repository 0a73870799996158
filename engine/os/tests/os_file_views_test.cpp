// The start view of a file shows what another process writes there, at once, and refuses a
// file shorter than the view.
#include "engine/os/os_file_views.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/os/os_files.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

TEST(OsFileViews, AViewShowsAnotherProcessesWriteAndRefusesAShortFile) {
  testing::TempFolder folder;
  const std::string name = folder.Path() + "/view.dat";
  TOsFileHandle handle = OsCreateFile(name);
  ASSERT_NE(handle, kInvalidFileHandle);
  EXPECT_EQ(OsMapFileStart(handle, 8), nullptr) << "an empty file has no first bytes to show";
  ASSERT_EQ(OsWriteFile(handle, 0, "ABCDEFGHIJ", 10), 10);
  ASSERT_TRUE(OsCloseFile(handle));

  handle = OsOpenFile(name, true, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  const uint8_t* view = OsMapFileStart(handle, 8);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view, "ABCDEFGH", 8), 0);
  // Another process writes the file through a descriptor of its own.
  ASSERT_EQ(testing::RunInChild([&] {
              const TOsFileHandle other = OsOpenFile(name, false, false);
              if (other == kInvalidFileHandle) return 1;
              const bool written = OsWriteFile(other, 2, "xy", 2) == 2;
              OsCloseFile(other);
              return written ? 0 : 2;
            }),
            0);
  EXPECT_EQ(std::memcmp(view, "ABxyEFGH", 8), 0);
  // The view outlives the handle until it is released.
  ASSERT_TRUE(OsCloseFile(handle));
  EXPECT_EQ(view[2], 'x');
  OsUnmapFileStart(view, 8);
}

// A file emptied under its view (by a program outside the engine) makes the load report it
// instead of stopping the process with a bus error; the view reads zeros after.
TEST(OsFileViews, AFileEmptiedUnderItsViewIsReportedNotAFault) {
  testing::TempFolder folder;
  const std::string name = folder.Path() + "/cut.dat";
  TOsFileHandle handle = OsCreateFile(name);
  ASSERT_NE(handle, kInvalidFileHandle);
  ASSERT_EQ(OsWriteFile(handle, 0, "ABCDEFGHIJ", 10), 10);
  const uint8_t* view = OsMapFileStart(handle, 8);
  ASSERT_NE(view, nullptr);
  uint64_t value = 0;
  ASSERT_TRUE(OsLoadFileStart(view, value));
  EXPECT_EQ(std::memcmp(&value, "ABCDEFGH", 8), 0);
  ASSERT_EQ(truncate(name.c_str(), 0), 0);
  EXPECT_FALSE(OsLoadFileStart(view, value));
  EXPECT_TRUE(OsLoadFileStart(view, value));
  EXPECT_EQ(value, 0u);
  // A fault at any other address still takes its course.
  void* other = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, handle, 0);
  ASSERT_NE(other, MAP_FAILED);
  EXPECT_EXIT(
      {
        volatile uint8_t byte = *static_cast<const volatile uint8_t*>(other);
        (void)byte;
        std::_Exit(0);
      },
      // (a sanitizer's own handler reports it and exits instead)
      [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
  munmap(other, 4096);
  OsUnmapFileStart(view, 8);
  ASSERT_TRUE(OsCloseFile(handle));
}

// Views are made only where every writer's bytes share one page cache: local disks and
// memory, not network file systems (NFS, SMB/CIFS, FUSE such as sshfs, 9p, Ceph).
TEST(OsFileViews, OnlyLocalFileSystemsGiveViews) {
  const struct {
    uint64_t type;
    bool local;
  } cases[] = {{0xEF53, true},      {0x58465342, true}, {0x9123683E, true}, {0x01021994, true},
               {0x6969, false},     {0xFF534D42, false}, {0xFE534D42, false}, {0x517B, false},
               {0x65735546, false}, {0x01021997, false}, {0x00C36400, false}};
  for (const auto& c : cases) EXPECT_EQ(OsViewsSeeOtherWriters(c.type), c.local) << std::hex << c.type;
}

}  // namespace
}  // namespace tavrix
