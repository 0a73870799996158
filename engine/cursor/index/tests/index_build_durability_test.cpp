// Index builds in a session that forces its writes to disk: the build syncs when it completes,
// not on every page the cache writes back, and a process killed in the middle of a build
// leaves the table with its old indexes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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
  int64_t saved_bytes = 0;
};

TEST_F(DurableIndexBuild, SyncsWhenTheBuildCompletes) {
  TDataCursor& cursor = OpenExclusive();
  const uint64_t before = OsFlushFileCount();
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
  // The journal once, the three files and the journal's folder at the end.
  EXPECT_LE(OsFlushFileCount() - before, 8u);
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
  TDataCursor& reader = NewCursor("Cari");
  reader.Open();
  EXPECT_EQ(reader.GetIndexCount(), 1);
  EXPECT_EQ(reader.GetTableRecordCount(), uint32_t(kRows));
  EXPECT_TRUE(AllIndexesVerify(reader));
  reader.Close();
  // The index builds afterwards as if nothing had happened.
  TDataCursor& cursor = OpenExclusive();
  cursor.AddSecondaryIndex(SecondaryIndex("ByCode", {3}), false);
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

}  // namespace
}  // namespace tavrix
