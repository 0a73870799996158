// Index builds in several processes at once on tables of one name in different databases,
// sharing one private folder: each keeps its index file's copy under a name of its own, and a
// build that fails gets back its own index file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/maintenance/tests/table_change_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

constexpr int kProcesses = 8;
constexpr int kRounds = 10;
constexpr const char* kStray = "left by a killed build";

// Database `i` holds "memos" with rows of its own; in the odd ones CODE repeats, so that a
// unique index on it fails there and the build restores the copy.
struct IndexCopyProcesses : CursorDatabaseFixture {
  IndexCopyProcesses() {
    std::filesystem::create_directory(folder.File("private"));
    // What a build killed while holding its copy leaves: later builds pass it by.
    std::ofstream(folder.File("private/memos~1.ibk")) << kStray;
    session->SetProgressSteps(10);
  }
  // Fresh databases for a round of builds. In the odd rounds the private folder is named in
  // other letter case than on disk, as a name from another system may be.
  void MakeDatabases(int round) {
    session->SetPrivateDir(folder.File(round % 2 == 0 ? "private" : "PRIVATE") + "/");
    databases.clear();
    for (int i = 0; i < kProcesses; ++i) {
      folders[i] = folder.File("db" + std::to_string(round) + "-" + std::to_string(i));
      std::filesystem::create_directory(folders[i]);
      databases.push_back(session->OpenDirectory("", folders[i] + "/", false));
      TDataCursor& writer = NewCursor("memos", databases.back());
      writer.Exclusive = true;
      writer.CreateTable(structure = Accounts());
      writer.Open();
      for (int32_t row = 1; row <= Rows(i); ++row) {
        TRecordBytes record = NewRecord(writer);
        SetInt(writer, record, "ID", row);
        SetText(writer, record, "NAME", "N" + std::to_string(i) + "-" + std::to_string(row * 37 % 101));
        SetInt(writer, record, "CODE", i % 2 == 0 ? row : row % 5);
        writer.AppendRecord(record, false);
      }
      writer.Close();
    }
  }
  const std::string& Database(int i) const { return folders[i]; }
  static int32_t Rows(int i) { return 300 + 40 * i; }

  // Adds the unique "ByCode" through a structure change in database `i`; what went wrong, or
  // empty.
  std::string AddIndexIn(int i, int arrived, int go) {
    std::ostringstream problems;
    const auto before = TableFiles(Database(i), "memos");
    TTableStructure s = structure;
    s.Indexes[2] = SecondaryIndex("ByCode", {3}, true);
    s.SecondaryCount = 2;
    // Every build waits at its first progress step until all hold their copies.
    struct TBarrier {
      int Arrived, Go;
      bool Passed = false;
      void Pass() {
        if (Passed) return;
        Passed = true;
        char byte = 1;
        if (write(Arrived, &byte, 1) != 1) return;
        while (read(Go, &byte, 1) > 0) {
        }
      }
    } barrier{arrived, go};
    TDataCursor& cursor = NewCursor("memos", databases[size_t(i)]);
    cursor.Exclusive = true;
    cursor.SetProgressCallback(&barrier, [](void* owner, int32_t) { static_cast<TBarrier*>(owner)->Pass(); });
    const uint16_t code = EngineErrorCodeOf([&] { cursor.AlterTable(s, true); });
    barrier.Pass();
    cursor.Close();
    const bool fails = i % 2 == 1;
    if (code != (fails ? TAVRIX_KEYVIOL : 0)) problems << "alter gave " << code << "; ";
    if (fails && ChangedFiles(before, TableFiles(Database(i), "memos")) != std::vector<std::string>{})
      problems << "files changed by a failed build; ";
    TDataCursor& reader = NewCursor("memos", databases[size_t(i)]);
    reader.Open();
    if (reader.GetIndexCount() != (fails ? 1 : 2)) problems << "indexes " << reader.GetIndexCount() << "; ";
    if (reader.GetTableRecordCount() != uint32_t(Rows(i))) problems << "records " << reader.GetTableRecordCount() << "; ";
    if (!AllIndexesVerify(reader)) problems << "indexes do not verify; ";
    reader.Close();
    return problems.str();
  }

  TTableStructure structure;
  std::vector<TDataDirectory*> databases;
  std::string folders[kProcesses];
};

TEST_F(IndexCopyProcesses, EachBuildKeepsAndRestoresItsOwnCopy) {
  // The picks of a name race: several rounds, so that one without a fix would show it.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    MakeDatabases(round);
    int start[2], arrived[2], go[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(arrived), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(start[1]);
        close(arrived[0]);
        close(go[1]);
        char byte;
        while (read(start[0], &byte, 1) > 0) {
        }
        std::string problems;
        try {
          problems = AddIndexIn(i, arrived[1], go[0]);
        } catch (const std::exception& error) {
          problems = error.what();
        }
        std::ofstream(folder.File("report" + std::to_string(i))) << problems;
        _exit(problems.empty() ? 0 : 1);
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(arrived[1]);
    close(go[0]);
    // All start at once; all are let on once every one has arrived or ended.
    close(start[1]);
    char byte;
    for (int n = 0; n < kProcesses && read(arrived[0], &byte, 1) == 1; ++n) {
    }
    close(go[1]);
    close(arrived[0]);
    for (int i = 0; i < kProcesses; ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(children[size_t(i)], &status, 0), children[size_t(i)]);
      std::ifstream report(folder.File("report" + std::to_string(i)));
      const std::string problems((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "database " << i << ": " << problems;
    }
    // Every copy went with its build; the stray one is as it was.
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("private"))) {
      if (entry.path().filename() != "memos~1.ibk") {
        EXPECT_NE(entry.path().extension(), ".ibk") << entry.path();
      }
    }
    EXPECT_EQ(testing::ReadWholeFile(folder.File("private/memos~1.ibk")), kStray);
  }
}

// A copy that cannot be made is reported as the file system's answer, and the table keeps its
// indexes.
TEST_F(IndexCopyProcesses, CopyThatCannotBeMadeIsReported) {
  MakeDatabases(0);
  session->SetPrivateDir(folder.File("gone") + "/");
  TTableStructure s = structure;
  s.Indexes[2] = SecondaryIndex("ByCode", {3}, true);
  s.SecondaryCount = 2;
  TDataCursor& cursor = NewCursor("memos", databases[0]);
  cursor.Exclusive = true;
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.AlterTable(s, true); }), TAVRIX_OSENOENT);
  cursor.Close();
  TDataCursor& reader = NewCursor("memos", databases[0]);
  reader.Open();
  EXPECT_EQ(reader.GetIndexCount(), 1);
  EXPECT_TRUE(AllIndexesVerify(reader));
}

}  // namespace
}  // namespace tavrix
