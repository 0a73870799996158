// Writes that fail, and what follows them: a modify or delete refused (a duplicate key, a
// constraint, a record another process holds) or failing after its first change (an index that
// cannot take the key, a write-back the disk refuses), then further writes, a commit or a
// rollback. A fresh session reads exactly what was committed, every index in step and the
// table verifying. And the table's read byte held by one cursor of a session never refuses
// the write lock to another cursor of that session, while another process's still does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/lock_file.h"
#include "engine/core/table_journal.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using namespace std::string_literals;

constexpr int32_t kRows = 12;
// The password of the encrypted tables.
constexpr const char* kPassword = "gizli";

// RecordID -> CODE, NAME, NOTE.
using TRow = std::tuple<int32_t, std::string, std::string>;
using TRows = std::map<uint32_t, TRow>;

// ID autoinc (primary), CODE integer at most 1000 ("ByCode", unique), NAME ("ByName"), NOTE memo.
TTableStructure ItemsWithNotes() {
  TTableStructure s = ItemsWithThreeIndexes();
  s.Fields[1].SetMaximum("1000");
  s.Fields.push_back(TFieldDefinition::Make(4, "NOTE", FLD_BLOB, SUB_MEMO));
  s.IndexPageSize = 1024;
  return s;
}

// Leaves `cursor` holding its table's read byte: an index page read outside a read preparation,
// after the caches were dropped, as a lookup's search after a rollback does.
bool HoldReadByte(TDataCursor& cursor) {
  cursor.DiscardTableBuffers(false, true, true);
  const uint8_t index = cursor.GetCurrentIndex();
  cursor.SelectIndex(1);
  const bool sound = cursor.IndexTree().VerifyIndexPage(cursor.GetIndexRootPage(), nullptr, cursor.GetTableRecordCount());
  cursor.SelectIndex(index);
  return sound && cursor.ReadLocked();
}

// A process of its own that begins an edit of the record with `id` and keeps its lock until
// released, holding the table's read byte too.
struct TLockingProcess {
  TLockingProcess(const std::string& folder, const std::string& table, uint32_t id)
      : holder([&] {
          // Left to the child's exit: the edit's lock must last until then.
          auto* engine = new TDataEngine();
          engine->Activate(TEngineActivation{});
          TDataSession* session = engine->CreateSession();
          auto* cursor = new TDataCursor(*session->OpenDirectory("", folder + "/", false));
          cursor->SetTableName(table);
          cursor->Open();
          if (!GoToRecordID(*cursor, id)) return 1;
          TRecordBytes record(cursor->GetRecordSize());
          if (BeginEdit(*cursor, record) != 0) return 2;
          return HoldReadByte(*cursor) ? 0 : 3;
        }) {}
  testing::TChildHolder holder;
};

struct FailedWrites : CursorDatabaseFixture {
  FailedWrites() {
    engine.TableWriteLockRetryCount = 0;
    session->SetLockRetryCount(0);
  }
  ~FailedWrites() override { SetJournalStepHook({}); }

  static std::string Note(int32_t code) { return "not " + std::to_string(code) + std::string(size_t(code) * 37 % 300, 'x'); }

  void SetNote(TDataCursor& cursor, TRecordBytes& record, const std::string& note) {
    const int32_t field = FieldNumberOf(cursor, "NOTE");
    cursor.OpenBlob(field, record, false, false, false, kBlobReadWrite);
    cursor.TruncateBlob(field, record, false, 0);
    cursor.PutBlob(field, record, false, uint32_t(note.size()), reinterpret_cast<const uint8_t*>(note.data()), 0);
  }
  std::string GetNote(TDataCursor& cursor, TRecordBytes& record) {
    const int32_t field = FieldNumberOf(cursor, "NOTE");
    const int32_t size = cursor.OpenBlob(field, record, false, false, false, kBlobRead);
    std::string note(size_t(size), '\0');
    cursor.GetBlob(field, record, false, uint32_t(size), reinterpret_cast<uint8_t*>(note.data()), 0);
    cursor.FreeBlob(field, record, false, false);
    return note;
  }

  // Appends the row and notes it in `rows` under its new RecordID.
  void Append(TDataCursor& cursor, TRows& rows, int32_t code, const std::string& name) {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "CODE", code);
    SetText(cursor, record, "NAME", name);
    SetNote(cursor, record, Note(code));
    cursor.AppendRecord(record);
    cursor.FreeRecordBlobs(record);
    rows[TCursorStorage::GetRecordID(cursor.GetRecordBuffer())] = {code, name, Note(code)};
  }
  // Creates the table with kRows rows: what it holds.
  TRows CreateFilled(const std::string& table) {
    Create(table, ItemsWithNotes());
    TRows rows;
    TDataCursor& filler = Open(table);
    for (int32_t i = 1; i <= kRows; ++i) Append(filler, rows, i, "AD" + std::to_string(i));
    filler.Close();
    return rows;
  }
  // Edits the record `id` to the code and name (a new note with them): the error code, 0 when
  // written. `rows` changes only when it was.
  uint16_t Modify(TDataCursor& cursor, TRows& rows, uint32_t id, int32_t code, const std::string& name) {
    if (!GoToRecordID(cursor, id)) return 1;
    TRecordBytes record(cursor.GetRecordSize());
    uint16_t error = 0;
    if (const uint16_t raised = EngineErrorCodeOf([&] { error = BeginEdit(cursor, record); }); raised != 0)
      error = raised;
    if (error != 0) return error;
    try {
      SetInt(cursor, record, "CODE", code);
      SetText(cursor, record, "NAME", name);
      SetNote(cursor, record, Note(code));
      error = EngineErrorCodeOf([&] { cursor.ModifyRecord(record); });
    } catch (...) {
      cursor.CancelRecord();
      cursor.FreeRecordBlobs(record);
      throw;
    }
    if (error != 0) cursor.CancelRecord();
    cursor.FreeRecordBlobs(record);
    if (error == 0) rows[id] = {code, name, Note(code)};
    return error;
  }
  uint16_t Delete(TDataCursor& cursor, TRows& rows, uint32_t id) {
    if (!GoToRecordID(cursor, id)) return 1;
    const auto current = cursor.GetRecordBuffer();
    const TRecordBytes record(current.begin(), current.end());
    const uint16_t error = EngineErrorCodeOf([&] { cursor.DeleteRecord(record); });
    if (error == 0) rows.erase(id);
    return error;
  }

  // Every live row of `cursor`'s table, read slot by slot.
  TRows Rows(TDataCursor& cursor) {
    TRows rows;
    const uint32_t slots = cursor.GetRecordSlotCount();
    for (uint32_t slot = 1; slot <= slots; ++slot) {
      cursor.ReadRecordBySlot(slot);
      const auto current = cursor.GetRecordBuffer();
      if (TCursorStorage::GetRecordStatus(current) != kSlotInUse) continue;
      TRecordBytes record(current.begin(), current.end());
      rows[TCursorStorage::GetRecordID(record)] = {GetInt(cursor, record, "CODE"), GetText(cursor, record, "NAME"),
                                                   GetNote(cursor, record)};
    }
    return rows;
  }

  // The reader alone holds the session's read byte of their table: the writer's own hold (from
  // its last reads) let go first.
  static bool LeaveTheByteToTheReader(TDataCursor& reader, TDataCursor& writer) {
    writer.ReadUnlockTable();
    return HoldReadByte(reader) && !writer.ReadLocked();
  }
  // What another session reads from the files: the rows, the indexes, the table's verify.
  void ExpectCommitted(const std::string& table, const TRows& rows) {
    TDataSession* other = engine.CreateSession();
    other->AddPassword(kPassword);
    TDataDirectory* in = other->OpenDirectory("", folder.Path() + "/", false);
    TDataCursor& reader = NewCursor(table, in);
    reader.Open();
    EXPECT_EQ(Rows(reader), rows);
    EXPECT_EQ(reader.GetTableRecordCount(), rows.size());
    EXPECT_TRUE(AllIndexesVerify(reader));
    reader.Close();
    TDataCursor& verifier = NewCursor(table, in);
    verifier.Exclusive = true;
    EXPECT_TRUE(verifier.RepairTable(true, false, false, false, false));
    verifier.Close();
  }
};

enum class TEnd { None, Commit, Rollback };

struct TFailure {
  const char* Name;
  bool Modify;  // else a delete
  bool InTransaction;  // whether the failure can happen inside a transaction
  // Makes the write of record 3 fail and answers its error code; `cursor` writes.
  std::function<uint16_t(FailedWrites&, TDataCursor&, TRows&, const std::string&)> Fail;
};

// The index "ByName" made to fail: its root past the end of its file while `write` runs.
uint16_t WithBrokenNameIndex(TDataCursor& cursor, const std::function<uint16_t()>& write) {
  const uint32_t root = cursor.Table()->GetIndexRootPage(2);
  cursor.Table()->SetIndexRootPage(2, 100000);
  const uint16_t error = write();
  cursor.Table()->SetIndexRootPage(2, root);
  return error;
}

// `write` while another process edits record 3 of `table`.
uint16_t WhileAnotherProcessEdits(const std::string& folder, const std::string& table,
                                  const std::function<uint16_t()>& write) {
  TLockingProcess other(folder, table, 3);
  if (other.holder.SetupResult() != 0) {
    ADD_FAILURE() << "the other process: " << other.holder.SetupResult();
    return 0;
  }
  return write();
}

// The first write in place of the next write-back refused, as by a full disk.
uint16_t WithFailingWriteBack(const std::function<uint16_t()>& write) {
  int writes = 0;
  SetJournalStepHook([&] {
    if (++writes == 1) throw std::runtime_error("disk full");
  });
  uint16_t error = 0;
  try {
    error = write();
  } catch (const std::runtime_error&) {
    error = 1;
  }
  SetJournalStepHook({});
  return error;
}

// `write` with the note's compression refused, as by a full memory: the BLOB write fails
// with the caches kept, after the record's keys went in.
uint16_t WithRefusedCompression(TDataEngine& engine, const std::function<uint16_t()>& write) {
  const auto refuse = [](void*, std::span<const uint8_t>, int, std::vector<uint8_t>&) {
    throw std::runtime_error("no memory");
  };
  engine.SetCompressCallback(nullptr, +refuse);
  uint16_t error = 0;
  try {
    error = write();
  } catch (...) {
    engine.SetCompressCallback(nullptr, nullptr);
    throw;
  }
  engine.SetCompressCallback(nullptr, nullptr);
  return error;
}

TEST_F(FailedWrites, AFailedModifyOrDeleteLeavesTheTableForTheWritesAfterIt) {
  const std::vector<TFailure> failures = {
      {"modify to a duplicate key", true, true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string&) { return f.Modify(c, rows, 3, 5, "AD5"); }},
      {"modify past a constraint", true, true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string&) {
         return f.Modify(c, rows, 3, 5000, "AD3");
       }},
      {"modify failing at its second index", true, true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string&) {
         return WithBrokenNameIndex(c, [&] { return f.Modify(c, rows, 3, 300, "YENİ"); });
       }},
      {"modify of a record another process edits", true, true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string& table) {
         return WhileAnotherProcessEdits(f.folder.Path(), table, [&] { return f.Modify(c, rows, 3, 300, "YENİ"); });
       }},
      {"modify whose write-back fails", true, false,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string&) {
         return WithFailingWriteBack([&] { return f.Modify(c, rows, 3, 300, "YENİ"); });
       }},
      {"delete failing at its second index", false, true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string&) {
         return WithBrokenNameIndex(c, [&] { return f.Delete(c, rows, 3); });
       }},
      {"delete of a record another process edits", false, true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string& table) {
         return WhileAnotherProcessEdits(f.folder.Path(), table, [&] { return f.Delete(c, rows, 3); });
       }},
      {"delete whose write-back fails", false, false,
       [](FailedWrites& f, TDataCursor& c, TRows& rows, const std::string&) {
         return WithFailingWriteBack([&] { return f.Delete(c, rows, 3); });
       }},
  };
  int tables = 0;
  for (const TFailure& failure : failures)
    for (const TEnd end : {TEnd::None, TEnd::Commit, TEnd::Rollback}) {
      if (end != TEnd::None && !failure.InTransaction) continue;
      SCOPED_TRACE(std::string(failure.Name) +
                   (end == TEnd::None ? "" : end == TEnd::Commit ? ", committed" : ", rolled back"));
      const std::string name = "Items" + std::to_string(++tables);
      Create(name, ItemsWithNotes());
      TDataCursor& cursor = Open(name);
      TRows committed;
      for (int32_t i = 1; i <= kRows; ++i) Append(cursor, committed, i, "AD" + std::to_string(i));
      // Two freed slots, so that the appends after the failure reuse one.
      ASSERT_EQ(Delete(cursor, committed, 6), 0);
      ASSERT_EQ(Delete(cursor, committed, 9), 0);

      if (end != TEnd::None) directory->StartTransaction(false, {name});
      TRows rows = committed;
      EXPECT_NE(failure.Fail(*this, cursor, rows, name), 0) << "the write did not fail";
      EXPECT_EQ(rows, committed);
      EXPECT_EQ(Rows(cursor), rows);
      EXPECT_TRUE(AllIndexesVerify(cursor));
      // The same record written after all, the others changed, a row added.
      ASSERT_EQ(Modify(cursor, rows, 3, 33, "ÜÇ"), 0);
      ASSERT_EQ(Modify(cursor, rows, 4, 44, "DÖRT"), 0);
      ASSERT_EQ(Delete(cursor, rows, 7), 0);
      Append(cursor, rows, 99, "SON");
      Append(cursor, rows, 98, "SONRAKİ");
      if (failure.Modify) {
        ASSERT_EQ(Delete(cursor, rows, 3), 0);
      } else {
        ASSERT_EQ(Modify(cursor, rows, 3, 333, "ÜÇ"), 0);
      }
      EXPECT_EQ(Rows(cursor), rows);
      if (end == TEnd::Commit) directory->Commit(false, true);
      if (end == TEnd::Rollback) directory->Rollback();
      if (end != TEnd::Rollback) committed = rows;
      EXPECT_EQ(Rows(cursor), committed);
      EXPECT_TRUE(AllIndexesVerify(cursor));
      cursor.Close();
      ExpectCommitted(name, committed);
    }
}

// An append that fails after its first change (the third index refusing its key, broken or
// holding the code already, the note's compression refused once the keys are in, or the
// write-back refused once the keys and the note's chain are in the caches), made by a cursor
// whose earlier writes went through, in a freed slot or at the end of the file: nothing of it
// stays, the notes of the earlier writes neither freed nor lost, and the appends after it are
// read back by another session.
TEST_F(FailedWrites, AFailedAppendAfterWrittenOnesLeavesNothingBehind) {
  const struct {
    const char* Name;
    bool FreedSlot;
    std::function<uint16_t(FailedWrites&, TDataCursor&, TRows&)> Fail;
    uint16_t Error = 0;  // the error when it is known
    bool CompressedNote = false;
  } failures[] = {
      {"a duplicate code, at the end", false,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return EngineErrorCodeOf([&] { f.Append(c, rows, 7, "YENİ"); });
       },
       TAVRIX_KEYVIOL},
      {"a duplicate code, in a freed slot", true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return EngineErrorCodeOf([&] { f.Append(c, rows, 7, "YENİ"); });
       },
       TAVRIX_KEYVIOL},
      {"a broken index, at the end", false,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return WithBrokenNameIndex(c, [&] { return EngineErrorCodeOf([&] { f.Append(c, rows, 500, "YENİ"); }); });
       }},
      {"a broken index, in a freed slot", true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return WithBrokenNameIndex(c, [&] { return EngineErrorCodeOf([&] { f.Append(c, rows, 500, "YENİ"); }); });
       }},
      {"a refused compression of the note, at the end", false,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return WithRefusedCompression(f.engine, [&] { return EngineErrorCodeOf([&] { f.Append(c, rows, 500, "YENİ"); }); });
       },
       TAVRIX_COMPRESS, true},
      {"a refused compression of the note, in a freed slot", true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return WithRefusedCompression(f.engine, [&] { return EngineErrorCodeOf([&] { f.Append(c, rows, 500, "YENİ"); }); });
       },
       TAVRIX_COMPRESS, true},
      {"a refused write-back, at the end", false,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return WithFailingWriteBack([&] { return EngineErrorCodeOf([&] { f.Append(c, rows, 500, "YENİ"); }); });
       }},
      {"a refused write-back, in a freed slot", true,
       [](FailedWrites& f, TDataCursor& c, TRows& rows) {
         return WithFailingWriteBack([&] { return EngineErrorCodeOf([&] { f.Append(c, rows, 500, "YENİ"); }); });
       }},
  };
  int tables = 0;
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.Name);
    const std::string name = "Items" + std::to_string(++tables);
    TTableStructure structure = ItemsWithNotes();
    if (failure.CompressedNote) structure.Fields.back().SetCompression(6);
    Create(name, structure);
    TDataCursor& cursor = Open(name);
    TRows rows;
    for (int32_t i = 1; i <= kRows; ++i) Append(cursor, rows, i, "AD" + std::to_string(i));
    if (failure.FreedSlot) {
      ASSERT_EQ(Delete(cursor, rows, 5), 0);
    }
    const TRows before = rows;
    const uint16_t error = failure.Fail(*this, cursor, rows);
    EXPECT_NE(error, 0) << "the append did not fail";
    if (failure.Error != 0) {
      EXPECT_EQ(error, failure.Error);
    }
    EXPECT_EQ(rows, before);
    EXPECT_EQ(Rows(cursor), before);
    EXPECT_EQ(cursor.GetTableRecordCount(), before.size());
    EXPECT_TRUE(AllIndexesVerify(cursor));
    // The freed block the failed append took is free again: an append whose note takes one
    // block as well takes that one, and the BLOB file does not grow.
    const int32_t blocks_left = cursor.Table()->GetBlobBlockCount();
    Append(cursor, rows, 500, "YENİ");
    if (failure.FreedSlot) {
      EXPECT_EQ(cursor.Table()->GetBlobBlockCount(), blocks_left);
    }
    Append(cursor, rows, 501, "SONRAKİ");
    EXPECT_EQ(Rows(cursor), rows);
    cursor.Close();
    ExpectCommitted(name, rows);
  }
}

// A change inside a transaction whose undo fails drops the caches, and with them the
// transaction's earlier changes (DropChange, as UndoWrite does then). The transaction may go
// on, but its commit is refused and saves nothing of it, whether made straight away or after
// more writes; a rollback ends it as usual; the next transaction commits.
TEST_F(FailedWrites, ATransactionWhoseChangesWereDroppedCanOnlyBeRolledBack) {
  for (const TEnd end : {TEnd::Commit, TEnd::Rollback})
    for (const bool more_writes : {false, true}) {
      SCOPED_TRACE(std::string(end == TEnd::Commit ? "committed" : "rolled back") +
                   (more_writes ? ", written after the failure" : ""));
      const std::string name = std::string("Items") + (end == TEnd::Commit ? "C" : "R") + (more_writes ? "1" : "0");
      Create(name, ItemsWithNotes());
      Create(name + "Other", ItemsWithNotes());
      TDataCursor& cursor = Open(name);
      TDataCursor& other = Open(name + "Other");
      TRows committed;
      TRows other_committed;
      for (int32_t i = 1; i <= kRows; ++i) Append(cursor, committed, i, "AD" + std::to_string(i));
      Append(other, other_committed, 1, "BİR");

      directory->StartTransaction(false, {name, name + "Other"});
      TRows rows = committed;
      TRows other_rows = other_committed;
      Append(cursor, rows, 50, "ELLİ");
      ASSERT_EQ(Modify(cursor, rows, 2, 22, "İKİ"), 0);
      Append(other, other_rows, 2, "İKİ");
      cursor.Table()->DropChange();
      if (more_writes) {
        ASSERT_EQ(Delete(cursor, rows, 4), 0);
        Append(cursor, rows, 60, "ALTMIŞ");
        Append(other, other_rows, 3, "ÜÇ");
      }
      if (end == TEnd::Commit) {
        EXPECT_EQ(EngineErrorCodeOf([&] { directory->Commit(false, true); }), TAVRIX_WRITEERR);
      } else {
        EXPECT_EQ(EngineErrorCodeOf([&] { directory->Rollback(); }), 0);
      }
      EXPECT_FALSE(directory->TransactionActive());
      EXPECT_EQ(Rows(cursor), committed);
      EXPECT_EQ(Rows(other), other_committed);
      EXPECT_TRUE(AllIndexesVerify(cursor));

      directory->StartTransaction(false, {name});
      Append(cursor, committed, 70, "YETMİŞ");
      EXPECT_EQ(EngineErrorCodeOf([&] { directory->Commit(false, true); }), 0);
      cursor.Close();
      other.Close();
      ExpectCommitted(name, committed);
      ExpectCommitted(name + "Other", other_committed);
    }
}

// Whether another process may take the table's write lock now: 0 when it got it (and let it
// go), 1 when refused, 2 on another failure.
int OtherProcessTakesWriteLock(const std::string& folder, const std::string& table) {
  return testing::RunInChild([&] {
    // Left to the child's exit.
    auto* engine = new TDataEngine();
    engine->Activate(TEngineActivation{});
    engine->TableWriteLockRetryCount = 0;
    TDataSession* session = engine->CreateSession();
    auto* cursor = new TDataCursor(*session->OpenDirectory("", folder + "/", false));
    cursor->SetTableName(table);
    cursor->Open();
    cursor->ReadUnlockTable();
    const uint16_t code = EngineErrorCodeOf([&] {
      cursor->Table()->WriteLock();
      cursor->Table()->WriteUnlock();
    });
    return code == 0 ? 0 : code == TAVRIX_WRITELOCK ? 1 : 2;
  });
}

// A cursor that keeps its table's read byte (taken by a page read outside a read preparation)
// and another cursor of the same session on that table: the second one's writes get the write
// lock at once, in and out of a transaction (whose commit takes it), and the first holds its
// byte again afterwards. A reader in another process still refuses the write lock.
TEST_F(FailedWrites, AReadByteOfTheSessionsOwnCursorNeverRefusesItsWriteLock) {
  TRows rows = CreateFilled("Items");
  TDataCursor& reader = Open("Items");
  TDataCursor& writer = Open("Items");
  const TDataTableLocks* locks = writer.Table()->LockEntry();
  ASSERT_NE(locks, nullptr);
  int32_t code = 100;
  for (const bool in_transaction : {false, true})
  for (const bool table_locked : {false, true}) {
    if (in_transaction && table_locked) continue;
    SCOPED_TRACE(in_transaction ? "in a transaction" : table_locked ? "under the table lock" : "outside a transaction");
    // The reader alone holds it: the writer's own hold (from its last reads) is let go first.
    writer.ReadUnlockTable();
    ASSERT_TRUE(HoldReadByte(reader));
    ASSERT_FALSE(writer.ReadLocked());
    ASSERT_NE(locks->Held() & TDataTableLocks::kReadHeld, 0);
    if (in_transaction) directory->StartTransaction(false, {"Items"});
    if (table_locked) writer.LockTable();
    ++code;
    EXPECT_EQ(EngineErrorCodeOf([&] { Append(writer, rows, code, "YENİ"); }), 0);
    EXPECT_EQ(Modify(writer, rows, 5, code + 800, "BEŞ"), 0);
    EXPECT_EQ(Delete(writer, rows, uint32_t(code - 100 + 1)), 0);
    if (in_transaction) {
      EXPECT_EQ(EngineErrorCodeOf([&] { directory->Commit(false, true); }), 0);
    }
    if (table_locked) {
      // The write-backs under the table lock gave the byte up and took it again.
      EXPECT_NE(locks->Held() & TDataTableLocks::kReadHeld, 0);
      EXPECT_FALSE(locks->ReadOwed());
      EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), "Items"), 1);
      writer.UnlockTable();
    }
    // The reader's byte is held again once the writes are done.
    EXPECT_TRUE(reader.ReadLocked());
    EXPECT_NE(locks->Held() & TDataTableLocks::kReadHeld, 0);
    reader.ReadUnlockTable();
    EXPECT_EQ(locks->Held() & TDataTableLocks::kReadHeld, 0);
    EXPECT_EQ(Rows(reader), rows);
  }

  // Another process's reader.
  TLockingProcess other(folder.Path(), "Items", 10);
  ASSERT_EQ(other.holder.SetupResult(), 0);
  EXPECT_EQ(EngineErrorCodeOf([&] { Append(writer, rows, 200, "YOK"); }), TAVRIX_WRITELOCK);
  other.holder.Release();
  EXPECT_EQ(EngineErrorCodeOf([&] { Append(writer, rows, 200, "VAR"); }), 0);
  writer.Close();
  reader.Close();
  ExpectCommitted("Items", rows);
}

// A cursor keeps its table's read byte while another cursor of the session writes the table
// in a transaction, over the table alone or over the whole database, that is committed or
// rolled back: the write lock taken inside it, and the commit's, give the byte up; once the
// transaction ends it is held again, and another process is refused the write lock until the
// reader lets go. The byte of a table the transaction did not write does not refuse the whole
// database's commit either, and is held again after it.
TEST_F(FailedWrites, AReadByteGivenUpInATransactionIsHeldAgainWhenItEnds) {
  TRows rows = CreateFilled("Items");
  const TRows others = CreateFilled("Others");
  TDataCursor& reader = Open("Items");
  TDataCursor& writer = Open("Items");
  TDataCursor& other_reader = Open("Others");
  const TDataTableLocks* locks = writer.Table()->LockEntry();
  const TDataTableLocks* other_locks = other_reader.Table()->LockEntry();
  ASSERT_NE(locks, nullptr);
  ASSERT_NE(other_locks, nullptr);
  int32_t code = 100;
  for (const bool whole_database : {false, true})
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(whole_database ? "the whole database, " : "the table named, ") +
                   (commit ? "committed" : "rolled back"));
      writer.ReadUnlockTable();
      ASSERT_TRUE(HoldReadByte(reader));
      ASSERT_TRUE(HoldReadByte(other_reader));
      ASSERT_FALSE(writer.ReadLocked());
      const std::vector<std::string> named = whole_database ? std::vector<std::string>{} : std::vector{"Items"s};
      directory->StartTransaction(false, named);
      TRows written = rows;
      ++code;
      EXPECT_EQ(EngineErrorCodeOf([&] { Append(writer, written, code, "YENİ"); }), 0);
      EXPECT_EQ(Modify(writer, written, 5, code + 800, "BEŞ"), 0);
      // The write lock inside the transaction (as a structure change takes it) gives the byte up.
      writer.WriteLockTable();
      EXPECT_EQ(locks->Held() & TDataTableLocks::kReadHeld, 0);
      writer.WriteUnlockTable();
      if (commit) {
        EXPECT_EQ(EngineErrorCodeOf([&] { directory->Commit(false, true); }), 0);
        rows = written;
      } else {
        EXPECT_EQ(EngineErrorCodeOf([&] { directory->Rollback(false); }), 0);
      }
      EXPECT_FALSE(directory->TransactionActive());
      for (const auto* held : {locks, other_locks}) EXPECT_EQ(held->Held(), TDataTableLocks::kReadHeld);
      EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), "Items"), 1);
      EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), "Others"), 1);
      reader.ReadUnlockTable();
      other_reader.ReadUnlockTable();
      EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), "Items"), 0);
      EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), "Others"), 0);
      EXPECT_EQ(Rows(reader), rows);
    }
  writer.Close();
  reader.Close();
  other_reader.Close();
  ExpectCommitted("Items", rows);
  ExpectCommitted("Others", others);
}

// A read byte given up for a write inside a transaction, and refused when the transaction ends
// (another process took the table's region meanwhile): the end still succeeds and ends the
// transaction, the byte stays owed, and the reader's next read takes it again: its read
// preparation under strict change detection (which sees what was written meanwhile), else its
// next page read from the files.
TEST_F(FailedWrites, AnOwedReadByteRefusedWhenATransactionEndsIsTakenAtTheNextRead) {
  TRows rows = CreateFilled("Items");
  TDataCursor& reader = Open("Items");
  TDataCursor& writer = Open("Items");
  const TDataTableLocks* locks = writer.Table()->LockEntry();
  ASSERT_NE(locks, nullptr);
  engine.TableReadLockRetryCount = 0;
  for (const bool whole_database : {false, true})
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(std::string(whole_database ? "the whole database, " : "the table named, ") +
                   (strict ? "strict" : "loose") + " change detection");
      writer.ReadUnlockTable();
      ASSERT_TRUE(HoldReadByte(reader));
      session->SetStrictChangeDetection(strict);
      directory->StartTransaction(false, whole_database ? std::vector<std::string>{} : std::vector{"Items"s});
      TRows written = rows;
      Append(writer, written, 500, "YENİ");
      writer.WriteLockTable();
      writer.WriteUnlockTable();
      ASSERT_TRUE(locks->ReadOwed());
      // Only the table's region: the transaction byte stays ours.
      testing::TChildHolder region([&] {
        auto* other = new TDataEngine();
        other->Activate(TEngineActivation{});
        other->TableWriteLockRetryCount = 0;
        auto* cursor = new TDataCursor(*other->CreateSession()->OpenDirectory("", folder.Path() + "/", false));
        cursor->SetTableName("Items");
        cursor->Open();
        cursor->ReadUnlockTable();
        return EngineErrorCodeOf([&] { cursor->Table()->LockEntry()->WriteLock(false); }) == 0 ? 0 : 1;
      });
      ASSERT_EQ(region.SetupResult(), 0);
      EXPECT_EQ(EngineErrorCodeOf([&] { directory->Rollback(false); }), 0);
      EXPECT_FALSE(directory->TransactionActive());
      EXPECT_EQ(locks->Held(), 0);
      EXPECT_TRUE(locks->ReadOwed());
      EXPECT_TRUE(reader.ReadLocked());
      region.Release();
      if (strict) {
        // Another process deletes a row first: the read's lock sees the table changed. The
        // read preparation lets the byte go at its end.
        const uint32_t gone = whole_database ? 2 : 1;
        EXPECT_EQ(testing::RunInChild([&] {
                    auto* other = new TDataEngine();
                    other->Activate(TEngineActivation{});
                    auto* cursor = new TDataCursor(*other->CreateSession()->OpenDirectory("", folder.Path() + "/", false));
                    cursor->SetTableName("Items");
                    cursor->Open();
                    TRows unused;
                    return int(Delete(*cursor, unused, gone));
                  }),
                  0);
        rows.erase(gone);
        EXPECT_EQ(Rows(reader), rows);
        EXPECT_FALSE(reader.ReadLocked());
        EXPECT_EQ(locks->Held(), 0);
      } else {
        EXPECT_TRUE(HoldReadByte(reader));
        EXPECT_EQ(locks->Held(), TDataTableLocks::kReadHeld);
        EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), "Items"), 1);
      }
      EXPECT_FALSE(locks->ReadOwed());
      reader.ReadUnlockTable();
      EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), "Items"), 0);
      EXPECT_EQ(Rows(reader), rows);
      reader.ReadUnlockTable();
      session->SetStrictChangeDetection(false);
    }
  writer.Close();
  reader.Close();
  ExpectCommitted("Items", rows);
}

// A write-back the disk refuses, whose rollback it refuses too, leaves its journal behind while
// a reader of the session holds the table's read byte. The next transaction puts the journal
// back under the write lock, the byte given up for that, and once the transaction ends the
// reader holds its byte again: another process is refused the write lock until it lets go.
TEST_F(FailedWrites, AReadByteGivenUpToPutBackAJournalIsHeldAgainWhenTheTransactionEnds) {
  for (const bool whole_database : {false, true})
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(std::string(whole_database ? "the whole database, " : "the table named, ") +
                 (commit ? "committed" : "rolled back"));
    const std::string table = std::string(whole_database ? "all" : "named") + (commit ? "committed" : "rolledback");
    const std::string journal = folder.Path() + "/" + table + kTableJournalExtension;
    TRows rows = CreateFilled(table);
    TDataCursor& reader = Open(table);
    TDataCursor& writer = Open(table);
    const TDataTableLocks* locks = writer.Table()->LockEntry();
    ASSERT_NE(locks, nullptr);
    ASSERT_TRUE(LeaveTheByteToTheReader(reader, writer));
    SetJournalStepHook([] { throw std::runtime_error("disk full"); });
    TRows unwritten = rows;
    EXPECT_THROW(Append(writer, unwritten, 300, "DOLU"), std::runtime_error);
    SetJournalStepHook({});
    ASSERT_GT(std::filesystem::file_size(journal), 0u);

    directory->StartTransaction(false, whole_database ? std::vector<std::string>{} : std::vector{table});
    EXPECT_TRUE(!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0);
    EXPECT_EQ(locks->Held() & TDataTableLocks::kReadHeld, 0);
    if (commit) {
      Append(writer, rows, 301, "YENİ");
      EXPECT_EQ(EngineErrorCodeOf([&] { directory->Commit(false, true); }), 0);
    } else {
      EXPECT_EQ(EngineErrorCodeOf([&] { directory->Rollback(false); }), 0);
    }
    EXPECT_TRUE(reader.ReadLocked());
    EXPECT_EQ(locks->Held(), TDataTableLocks::kReadHeld);
    EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), table), 1);
    reader.ReadUnlockTable();
    EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), table), 0);
    EXPECT_EQ(Rows(reader), rows);
    writer.Close();
    reader.Close();
    ExpectCommitted(table, rows);
  }
}

// The last holder of the session's read byte letting go of it under the table lock (its read
// ended, or its cursor closed): the byte goes with the table lock, and another process takes
// the write lock after it.
TEST_F(FailedWrites, AReadByteLetGoUnderTheTableLockGoesWithTheTableLock) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "the reader closed" : "the reader's read ended");
    const std::string table = close ? "Closed" : "Ended";
    TRows rows = CreateFilled(table);
    TDataCursor& reader = Open(table);
    TDataCursor& writer = Open(table);
    const TDataTableLocks* locks = writer.Table()->LockEntry();
    ASSERT_NE(locks, nullptr);
    ASSERT_TRUE(LeaveTheByteToTheReader(reader, writer));
    writer.LockTable();
    writer.ReadUnlockTable();
    if (close)
      reader.Close();
    else
      reader.ReadUnlockTable();
    writer.UnlockTable();
    EXPECT_EQ(locks->Held(), 0);
    EXPECT_EQ(OtherProcessTakesWriteLock(folder.Path(), table), 0);
    EXPECT_EQ(Rows(writer), rows);
    writer.Close();
  }
}

// A write-back under the table lock waits for another process's transaction on the table, as
// any write does: a reader inside that transaction (which takes no read byte) never meets it
// half-written. Once the transaction ends the writes go through.
TEST_F(FailedWrites, AWriteBackUnderTheTableLockWaitsForAnotherProcesssTransaction) {
  TRows rows = CreateFilled("Items");
  TDataCursor& writer = Open("Items");
  writer.LockTable();
  {
    testing::TChildHolder other([&] {
      // Left to the child's exit: the transaction lasts until then.
      auto* child_engine = new TDataEngine();
      child_engine->Activate(TEngineActivation{});
      TDataDirectory* in = child_engine->CreateSession()->OpenDirectory("", folder.Path() + "/", false);
      auto* cursor = new TDataCursor(*in);
      cursor->SetTableName("Items");
      cursor->Open();
      in->StartTransaction(false, {"Items"});
      return GoToRecordID(*cursor, 3) ? 0 : 1;
    });
    ASSERT_EQ(other.SetupResult(), 0);
    TRows unwritten = rows;
    EXPECT_EQ(EngineErrorCodeOf([&] { Append(writer, unwritten, 300, "BEKLE"); }), TAVRIX_WRITELOCK);
    other.Release();
  }
  Append(writer, rows, 301, "YAZ");
  ASSERT_EQ(Modify(writer, rows, 4, 44, "DÖRT"), 0);
  writer.UnlockTable();
  EXPECT_EQ(Rows(writer), rows);
  writer.Close();
  ExpectCommitted("Items", rows);
}

// An XOR cipher through the engine's hooks whose deciphering fails once when asked to, as an
// unreadable header does.
struct TFailingCipher {
  bool fail_next_decrypt = false;
  static void Init(void*, std::span<const uint8_t> key, std::vector<uint8_t>& context) {
    context.assign(key.begin(), key.end());
    context.resize(8);
  }
  static void Encrypt(void*, std::span<uint8_t> context, uint8_t block[8]) {
    for (size_t i = 0; i < 8; ++i) block[i] ^= context[i];
  }
  static void Decrypt(void* owner, std::span<uint8_t> context, uint8_t block[8]) {
    if (std::exchange(static_cast<TFailingCipher*>(owner)->fail_next_decrypt, false))
      throw std::runtime_error("unreadable");
    Encrypt(owner, context, block);
  }
  // This cipher on an engine, the tables' password known to the session.
  void UseOn(TDataEngine& e, TDataSession& s) {
    e.SetCryptoInitCallback(this, &TFailingCipher::Init);
    e.SetEncryptBlockCallback(this, &TFailingCipher::Encrypt);
    e.SetDecryptBlockCallback(this, &TFailingCipher::Decrypt);
    s.AddPassword(kPassword);
  }
};

// The items table with notes, enciphered by `cipher`, made in `f`'s folder and opened with its
// first kRows rows appended (kept in `rows`).
TDataCursor& OpenEncryptedItems(FailedWrites& f, TFailingCipher& cipher, TRows& rows) {
  cipher.UseOn(f.engine, *f.session);
  TTableStructure s = ItemsWithNotes();
  s.Encrypted = true;
  s.Password = kPassword;
  f.Create("Items", s);
  TDataCursor& cursor = f.Open("Items");
  for (int32_t i = 1; i <= kRows; ++i) f.Append(cursor, rows, i, "AD" + std::to_string(i));
  return cursor;
}

// A write-back the disk refuses, after which the index header cannot be read again at once: the
// headers in memory are those of the dropped change, and every file's cache still has to go
// (the BLOB file's after the index's). The next writes read the headers again first, and what
// another session reads is exactly what they wrote.
TEST_F(FailedWrites, HeadersNotReadAgainAfterAFailedWriteBackAreNeverWrittenBack) {
  TFailingCipher cipher;
  TRows rows;
  TDataCursor& cursor = OpenEncryptedItems(*this, cipher, rows);
  const int32_t blocks = cursor.Table()->GetBlobBlockCount();
  SetJournalStepHook([&] {
    cipher.fail_next_decrypt = true;
    throw std::runtime_error("disk full");
  });
  TRows unwritten = rows;
  EXPECT_THROW(Append(cursor, unwritten, 300, "DOLU"), std::runtime_error);
  SetJournalStepHook({});
  ASSERT_FALSE(cipher.fail_next_decrypt) << "no header was read again";
  // The BLOB file's cache went too, its header read again: the dropped note's block is not
  // counted, nor left to be written.
  EXPECT_EQ(cursor.Table()->GetBlobBlockCount(), blocks);
  for (int32_t code = 301; code <= 303; ++code) Append(cursor, rows, code, "YENİ" + std::to_string(code));
  ASSERT_EQ(Modify(cursor, rows, 2, 22, "İKİ"), 0);
  EXPECT_EQ(Rows(cursor), rows);
  cursor.Close();
  ExpectCommitted("Items", rows);
}

// An edit whose record cannot be read again once its lock is granted fails and lets go of the
// lock: another process can edit the record, and then this cursor again.
TEST_F(FailedWrites, AnEditWhoseRecordCannotBeReadLeavesItUnlocked) {
  TFailingCipher cipher;
  TRows rows;
  TDataCursor& cursor = OpenEncryptedItems(*this, cipher, rows);
  ASSERT_TRUE(GoToRecordID(cursor, 3));
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetCurRecord(record, false), 0);
  // Under the lock the record's page is read from the file again, and its deciphering fails.
  cursor.DiscardTableBuffers(false, false, false);
  cipher.fail_next_decrypt = true;
  EXPECT_THROW(cursor.GetCurRecord(record, true), std::runtime_error);
  ASSERT_FALSE(cipher.fail_next_decrypt) << "nothing was read";
  EXPECT_FALSE(cursor.ReadLocked());
  {
    testing::TChildHolder other([&] {
      TDataEngine child_engine;
      child_engine.Activate(TEngineActivation{});
      TDataSession* child_session = child_engine.CreateSession();
      cipher.UseOn(child_engine, *child_session);
      child_session->SetLockRetryCount(0);
      TDataCursor child(*child_session->OpenDirectory("", folder.Path() + "/", false));
      child.SetTableName("Items");
      child.Open();
      if (!GoToRecordID(child, 3)) return 1;
      TRecordBytes edit(child.GetRecordSize());
      return BeginEdit(child, edit) == 0 ? 0 : 2;
    });
    EXPECT_EQ(other.SetupResult(), 0) << "the other process could not edit the record";
  }
  ASSERT_EQ(Modify(cursor, rows, 3, 33, "ÜÇ"), 0);
  cursor.Close();
  ExpectCommitted("Items", rows);
}

bool FileHolds(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

// Kills a process of its own while it renames the NAME field of `table` to UNVAN in place, at
// its first write in place after the definitions reached the data file: the table's journal
// holds the old ones.
void KillDefinitionsRewrite(FailedWrites& test, const std::string& table, const std::string& data_path) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      TDataCursor& writer = test.Open(table);
      const int32_t position = FieldNumberOf(writer, "NAME");
      TFieldDefinition field = *writer.GetTableFieldDefAt(position);
      field.SetName("UNVAN");
      SetJournalStepHook([&] {
        if (FileHolds(data_path, "UNVAN")) kill(getpid(), SIGKILL);
      });
      writer.SetFieldDefinition(position, field);
      writer.FlushBuffers(true, false, true, true, true);
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(FileHolds(data_path, "UNVAN"));
}

// A writer killed while it rewrote the table's field definitions in place leaves them half
// changed with a journal: the next opener puts the old ones back and answers from them, not
// from those it found in the file before it looked for the journal.
TEST_F(FailedWrites, AnOpenAfterAKilledDefinitionsRewriteAnswersFromTheDefinitionsPutBack) {
  Create("Items", ItemsWithNotes());
  const std::string data_path = folder.Path() + "/items.dat";
  ASSERT_TRUE(FileHolds(data_path, "NAME"));
  KillDefinitionsRewrite(*this, "Items", data_path);
  if (HasFatalFailure()) return;

  TDataCursor& reader = Open("Items");
  EXPECT_FALSE(FileHolds(data_path, "UNVAN"));
  std::vector<std::string> names;
  for (const TFieldDefinition& field : reader.FieldDefinitions()) names.push_back(field.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "CODE", "NAME", "NOTE"}));
  EXPECT_TRUE(reader.Table()->HasBlobFields());
  TRows rows;
  Append(reader, rows, 1, "BİR");
  reader.Close();
  ExpectCommitted("Items", rows);
}

// The half-changed header on disk counts no BLOB field, so the BLOB file is opened only once
// the journal has put the memo back: a BLOB file without write bits makes the table read-only
// then as at any open, instead of failing its first write-back.
TEST_F(FailedWrites, ABlobFileWithoutWriteBitsOpenedAfterTheJournalMakesTheTableReadOnly) {
  Create("Items", ItemsWithNotes());
  const std::string data_path = folder.Path() + "/items.dat";
  const std::string blob_path = folder.Path() + "/items.blb";
  KillDefinitionsRewrite(*this, "Items", data_path);
  if (HasFatalFailure()) return;
  std::vector<uint8_t> bytes = testing::ReadFileBytes(data_path);
  ASSERT_EQ(LoadLE16(bytes.data() + data_header::kBlobFieldCount), 1u);
  StoreLE16(bytes.data() + data_header::kBlobFieldCount, 0);
  testing::WriteFileBytes(data_path, bytes);
  ASSERT_EQ(chmod(blob_path.c_str(), 0444), 0);

  TDataCursor& reader = Open("Items");
  EXPECT_TRUE(reader.Table()->HasBlobFields());
  EXPECT_TRUE(reader.ReadOnly);
  EXPECT_TRUE(reader.ReadOnlyFiles());
  EXPECT_EQ(EngineErrorCodeOf([&] { reader.CheckWritable(); }), TAVRIX_OSEACCES);
  reader.Close();
  chmod(blob_path.c_str(), 0644);
}

}  // namespace
}  // namespace tavrix
