// A transaction larger than the spill size: its changed items leave the caches for a private
// spill file, are read back from there, and reach the table only at commit. A rollback, or a
// process killed in the transaction or in its commit, leaves the table as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_file.h"
#include "engine/core/data_table.h"
#include "engine/core/index_page.h"
#include "engine/core/table_journal.h"
#include "engine/lib/field_types.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "test_support/child_process.h"

namespace tavrix {
namespace {

constexpr int32_t kBaseRows = 300;
constexpr int32_t kNewRows = 3000;

// The next write to kill a commit at: every one with TAVRIX_SPILL_KILL_EVERY_WRITE set, else
// every one at first and then every few (the sanitizer builds run these too).
int NextKillPoint(int kill_at) {
  static const bool every = std::getenv("TAVRIX_SPILL_KILL_EVERY_WRITE") != nullptr;
  return kill_at + 1 + (every ? 0 : kill_at / 3);
}

struct TransactionSpill : CursorDatabaseFixture {
  TransactionSpill() {
    Create("Items", ItemsWithThreeIndexes());
    TDataCursor& cursor = Open("Items");
    for (int32_t i = 1; i <= kBaseRows; ++i) Append(cursor, i, "BASE" + std::to_string((i * 37) % kBaseRows));
    cursor.Close();
    // Far below what the transactions below change.
    engine.TransactionSpillSize = 16 << 10;
  }
  ~TransactionSpill() override { SetJournalStepHook({}); }

  static void Append(TDataCursor& cursor, int32_t code, const std::string& name) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "CODE", code);
    SetText(cursor, record, "NAME", name);
    cursor.AppendRecord(record);
  }
  // Inside a transaction: new records with names all over the name index, and every tenth
  // old record given a new code.
  void ChangeInTransaction(TDataCursor& cursor, const std::vector<std::string>& tables = {"Items"}) {
    directory->StartTransaction(false, tables);
    for (int32_t i = 0; i < kNewRows; ++i) Append(cursor, 100000 + i, "NEW" + std::to_string((i * 7919) % kNewRows));
    for (uint32_t id = 10; id <= uint32_t(kBaseRows); id += 10) {
      ASSERT_TRUE(GoToRecordID(cursor, id));
      TRecordBytes record(cursor.GetRecordSize());
      ASSERT_EQ(BeginEdit(cursor, record), 0);
      SetInt(cursor, record, "CODE", 900000 + int32_t(id));
      cursor.ModifyRecord(record);
    }
  }
  std::vector<std::string> TableBytes() { return {Bytes("items.dat"), Bytes("items.idx")}; }
  // Changed index pages in the cache that are still held as read (packed): leaves read back
  // from the spill file or the table and given keys since.
  static int32_t ChangedPagesHeldPacked(TDataCursor& cursor) {
    const TIndexFile& index = cursor.Table()->IndexFile();
    int32_t count = 0;
    for (int32_t n = 1; n <= index.GetLastSlot(); ++n) {
      const auto* page = dynamic_cast<const TPage*>(index.FindCachedBuffer(n));
      if (page != nullptr && page->Dirty() && page->Packed()) ++count;
    }
    return count;
  }
  // In a child process: `change` (false when nothing spilled), then the commit, the process
  // killed before its `kill_at`-th write in place (0: before the commit). The wait status.
  int CommitKilledAt(int kill_at, const std::function<bool()>& change) {
    const pid_t pid = fork();
    if (pid == 0) {
      try {
        if (!change()) _exit(4);
        if (kill_at == 0) kill(getpid(), SIGKILL);
        int writes = 0;
        SetJournalStepHook([&] {
          if (++writes == kill_at) kill(getpid(), SIGKILL);
        });
        directory->Commit(false, true);
        _exit(0);
      } catch (...) {
      }
      _exit(3);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "no child process";
    return status;
  }
  // The table with the whole transaction of ChangeInTransaction, seen by a cursor opened afresh.
  void ExpectChangedTable() {
    TDataCursor& reader = Open("Items");
    EXPECT_EQ(reader.GetTableRecordCount(), uint32_t(kBaseRows + kNewRows));
    EXPECT_TRUE(AllIndexesVerify(reader));
    ASSERT_TRUE(GoToRecordID(reader, uint32_t(kBaseRows + kNewRows)));
    EXPECT_EQ(GetInt(reader, reader.GetRecordBuffer(), "CODE"), 100000 + kNewRows - 1);
    ASSERT_TRUE(GoToRecordID(reader, 20));
    EXPECT_EQ(GetInt(reader, reader.GetRecordBuffer(), "CODE"), 900020);
    reader.Close();
  }
  // The table as the base rows left it, seen by a cursor opened afresh.
  void ExpectBaseTable() {
    TDataCursor& reader = Open("Items");
    EXPECT_EQ(reader.GetTableRecordCount(), uint32_t(kBaseRows));
    EXPECT_TRUE(AllIndexesVerify(reader));
    ASSERT_TRUE(GoToRecordID(reader, 10));
    EXPECT_EQ(GetInt(reader, reader.GetRecordBuffer(), "CODE"), 10);
    reader.Close();
  }
};

TEST_F(TransactionSpill, CommitsAndRollsBackPastTheSpillSize) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::vector<std::string> before = TableBytes();
    TDataCursor& cursor = Open("Items");
    ChangeInTransaction(cursor);
    TDataTable& table = *cursor.Table();
    EXPECT_GT(table.DataFile().SpilledCount(), 0u);
    EXPECT_GT(table.IndexFile().SpilledCount(), 0u);
    // The caches stay far below the transaction's size.
    EXPECT_LT(table.DataFile().BufferCount(), size_t(kNewRows) / 2);
    // Read back through the spill file: every index holds every record, edited ones as edited.
    EXPECT_EQ(cursor.GetTableRecordCount(), uint32_t(kBaseRows + kNewRows));
    EXPECT_TRUE(AllIndexesVerify(cursor));
    ASSERT_TRUE(GoToRecordID(cursor, 20));
    EXPECT_EQ(GetInt(cursor, cursor.GetRecordBuffer(), "CODE"), 900020);
    EXPECT_EQ(TableBytes(), before);
    // Another process reads the table as it was.
    EXPECT_EQ(testing::RunInChild([path = folder.Path() + "/"] {
                TDataEngine child_engine;
                child_engine.Activate(TEngineActivation{});
                TDataCursor child(*child_engine.CreateSession()->OpenDirectory("", path, false));
                child.SetTableName("Items");
                child.Open();
                if (child.GetTableRecordCount() != uint32_t(kBaseRows) || !AllIndexesVerify(child)) return 1;
                return GoToRecordID(child, 20) && GetInt(child, child.GetRecordBuffer(), "CODE") == 20 ? 0 : 2;
              }),
              0);

    if (!commit) {
      directory->Rollback();
      EXPECT_EQ(table.DataFile().SpilledCount(), 0u);
      EXPECT_EQ(TableBytes(), before);
      cursor.Close();
      ExpectBaseTable();
      continue;
    }
    directory->Commit(false, true);
    EXPECT_EQ(table.DataFile().SpilledCount(), 0u);
    EXPECT_EQ(table.IndexFile().SpilledCount(), 0u);
    cursor.Close();
    ExpectChangedTable();
  }
}

// The files a spilled transaction leaves at its commit are byte for byte those of the same
// transaction held in memory, but for the data header's time of the last update: every image
// written to the spill file, read back and written to the table is the item's own, whole.
TEST_F(TransactionSpill, ASpilledCommitWritesTheBytesOfOneHeldInMemory) {
  Create("Copy", ItemsWithThreeIndexes());
  {
    TDataCursor& copy = Open("Copy");
    for (int32_t i = 1; i <= kBaseRows; ++i) Append(copy, i, "BASE" + std::to_string((i * 37) % kBaseRows));
    copy.Close();
  }
  for (const char* table : {"Items", "Copy"}) {
    const bool spill = std::string(table) == "Items";
    engine.TransactionSpillSize = spill ? 16 << 10 : 0;
    TDataCursor& cursor = Open(table);
    ChangeInTransaction(cursor, {table});
    EXPECT_EQ(cursor.Table()->IndexFile().SpilledCount() > 0, spill) << table;
    if (spill) EXPECT_GT(ChangedPagesHeldPacked(cursor), 0);
    directory->Commit(false, true);
    cursor.Close();
  }
  std::string items = Bytes("items.dat");
  std::string copy = Bytes("copy.dat");
  ASSERT_EQ(items.size(), copy.size());
  ASSERT_GT(items.size(), data_header::kLastUpdate + 8);
  items.replace(data_header::kLastUpdate, 8, 8, '\0');
  copy.replace(data_header::kLastUpdate, 8, 8, '\0');
  EXPECT_TRUE(items == copy);
  EXPECT_TRUE(Bytes("items.idx") == Bytes("copy.idx"));
}

// A real process, killed with the transaction spilled (before commit) or before each of the
// commit's writes in place in turn; nothing of the transaction is visible afterwards, and the
// commit that runs to its end leaves all of it.
TEST_F(TransactionSpill, AProcessKilledInTheTransactionOrItsCommitLeavesNothing) {
  for (int kill_at = 0;; kill_at = NextKillPoint(kill_at)) {
    ASSERT_LT(kill_at, 500);
    SCOPED_TRACE(kill_at);
    const std::vector<std::string> before = TableBytes();
    const int status = CommitKilledAt(kill_at, [&] {
      session->SetForceBufferFlush(true);
      TDataCursor& cursor = Open("Items");
      ChangeInTransaction(cursor);
      return cursor.Table()->IndexFile().SpilledCount() > 0 && ChangedPagesHeldPacked(cursor) > 0;
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ASSERT_GT(kill_at, 2);
      ExpectChangedTable();
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ExpectBaseTable();
    if (kill_at == 0) {
      EXPECT_EQ(TableBytes(), before);
    }
  }
}

// One transaction over two tables, both spilled: a process killed before each of the commit's
// writes in turn leaves neither table changed, and the commit run to its end changes both.
TEST_F(TransactionSpill, TwoSpilledTablesCommitAllOrNone) {
  Create("Others", ItemsWithThreeIndexes());
  {
    TDataCursor& others = Open("Others");
    for (int32_t i = 1; i <= kBaseRows; ++i) Append(others, i, "OTHER" + std::to_string(i));
    others.Close();
  }
  const auto expect_others = [&](uint32_t count) {
    TDataCursor& reader = Open("Others");
    EXPECT_EQ(reader.GetTableRecordCount(), count);
    EXPECT_TRUE(AllIndexesVerify(reader));
    reader.Close();
  };
  for (int kill_at = 1;; kill_at = NextKillPoint(kill_at)) {
    ASSERT_LT(kill_at, 500);
    SCOPED_TRACE(kill_at);
    const int status = CommitKilledAt(kill_at, [&] {
      TDataCursor& cursor = Open("Items");
      TDataCursor& others = Open("Others");
      ChangeInTransaction(cursor, {"Items", "Others"});
      for (int32_t i = 0; i < kNewRows; ++i) Append(others, 200000 + i, "MORE" + std::to_string(i % 97));
      return others.Table()->IndexFile().SpilledCount() > 0 && cursor.Table()->DataFile().SpilledCount() > 0;
    });
    const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
    // Killed past the commit point (the commit record gone), the transaction is made.
    TDataCursor& reader = Open("Items");
    const bool committed = reader.GetTableRecordCount() != uint32_t(kBaseRows);
    reader.Close();
    if (!committed) {
      ASSERT_FALSE(completed);
      ExpectBaseTable();
      expect_others(uint32_t(kBaseRows));
      continue;
    }
    ASSERT_GT(kill_at, 2);
    ExpectChangedTable();
    expect_others(uint32_t(kBaseRows + kNewRows));
    break;
  }
}

// The spill file is made in the session's private folder, also one with Turkish letters (the
// engine's Windows-1254 name of a folder named in UTF-8 on disk).
TEST_F(TransactionSpill, APrivateFolderWithTurkishLettersTakesTheSpill) {
  std::filesystem::create_directory(folder.File("\xC3\x96zel \xC5\x9Eube"));
  session->SetPrivateDir(folder.File("\xD6zel \xDE" "ube"));
  TDataCursor& cursor = Open("Items");
  ChangeInTransaction(cursor);
  EXPECT_GT(cursor.Table()->DataFile().SpilledCount(), 0u);
  directory->Rollback();
  cursor.Close();
  ExpectBaseTable();
}

// With the private folder cleared the spill file goes to the system's temporary folder
// (TMPDIR), not the current folder.
TEST_F(TransactionSpill, WithoutAPrivateFolderTheSpillGoesToTheTemporaryFolder) {
  const std::string scratch = folder.File("scratch");
  std::filesystem::create_directory(scratch);
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", scratch.c_str(), 1);
  session->SetPrivateDir("");
  TDataCursor& cursor = Open("Items");
  ChangeInTransaction(cursor);
  EXPECT_GT(cursor.Table()->DataFile().SpilledCount(), 0u);
  // The process's open files: the spill files are unnamed ones in the scratch folder.
  int in_scratch = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(scratch + "/", 0) == 0) ++in_scratch;
  }
  if (saved != nullptr)
    setenv("TMPDIR", saved_value.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_GE(in_scratch, 2);
  directory->Commit(false, true);
  cursor.Close();
  ExpectChangedTable();
}

// No spill file to be had (the private folder is gone): the changes stay in memory, are read
// there, and commit whole.
TEST_F(TransactionSpill, WithoutASpillFileTheTransactionStaysInMemory) {
  session->SetPrivateDir(folder.File("gone"));
  TDataCursor& cursor = Open("Items");
  ChangeInTransaction(cursor);
  EXPECT_EQ(cursor.Table()->DataFile().SpilledCount(), 0u);
  EXPECT_EQ(cursor.Table()->IndexFile().SpilledCount(), 0u);
  EXPECT_EQ(cursor.GetTableRecordCount(), uint32_t(kBaseRows + kNewRows));
  EXPECT_TRUE(AllIndexesVerify(cursor));
  directory->Commit(false, true);
  cursor.Close();
  ExpectChangedTable();
}

// A process whose files may not grow past 64 KiB (a full disk): the spill file stops growing
// half-way, the transaction goes on in memory and reads what it changed, and its commit, which
// fails when the table would outgrow the limit, leaves all or nothing of it.
TEST_F(TransactionSpill, AFullDiskLeavesTheWholeTransactionOrNone) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 << 10, 64 << 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(6);
    try {
      TDataCursor& cursor = Open("Items");
      ChangeInTransaction(cursor);
      if (cursor.Table()->DataFile().SpilledCount() == 0) _exit(4);
      if (cursor.GetTableRecordCount() != uint32_t(kBaseRows + kNewRows) || !AllIndexesVerify(cursor)) _exit(7);
      if (!GoToRecordID(cursor, 20) || GetInt(cursor, cursor.GetRecordBuffer(), "CODE") != 900020) _exit(8);
    } catch (...) {
      _exit(9);
    }
    try {
      directory->Commit(false, true);
    } catch (...) {
      _exit(5);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 5) {
    ExpectBaseTable();
    return;
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ExpectChangedTable();
}

// Notes of a table under a long transaction: records added, edited and deleted at random (freed
// slots and BLOB blocks reused), each change checked through two cursors against a model while
// the caches spill again and again; then committed or rolled back. Plain and encrypted.
struct SpilledNotes : CursorDatabaseFixture {
  static TTableStructure Notes(bool encrypted) {
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
    s.Fields.push_back(TFieldDefinition::Make(2, "CODE", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 30));
    s.Fields.push_back(TFieldDefinition::Make(4, "NOTE", FLD_BLOB, SUB_MEMO));
    s.Indexes[0].SetFieldNumber(0, 1);
    s.Indexes[1] = SecondaryIndex("ByCode", {2}, true);
    s.Indexes[2] = SecondaryIndex("ByName", {3});
    s.SecondaryCount = 2;
    s.BlobBlockSize = 512;
    if (encrypted) {
      s.Encrypted = true;
      s.Password = "gizli";
    }
    return s;
  }
  struct TNote {
    int32_t code = 0;
    std::string name;
    std::string note;
  };
  using TModel = std::map<uint32_t, TNote>;

  static std::string NoteText(std::mt19937& random) {
    std::string text(random() % 1800, 'a');
    for (char& c : text) c = "abcdefgh \xFD\xFE"[random() % 11];
    return text;
  }
  static void Fill(TDataCursor& cursor, TRecordBytes& record, const TNote& note) {
    SetInt(cursor, record, "CODE", note.code);
    SetText(cursor, record, "NAME", note.name);
    cursor.WriteBlobContent(4, record, false,
                            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(note.note.data()), note.note.size()));
  }
  static void Expect(TDataCursor& cursor, uint32_t id, const TNote& note) {
    ASSERT_TRUE(GoToRecordID(cursor, id)) << id;
    TRecordBytes record(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
    EXPECT_EQ(GetInt(cursor, record, "CODE"), note.code) << id;
    EXPECT_EQ(GetText(cursor, record, "NAME"), note.name) << id;
    const std::vector<uint8_t> bytes = cursor.ReadBlobContent(4, record, false);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), note.note) << id;
  }
  static void ExpectAll(TDataCursor& cursor, const TModel& model) {
    EXPECT_EQ(cursor.GetTableRecordCount(), uint32_t(model.size()));
    EXPECT_TRUE(AllIndexesVerify(cursor));
    for (const auto& [id, note] : model) Expect(cursor, id, note);
  }

  void Run(bool encrypted, bool commit) {
    engine.TransactionSpillSize = 8 << 10;
    engine.MaxTableDataBufferCount = engine.MaxTableBlobBufferCount = 16;
    engine.MaxTableIndexBufferCount = 4;
    Create("Notes", Notes(encrypted));
    std::mt19937 random(encrypted ? 71 : 17);
    TModel model;
    int32_t next_code = 1;
    uint32_t next_id = 1;
    TDataCursor& cursor = Open("Notes");
    const auto append = [&](TDataCursor& through) {
      const TNote note{next_code++, "N" + std::to_string(random() % 500), NoteText(random)};
      TRecordBytes record = NewRecord(through);
      Fill(through, record, note);
      through.AppendRecord(record);
      through.FreeRecordBlobs(record);
      model[next_id++] = note;
    };
    for (int i = 0; i < 200; ++i) append(cursor);
    const TModel before = model;

    TDataCursor& other = Open("Notes");
    // The encrypted table's transaction is the database's (no table named), the plain one's names it.
    directory->StartTransaction(false, encrypted ? std::vector<std::string>{} : std::vector<std::string>{"Notes"});
    for (int step = 0; step < 500; ++step) {
      TDataCursor& through = random() % 2 ? cursor : other;
      const uint32_t choice = random() % 11;
      if (choice < 4 || model.size() < 10) {
        append(through);
      } else if (choice == 10) {
        // A record refused for a code another has changes nothing.
        TRecordBytes record = NewRecord(through);
        Fill(through, record, {model.begin()->second.code, "DUP", NoteText(random)});
        EXPECT_ANY_THROW(through.AppendRecord(record));
        through.FreeRecordBlobs(record);
      } else {
        auto it = model.begin();
        std::advance(it, random() % model.size());
        ASSERT_TRUE(GoToRecordID(through, it->first));
        if (choice < 7) {
          TRecordBytes record(through.GetRecordSize());
          ASSERT_EQ(BeginEdit(through, record), 0);
          it->second = {next_code++, "E" + std::to_string(random() % 500), NoteText(random)};
          Fill(through, record, it->second);
          through.ModifyRecord(record);
          through.FreeRecordBlobs(record);
        } else {
          through.DeleteRecord(TRecordBytes(through.GetRecordBuffer().begin(), through.GetRecordBuffer().end()));
          model.erase(it);
        }
      }
      // The last change and a few others, through the other cursor.
      TDataCursor& reader = &through == &cursor ? other : cursor;
      for (int look = 0; look < 3 && !model.empty(); ++look) {
        auto it = model.begin();
        std::advance(it, random() % model.size());
        Expect(reader, it->first, it->second);
      }
      if (HasFailure()) return;
    }
    TDataTable& table = *cursor.Table();
    // A write that fails half-way (its BLOB would make the file larger than allowed) is undone
    // in the spilled caches, and the next one takes the slot it gave back.
    engine.MaxTableFileSize = int64_t(table.BlobFile().CalcFileSize()) + 2048;
    {
      TRecordBytes record = NewRecord(cursor);
      Fill(cursor, record, {next_code++, "BIG", std::string(20000, 'b')});
      EXPECT_ANY_THROW(cursor.AppendRecord(record));
      cursor.FreeRecordBlobs(record);
    }
    engine.MaxTableFileSize = 0;
    append(other);
    EXPECT_GT(table.DataFile().SpilledCount(), 0u);
    EXPECT_GT(table.IndexFile().SpilledCount(), 0u);
    EXPECT_GT(table.BlobFile().SpilledCount(), 0u);
    ExpectAll(other, model);
    if (commit) {
      directory->Commit(false, true);
    } else {
      directory->Rollback();
      model = before;
    }
    cursor.Close();
    other.Close();
    TDataCursor& reader = Open("Notes");
    ExpectAll(reader, model);
  }
};

TEST_F(SpilledNotes, PlainCommitted) { Run(false, true); }
TEST_F(SpilledNotes, PlainRolledBack) { Run(false, false); }
TEST_F(SpilledNotes, EncryptedCommitted) { Run(true, true); }
TEST_F(SpilledNotes, EncryptedRolledBack) { Run(true, false); }

}  // namespace
}  // namespace tavrix
