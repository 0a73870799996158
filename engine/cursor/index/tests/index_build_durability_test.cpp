// Index builds in a session that forces its writes to disk: the build syncs when it completes,
// not on every page the cache writes back, and a process killed in the middle of a build
// leaves the table with its old indexes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/core/table_journal.h"

#include "engine/core/data_session.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/maintenance/tests/table_change_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/os/os_files.h"

namespace tavrix {
namespace {

constexpr int32_t kRows = 4000;

void KillAtHalf(void*, int32_t percent) {
  if (percent >= 50) kill(getpid(), SIGKILL);
}

struct DurableIndexBuild : CursorDatabaseFixture {
  DurableIndexBuild() {
    Create("Cari", Accounts());
    TDataCursor& writer = NewCursor("Cari");
    writer.Exclusive = true;
    writer.Open();
    for (int32_t i = 1; i <= kRows; ++i) {
      TRecordBytes record = NewRecord(writer);
      SetInt(writer, record, "ID", i);
      SetText(writer, record, "NAME", "N" + std::to_string((i * 7919) % kRows));
      SetInt(writer, record, "CODE", (i * 104729) % 100003);
      writer.AppendRecord(record, false);
    }
    // An index built and dropped: its pages are free, and the next build writes over them.
    writer.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
    writer.DeleteIndex("ByCode");
    writer.Close();
    // A cache far smaller than the index: pages go out all through the build.
    saved_bytes = SetWorkTableCacheBytes(2048);
    session->SetForceBufferFlush(true);
  }
  ~DurableIndexBuild() override { SetWorkTableCacheBytes(saved_bytes); }
  TDataCursor& OpenExclusive() {
    TDataCursor& cursor = NewCursor("Cari");
    cursor.Exclusive = true;
    cursor.Open();
    return cursor;
  }
  // A fresh reader finds `count` indexes, every record, and every index verifying.
  void ExpectIndexes(int32_t count) {
    TDataCursor& reader = NewCursor("Cari");
    reader.Open();
    EXPECT_EQ(reader.GetIndexCount(), count);
    EXPECT_EQ(reader.GetTableRecordCount(), uint32_t(kRows));
    EXPECT_TRUE(AllIndexesVerify(reader));
    reader.Close();
  }
  int64_t saved_bytes = 0;
};

TEST_F(DurableIndexBuild, SyncsWhenTheBuildCompletes) {
  TDataCursor& cursor = OpenExclusive();
  const uint64_t before = OsFlushFileCount();
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
  // The journal once before the build writes over anything, the index and data files once
  // each when it completes.
  EXPECT_EQ(OsFlushFileCount() - before, 3u);
  EXPECT_EQ(cursor.GetIndexCount(), 2);
  EXPECT_TRUE(AllIndexesVerify(cursor));
  cursor.Close();
  TDataCursor& reader = NewCursor("Cari");
  reader.Open();
  EXPECT_EQ(reader.GetIndexCount(), 2);
  EXPECT_TRUE(AllIndexesVerify(reader));
}

TEST_F(DurableIndexBuild, AProcessKilledMidBuildLeavesTheOldIndexes) {
  session->SetProgressSteps(10);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      TDataCursor& cursor = OpenExclusive();
      cursor.SetProgressCallback(nullptr, &KillAtHalf);
      cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
    } catch (...) {
    }
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ExpectIndexes(1);
  // The index builds afterwards as if nothing had happened.
  TDataCursor& cursor = OpenExclusive();
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// The build in a child process that kills itself at its `kill_at`-th journal step (each write
// over the index file's old bytes, and the journal's emptying at the end); 0 runs it through.
// The steps counted, or -1 when the child was killed.
long BuildInChild(DurableIndexBuild& fixture, long kill_at) {
  const std::string counted = fixture.folder.File("steps.txt");
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    long steps = 0;
    try {
      SetJournalStepHook([&] {
        if (++steps == kill_at) kill(getpid(), SIGKILL);
      });
      TDataCursor& cursor = fixture.OpenExclusive();
      cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
      cursor.Close();
      std::ofstream(counted) << steps;
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -2;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -2;
  long steps = -2;
  std::ifstream(counted) >> steps;
  return steps;
}

TEST_F(DurableIndexBuild, AProcessKilledAtAnyStepOfTheBuildLeavesTheOldIndexesOrTheNewWhole) {
  // Counted on a copy of the table's files, which the counting build changes.
  const std::vector<std::string> files = {"cari.dat", "cari.idx", "cari.blb"};
  for (const std::string& name : files) std::filesystem::copy_file(folder.File(name), folder.File(name + ".copy"));
  const long steps = BuildInChild(*this, 0);
  ASSERT_GE(steps, 3);
  for (const std::string& name : files)
    std::filesystem::copy_file(folder.File(name + ".copy"), folder.File(name),
                               std::filesystem::copy_options::overwrite_existing);
  // Every step with TAVRIX_LONG_CRASH_TESTS set; else the first ones, some in between and the
  // last ones.
  const char* longer = std::getenv("TAVRIX_LONG_CRASH_TESTS");
  std::set<long> points;
  if (longer != nullptr && *longer != '\0') {
    for (long step = 1; step <= steps; ++step) points.insert(step);
  } else {
    for (const long step : {1L, 2L, steps / 4, steps / 2, steps * 3 / 4, steps - 1, steps})
      if (step >= 1) points.insert(step);
  }
  for (const long step : points) {
    SCOPED_TRACE("killed at step " + std::to_string(step) + " of " + std::to_string(steps));
    ASSERT_EQ(BuildInChild(*this, step), -1);
    ExpectIndexes(1);
  }
  ASSERT_EQ(BuildInChild(*this, 0), steps);
  ExpectIndexes(2);
}

}  // namespace
}  // namespace tavrix
