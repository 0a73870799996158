// The shared table and the database directory within one process: sharing by the cursors of
// one database, record, table and semaphore locks between two sessions, transactions, index
// file recreation, passwords, and the table operations of a database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/table_journal.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/core/tests/table_records_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/os/os_files.h"
#include "engine/os/system_info.h"
#include "test_support/child_process.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

class DataTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Activate(TEngineActivation{});
    engine_.TableWriteLockRetryCount = engine_.TableTransLockRetryCount = 3;
    engine_.TableWriteLockWaitTime = engine_.TableTransLockWaitTime = 0;
    session_ = NewSession();
    database_ = &Open(*session_);
    database_->CloseTable(database_->CreateTable("STOK", false, SampleTableCreation()), false, false, false, false);
  }

  TDataSession* NewSession() {
    TDataSession* session = engine_.CreateSession();
    session->SetLockRetryCount(1);
    session->SetLockWaitTime(0);
    return session;
  }

  TDataDirectory& Open(TDataSession& session, bool keep_tables_open = false) {
    TDataDirectory& database = *session.OpenDirectory("", folder_.Path(), keep_tables_open);
    database.Locks().Sleep = [this](uint32_t) { ++sleeps_; };
    return database;
  }

  TDataTable& OpenTable(TDataDirectory& database, const std::string& name = "STOK", bool exclusive = false) {
    return *database.OpenTable(name, name, exclusive, false, false, false, false, true);
  }

  void Close(TDataDirectory& database, TDataTable& table) { database.CloseTable(&table, false, false, false, false); }

  // A secondary index on the name field.
  static TIndexDescriptor ByNameIndex() {
    TIndexDescriptor name;
    name.SetName("ByName");
    name.SetKeyLength(22);
    name.SetKeyFieldCount(1);
    name.SetFieldNumber(0, 2);
    return name;
  }

  // A record lock as a cursor takes it: the read lock of its change detection let go after.
  // The owner is the table itself unless one is given.
  static void LockRecord(TDataTable& table, int32_t slot, const void* owner = nullptr) {
    try {
      table.LockRecord(slot, owner != nullptr ? owner : &table);
    } catch (...) {
      table.ReadUnlock();
      throw;
    }
    table.ReadUnlock();
  }

  TDataEngine engine_;
  testing::TempFolder folder_;
  TDataSession* session_ = nullptr;
  TDataDirectory* database_ = nullptr;
  int sleeps_ = 0;
};

TEST_F(DataTableTest, CursorsOfOneDatabaseShareOneTableAndExclusiveOpensAreRefusedWhileItIsInUse) {
  TDataTable& first = OpenTable(*database_);
  TDataTable& second = OpenTable(*database_, " stok ");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.FileUsers(), 2);
  EXPECT_EQ(EngineErrorCodeOf([&] { OpenTable(*database_, "STOK", true); }), TAVRIX_OSEACCES);
  // The files themselves refuse another database's exclusive open.
  TDataDirectory& other = Open(*NewSession());
  EXPECT_EQ(EngineErrorCodeOf([&] { OpenTable(other, "STOK", true); }), TAVRIX_OSEACCES);
  Close(*database_, first);
  EXPECT_EQ(database_->OpenTableCount(), 1u);
  Close(*database_, second);
  EXPECT_EQ(database_->OpenTableCount(), 0u);
  EXPECT_EQ(EngineErrorCodeOf([&] { Close(*database_, first); }), TAVRIX_OSENOENT);

  TDataTable& exclusive = OpenTable(*database_, "STOK", true);
  EXPECT_EQ(exclusive.LockEntry(), nullptr);
  EXPECT_EQ(EngineErrorCodeOf([&] { OpenTable(*database_); }), TAVRIX_OSEACCES);
  EXPECT_EQ(EngineErrorCodeOf([&] { OpenTable(other); }), TAVRIX_OSEACCES);
}

TEST_F(DataTableTest, KeptOpenDatabasesKeepIdleSharedTablesButFreeExclusiveOnes) {
  TDataDirectory& kept = Open(*NewSession(), true);
  TDataTable& shared = OpenTable(kept);
  Close(kept, shared);
  ASSERT_EQ(kept.OpenTableCount(), 1u);
  EXPECT_TRUE(kept.OpenTableAt(0).FilesOpen());
  EXPECT_EQ(&OpenTable(kept), &shared);
  Close(kept, shared);
  // Renaming the idle table re-registers it under its new name.
  kept.RenameTableFiles("STOK", kept, false, "DEPO");
  EXPECT_EQ(kept.FindOpenTable("STOK"), nullptr);
  ASSERT_NE(kept.FindOpenTable("depo"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder_.File("depo.dat")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("stok.dat")));
  // An exclusive table goes at its last close all the same.
  kept.CloseTable(kept.CreateTable("ALFA", false, SampleTableCreation()), false, false, false, false);
  EXPECT_EQ(kept.OpenTableCount(), 1u);
  // A kept table is in use: it cannot become exclusive.
  EXPECT_EQ(EngineErrorCodeOf([&] { OpenTable(kept, "DEPO", true); }), TAVRIX_OSEACCES);
}

// A reader skips the look for a killed writer's journal while the data file starts as it did
// when it last found none. A table whose files were closed and opened again looks again: it
// may have been emptied meanwhile, which starts the change counter over, up to the very value
// a killed writer then leaves at the file's start.
TEST_F(DataTableTest, AReopenedTableLooksForAKilledWritersJournalWhateverItSawBefore) {
  {
    TDataTable& writer = OpenTable(*database_);
    for (int32_t i = 0; i < 5; ++i) AppendRecords(writer, 1, i + 1);
    Close(*database_, writer);
  }
  TDataDirectory& kept = Open(*NewSession(), true);
  TDataTable& reader = OpenTable(kept);
  ASSERT_EQ(ReadRecordIds(reader), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  const uint32_t seen = reader.GetDataChangeCounter();
  Close(kept, reader);
  // Renamed: the idle table stays registered, its files closed.
  kept.RenameTableFiles("STOK", kept, false, "DEPO");
  {
    TDataTable& emptier = OpenTable(*database_, "DEPO", true);
    emptier.Empty();
    emptier.WriteBuffers(false, true, true, true, false);
    Close(*database_, emptier);
  }
  TDataTable& reopened = OpenTable(kept, "DEPO");
  ASSERT_EQ(&reopened, &reader);
  // Another writer brings the counter to one below what the reader saw, then is killed right
  // after its write-back wrote the data header (the files and journal as they were then).
  std::vector<int32_t> ids;
  std::map<std::string, std::string> killed;
  {
    TDataTable& writer = OpenTable(*database_, "DEPO");
    for (int32_t id = 1; writer.GetDataChangeCounter() + 1 < seen; ++id) {
      AppendRecords(writer, 1, id);
      ids.push_back(id);
    }
    ASSERT_EQ(writer.GetDataChangeCounter() + 1, seen);
    int step = 0;
    SetJournalStepHook([&] {
      if (++step != 2) return;
      for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        if (entry.path().stem() == "depo") killed[entry.path().string()] = testing::ReadWholeFile(entry.path().string());
    });
    AppendRecords(writer, 3, 100);
    SetJournalStepHook({});
    Close(*database_, writer);
  }
  ASSERT_TRUE(killed.count(folder_.File("depo.jnl")));
  for (const auto& [path, bytes] : killed) {
    // In place: the reader's files stay the same files.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) out.open(path, std::ios::binary | std::ios::out);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    std::filesystem::resize_file(path, bytes.size());
  }
  EXPECT_EQ(ReadRecordIds(reopened), ids);
  // Put back and gone (or left empty, which is no journal).
  const std::string journal = folder_.File("depo.jnl");
  EXPECT_TRUE(!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0);
}

// The stamp of the index definitions moves with every change of them in memory: one made, one
// dropped by a rollback, the table's files closed and opened again (the same bytes, the same
// table object). A read of the same bytes keeps it, and the cursors' resolved indexes with it.
TEST_F(DataTableTest, TheIndexDefinitionsStampMovesWheneverTheDefinitionsMay) {
  TDataDirectory& kept = Open(*NewSession(), true);
  TDataTable& table = OpenTable(kept);
  uint64_t stamp = table.GetIndexDescriptorsStamp();
  const auto moved = [&] {
    const uint64_t now = table.GetIndexDescriptorsStamp();
    return std::exchange(stamp, now) != now;
  };
  table.DiscardBuffers(false, true, true);
  EXPECT_FALSE(moved());
  table.StartTransaction();
  table.DefineSecondaryIndex(ByNameIndex());
  EXPECT_TRUE(moved());
  table.RollbackTransaction();
  EXPECT_TRUE(moved());
  EXPECT_FALSE(table.IndexExists("ByName"));
  Close(kept, table);
  // Renamed: the idle table stays registered, its files closed.
  kept.RenameTableFiles("STOK", kept, false, "DEPO");
  ASSERT_EQ(&OpenTable(kept, "DEPO"), &table);
  EXPECT_TRUE(moved());
  Close(kept, table);
}

// A writer killed just before its journal went, after its write-back had moved an index
// definition down a slot: the table opened next uses the definitions the journal put back,
// not those it read before it looked for the journal.
TEST_F(DataTableTest, IndexDefinitionsPutBackFromAKilledWritersJournalAreTheOnesUsed) {
  TIndexDescriptor second = ByNameIndex();
  second.SetName("ByName2");
  {
    TDataTable& table = OpenTable(*database_, "STOK", true);
    table.DefineSecondaryIndex(ByNameIndex());
    table.DefineSecondaryIndex(second);
    table.WriteBuffers(false, true, true, true, false);
    Close(*database_, table);
  }
  const std::string journal = folder_.File("stok.jnl");
  std::map<std::string, std::string> killed;
  {
    TDataTable& writer = OpenTable(*database_);
    writer.RemoveIndexDefinition(1, true);
    // The files as they are at each step while the journal holds something: the last is the
    // one just before the journal is emptied.
    SetJournalStepHook([&] {
      if (!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0) return;
      for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
        if (entry.path().stem() == "stok") killed[entry.path().string()] = testing::ReadWholeFile(entry.path().string());
    });
    writer.WriteBuffers(false, true, true, true, false);
    SetJournalStepHook({});
    ASSERT_EQ(writer.GetIndexCount(), 1);
    Close(*database_, writer);
  }
  ASSERT_TRUE(killed.count(journal));
  for (const auto& [path, bytes] : killed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  TDataDirectory& other = Open(*NewSession());
  TDataTable& reopened = OpenTable(other);
  ASSERT_EQ(reopened.GetIndexCount(), 2);
  EXPECT_EQ(reopened.GetIndexDefinition(1).Name(), "ByName");
  EXPECT_EQ(reopened.GetIndexDefinition(2).Name(), "ByName2");
  Close(other, reopened);
}

// Other sessions look only at the data header's counter, so a write-back of the index file
// alone moves it too, by one header write, as one of the data file does.
TEST_F(DataTableTest, AWriteBackOfTheIndexFileAloneMovesTheDataCounterByOne) {
  TDataTable& table = OpenTable(*database_);
  AppendRecords(table, 2, 1);
  uint32_t before = table.GetDataChangeCounter();
  AppendRecords(table, 1, 3);
  EXPECT_EQ(table.GetDataChangeCounter(), before + 1);
  before = table.GetDataChangeCounter();
  const uint32_t index_before = table.GetIndexChangeCounter();
  table.DefineSecondaryIndex(ByNameIndex());
  table.WriteBuffers(false, false, true, false, false);
  EXPECT_GT(table.GetIndexChangeCounter(), index_before);
  EXPECT_EQ(table.GetDataChangeCounter(), before + 1);
  EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(testing::ReadWholeFile(folder_.File("stok.dat")).data())),
            before + 1);
  Close(*database_, table);
}

TEST_F(DataTableTest, RecordLocksOfOneDatabaseAndOfTwoSessions) {
  TDataTable& table = OpenTable(*database_);
  TDataTable& rival = OpenTable(Open(*NewSession()));
  LockRecord(table, 5);
  EXPECT_TRUE(table.IsRecordLocked(5));
  for (int32_t slot : {5, 0, -1}) EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(table, slot); }), TAVRIX_RECLOCKFAILED);
  EXPECT_EQ(EngineErrorCodeOf([&] { table.UnlockRecord(6, &table); }), TAVRIX_UNLOCKFAILED);
  EXPECT_EQ(EngineErrorCodeOf([&] { table.LockTable(); }), TAVRIX_LOCKED);

  sleeps_ = 0;
  EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(rival, 5); }), TAVRIX_RECLOCKFAILED);
  EXPECT_EQ(sleeps_, 1);  // retry count 1: two attempts
  rival.GetSession().SetLockRetryCount(0);
  sleeps_ = 0;
  EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(rival, 5); }), TAVRIX_RECLOCKFAILED);
  EXPECT_EQ(sleeps_, 0);
  EXPECT_EQ(EngineErrorCodeOf([&] { rival.LockTable(); }), TAVRIX_LOCKED);
  LockRecord(rival, 20000);  // beyond the first bitmap size
  EXPECT_TRUE(rival.IsRecordLocked(20000));
  rival.UnlockRecord(20000, &rival);

  table.UnlockRecord(5, &table);
  rival.LockTable();
  EXPECT_FALSE(rival.LockRecord(7, &rival));
  EXPECT_FALSE(rival.IsRecordLocked(7));
  rival.UnlockRecord(7, &rival);
  EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(table, 5); }), TAVRIX_RECLOCKFAILED);
  rival.UnlockTable();
  EXPECT_EQ(EngineErrorCodeOf([&] { rival.UnlockTable(); }), TAVRIX_UNLOCKFAILED);
  LockRecord(table, 5);
}

TEST_F(DataTableTest, UnlocksInsideATransactionWaitForItsEnd) {
  TDataTable& table = OpenTable(*database_);
  TDataTable& rival = OpenTable(Open(*NewSession()));
  database_->StartTransaction(false, {"STOK"});
  LockRecord(table, 5);
  table.UnlockRecord(5, &table);
  EXPECT_FALSE(table.IsRecordLocked(5));
  EXPECT_TRUE(table.IsRecordLockedInTransaction(5));
  EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(rival, 5); }), TAVRIX_RECLOCKFAILED);
  EXPECT_EQ(EngineErrorCodeOf([&] { table.LockTable(); }), TAVRIX_LOCKED);
  LockRecord(table, 5);  // still held by the OS
  EXPECT_FALSE(table.IsRecordLockedInTransaction(5));
  table.UnlockRecord(5, &table);
  database_->Commit(false, true);
  EXPECT_FALSE(table.IsRecordLockedInTransaction(5));
  LockRecord(rival, 5);
  rival.UnlockRecord(5, &rival);

  // A table lock released in a transaction and taken again stays held after it.
  database_->StartTransaction(false, {"STOK"});
  table.LockTable();
  table.UnlockTable();
  EXPECT_TRUE(table.TableUnlockDeferred());
  EXPECT_EQ(EngineErrorCodeOf([&] { rival.LockTable(); }), TAVRIX_LOCKED);
  table.LockTable();
  database_->Rollback();
  EXPECT_TRUE(table.TableLocked());
  EXPECT_EQ(EngineErrorCodeOf([&] { rival.LockTable(); }), TAVRIX_LOCKED);
  table.UnlockTable();
  rival.LockTable();
}

// Each record lock has the owner that took it: another owner's unlock is refused and leaves it
// held, and an owner's release of all it holds takes no other's. Many locks, taken and released
// in a shuffled order, keep every slot's owner (the set grows and shrinks past many sizes).
TEST_F(DataTableTest, RecordLocksKeepTheirOwners) {
  TDataTable& table = OpenTable(*database_);
  TDataTable& rival = OpenTable(Open(*NewSession()));
  rival.GetSession().SetLockRetryCount(0);
  const int first = 0, second = 0;  // two owners: their addresses
  LockRecord(table, 5, &first);
  EXPECT_EQ(EngineErrorCodeOf([&] { table.UnlockRecord(5, &second); }), TAVRIX_UNLOCKFAILED);
  EXPECT_TRUE(table.HoldsRecordLock(5, &first));
  EXPECT_FALSE(table.HoldsRecordLock(5, &second));
  EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(rival, 5); }), TAVRIX_RECLOCKFAILED);

  constexpr int32_t kSlots = 20000;
  std::vector<int32_t> order;
  for (int32_t slot = 6; slot < 6 + kSlots; ++slot) order.push_back(slot);
  std::mt19937 random(29);
  std::shuffle(order.begin(), order.end(), random);
  // Slot s is the first owner's when s is odd.
  const auto owner_of = [&](int32_t slot) -> const void* { return slot % 2 != 0 ? &first : &second; };
  std::map<int32_t, const void*> held{{5, &first}};
  const auto check_all = [&] {
    for (int32_t slot = 1; slot < 6 + kSlots + 1; ++slot) {
      const auto found = held.find(slot);
      const bool locked = found != held.end();
      ASSERT_EQ(table.IsRecordLocked(slot), locked) << slot;
      ASSERT_EQ(table.HoldsRecordLock(slot, &first), locked && found->second == &first) << slot;
      ASSERT_EQ(table.HoldsRecordLock(slot, &second), locked && found->second == &second) << slot;
    }
  };
  for (int32_t slot : order) {
    LockRecord(table, slot, owner_of(slot));
    held[slot] = owner_of(slot);
  }
  check_all();
  for (int32_t slot : {6, 7, 20005}) EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(rival, slot); }), TAVRIX_RECLOCKFAILED);
  // Half of them released in another shuffled order, each by its owner.
  std::shuffle(order.begin(), order.end(), random);
  for (size_t i = 0; i < order.size() / 2; ++i) {
    table.UnlockRecord(order[i], owner_of(order[i]));
    held.erase(order[i]);
    if (i % 4999 == 0) check_all();
  }
  check_all();
  EXPECT_EQ(EngineErrorCodeOf([&] { table.LockTable(); }), TAVRIX_LOCKED);
  // The second owner's go, the first's stay; the OS locks with them.
  table.UnlockRecordsOf(&second);
  std::erase_if(held, [&](const auto& entry) { return entry.second == &second; });
  check_all();
  const int32_t freed = 6, kept = held.rbegin()->first;
  ASSERT_FALSE(held.contains(freed));
  LockRecord(rival, freed);
  rival.UnlockRecord(freed, &rival);
  EXPECT_EQ(EngineErrorCodeOf([&] { LockRecord(rival, kept); }), TAVRIX_RECLOCKFAILED);
  table.UnlockRecordsOf(&first);
  held.clear();
  check_all();
  LockRecord(rival, kept);
  rival.UnlockRecord(kept, &rival);
  table.LockTable();
  table.UnlockTable();
}

TEST_F(DataTableTest, SemaphoresAreNumberedOneTo1024AndFailQuietly) {
  TDataTable& table = OpenTable(*database_);
  TDataTable& rival = OpenTable(Open(*NewSession()));
  EXPECT_FALSE(table.LockSemaphore(0));
  EXPECT_FALSE(table.LockSemaphore(1025));
  EXPECT_TRUE(table.LockSemaphore(1024));
  EXPECT_TRUE(table.LockSemaphore(1));
  EXPECT_FALSE(rival.LockSemaphore(1024));
  EXPECT_FALSE(rival.UnlockSemaphore(1024));
  EXPECT_TRUE(table.UnlockSemaphore(1024));
  EXPECT_TRUE(rival.LockSemaphore(1024));
  // Closing the files lets go of every semaphore.
  Close(*database_, table);
  EXPECT_TRUE(rival.LockSemaphore(1));
}

TEST_F(DataTableTest, AMissingIndexFileIsRecreatedAndLoggedButADamagedOneIsAnError) {
  std::vector<std::string> log;
  database_->SetLogCallback(&log, [](void* owner, const std::string& text) {
    static_cast<std::vector<std::string>*>(owner)->push_back(text);
  });
  {
    TDataTable& table = OpenTable(*database_);
    AppendRecords(table, 3, 1);
    table.DefineSecondaryIndex(ByNameIndex());
    table.WriteBuffers(false, false, true, false, false);
    Close(*database_, table);
  }
  const std::string index = folder_.File("stok.idx");
  std::filesystem::resize_file(index, 100);
  EXPECT_EQ(EngineErrorCodeOf([&] { OpenTable(*database_); }), TAVRIX_HEADERCORRUPT);
  EXPECT_EQ(std::filesystem::file_size(index), 100u);
  EXPECT_EQ(database_->OpenTableCount(), 0u);

  std::filesystem::remove(index);
  // Made anew before any lock is taken: the data file, which others may be writing, is left
  // as it is.
  const std::string data = testing::ReadWholeFile(folder_.File("stok.dat"));
  TDataTable& table = OpenTable(*database_);
  EXPECT_TRUE(table.IndexRecreated());
  EXPECT_EQ(testing::ReadWholeFile(folder_.File("stok.dat")), data);
  EXPECT_EQ(table.GetIndexCount(), 0);
  EXPECT_EQ(table.GetIndexDefinition(0).KeyLength(), 0);
  EXPECT_EQ(ReadRecordIds(table), (std::vector<int32_t>{1, 2, 3}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("STOK"), std::string::npos);
  EXPECT_NE(log[0].find("recreated"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(index));
}

TEST_F(DataTableTest, TransactionsOverAListTakeTheirTablesInLockSlotOrderAndCloseThoseOpenedForThem) {
  for (const char* name : {"ALFA", "BETA", "GAMA"})
    database_->CloseTable(database_->CreateTable(name, false, SampleTableCreation()), false, false, false, false);
  TDataTable& gama = OpenTable(*database_, "GAMA");
  database_->StartTransaction(false, {"gama", "BETA.dat", "stok", "ALFA"});
  const std::vector<TDataTable*>& tables = database_->TransactionTables();
  ASSERT_EQ(tables.size(), 4u);
  for (size_t i = 1; i < tables.size(); ++i)
    EXPECT_LT(tables[i - 1]->LockEntry()->Slot(), tables[i]->LockEntry()->Slot());
  // Tables no cursor had open are held for the transaction only.
  EXPECT_EQ(database_->OpenTableCount(), 4u);
  for (TDataTable* table : tables) EXPECT_TRUE(table->InTransaction());
  EXPECT_EQ(database_->FindOpenTable("ALFA")->FileUsers(), 0);
  AppendRecords(*database_->FindOpenTable("ALFA"), 2, 1);
  database_->Commit(false, true);
  EXPECT_EQ(database_->OpenTableCount(), 1u);
  EXPECT_EQ(database_->FindOpenTable("GAMA"), &gama);
  EXPECT_EQ(ReadRecordIds(OpenTable(*database_, "ALFA")), (std::vector<int32_t>{1, 2}));
}

TEST_F(DataTableTest, AWholeDatabaseTransactionTakesInTablesOpenedDuringIt) {
  TDataTable& stok = OpenTable(*database_);
  database_->CloseTable(database_->CreateTable("ALFA", false, SampleTableCreation()), false, false, false, false);
  database_->StartTransaction(false);
  AppendRecords(stok, 2, 1);
  TDataTable& alfa = OpenTable(*database_, "ALFA");
  EXPECT_TRUE(alfa.InTransaction());
  // A table opened by a statement stays out.
  database_->CloseTable(database_->CreateTable("BETA", false, SampleTableCreation()), false, false, false, false);
  TDataTable& beta = *database_->OpenTable("BETA", "BETA", false, false, true, false, false, true);
  EXPECT_FALSE(beta.InTransaction());
  AppendRecords(alfa, 1, 7);
  database_->Rollback();
  EXPECT_TRUE(ReadRecordIds(stok).empty());
  EXPECT_TRUE(ReadRecordIds(alfa).empty());
  database_->StartTransaction(false);
  AppendRecords(alfa, 1, 7);
  database_->Commit(true, true);
  TDataTable& again = OpenTable(Open(*NewSession()), "ALFA");
  EXPECT_EQ(ReadRecordIds(again), std::vector<int32_t>{7});
}

TEST_F(DataTableTest, ACommitThatFailsDropsTheTransactionsChangesInsteadOfWritingThemLater) {
  // The data file may not grow past its present size while the commit writes.
  const int result = testing::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    TDataTable& table = OpenTable(*database_);
    AppendRecords(table, 2, 1);
    database_->StartTransaction(false, {"STOK"});
    AppendRecords(table, 500, 100);
    const rlimit limit{static_cast<rlim_t>(std::filesystem::file_size(folder_.File("stok.dat"))), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    if (EngineErrorCodeOf([&] { database_->Commit(false, true); }) != TAVRIX_WRITEERR) return 11;
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    if (database_->TransactionActive() || table.InTransaction()) return 12;
    if (table.GetRecordCount() != 2) return 13;
    AppendRecords(table, 1, 9);
    TDataTable& reader = OpenTable(Open(*NewSession()));
    return ReadRecordIds(reader) == std::vector<int32_t>{1, 2, 9} ? 0 : 14;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(DataTableTest, ACommitRefusedItsWriteLockAbandonsTheWholeTransactionAndKeepsNoLock) {
  // The first table to commit cannot be written while another session reads it: neither it
  // nor the table after it may keep the transaction's changes or its transaction byte, also
  // when the commit was not to end the transaction.
  for (const bool end_transaction : {true, false}) {
    SCOPED_TRACE(end_transaction);
    const std::string suffix = end_transaction ? "1" : "2";
    for (const std::string& name : std::vector<std::string>{"ALFA" + suffix, "BETA" + suffix})
      database_->CloseTable(database_->CreateTable(name, false, SampleTableCreation()), false, false, false, false);
    TDataTable& alfa = OpenTable(*database_, "ALFA" + suffix);
    TDataTable& beta = OpenTable(*database_, "BETA" + suffix);
    database_->StartTransaction(false, {"ALFA" + suffix, "BETA" + suffix});
    AppendRecords(alfa, 2, 1);
    AppendRecords(beta, 2, 1);
    TDataTable& first = *database_->TransactionTables().back();
    TDataTable& second = *database_->TransactionTables().front();
    TDataDirectory& rival_database = Open(*NewSession());
    TDataTable& rival_first = OpenTable(rival_database, first.TableName());
    TDataTable& rival_second = OpenTable(rival_database, second.TableName());
    rival_first.ReadLock();
    EXPECT_EQ(EngineErrorCodeOf([&] { database_->Commit(false, end_transaction); }), TAVRIX_WRITELOCK);
    rival_first.ReadUnlock();
    EXPECT_FALSE(database_->TransactionActive());
    EXPECT_FALSE(first.InTransaction());
    EXPECT_FALSE(second.InTransaction());
    database_->Commit(false, true);
    EXPECT_EQ(first.GetRecordCount(), 0u);
    EXPECT_EQ(second.GetRecordCount(), 0u);
    AppendRecords(rival_first, 1, 9);
    AppendRecords(rival_second, 1, 9);
    EXPECT_EQ(ReadRecordIds(rival_first), std::vector<int32_t>{9});
    EXPECT_EQ(ReadRecordIds(rival_second), std::vector<int32_t>{9});
    EXPECT_EQ(ReadRecordIds(first), std::vector<int32_t>{9});
  }
}

TEST_F(DataTableTest, EncryptedTablesAskForTheirPasswordUntilTheCallbackGivesUp) {
  TTableCreation creation = SampleTableCreation();
  creation.Encrypted = true;
  creation.Password = "Gizli Parola";
  database_->CloseTable(database_->CreateTable("KASA", false, creation), false, false, false, false);
  {
    TDataTable& table = OpenTable(*database_, "KASA");
    AppendRecords(table, 2, 5);
    Close(*database_, table);
  }
  struct TAsker {
    TDataSession* session;
    int asks = 0;
    int give_password_at = 0;
  };
  TDataSession& stranger = *NewSession();
  TAsker asker{&stranger, 0, 3};
  stranger.SetPasswordCallback(&asker, [](void* owner) {
    auto& a = *static_cast<TAsker*>(owner);
    ++a.asks;
    if (a.asks == a.give_password_at) a.session->AddPassword("Gizli Parola");
    return a.asks < 5;
  });
  TDataDirectory& other = Open(stranger);
  asker.give_password_at = 0;
  EXPECT_EQ(EngineErrorCodeOf([&] { OpenTable(other, "KASA"); }), TAVRIX_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asker.asks, 5);
  EXPECT_EQ(other.OpenTableCount(), 0u);
  asker = {&stranger, 0, 2};
  TDataTable& table = OpenTable(other, "KASA");
  EXPECT_EQ(asker.asks, 2);
  EXPECT_EQ(ReadRecordIds(table), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(table.GetPassword(), "Gizli Parola");
}

TEST_F(DataTableTest, TableNamesExistenceTemporaryNamesAndDeletion) {
  std::vector<std::string> names;
  database_->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"stok"});
  EXPECT_TRUE(database_->TableExists("STOK", false, false));
  EXPECT_FALSE(database_->TableExists("STOK", true, false));
  TDataTable& table = OpenTable(*database_);
  EXPECT_TRUE(database_->TableExists("stok.dat", true, false));

  const std::string prefix = std::to_string(std::llabs(int64_t{static_cast<int32_t>(CurrentThreadId())})).substr(0, 5);
  std::string temp;
  database_->GetTempTableName(temp);
  EXPECT_EQ(temp, prefix + "0.dat");
  database_->CloseTable(database_->CreateTable(prefix + "0", false, SampleTableCreation()), false, false, false,
                        false);
  database_->GetTempTableName(temp);
  EXPECT_EQ(temp, prefix + "1.dat");
  // A table another program named in capitals keeps its name too.
  std::filesystem::copy_file(folder_.File(prefix + "0.dat"), folder_.File(prefix + "1.DAT"));
  database_->GetTempTableName(temp);
  EXPECT_EQ(temp, prefix + "2.dat");

  EXPECT_EQ(EngineErrorCodeOf([&] { database_->DeleteTable("STOK"); }), TAVRIX_OSEACCES);
  EXPECT_EQ(EngineErrorCodeOf([&] { database_->CreateTable("STOK", false, SampleTableCreation()); }),
            TAVRIX_OSEACCES);
  Close(*database_, table);
  database_->DeleteTable("STOK");
  EXPECT_FALSE(database_->TableExists("STOK", false, false));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("stok.blb")));
  EXPECT_EQ(EngineErrorCodeOf([&] { database_->DeleteTable("STOK"); }), TAVRIX_OSENOENT);
}

TEST_F(DataTableTest, ATableMadeAgainWithoutBlobFieldsLeavesNoBlobFileOfTheOldOne) {
  TTableCreation plain = SampleTableCreation();
  plain.Fields.pop_back();
  ASSERT_TRUE(std::filesystem::exists(folder_.File("stok.blb")));
  // The old file in another spelling is the table's all the same.
  std::filesystem::rename(folder_.File("stok.blb"), folder_.File("STOK.BLB"));
  Close(*database_, *database_->CreateTable("STOK", false, plain));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("STOK.BLB")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("stok.blb")));
  TDataTable& table = OpenTable(*database_);
  EXPECT_EQ(table.GetBlobFieldCount(), 0);
  Close(*database_, table);

  TDataDirectory& memory = *session_->OpenDirectory("Memory", "", false);
  memory.CloseTable(memory.CreateTable("KOPYA", false, SampleTableCreation()), false, false, false, false);
  ASSERT_TRUE(engine_.FileExists("KOPYA.blb", true));
  memory.CloseTable(memory.CreateTable("KOPYA", false, plain), false, false, false, false);
  EXPECT_FALSE(engine_.FileExists("KOPYA.blb", true));
  EXPECT_TRUE(engine_.FileExists("KOPYA.dat", true));
}

TEST_F(DataTableTest, ADeleteRefusedForAnyOneFileLeavesTheWholeTable) {
  AppendRecords(OpenTable(*database_), 3, 1);
  database_->CloseTable(database_->FindOpenTable("STOK"), false, false, false, false);
  const auto contents = [&] {
    std::vector<std::string> files;
    for (const char* file : {"stok.dat", "stok.idx", "stok.blb"})
      files.push_back(testing::ReadWholeFile(folder_.File(file)));
    return files;
  };
  const std::vector<std::string> before = contents();
  const std::string index = folder_.File("stok.idx");
  const std::string blob = folder_.File("stok.blb");
  struct Case {
    const char* what;
    uint16_t code;
    std::function<void()> make, undo;
  };
  TOsFileHandle held = kInvalidFileHandle;
  const std::vector<Case> cases = {
      {"the last file held by another handle", TAVRIX_OSEACCES,
       [&] { held = OsOpenFile(blob, true, false); }, [&] { OsCloseFile(held); }},
      {"a read-only index file", TAVRIX_OSEACCES, [&] { chmod(index.c_str(), 0444); },
       [&] { chmod(index.c_str(), 0644); }},
      {"no index file", TAVRIX_OSENOENT, [&] { std::filesystem::rename(index, index + ".away"); },
       [&] { std::filesystem::rename(index + ".away", index); }},
  };
  for (const Case& c : cases) {
    c.make();
    EXPECT_EQ(EngineErrorCodeOf([&] { database_->DeleteTable("STOK"); }), c.code) << c.what;
    c.undo();
    EXPECT_EQ(contents(), before) << c.what;
  }
  database_->DeleteTable("STOK");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("stok.dat")));
  EXPECT_FALSE(std::filesystem::exists(index));
  EXPECT_FALSE(std::filesystem::exists(blob));
}

// Marks a file immutable for a scope, where the file system and the process's rights allow:
// not even root may delete it then, though every check before a delete passes.
class TImmutableFile {
 public:
  explicit TImmutableFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    set_ = fd_ >= 0 && SetFlag(true);
  }
  ~TImmutableFile() {
    if (set_) SetFlag(false);
    if (fd_ >= 0) close(fd_);
  }
  TImmutableFile(const TImmutableFile&) = delete;
  TImmutableFile& operator=(const TImmutableFile&) = delete;
  bool Set() const { return set_; }

 private:
  bool SetFlag(bool on) {
    int flags = 0;
    if (ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  int fd_;
  bool set_ = false;
};

TEST_F(DataTableTest, ADeleteTheSystemRefusesPartWayIsAnErrorNamingTheFileLeft) {
  const std::string index = folder_.File("stok.idx");
  TImmutableFile immutable(index);
  if (!immutable.Set()) GTEST_SKIP() << "files cannot be made immutable here";
  try {
    database_->DeleteTable("STOK");
    ADD_FAILURE() << "a table deleted in part passed as deleted";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_OSEACCES);
    EXPECT_EQ(error.Context().ErrorTableName, index);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.File("stok.dat")));
  EXPECT_TRUE(std::filesystem::exists(index));
  EXPECT_TRUE(std::filesystem::exists(folder_.File("stok.blb")));
}

TEST_F(DataTableTest, ARenameRefusedPartWayLeavesTheTableWholeUnderItsOldName) {
  AppendRecords(OpenTable(*database_), 3, 1);
  database_->CloseTable(database_->FindOpenTable("STOK"), false, false, false, false);
  std::vector<std::string> before;
  for (const char* file : {"stok.dat", "stok.idx", "stok.blb"}) before.push_back(testing::ReadWholeFile(folder_.File(file)));
  // The data file could move, the index file finds its new name taken.
  testing::WriteWholeFile(folder_.File("yeni.idx"), "not a table");
  EXPECT_NE(EngineErrorCodeOf([&] { database_->RenameTableFiles("STOK", *database_, false, "YENI"); }), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("yeni.dat")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("yeni.blb")));
  EXPECT_EQ(testing::ReadWholeFile(folder_.File("yeni.idx")), "not a table");
  std::vector<std::string> after;
  for (const char* file : {"stok.dat", "stok.idx", "stok.blb"}) after.push_back(testing::ReadWholeFile(folder_.File(file)));
  EXPECT_TRUE(after == before);

  std::filesystem::remove(folder_.File("yeni.idx"));
  database_->RenameTableFiles("STOK", *database_, false, "YENI");
  EXPECT_EQ(ReadRecordIds(OpenTable(*database_, "YENI")), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FALSE(database_->TableExists("STOK", false, false));
}

// A move onto a name the caller claimed replaces that claim, an empty data file, and nothing
// else: an unclaimed name, a data file with bytes in it, or an index or BLOB file of the new
// name still refuse the move and leave every file as it was.
TEST_F(DataTableTest, AMoveOntoAClaimedNameReplacesOnlyTheEmptyDataFile) {
  AppendRecords(OpenTable(*database_), 3, 1);
  database_->CloseTable(database_->FindOpenTable("STOK"), false, false, false, false);
  const auto stok = [&] {
    std::vector<std::string> bytes;
    for (const char* file : {"stok.dat", "stok.idx", "stok.blb"}) bytes.push_back(testing::ReadWholeFile(folder_.File(file)));
    return bytes;
  };
  const std::vector<std::string> before = stok();
  const struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;
    bool Claimed;
  } refused[] = {
      {"an empty data file not claimed", {{"yeni.dat", ""}}, false},
      {"a claimed data file with bytes in it", {{"yeni.dat", "x"}}, true},
      {"an index file beside the claim", {{"yeni.dat", ""}, {"yeni.idx", "x"}}, true},
      {"a BLOB file beside the claim", {{"yeni.dat", ""}, {"yeni.blb", "x"}}, true},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    for (const auto& [file, bytes] : c.Files) testing::WriteWholeFile(folder_.File(file), bytes);
    EXPECT_NE(EngineErrorCodeOf([&] { database_->RenameTableFiles("STOK", *database_, false, "YENI", c.Claimed); }),
              0);
    for (const auto& [file, bytes] : c.Files) {
      EXPECT_EQ(testing::ReadWholeFile(folder_.File(file)), bytes) << file;
      std::filesystem::remove(folder_.File(file));
    }
    EXPECT_EQ(stok(), before);
  }
  testing::WriteWholeFile(folder_.File("yeni.dat"), "");
  database_->RenameTableFiles("STOK", *database_, false, "YENI", true);
  EXPECT_EQ(testing::ReadWholeFile(folder_.File("yeni.dat")), before[0]);
  EXPECT_EQ(ReadRecordIds(OpenTable(*database_, "YENI")), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FALSE(database_->TableExists("STOK", false, false));
}

// A process killed after claiming a work table's name (an empty data file under a temporary
// table name: digits, or digits, '_' and digits) and before making the table leaves the claim
// behind: the table list passes it over. An empty data file of any other name is a damaged
// table and stays listed; the lock file's list, made when the lock file is, keeps every one.
TEST_F(DataTableTest, TheTableListPassesOverClaimsLeftBehind) {
  const struct {
    const char* File;
    const char* Bytes;
    bool Listed;
  } cases[] = {
      {"123450.dat", "", false},      {"12345_17.dat", "", false}, {"98765_2.DAT", "", false},
      {"123451.dat", "header", true}, {"kasa.dat", "", true},      {"_1.dat", "", true},
      {"12_.dat", "", true},          {"1_2_3.dat", "", true},     {"12a.dat", "", true},
  };
  std::vector<std::string> listed = {"stok"};
  std::vector<std::string> every = {"stok"};
  for (const auto& c : cases) {
    testing::WriteWholeFile(folder_.File(c.File), c.Bytes);
    const std::string name = std::filesystem::path(c.File).stem().string();
    every.push_back(name);
    if (c.Listed) listed.push_back(name);
  }
  std::vector<std::string> names;
  database_->GetTableNames(names);
  std::sort(names.begin(), names.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(names, listed);

  session_->CloseDirectory(database_);
  std::filesystem::remove(folder_.File("tavrix.lck"));
  database_ = &Open(*session_);
  OpenTable(*database_);
  const auto read = testing::RunProgram({"python3", std::string(TAVRIX_SOURCE_DIR) + "/engine/core/tests/read_lock_file.py",
                                         folder_.File("tavrix.lck")});
  ASSERT_EQ(read.exitCode, 0);
  std::vector<std::string> in_lock_file;
  std::istringstream lines(read.output);
  std::string line;
  std::getline(lines, line);  // the counter
  while (std::getline(lines, line)) in_lock_file.push_back(line);
  std::sort(in_lock_file.begin(), in_lock_file.end());
  std::sort(every.begin(), every.end());
  EXPECT_EQ(in_lock_file, every);
}

TEST_F(DataTableTest, TheInMemoryDatabaseKeepsItsTablesInTheEnginesRegistry) {
  TDataDirectory& memory = *session_->OpenDirectory("Memory", "", false);
  EXPECT_TRUE(memory.IsInMemory());
  TDataTable* made = memory.CreateTable("KOPYA", false, SampleTableCreation());
  memory.CloseTable(made, false, false, false, false);
  TDataTable& table = OpenTable(memory, "KOPYA");
  AppendRecords(table, 3, 1);
  memory.StartTransaction(false, {"KOPYA"});
  AppendRecords(table, 3, 10);
  memory.Rollback();
  EXPECT_EQ(ReadRecordIds(table), (std::vector<int32_t>{1, 2, 3}));
  std::vector<std::string> names;
  memory.GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"KOPYA"});
  EXPECT_FALSE(std::filesystem::exists(folder_.File("kopya.dat")));
}

TEST_F(DataTableTest, AReadOnlyDatabaseRefusesToMakeChangeOrDropTables) {
  session_->CloseDirectory(database_);
  std::filesystem::permissions(folder_.File("tavrix.lck"), std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_write |
                                                               std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  TDataDirectory& read_only = Open(*NewSession());
  ASSERT_TRUE(read_only.ReadOnly());
  EXPECT_TRUE(OpenTable(read_only).ReadOnly());
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { read_only.CreateTable("YENI", false, SampleTableCreation()); },
           [&] { read_only.DeleteTable("STOK"); },
           [&] { read_only.RenameTableFiles("STOK", read_only, false, "DEPO"); }})
    EXPECT_EQ(EngineErrorCodeOf(action), TAVRIX_OSEACCES);
  read_only.StartTransaction(false);
  EXPECT_FALSE(read_only.TransactionActive());
}

}  // namespace
}  // namespace tavrix
